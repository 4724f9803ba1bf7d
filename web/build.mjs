// Builds the playground into build/web: the page and its worker bundled by esbuild, the
// examples and the editor keywords gathered from the repository, and the wasm programs copied
// from build/wasm (made by scripts/web first).
import { build } from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const wasmDir = path.resolve(process.env.QUORVEL_WASM_DIR || path.join(root, 'build/wasm'));
const outDir = path.resolve(process.env.QUORVEL_WEB_DIR || path.join(root, 'build/web'));

// Every example with its opening comment, which the menu shows as its description.
function examples() {
  const dir = path.join(root, 'examples');
  return fs.readdirSync(dir).filter((f) => f.endsWith('.scn')).sort().map((file) => {
    const text = fs.readFileSync(path.join(dir, file), 'utf8');
    const opening = /^\s*\/\*([\s\S]*?)\*\//.exec(text);
    return { file, text, comment: opening ? opening[1].replace(/^\n+|\s+$/g, '') : '' };
  });
}

// The keyword classes of the Vim grammar, so that the editors and the page agree on them.
function keywords() {
  const vim = fs.readFileSync(path.join(root, 'editors/vim/syntax/quorvel.vim'), 'utf8');
  const classes = {};
  for (const match of vim.matchAll(/^syn keyword\s+quorvel(\w+)\s+(.*)$/gm)) {
    const words = match[2].split(/\s+/).filter((w) => w && !w.includes('=') && w !== 'contained');
    if (match[1] !== 'Todo') classes[match[1]] = words;
  }
  const end = /\\%\(([\w\\|]+)\\\)/.exec(vim.match(/matchgroup=quorvelEnd start="([^"]*)"/)[1]);
  classes.End = end[1].split('\\|');
  return classes;
}

// The guide as a plain page beside the playground, its headings anchored as a repository's
// viewer anchors them ("### The phenomena" at #the-phenomena), so that the page can link to a
// section: code blocks stay as they are, the rest is paragraphs of its own text.
function guidePage() {
  const escape = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  const slug = (text) => text.toLowerCase().replace(/[^\w\- ]/g, '').replace(/ /g, '-');
  const html = [];
  let paragraph = [];
  const flush = () => { if (paragraph.length) html.push(`<p>${escape(paragraph.join('\n'))}</p>`); paragraph = []; };
  const blocks = fs.readFileSync(path.join(root, 'docs/guide.md'), 'utf8').split(/^```.*$/m);
  blocks.forEach((block, i) => {
    if (i % 2) { html.push(`<pre>${escape(block.replace(/^\n/, ''))}</pre>`); return; }
    for (const line of block.split('\n')) {
      const heading = /^(#{1,4}) (.*)$/.exec(line);
      if (heading) { flush(); html.push(`<h${heading[1].length} id="${slug(heading[2])}">${escape(heading[2])}</h${heading[1].length}>`); } else if (line.trim() === '') flush(); else paragraph.push(line);
    }
    flush();
  });
  return `<!doctype html>\n<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1"><title>The Quorvel guide</title>
<style>body { max-width: 50em; margin: 1em auto; padding: 0 1em; font: 15px/1.5 system-ui, sans-serif; } p { white-space: pre-line; } pre { overflow-x: auto; background: #f6f8fa; padding: 0.5em; }</style>
</head><body><main>\n${html.join('\n')}\n</main></body></html>\n`;
}

// What the real databases answered for the examples (scripts/record-databases made it): the page
// cannot reach a database.
function recordedDatabases() {
  return JSON.parse(fs.readFileSync(path.join(here, 'recorded-databases.json'), 'utf8'));
}

fs.mkdirSync(outDir, { recursive: true });
fs.writeFileSync(path.join(outDir, 'guide.html'), guidePage());
const programs = ['quorvel', 'quorvel-explore', 'quorvel-step'].filter((p) => fs.existsSync(path.join(wasmDir, `${p}.wasm`)));
if (!programs.includes('quorvel')) throw new Error(`no ${wasmDir}/quorvel.wasm: build the wasm programs first`);
for (const program of programs) {
  for (const suffix of ['.mjs', '.wasm']) fs.copyFileSync(path.join(wasmDir, program + suffix), path.join(outDir, program + suffix));
}

await build({
  entryPoints: [path.join(here, 'src/main.js'), path.join(here, 'src/worker.js')],
  bundle: true,
  format: 'esm',
  minify: true,
  sourcemap: true,
  target: 'es2022',
  outdir: outDir,
  define: {
    QUORVEL_EXAMPLES: JSON.stringify(examples()),
    QUORVEL_KEYWORDS: JSON.stringify(keywords()),
    QUORVEL_PROGRAMS: JSON.stringify(programs),
    QUORVEL_DATABASES: JSON.stringify(recordedDatabases()),
  },
  logLevel: 'warning',
});
for (const file of ['index.html', 'style.css']) fs.copyFileSync(path.join(here, file), path.join(outDir, file));
console.log(`built ${outDir} (${programs.join(', ')})`);
