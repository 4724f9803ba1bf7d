// The tally as quorvel-step --tally gives it, and joined with the explorer's exact outcomes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readTallyReport, outcomeKey, tallyRows, sampledRuns } from '../../src/tally.js';
import { readExploration } from '../../src/explorer.js';

// quorvel-step --tally --seed 1 --runs 50 deadlock_order.scn, in the order quorvel prints.
const DEADLOCK_ORDER = {
  seed: 1, runs: 50, error: null,
  outcomes: [
    { text: '1 time: 2 variables: A = 110, B = 40\n', listing: '2 variables: A = 110, B = 40', count: 1, deadlock: false, database: [['A', 110], ['B', 40]] },
    { text: '49 times: *** Deadlock! *** 2 variables: A = 90, B = 30\n*** Deadlock! ***\n', listing: '2 variables: A = 90, B = 30', count: 49, deadlock: true, database: [['A', 90], ['B', 30]] },
  ],
};

test('the tally is read from its fields, with its counts, deadlocks and keys', () => {
  assert.deepEqual(readTallyReport(DEADLOCK_ORDER), [
    { times: 1, deadlocked: false, text: '2 variables: A = 110, B = 40', key: 'F|A=110,B=40' },
    { times: 49, deadlocked: true, text: '2 variables: A = 90, B = 30', key: 'D|A=90,B=30' },
  ]);
  // The key comes from the database, not from the listing's words.
  const none = { seed: 1, runs: 2, error: null, outcomes: [{ text: '2 times: No variables\n', listing: 'No variables', count: 2, deadlock: false, database: [] }] };
  assert.deepEqual(readTallyReport(none), [{ times: 2, deadlocked: false, text: 'No variables', key: 'F|' }]);
});

test('runs that ended in a runtime error have no tally', () => {
  assert.throws(() => readTallyReport({ seed: 1, runs: 3, outcomes: [], error: 'Division by zero.' }), /^Error: Division by zero\.$/);
});

test('an outcome is keyed by its values whatever the order of its variables', () => {
  assert.equal(outcomeKey(false, [['B', 2], ['A', 1]]), outcomeKey(false, [['A', 1], ['B', 2]]));
  assert.notEqual(outcomeKey(true, [['A', 1]]), outcomeKey(false, [['A', 1]]));
  assert.notEqual(outcomeKey(false, [['A', 12]]), outcomeKey(false, [['A1', 2]]));
});

const exploration = readExploration({
  states: 1, edges: 1, schedules: '20', complete: true, stopped: null, unexplored_probability: '0', notes: [],
  outcomes: [
    { outcome: 'A = 90, B = 30, deadlock', variables: [{ name: 'B', value: 30 }, { name: 'A', value: 90 }], deadlock: true, error: null,
      probability: '15/16', percent: '93.750', schedules: '8', witness: [], same_as_serial: true, serial_orders: [], deadlocks: [] },
    { outcome: 'A = 110, B = 40', variables: [{ name: 'A', value: 110 }, { name: 'B', value: 40 }], deadlock: false, error: null,
      probability: '1/16', percent: '6.250', schedules: '12', witness: [], same_as_serial: true, serial_orders: [['T1', 'T2']], deadlocks: [] },
    { outcome: 'error: No such variable: Y', variables: [], deadlock: false, error: 'No such variable: Y',
      probability: '0', percent: '<0.001', schedules: '1', witness: [], same_as_serial: true, serial_orders: [], deadlocks: [] },
  ],
});

test('sampled and exact outcomes meet in one row, most likely first', () => {
  const rows = tallyRows(readTallyReport(DEADLOCK_ORDER), exploration.outcomes);
  assert.deepEqual(rows.map((r) => [r.times, r.exact, r.sameAsSerial]), [[49, 0.9375, false], [1, 0.0625, true], [0, 0, false]]);
  assert.equal(rows[0].text, '2 variables: A = 90, B = 30', 'a sampled row keeps quorvel\'s listing');
  assert.equal(sampledRuns(readTallyReport(DEADLOCK_ORDER)), 50);
});

test('a deadlock or an error is never the result of a serial order', () => {
  // The answer above marks all three; the page marks only the finished one.
  assert.deepEqual(exploration.outcomes.map((o) => o.sameAsSerial), [false, true, false]);
});

test('without a run nothing is sampled, and without an exploration nothing is exact', () => {
  assert.deepEqual(tallyRows(null, exploration.outcomes).map((r) => r.times), [null, null, null]);
  assert.deepEqual(tallyRows(readTallyReport(DEADLOCK_ORDER), null).map((r) => [r.times, r.exact]), [[49, null], [1, null]]);
});
