#!/usr/bin/env node
// Tokenizes scenario files with the TextMate grammar of editors/vscode and checks every
// character against a reference lexer that follows the rules of Quorvel's own scanner:
// white space, comments (not nested, closed by the first "*/" after the opening "/*"),
// numbers (digits only; a sign is a token of its own), names (letters, digits,
// underscores, not starting with a digit), the ten keywords in any letter case, the
// one-character tokens, and the end of the scenario at "done" or "go".
//
// Usage: node grammar_test.js [FILE.scn ...]   (default: every file in examples/)
// Exit status: 0 all passed, 1 a check failed, 77 the npm packages are not installed.

'use strict';

const fs = require('fs');
const path = require('path');

const root = path.resolve(__dirname, '..', '..');
const grammarPath = path.join(root, 'editors', 'vscode', 'syntaxes', 'quorvel.tmLanguage.json');

let vsctm;
let oniguruma;
try {
  vsctm = require('vscode-textmate');
  oniguruma = require('vscode-oniguruma');
} catch (e) {
  console.log('SKIP: vscode-textmate or vscode-oniguruma not installed (run tests/grammar/setup)');
  process.exit(77);
}

const KEYWORDS = {
  transaction: 'keyword.control.transaction.quorvel',
  trans: 'keyword.control.transaction.quorvel',
  read: 'keyword.other.access.quorvel',
  write: 'keyword.other.access.quorvel',
  lock: 'keyword.other.lock.quorvel',
  readlock: 'keyword.other.lock.quorvel',
  writelock: 'keyword.other.lock.quorvel',
  unlock: 'keyword.other.lock.quorvel',
  done: 'keyword.control.end.quorvel',
  go: 'keyword.control.end.quorvel',
};
const CHARS = {
  '+': 'keyword.operator.arithmetic.quorvel',
  '-': 'keyword.operator.arithmetic.quorvel',
  '*': 'keyword.operator.arithmetic.quorvel',
  '/': 'keyword.operator.arithmetic.quorvel',
  '%': 'keyword.operator.arithmetic.quorvel',
  '=': 'keyword.operator.assignment.quorvel',
  ';': 'punctuation.terminator.statement.quorvel',
  '{': 'punctuation.section.block.begin.quorvel',
  '}': 'punctuation.section.block.end.quorvel',
  '(': 'punctuation.section.parens.begin.quorvel',
  ')': 'punctuation.section.parens.end.quorvel',
};
const COMMENT = 'comment.block.quorvel';
const IGNORED = 'comment.block.ignored.quorvel';
const NAME = 'variable.other.quorvel';
const TRANSACTION_NAME = 'entity.name.function.transaction.quorvel';
const NUMBER = 'constant.numeric.integer.decimal.quorvel';
const ILLEGAL = 'invalid.illegal.character.quorvel';

// Kinds of token, for the coverage count.
function kindOf(scope) {
  if (scope === COMMENT) return 'comment';
  if (scope === IGNORED) return 'ignored';
  if (scope.startsWith('keyword.operator')) return 'operator';
  if (scope.startsWith('keyword')) return 'keyword';
  if (scope === NAME || scope === TRANSACTION_NAME) return 'name';
  if (scope === NUMBER) return 'number';
  if (scope.startsWith('punctuation')) return 'punctuation';
  return 'other';
}

// The reference lexer: returns [{start, end, scope}] over the whole text, one entry per
// token (a comment and the ignored tail after done/go count as one token each).
function referenceTokens(text) {
  const tokens = [];
  const isLetter = (c) => /[A-Za-z_]/.test(c);
  const isNameChar = (c) => /[A-Za-z0-9_]/.test(c);
  let i = 0;
  let previous = null; // the last token, for the name of a transaction
  while (i < text.length) {
    const c = text[i];
    if (c === ' ' || c === '\t' || c === '\r' || c === '\n') {
      i++;
      continue;
    }
    let token;
    if (c === '/' && text[i + 1] === '*') {
      const close = text.indexOf('*/', i + 2);
      if (close < 0) throw new Error('unterminated comment at offset ' + i);
      token = { start: i, end: close + 2, scope: COMMENT };
    } else if (/[0-9]/.test(c)) {
      let j = i;
      while (j < text.length && /[0-9]/.test(text[j])) j++;
      token = { start: i, end: j, scope: NUMBER };
    } else if (isLetter(c)) {
      let j = i;
      while (j < text.length && isNameChar(text[j])) j++;
      const word = text.slice(i, j).toLowerCase();
      let scope = KEYWORDS[word] || NAME;
      if (scope === NAME && previous && previous.scope === KEYWORDS.transaction &&
          /^[ \t]+$/.test(text.slice(previous.end, i))) {
        scope = TRANSACTION_NAME;
      }
      token = { start: i, end: j, scope };
      if (word === 'done' || word === 'go') {
        tokens.push(token);
        if (j < text.length) tokens.push({ start: j, end: text.length, scope: IGNORED });
        return tokens;
      }
    } else {
      token = { start: i, end: i + 1, scope: CHARS[c] || ILLEGAL };
    }
    tokens.push(token);
    previous = token;
    i = token.end;
  }
  return tokens;
}

// Scopes of every character of text, as the grammar gives them.
function grammarScopes(grammar, text) {
  const perChar = new Array(text.length).fill(null);
  let ruleStack = vsctm.INITIAL;
  let offset = 0;
  for (const line of text.split('\n')) {
    const result = grammar.tokenizeLine(line, ruleStack);
    for (const t of result.tokens) {
      for (let k = t.startIndex; k < Math.min(t.endIndex, line.length); k++) {
        perChar[offset + k] = t.scopes;
      }
    }
    ruleStack = result.ruleStack;
    offset += line.length + 1;
  }
  return perChar;
}

// Every non-blank character of a token must carry the token's scope, and for all but the
// comment-like tokens that scope must be the innermost one; a keyword or name scope
// inside a comment is a fault.
function checkText(grammar, label, text, kinds) {
  const failures = [];
  const scopes = grammarScopes(grammar, text);
  for (const tok of referenceTokens(text)) {
    kinds[kindOf(tok.scope)] = (kinds[kindOf(tok.scope)] || 0) + 1;
    for (let k = tok.start; k < tok.end; k++) {
      if (/[ \t\r\n]/.test(text[k])) continue;
      const got = scopes[k] || [];
      const inner = got[got.length - 1];
      const commentLike = tok.scope === COMMENT || tok.scope === IGNORED;
      const ok = commentLike
        ? got.includes(tok.scope) && !got.some((s) => /^(keyword|variable|constant|entity|invalid)\./.test(s))
        : inner === tok.scope;
      if (!ok) {
        const line = text.slice(0, k).split('\n').length;
        failures.push(`${label}:${line}: ${JSON.stringify(text.slice(tok.start, tok.end).slice(0, 40))} ` +
                      `char ${JSON.stringify(text[k])}: want ${tok.scope}, got ${got.join(' ')}`);
        break;
      }
    }
  }
  return failures;
}

// Short texts for the cases the examples may not show.
const SNIPPETS = [
  ['keywords in any letter case', 'TRANS T { READ(x); wRiTe(x); LOCK(x); ReadLock(x); WRITELOCK(x); unLock(x); }'],
  ['names that contain keywords', 'reads = readlock2 + xread + _lock + unlocked + Done1 + gone;'],
  ['a number directly before a name', 'x = 12ab + 007;'],
  ['a number directly before a keyword', 'x = 1read;'],
  ['digits inside a name', 'count1 = x2y3;'],
  ['all operators', 'x = (a + b) - c * d / e % f;'],
  ['a comment that a slash does not close', '/*/ still a comment */ x = 1;'],
  ['a comment with extra asterisks', '/*** stars ***/ x = 1; /**/ y = 2;'],
  ['comments do not nest', '/* outer /* inner */ x = 1;'],
  ['a comment inside a statement', 'x = /* one */ 1;'],
  ['a comment over three lines', 'x = 1; /* a\n  Read(x); done\n */ transaction T { }'],
  ['a keyword inside a comment', '/* transaction read write lock done go */ x = 1;'],
  ['a transaction name on its line', 'transaction   Transfer1 {\n}\nTransaction\tAudit { }'],
  ['a transaction named by a keyword', 'transaction read { }'],
  ['strange characters', 'x = 1 $ 2 @ 3 \f 4 # 5 & 6;'],
  ['go ends the scenario', 'x = 1; GO x = 2; Read(x) */ /* $'],
  ['done with text on further lines', 'transaction T { } done\nRead(X);\n/* not a comment start\n'],
  ['a name ending at the end of the file', 'x = y'],
];

async function main() {
  const wasm = fs.readFileSync(path.join(path.dirname(require.resolve('vscode-oniguruma')), 'onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async (scopeName) => scopeName === 'source.quorvel'
      ? vsctm.parseRawGrammar(fs.readFileSync(grammarPath, 'utf8'), grammarPath)
      : null,
  });
  const grammar = await registry.loadGrammar('source.quorvel');
  if (!grammar) throw new Error('grammar did not load');

  let files = process.argv.slice(2);
  if (files.length === 0) {
    const dir = path.join(root, 'examples');
    files = fs.readdirSync(dir).filter((f) => f.endsWith('.scn')).sort().map((f) => path.join(dir, f));
  }

  let passed = 0;
  let failed = 0;
  const report = (label, failures) => {
    if (failures.length) {
      failed++;
      console.log(`FAIL ${label}\n  ${failures.join('\n  ')}`);
    } else {
      passed++;
      console.log(`ok   ${label}`);
    }
  };

  const exampleKinds = {};
  for (const file of files) {
    report(path.relative(root, file), checkText(grammar, path.basename(file), fs.readFileSync(file, 'utf8'), exampleKinds));
  }
  // The examples together must exercise every kind of token the grammar tells apart.
  const missing = ['keyword', 'name', 'number', 'comment', 'operator', 'punctuation', 'ignored']
    .filter((k) => !exampleKinds[k]);
  report('examples cover every kind of token', missing.map((k) => `no ${k} token in the examples`));

  for (const [label, text] of SNIPPETS) {
    report(label, checkText(grammar, label, text, {}));
  }

  // The grammar file must name the language the editor packages register.
  const pkg = JSON.parse(fs.readFileSync(path.join(root, 'editors', 'vscode', 'package.json'), 'utf8'));
  const lang = pkg.contributes.languages.find((l) => l.id === 'quorvel');
  const gram = pkg.contributes.grammars.find((g) => g.language === 'quorvel');
  report('package.json registers the language', [
    ...(lang && lang.extensions.includes('.scn') ? [] : ['language quorvel with extension .scn not registered']),
    ...(gram && gram.scopeName === grammar._rootScopeName ? [] : ['grammar scope name does not match']),
    ...(gram && fs.existsSync(path.join(root, 'editors', 'vscode', gram.path)) ? [] : ['grammar path does not exist']),
  ]);

  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
