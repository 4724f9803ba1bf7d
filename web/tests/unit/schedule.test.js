// What the schedule picture shows, worked out from the stepping program's states: lock holds,
// waits, conflicting accesses and the wait-for graph. The reports here are small hand-made ones
// with the fields the page reads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { lockHolds, waits, conflicts, waitFor, describeStep } from '../../src/schedule.js';

const NAMES = ['T', 'U'];
const tx = (state, waiting = null) => ({ state, waiting_for: waiting, next: null });
// One step: who moved, what it did, and the locks and transaction states after it.
const step = (transaction, op, variable, locks, states) => ({
  transaction, op, variable, instruction: `${op}(${variable})`,
  state: { database: [], locks: locks.map(([v, holder, type]) => ({ variable: v, holder, type })), transactions: states, runnable: [] },
});
const report = (steps) => ({ transactions: NAMES, start: { database: [], locks: [], transactions: [tx('runnable'), tx('runnable')], runnable: [0, 1] }, steps, end: 'finished' });

test('a lock is held from its grant to its release, and a change of type is a new hold', () => {
  const data = report([
    step(0, 'lock_shared', 'X', [['X', 'T', 'shared']], [tx('runnable'), tx('runnable')]),
    step(0, 'lock_exclusive', 'X', [['X', 'T', 'exclusive']], [tx('runnable'), tx('runnable')]),
    step(1, 'lock_shared', 'Y', [['X', 'T', 'exclusive'], ['Y', 'U', 'shared']], [tx('runnable'), tx('runnable')]),
    step(0, 'unlock', 'X', [['Y', 'U', 'shared']], [tx('finished'), tx('runnable')]),
  ]);
  assert.deepEqual(lockHolds(data), [
    { transaction: 0, variable: 'X', type: 'shared', from: 0, to: 1 },
    { transaction: 0, variable: 'X', type: 'exclusive', from: 1, to: 3 },
    { transaction: 1, variable: 'Y', type: 'shared', from: 2, to: null },
  ]);
});

test('a wait lasts from the blocked request to the wake, or to the end', () => {
  const data = report([
    step(0, 'lock_exclusive', 'X', [['X', 'T', 'exclusive']], [tx('runnable'), tx('runnable')]),
    step(1, 'lock_exclusive', 'X', [['X', 'T', 'exclusive']], [tx('runnable'), tx('blocked', 'X')]),
    step(0, 'lock_exclusive', 'Y', [['X', 'T', 'exclusive']], [tx('runnable'), tx('blocked', 'X')]),
    step(0, 'unlock', 'X', [], [tx('runnable'), tx('runnable')]),
    step(0, 'lock_exclusive', 'X', [['X', 'T', 'exclusive']], [tx('runnable'), tx('runnable')]),
    step(1, 'lock_exclusive', 'X', [['X', 'T', 'exclusive']], [tx('runnable'), tx('blocked', 'X')]),
  ]);
  assert.deepEqual(waits(data), [
    { transaction: 1, variable: 'X', from: 1, to: 3 },
    { transaction: 1, variable: 'X', from: 5, to: null },
  ]);
});

const accesses = (order) => report(order.map(([t, op, v]) => step(t, op, v, [], [tx('runnable'), tx('runnable')])));

test('a lost update is not conflict-serializable; a serial order and shared reads are', () => {
  // T reads X, U reads X, T writes X, U writes X: T before U (T's read, U's write) and U
  // before T (U's read, T's write).
  const lost = conflicts(accesses([[0, 'read', 'X'], [1, 'read', 'X'], [0, 'write', 'X'], [1, 'write', 'X']]));
  assert.equal(lost.conflictSerializable, false);
  assert.deepEqual(lost.pairs.map((p) => [p.from, p.to, p.onCycle]), [[0, 3, true], [1, 2, true], [2, 3, true]]);
  const serial = conflicts(accesses([[0, 'read', 'X'], [0, 'write', 'X'], [1, 'read', 'X'], [1, 'write', 'X']]));
  assert.equal(serial.conflictSerializable, true);
  assert.ok(serial.pairs.length === 3 && serial.pairs.every((p) => !p.onCycle));
  assert.deepEqual(conflicts(accesses([[0, 'read', 'X'], [1, 'read', 'X'], [1, 'write', 'Y'], [0, 'read', 'Z']])).pairs, []);
  // A cycle through two variables: T before U on X, U before T on Y.
  assert.equal(conflicts(accesses([[0, 'write', 'X'], [1, 'read', 'X'], [1, 'write', 'Y'], [0, 'read', 'Y']])).conflictSerializable, false);
});

test('the wait-for graph goes from each blocked transaction to each other holder', () => {
  // T holds Y shared with U and waits to upgrade it: an edge to U, none to itself. U waits for
  // X, held by T.
  const deadlock = {
    database: [],
    locks: [{ variable: 'X', holder: 'T', type: 'exclusive' }, { variable: 'Y', holder: 'U', type: 'shared' }, { variable: 'Y', holder: 'T', type: 'shared' }],
    transactions: [tx('blocked', 'Y'), tx('blocked', 'X')],
  };
  assert.deepEqual(waitFor(deadlock, NAMES), [
    { from: 0, to: 1, variable: 'Y', finishedHolder: false },
    { from: 1, to: 0, variable: 'X', finishedHolder: false },
  ]);
  const finished = { database: [], locks: [{ variable: 'X', holder: 'T', type: 'exclusive' }], transactions: [tx('finished'), tx('blocked', 'X')] };
  assert.deepEqual(waitFor(finished, NAMES), [{ from: 1, to: 0, variable: 'X', finishedHolder: true }]);
});

test('a step says what it moved, the value first where a box may cut it', () => {
  const cases = [
    [{ op: 'read', instruction: 'Read(X)', value: 5 }, 'Read(X) → 5'],
    [{ op: 'write', instruction: 'Write(X)', value: 7 }, 'Write(X) ← 7'],
    [{ op: 'assign', instruction: 'Balance = (Balance + 50)', value: 150 }, 'Balance = 150 ⟸ (Balance + 50)'],
    [{ op: 'lock_exclusive', instruction: 'WriteLock(X)', blocked: true }, 'WriteLock(X): waits'],
    [{ op: 'unlock', instruction: 'Unlock(X)', blocked: false }, 'Unlock(X)'],
  ];
  for (const [s, words] of cases) assert.equal(describeStep(s), words);
});
