// The page's modules as they are laid out: a view imports no other view (what two views share
// lives in a module of its own), only commands.js spells the programs' options, and only
// programs.js sends a request to the worker.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const src = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../src');
const modules = [...fs.readdirSync(src).filter((f) => f.endsWith('.js')), ...fs.readdirSync(path.join(src, 'views')).map((f) => `views/${f}`)];
const text = (module) => fs.readFileSync(path.join(src, module), 'utf8');
// The page's own modules that a module imports, by their path under src.
const imports = (module) => [...text(module).matchAll(/^import .* from '(\.[^']+)';$/gm)].map((m) => path.join(path.dirname(module), m[1]));

test('a view imports no view', () => {
  const views = modules.filter((m) => m.startsWith('views/'));
  assert.ok(views.length > 5, views.join(' '));
  const found = views.flatMap((view) => imports(view).filter((m) => m.startsWith('views/')).map((m) => `${view} imports ${m}`));
  assert.deepEqual(found, []);
});

test('the programs\' options are spelled in commands.js alone, and requests are sent from programs.js alone', () => {
  const spelling = (pattern) => modules.filter((m) => pattern.test(text(m)));
  // A string that starts with an option, '--json' or `--schedule`, or that is one of quorvel's, '-v'.
  assert.deepEqual(spelling(/['"`](--[a-z]|-[vsr]['"`])/), ['commands.js']);
  assert.deepEqual(spelling(/\.request\(/), ['programs.js']);
});
