" Quorvel scenario files
autocmd BufRead,BufNewFile *.scn setfiletype quorvel
