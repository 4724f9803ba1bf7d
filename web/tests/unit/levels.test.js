// The comparison of the levels as the page reads it: a "-" for a phenomenon no schedule shows,
// and each figure's witness the shortest among its outcomes' (the likelier on a tie).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readLevels, levelSentences, phenomenonNames, phenomenonPlainNames, readLevelList } from '../../src/levels.js';

// The phenomena of an answer as the explorer lists them, in its order.
const PHENOMENA = ['G0', 'G1b', 'G1c', 'G-single', 'G2-item', 'P0', 'P1', 'P4', 'A2', 'A5A', 'A5B'];

const zero = Object.fromEntries(PHENOMENA.map((n) => [n, '0']));
// A summary row as the explorer writes it: each probability with its percent. The percents
// here are the explorer's of these fractions; the page takes them as they are.
const PERCENTS = { 0: '0.000', 1: '100.000', '1/2': '50.000', '1/4': '25.000', '3/4': '75.000', '1/8': '12.500' };
function summaryRow(row) {
  const percents = {};
  for (const [name, value] of Object.entries(row)) {
    if (name.endsWith('_probability')) percents[name.replace(/_probability$/, '_percent')] = value === null ? null : PERCENTS[value];
  }
  if (row.phenomena) percents.phenomena_percent = Object.fromEntries(Object.entries(row.phenomena).map(([n, p]) => [n, PERCENTS[p]]));
  return { ...row, ...percents };
}
const outcome = (fields) => ({ same_as_serial: false, deadlock: false, aborted: [], phenomena: [], ...fields });
const REPORT = {
  summary: [summaryRow({ isolation: 'snapshot', outcomes: 3, same_as_serial_probability: '1/4', deadlock_probability: '0', abort_probability: '3/4',
    conflict_serializable_probability: '1', phenomena: { ...zero, A5B: '1/2' } }),
  summaryRow({ isolation: 'as-written', outcomes: 1, same_as_serial_probability: null, deadlock_probability: '1', abort_probability: '0', phenomena: zero })],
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

test('a sentence per level: what it removes of the outcomes without locks, what it keeps, and how', () => {
  const variables = (total) => [{ name: 'Total', value: total }];
  // Each outcome's percent is the explorer's own, as its answer gives it.
  const o = (total, fields) => outcome({ outcome: `Total = ${total}`, variables: variables(total), error: null, probability: '1/4', percent: '25.000', ...fields });
  const row = (isolation, fields = {}) => summaryRow({ isolation, deadlock_probability: '0', abort_probability: '0', ...fields, phenomena: { ...zero, ...fields.phenomena } });
  const report = {
    summary: [row('none', { phenomena: { P1: '1/4', A5A: '1/2' } }), row('read-committed', { phenomena: { A5A: '1/4' } }),
      row('serializable', { deadlock_probability: '1/8' }), row('snapshot', { abort_probability: '1/2' }), row('read-uncommitted', { phenomena: { P1: '1/4', A5A: '1/2' } })],
    runs: [
      { isolation: 'none', complete: true, outcomes: [o(150, { same_as_serial: true, probability: '1/2', percent: '50.000' }),
        o(140, { phenomena: [{ name: 'P1' }, { name: 'A5A' }] }), o(160, { phenomena: [{ name: 'A5A' }] })] },
      { isolation: 'read-committed', complete: true, outcomes: [o(150, { same_as_serial: true }), o(160, { probability: '3/128', percent: '2.344', phenomena: [{ name: 'A5A' }] })] },
      { isolation: 'serializable', complete: true, outcomes: [o(150, { same_as_serial: true })] },
      // An aborted run's database is not the anomaly's, though its values are the same.
      { isolation: 'snapshot', complete: true, outcomes: [o(150, { same_as_serial: true }), o(140, { aborted: ['T'] })] },
      { isolation: 'read-uncommitted', complete: false, outcomes: [] },
    ],
  };
  // The listing's properties, not the names, say which level is the baseline and which works by snapshots.
  const listing = [{ name: 'none', lockFree: true, locks: false, snapshot: false }, { name: 'read-committed', lockFree: false, locks: true, snapshot: false },
    { name: 'serializable', lockFree: false, locks: true, snapshot: false }, { name: 'snapshot', lockFree: false, locks: false, snapshot: true },
    { name: 'read-uncommitted', lockFree: false, locks: true, snapshot: false }];
  assert.deepEqual(levelSentences(report, listing).map((s) => s.text), [
    'read-committed removes Total = 140 (P1) but keeps Total = 160 (A5A, 2.3 %), by waiting for locks.',
    'serializable removes Total = 140 (P1, A5A) and Total = 160 (A5A), by waiting for locks (12.5 % of the schedules deadlock).',
    'snapshot removes Total = 140 (P1, A5A) and Total = 160 (A5A), by aborting (50.0 % of the schedules abort).',
    'read-uncommitted: the search stopped, so what it removes is not known.',
  ]);
  const noneKept = { ...report, runs: [report.runs[0], { ...report.runs[0], isolation: 'read-committed' }] };
  assert.match(levelSentences(noneKept, listing)[0].text, /^read-committed removes none of them: it keeps Total = 140 \(P1, A5A, 25\.0 %\) and Total = 160/);
  assert.equal(levelSentences({ ...report, runs: report.runs.slice(1) }, listing), null, 'no level without locks to start from');
  // A level with snapshots that takes locks for its writes works by waiting, not by its snapshots.
  const snapshotRun = report.runs[3];
  const withoutAborts = { summary: [...report.summary, row('snapshot-first-updater', {})],
    runs: [report.runs[0], { ...snapshotRun, isolation: 'snapshot-first-updater', outcomes: [snapshotRun.outcomes[0]] }, { ...snapshotRun, outcomes: [snapshotRun.outcomes[0]] }] };
  const lockingSnapshot = [...listing, { name: 'snapshot-first-updater', lockFree: false, locks: true, snapshot: true }];
  assert.deepEqual(levelSentences({ ...withoutAborts, summary: withoutAborts.summary.map((r) => (r.isolation === 'snapshot' ? { ...r, abort_probability: '0' } : r)) }, lockingSnapshot).map((s) => s.text), [
    'snapshot-first-updater removes Total = 140 (P1, A5A) and Total = 160 (A5A), by waiting for locks.',
    'snapshot removes Total = 140 (P1, A5A) and Total = 160 (A5A), by its snapshots, with no wait and no abort.',
  ]);
});

test('the columns are the phenomena of the answer, in its order, one it adds among them', () => {
  const plain = { G0: 'write cycle', G1a: 'aborted read', P1: 'dirty read' };
  const report = { summary: [summaryRow({ isolation: 'none', outcomes: 1, same_as_serial_probability: '1', deadlock_probability: '0', abort_probability: '0', phenomena: { G0: '0', G1a: '1/2', P1: '0' } })],
    runs: [{ isolation: 'none', outcomes: [], theory: { plain_names: plain } }] };
  assert.deepEqual(phenomenonNames(report), ['G0', 'G1a', 'P1']);
  assert.deepEqual(phenomenonPlainNames(report), plain, 'the plain names as the explorer gives them');
  assert.deepEqual(phenomenonPlainNames({ ...report, runs: [{ isolation: 'none', outcomes: [] }] }), {}, 'none without the schedule theory');
  assert.deepEqual(readLevels(report)[0].phenomena.map((p) => [p.name, p.figure && p.figure.percent]), [['G0', null], ['G1a', '50.000'], ['P1', null]]);
});

test('the listing of the levels gives each one\'s properties, and a listing without them is refused', () => {
  const listed = [{ name: 'as-written', description: 'own locks', default: true, lock_free: false, locks: false, snapshot: false },
    { name: 'snapshot-first-updater', description: 'first updater wins', default: false, lock_free: false, locks: true, snapshot: true }];
  assert.deepEqual(readLevelList(listed), [
    { name: 'as-written', description: 'own locks', isDefault: true, lockFree: false, locks: false, snapshot: false },
    { name: 'snapshot-first-updater', description: 'first updater wins', isDefault: false, lockFree: false, locks: true, snapshot: true }]);
  assert.throws(() => readLevelList([{ name: 'none', description: 'no locks' }]), /not a listing of levels/);
  assert.throws(() => readLevelList({ name: 'none' }), /not a listing of levels/);
});
