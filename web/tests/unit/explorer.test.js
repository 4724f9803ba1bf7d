// The explorer's answer as the page reads it, whole and cut short.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readExploration, explorerCells, readCutAnswer } from '../../src/explorer.js';

const outcome = (value, extra = {}) => ({
  outcome: `X = ${value}`, variables: [{ name: 'X', value }], deadlock: false, error: null, probability: '1/2', percent: '50.000',
  schedules: '3', witness: ['T', 'U'], seed: 0, command: 'quorvel -v 3 -r 1 -s 0 x.scn', same_as_serial: false, serial_orders: [], deadlocks: [], ...extra,
});
// The answer as quorvel-explore --json lays it out: one outcome per object, four blanks in.
function answerText(outcomes) {
  const head = { scenario: 'x.scn', transactions: ['T', 'U'], complete: true, stopped: null, unexplored_probability: '0', states: 5, edges: 6, schedules: '2', notes: [] };
  const lines = JSON.stringify(head, null, 2).slice(0, -2);
  const body = outcomes.map((o) => JSON.stringify(o, null, 2).replace(/^/gm, '    ')).join(',\n');
  return `${lines},\n  "outcomes": [\n${body}\n  ]\n}\n`;
}

test('the cells of a row say what the answer holds', () => {
  const [done, locked, deadlocked] = readExploration(JSON.parse(answerText([
    outcome(1, { same_as_serial: true, serial_orders: [['T', 'U'], ['U', 'T']] }),
    outcome(2, { serial_orders: null }),
    outcome(3, { deadlock: true, deadlocks: [{ waits: 'T waits for X, held by U', percent: '12.500' }, { waits: 'U waits for X, held by T', percent: '1.000' }] }),
  ]))).outcomes;
  assert.deepEqual(explorerCells(done), ['X = 1', '1/2 (50.000%)', '3', 'T U; U T', '', 'T U']);
  assert.equal(explorerCells(locked)[3], 'not checked');
  assert.equal(explorerCells(deadlocked)[3], 'none');
  assert.equal(explorerCells(deadlocked)[4], 'T waits for X, held by U (12.500%); U waits for X, held by T (1.000%)');
  assert.equal(readExploration(JSON.parse(answerText([outcome(4, { percent: '<0.001' })]))).outcomes[0].probabilityValue, 0);
});

test('a cut answer keeps the outcomes that arrived whole', () => {
  const text = answerText([outcome(1), outcome(2), outcome(3, { witness: ['T', 'U', 'T'] })]);
  // Cut inside the third outcome (in its witness list), then inside the second's first field.
  const third = text.indexOf('"X = 3"');
  assert.deepEqual(readCutAnswer(text.slice(0, text.indexOf('"U",', third) + 2)).outcomes.map((o) => o.outcome), ['X = 1', 'X = 2']);
  assert.deepEqual(readCutAnswer(text.slice(0, text.indexOf('"X = 2"') + 3)).outcomes.map((o) => o.outcome), ['X = 1']);
  assert.deepEqual(readCutAnswer(text.slice(0, text.indexOf('"outcomes": [') + 14)).outcomes, []);
  assert.equal(readCutAnswer(text.slice(0, 40)), null);
  assert.equal(readCutAnswer(text).outcomes.length, 3, 'an answer that was not cut reads whole');
});
