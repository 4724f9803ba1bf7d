// The real databases' recorded answers as the page reads them: the console's figures (a
// probability with its percent, a mean with its decimal, a long fraction by its decimal), its
// labels, and a refused level kept with its reason.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readRecorded, valueText, figureLabel } from '../../src/databases.js';

test('values read as the console prints them', () => {
  const cases = [
    ['outcome', '3/8', '3/8 (37.500%)'],
    ['outcome', '1', '1 (100.000%)'],
    ['aborted', '0', '0 (0.000%)'],
    ['outcome', '1/300000', '1/300000 (<0.001%)'],
    ['outcome', '2/3', '2/3 (66.667%)'],          // rounded half up
    ['outcome', '1/2000', '1/2000 (0.050%)'],
    ['retries', '3/8', '3/8 (0.375)'],
    ['retries', '5/16', '5/16 (0.313)'],
    ['retries', '0', '0 (0.000)'],
    ['outcome', '1565090455/30958682112', '5.055%'],
  ];
  for (const [kind, fraction, text] of cases) assert.equal(valueText(kind, fraction), text, `${kind} ${fraction}`);
});

test('labels read as the console names its figures', () => {
  const cases = [
    [{ kind: 'outcome', label: 'X = 1, T2 aborted' }, 'X = 1, T2 aborted'],
    [{ kind: 'phenomenon', label: 'P4' }, 'P4 (lost update)'],
    [{ kind: 'aborted', label: 'T1' }, 'T1 aborted'],
    [{ kind: 'retries', label: 'T1' }, "T1's retries, on average"],
    [{ kind: 'conflict-serializable', label: '' }, 'conflict-serializable'],
  ];
  for (const [figure, label] of cases) assert.equal(figureLabel(figure), label);
});

test('a recorded example reads level by level, a refusal with its reason', () => {
  const recorded = { made_by: 'scripts/record-databases', examples: { 'a.scn': [
    { engine: 'sqlite', level: 'sqlite:wal', refused: 'SQLite has no row locks' },
    { engine: 'postgresql', level: 'postgresql:serializable', version: 'PostgreSQL 15.2', model_level: 'serializable-snapshot',
      complete: false, stopped: 'max_states', unexplored_probability: '1/4', schedules: '6', notes: [],
      transactions: [{ name: 'T1', blocked_probability: '1/2', aborted_probability: '0', mean_retries: '1/2', abort_errors: ['deadlock detected'] }],
      side_by_side: [{ kind: 'outcome', label: 'X = 1', database: '1/2', model: '1', differs: true },
        { kind: 'retries', label: 'T1', database: '1/2', model: '0', differs: true }] },
  ] } };
  assert.equal(readRecorded(recorded, 'b.scn'), null);
  const [refused, run] = readRecorded(recorded, 'a.scn');
  assert.deepEqual(refused, { level: 'sqlite:wal', refused: 'SQLite has no row locks' });
  assert.equal(run.version, 'PostgreSQL 15.2');
  assert.equal(run.complete, false);
  assert.equal(run.unexplored, '1/4');
  assert.deepEqual(run.rows, [{ label: 'X = 1', database: '1/2 (50.000%)', model: '1 (100.000%)', differs: true },
    { label: "T1's retries, on average", database: '1/2 (0.500)', model: '0 (0.000)', differs: true }]);
  // With retries the transaction's line gives its mean, as the console's does.
  assert.deepEqual(run.transactions, [{ text: 'T1: blocked 1/2 (50.000%), aborted 0 (0.000%), retries 1/2 (0.500) on average', errors: ['deadlock detected'] }]);
});
