// The tally read back from quorvel's text, and joined with the explorer's exact outcomes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readTally, outcomeKey, tallyRows, sampledRuns } from '../../src/tally.js';
import { readExploration } from '../../src/explorer.js';

const DEADLOCK_ORDER = `Tried the scenario in 'deadlock_order.scn' 50 times.
There were 2 different results:
1 time: 2 variables: A = 110, B = 40
49 times: *** Deadlock! *** 2 variables: A = 90, B = 30
`;

test('the tally is read with its counts, deadlocks and keys', () => {
  assert.deepEqual(readTally(DEADLOCK_ORDER), [
    { times: 1, deadlocked: false, text: '2 variables: A = 110, B = 40', key: 'F|A=110,B=40' },
    { times: 49, deadlocked: true, text: '2 variables: A = 90, B = 30', key: 'D|A=90,B=30' },
  ]);
  assert.deepEqual(readTally("Tried the scenario in 'e.scn' 2 times.\nThere was 1 result:\n2 times: No variables"),
    [{ times: 2, deadlocked: false, text: 'No variables', key: 'F|' }]);
});

test('only the last heading starts the tally, and output without one has none', () => {
  // A trace line may look like an outcome; what comes before the heading is not the tally.
  const traced = `12 times: 1 variable: X = 5\n${DEADLOCK_ORDER}`;
  assert.equal(readTally(traced).length, 2);
  assert.equal(readTally(''), null);
  assert.equal(readTally("Tried the scenario in 'x.scn' 3 times.\n"), null);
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
  const rows = tallyRows(readTally(DEADLOCK_ORDER), exploration.outcomes);
  assert.deepEqual(rows.map((r) => [r.times, r.exact, r.sameAsSerial]), [[49, 0.9375, false], [1, 0.0625, true], [0, 0, false]]);
  assert.equal(sampledRuns(readTally(DEADLOCK_ORDER)), 50);
});

test('a deadlock or an error is never the result of a serial order', () => {
  // The answer above marks all three; the page marks only the finished one.
  assert.deepEqual(exploration.outcomes.map((o) => o.sameAsSerial), [false, true, false]);
});

test('without a run nothing is sampled, and without an exploration nothing is exact', () => {
  assert.deepEqual(tallyRows(null, exploration.outcomes).map((r) => r.times), [null, null, null]);
  assert.deepEqual(tallyRows(readTally(DEADLOCK_ORDER), null).map((r) => [r.times, r.exact]), [[49, null], [1, null]]);
});
