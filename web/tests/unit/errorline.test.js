// The line of a syntax error: the line of the token that is missing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { errorLine, tokenLines } from '../../src/errorline.js';

const error = (line, rest) => `*** Quorvel error: Syntax error on line ${line}${rest}\nPress a key to exit Quorvel!\n`;

test('a missing token is marked at the end of the line of the token before it', () => {
  const cases = [
    // A missing ";" after "X = X + 1": quorvel names the next line, whose first token it got.
    ['X = 0;\nTransaction T {\n  X = X + 1\n  X = 2;\n}\n', error(4, '. Expected ; but got identifier'), 3],
    // The same, with a blank line and a comment between.
    ['X = 0;\nTransaction T {\n  Read(X)\n\n  /* next */\n  Write(X);\n}\n', error(6, '. Expected ; but got Write'), 3],
    // Missing at the end of the file: the end is on the line after the last newline.
    ['X = 0;\nTransaction T {\n  Read(X);\n', error(4, '. Expected } but got DONE'), 3],
    // Got in the middle of its line: that line is the one.
    ['X = 0 Y = 1;\nTransaction T { Read(X); }\n', error(1, '. Expected ; but got identifier'), 1],
    // Two tokens of the name got on the line: which one is not sure, so the line named.
    ['X = 0;\nTransaction T {\n  Y = X + 1\n  X = X;\n}\n', error(4, '. Expected ; but got identifier'), 4],
    // An unexpected token is itself the fault.
    ['X = 0;\nTransaction T {\n  + X;\n}\n', error(3, ': Unexpected +'), 3],
    // A keyword in any letter case.
    ['X = 0;\ntransaction T {\n  x = 1\n  WRITE(x);\n}\n', error(4, '. Expected ; but got Write'), 3],
  ];
  for (const [text, stderr, line] of cases) assert.equal(errorLine(stderr, text), line, `${JSON.stringify(text)}: ${stderr}`);
  assert.equal(errorLine('*** Quorvel error: Unterminated comment\n', 'X = 0; /*'), null);
});

test('the tokens stop at done or go, and comments count their newlines', () => {
  assert.deepEqual(tokenLines('A /* a\nb */ = 1; go\nB'), [{ name: 'identifier', line: 1 }, { name: '=', line: 2 }, { name: 'number', line: 2 },
    { name: ';', line: 2 }, { name: 'DONE', line: 2 }]);
});
