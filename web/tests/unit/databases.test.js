// The real databases' recorded answers as the page reads them: the console's figures (a
// probability with its percent, a mean with its decimal, a long fraction by its decimal), its
// labels, and a refused level kept with its reason.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readRecorded, valueText, figureLabel } from '../../src/databases.js';

test('values read as the console prints them, from the JSON\'s percents and decimals', () => {
  const cases = [
    [['3/8', '37.500'], '3/8 (37.500%)'],
    [['1/300000', '<0.001'], '1/300000 (<0.001%)'],
    [['3/8', undefined, '0.375'], '3/8 (0.375)'],          // a mean of retries
    [['1565090455/30958682112', '5.055'], '5.055%'],       // a long fraction by its percent alone
    [['1565090455/30958682112', undefined, '0.051'], '0.051'],
  ];
  for (const [args, text] of cases) assert.equal(valueText(...args), text, args.join(' '));
});

test('labels read as the console names its figures', () => {
  const cases = [
    [{ kind: 'outcome', label: 'X = 1, T2 aborted' }, 'X = 1, T2 aborted'],
    [{ kind: 'phenomenon', label: 'P4' }, 'P4 (lost update)'],
    [{ kind: 'phenomenon', label: 'A5B' }, 'A5B'],  // a name the answer gives no plain name for
    [{ kind: 'aborted', label: 'T1' }, 'T1 aborted'],
    [{ kind: 'retries', label: 'T1' }, "T1's retries, on average"],
    [{ kind: 'conflict-serializable', label: '' }, 'conflict-serializable'],
  ];
  for (const [figure, label] of cases) assert.equal(figureLabel(figure, { P4: 'lost update' }), label);
});

test('a recorded example reads level by level, a refusal with its reason', () => {
  const recorded = { made_by: 'scripts/record-databases', max_states: 20000, plain_names: { P4: 'lost update' }, examples: { 'a.scn': [
    { engine: 'sqlite', level: 'sqlite:wal', refused: 'SQLite has no row locks' },
    { engine: 'postgresql', level: 'postgresql:serializable', version: 'PostgreSQL 15.2', model_level: 'serializable-snapshot',
      complete: false, stopped: 'max_states', unexplored_probability: '1/4', unexplored_percent: '25.000', schedules: '6', notes: [],
      transactions: [{ name: 'T1', blocked_probability: '1/2', blocked_percent: '50.000', aborted_probability: '0', aborted_percent: '0.000',
        mean_retries: '1/2', mean_retries_decimal: '0.500', abort_errors: ['deadlock detected'] }],
      side_by_side: [{ kind: 'outcome', label: 'X = 1', database: '1/2', database_percent: '50.000', model: '1/4', model_percent: '25.000', differs: true, not_known: false },
        { kind: 'retries', label: 'T1', database: '1/2', database_decimal: '0.500', model: '0', model_decimal: '0.000', differs: false, not_known: true }] },
  ] } };
  assert.equal(readRecorded(recorded, 'b.scn'), null);
  const [refused, run] = readRecorded(recorded, 'a.scn');
  assert.deepEqual(refused, { level: 'sqlite:wal', refused: 'SQLite has no row locks' });
  assert.equal(run.version, 'PostgreSQL 15.2');
  assert.equal(run.complete, false);
  assert.equal(run.unexplored, '1/4 (25.000%)');
  assert.deepEqual(run.rows, [{ label: 'X = 1', database: '1/2 (50.000%)', model: '1/4 (25.000%)', differs: true, notKnown: false },
    { label: "T1's retries, on average", database: '1/2 (0.500)', model: '0 (0.000)', differs: false, notKnown: true }]);
  // With retries the transaction's line gives its mean, as the console's does.
  assert.deepEqual(run.transactions, [{ text: 'T1: blocked 1/2 (50.000%), aborted 0 (0.000%), retries 1/2 (0.500) on average', errors: ['deadlock detected'] }]);
});
