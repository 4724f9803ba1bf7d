// The comparison of the levels as the page reads it: a "-" for a phenomenon no schedule shows,
// and each figure's witness the shortest among its outcomes' (the likelier on a tie).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readLevels, PHENOMENA } from '../../src/levels.js';

const zero = Object.fromEntries(PHENOMENA.map((n) => [n, '0']));
const outcome = (fields) => ({ same_as_serial: false, deadlock: false, aborted: [], phenomena: [], ...fields });
const REPORT = {
  summary: [{ isolation: 'snapshot', outcomes: 3, same_as_serial_probability: '1/4', deadlock_probability: '0', abort_probability: '3/4',
    conflict_serializable_probability: '1', phenomena: { ...zero, A5B: '1/2' } },
  { isolation: 'as-written', outcomes: 1, same_as_serial_probability: null, deadlock_probability: '1', abort_probability: '0', phenomena: zero }],
  runs: [
    { isolation: 'as-written', outcomes: [outcome({ deadlock: true, witness: ['T1', 'T2'] })] },
    { isolation: 'snapshot', outcomes: [
      outcome({ aborted: ['T2'], witness: ['T1', 'T2', 'T1', 'T2'], phenomena: [{ name: 'A5B', probability: '1/4', witness: ['T1', 'T2', 'T2', 'T1'] }] }),
      outcome({ aborted: ['T1'], witness: ['T2', 'T1', 'T2'], phenomena: [{ name: 'A5B', probability: '1/4', witness: ['T2', 'T1', 'T1', 'T2'] }] }),
      outcome({ same_as_serial: true, witness: ['T1', 'T1', 'T2', 'T2'] })] },
  ],
};

test('each level its row, each figure the shortest witness of its own run', () => {
  const [snapshot, asWritten] = readLevels(REPORT);
  assert.equal(snapshot.isolation, 'snapshot');
  assert.deepEqual(snapshot.abort, { probability: '3/4', percent: '75.000', witness: ['T2', 'T1', 'T2'] });
  assert.deepEqual(snapshot.sameAsSerial.witness, ['T1', 'T1', 'T2', 'T2']);
  assert.deepEqual(snapshot.deadlock, { probability: '0', percent: '0.000', witness: null });
  assert.deepEqual(snapshot.conflictSerializable, { probability: '1', percent: '100.000', witness: null });
  // Two witnesses of one length: the first outcome's, the likelier.
  assert.deepEqual(snapshot.phenomena.find((p) => p.name === 'A5B').figure.witness, ['T1', 'T2', 'T2', 'T1']);
  assert.deepEqual(snapshot.phenomena.filter((p) => p.figure === null).map((p) => p.name), PHENOMENA.filter((n) => n !== 'A5B'));
  // The witness comes from the run of the same level, wherever it stands in the list.
  assert.deepEqual(asWritten.deadlock.witness, ['T1', 'T2']);
  assert.equal(asWritten.sameAsSerial, null, 'not checked');
  assert.equal(asWritten.conflictSerializable, null, 'no theory');
});
