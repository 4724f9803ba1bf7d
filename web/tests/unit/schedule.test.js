// What the schedule picture shows, read from the stepping program's events: lock holds, waits,
// the wait-for graph and the words of each box. The reports here are
// small hand-made ones with the fields the page reads; the states are left empty on purpose,
// so that nothing here can be worked out from them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { lockHolds, waits, waitFor, describeStep } from '../../src/schedule.js';

const NAMES = ['T', 'U'];
const EMPTY = { database: [], locks: [], transactions: [], runnable: [] };
// One step of transaction t: its instruction's parts and the events it reported.
const step = (t, kind, variable, events, extra = {}) => ({
  transaction: t, instruction: `${kind}(${variable})`, blocked: false, parts: { kind, variable, local: variable, line: 1 }, events, state: EMPTY, ...extra,
});
const report = (steps, extra = {}) => ({ transactions: NAMES, start: EMPTY, steps, end: 'finished', wait_for: [], ...extra });
const lock = (t, variable, type, before = 'none') => ({ kind: 'lock', transaction: t, variable, type, before });
const unlock = (t, variable, type) => ({ kind: 'unlock', transaction: t, variable, type });
const block = (t, variable) => ({ kind: 'block', transaction: t, variable });
const wake = (t, variable) => ({ kind: 'wake', transaction: t, variable });
const finish = (t) => ({ kind: 'finish', transaction: t });

test('a lock is held from its grant to its release, and a change of type is a new hold', () => {
  const data = report([
    step(0, 'lock_shared', 'X', [lock(0, 'X', 'shared')]),
    step(0, 'lock_exclusive', 'X', [lock(0, 'X', 'exclusive', 'shared')]),
    step(1, 'lock_shared', 'Y', [lock(1, 'Y', 'shared')]),
    // A lock asked again in the type it has changes nothing.
    step(1, 'lock_shared', 'Y', [lock(1, 'Y', 'shared', 'shared')]),
    step(0, 'unlock', 'X', [unlock(0, 'X', 'exclusive'), finish(0)]),
    step(1, 'lock_shared', 'X', [lock(1, 'X', 'exclusive')]),
    step(1, 'lock_shared', 'X', [lock(1, 'X', 'shared', 'exclusive')]),
  ]);
  assert.deepEqual(lockHolds(data), [
    { transaction: 0, variable: 'X', type: 'shared', from: 0, to: 1 },
    { transaction: 0, variable: 'X', type: 'exclusive', from: 1, to: 4 },
    { transaction: 1, variable: 'Y', type: 'shared', from: 2, to: null },
    { transaction: 1, variable: 'X', type: 'exclusive', from: 5, to: 6 },
    { transaction: 1, variable: 'X', type: 'shared', from: 6, to: null },
  ]);
});

test('a wait lasts from the blocked request to the wake, or to the end', () => {
  const data = report([
    step(0, 'lock_exclusive', 'X', [lock(0, 'X', 'exclusive')]),
    step(1, 'lock_exclusive', 'X', [block(1, 'X')], { blocked: true }),
    step(0, 'lock_exclusive', 'Y', [lock(0, 'Y', 'exclusive')]),
    // The release wakes U in T's step; U's own next step takes the lock.
    step(0, 'unlock', 'X', [unlock(0, 'X', 'exclusive'), wake(1, 'X')]),
    step(0, 'lock_exclusive', 'X', [lock(0, 'X', 'exclusive')]),
    step(1, 'lock_exclusive', 'X', [block(1, 'X')], { blocked: true }),
  ], { end: 'deadlock' });
  assert.deepEqual(waits(data), [
    { transaction: 1, variable: 'X', from: 1, to: 3 },
    { transaction: 1, variable: 'X', from: 5, to: null },
  ]);
  assert.deepEqual(lockHolds(data).map((h) => [h.variable, h.from, h.to]), [['X', 0, 3], ['Y', 2, null], ['X', 4, null]]);
});

test('the wait-for graph has an edge per holder, a finished holder marked', () => {
  // T waits to upgrade X, which U shares with it; U waits for Y, held by T and by a third, V,
  // that finished holding it.
  const data = {
    transactions: ['T', 'U', 'V'],
    steps: [step(2, 'write', 'Y', [{ kind: 'write', transaction: 2, variable: 'Y', value: 1 }, finish(2)])],
    wait_for: [{ waiter: 0, variable: 'X', holders: [1] }, { waiter: 1, variable: 'Y', holders: [0, 2] }],
  };
  assert.deepEqual(waitFor(data), [
    { from: 0, to: 1, variable: 'X', finishedHolder: false },
    { from: 1, to: 0, variable: 'Y', finishedHolder: false },
    { from: 1, to: 2, variable: 'Y', finishedHolder: true },
  ]);
  assert.deepEqual(waitFor(report([])), []);
});

test('a step says what it moved, from its parts and its event, the value first in the box', () => {
  const at = (kind, instruction, local, events, extra = {}) => ({ transaction: 0, instruction, parts: { kind, variable: 'X', local, line: 3 }, events, blocked: false, ...extra });
  const cases = [
    [at('read', 'Read(X)', 'X', [{ kind: 'read', transaction: 0, variable: 'X', value: 5, writer: null }]), 'Read(X) → 5', 'Read(X) → 5'],
    [at('write', 'Write(X)', 'X', [{ kind: 'write', transaction: 0, variable: 'X', value: 7 }, finish(0)]), 'Write(X) ← 7', 'Write(X) ← 7'],
    [at('assign', 'Balance = (Balance + 50)', 'Balance', [{ kind: 'assign', transaction: 0, local: 'Balance', value: 150 }]), 'Balance = 150', 'Balance = (Balance + 50) → 150'],
    [at('lock_exclusive', 'Writelock(X)', null, [block(0, 'X')], { blocked: true }), 'Writelock(X): waits', 'Writelock(X): waits'],
    [at('unlock', 'Unlock(X)', null, [unlock(0, 'X', 'shared')]), 'Unlock(X)', 'Unlock(X)'],
    [at('finish', '(no instructions)', null, [finish(0)]), '(no instructions)', '(no instructions)'],
    [at('assign', 'Y = (X / 0)', 'Y', [], { error: 'Division by zero' }), 'Y = (X / 0): Division by zero', 'Y = (X / 0): Division by zero'],
    // A waiter's abort, or its buffered write, in the step of the release is not the mover's.
    [at('assign', 'Y = 0', 'Y', [{ kind: 'assign', transaction: 0, local: 'Y', value: 0 }, finish(0), { kind: 'wake', transaction: 1, variable: 'X' },
      { kind: 'abort', transaction: 1, reason: 'first updater wins', variable: 'X', other: null, retry: 0 }]), 'Y = 0', 'Y = 0 → 0'],
    [at('assign', 'Y = 0', 'Y', [{ kind: 'assign', transaction: 0, local: 'Y', value: 0 }, finish(0), { kind: 'buffer', transaction: 1, variable: 'X', value: 10 }]), 'Y = 0', 'Y = 0 → 0'],
    [at('write', 'Write(X)', 'X', [{ kind: 'abort', transaction: 0, reason: 'first updater wins', variable: 'X', other: null, retry: 0 }]), 'Write(X): aborted', 'Write(X): aborted (first updater wins, X)'],
  ];
  for (const [s, box, whole] of cases) assert.deepEqual(describeStep(s), { box, whole }, s.instruction);
});
