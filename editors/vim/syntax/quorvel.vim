" Vim syntax file
" Language:   Quorvel scenario (.scn)
" Install:    copy syntax/ and ftdetect/ into ~/.vim (or the pack path of your choice)

if exists("b:current_syntax")
  finish
endif

let s:cpo_save = &cpo
set cpo&vim

" Keywords are the same in any letter case; names are letters, digits and underscores.
syn case ignore
setlocal iskeyword=a-z,A-Z,48-57,_

" done or go ends the scenario: nothing behind it is read.
syn region  quorvelIgnored     matchgroup=quorvelEnd start="\<\%(done\|go\)\>" end="\%$" contains=NONE
syn keyword quorvelTransaction transaction trans nextgroup=quorvelTransName skipwhite
syn match   quorvelTransName   "\<\h\w*\>" contained
syn keyword quorvelAccess      read write
syn keyword quorvelLock        lock readlock writelock unlock
syn match   quorvelNumber      "\<\d\+"
syn match   quorvelOperator    "[-+*%=]"
syn match   quorvelOperator    "/\ze[^*]"
syn match   quorvelOperator    "/$"
syn match   quorvelDelimiter   "[;(){}]"
syn region  quorvelComment     start="/\*" end="\*/" contains=quorvelTodo,@Spell
syn keyword quorvelTodo        contained TODO FIXME XXX NOTE

syn sync fromstart

hi def link quorvelTransaction Structure
hi def link quorvelTransName   Function
hi def link quorvelAccess      Statement
hi def link quorvelLock        Keyword
hi def link quorvelEnd         Special
hi def link quorvelIgnored     Comment
hi def link quorvelNumber      Number
hi def link quorvelOperator    Operator
hi def link quorvelDelimiter   Delimiter
hi def link quorvelComment     Comment
hi def link quorvelTodo        Todo

let b:current_syntax = "quorvel"

let &cpo = s:cpo_save
unlet s:cpo_save
