// How a program's end reads on the page: the closing prompt apart, the failure in one line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { failureOf, stderrLines, refusedFields, consoleNumber, PROMPT } from '../../src/failure.js';

test('a run fails with the message of its error, never with the prompt', () => {
  const cases = [
    [{ status: 0, trap: null, stderrText: `${PROMPT}\n` }, null],
    [{ status: 1, trap: null, stderrText: `\n*** Quorvel error: Syntax error on line 6: expected ';'\n${PROMPT}\n` }, "Syntax error on line 6: expected ';'"],
    [{ status: 1, trap: null, stderrText: `\n*** Quorvel error: Memory full.\n${PROMPT}\n` }, 'Memory full.'],
    [{ status: 1, trap: null, stderrText: `Usage: quorvel  [ -v VERBOSITY ]  [ -s SEED ]  [ -r REPS ] SCENARIO-FILE\n${PROMPT}\n` },
      /^the program refused its command line: Usage: quorvel/],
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

test('a refused command line names the fields that quorvel cannot read', () => {
  const usage = `Usage: quorvel  [ -v VERBOSITY ]  [ -s SEED ]  [ -r REPS ] SCENARIO-FILE\n${PROMPT}\n`;
  const cases = [
    [{ runs: 'abc', seed: '1', verbosity: '0' }, ['Runs “abc” is not a number from 1 up']],
    [{ runs: '-5', seed: '', verbosity: '0' }, ['Runs “-5” is not a number from 1 up']],
    [{ runs: '0', seed: '-1', verbosity: 'x' }, ['Runs “0” is not a number from 1 up', 'Seed “-1” is not a number from 0 up', 'Verbosity “x” is not a number from 0 up']],
    // As "%d" reads them: a number followed by anything, and blanks before it, are taken.
    [{ runs: '3x', seed: ' 7', verbosity: '+2' }, []],
    [{ runs: '', seed: '', verbosity: '' }, []],
  ];
  for (const [settings, fields] of cases) assert.deepEqual(refusedFields(settings), fields, JSON.stringify(settings));
  assert.match(failureOf({ status: 1, trap: null, stderrText: usage, settings: cases[0][0] }),
    /^the program refused its command line \(Runs “abc” is not a number from 1 up\): Usage: quorvel/);
});

test('a field is passed on as the number quorvel reads from it', () => {
  const cases = [['7', '7'], [' 12', '12'], ['+3', '3'], ['-0', '0'], ['3x', '3'], ['007', '7'], ['x', null], ['', null]];
  for (const [text, number] of cases) assert.equal(consoleNumber(text), number, JSON.stringify(text));
});
