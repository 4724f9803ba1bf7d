// How a program's end reads on the page: the closing prompt apart, the failure in one line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { failureOf, stderrLines, PROMPT } from '../../src/failure.js';

test('a run fails with the message of its error, never with the prompt', () => {
  const cases = [
    [{ status: 0, trap: null, stderrText: `${PROMPT}\n` }, null],
    [{ status: 1, trap: null, stderrText: `\n*** Quorvel error: Syntax error on line 6: expected ';'\n${PROMPT}\n` }, "Syntax error on line 6: expected ';'"],
    [{ status: 1, trap: null, stderrText: `\n*** Quorvel error: Memory full.\n${PROMPT}\n` }, 'Memory full.'],
    [{ status: 1, trap: null, stderrText: `Usage: quorvel  [ -v VERBOSITY ]  [ -s SEED ]  [ -r REPS ] SCENARIO-FILE\n${PROMPT}\n` },
      /^the program refused its command line .*Usage: quorvel/],
    [{ status: 2, trap: null, stderrText: '' }, 'exit status 2'],
    [{ status: null, trap: 'RuntimeError: unreachable', stderrText: '' }, 'The program stopped: RuntimeError: unreachable'],
  ];
  for (const [end, expected] of cases) {
    if (expected instanceof RegExp) assert.match(failureOf(end), expected);
    else assert.equal(failureOf(end), expected);
  }
});

test('standard error splits into lines that keep every byte, the prompt marked', () => {
  const text = `\n*** Quorvel error: No such variable: Y\n${PROMPT}\n`;
  const lines = stderrLines(text);
  assert.equal(lines.map((l) => l.text).join(''), text);
  assert.deepEqual(lines.map((l) => l.prompt), [false, false, true]);
  assert.equal(stderrLines('no newline').map((l) => l.text).join(''), 'no newline');
  assert.deepEqual(stderrLines(''), []);
});
