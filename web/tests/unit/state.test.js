// The page's state: which results fall behind the editor and the settings, and which may share
// a table.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createState, clearResults, staleness, sameScenario, runsAsExplored, lockHint } from '../../src/state.js';

const SETTINGS = { runs: '100', seed: '', verbosity: '0', isolation: 'as-written', designB: 'X = 2;' };

test('a result is stale once the text, the file or (for a run) the settings differ', () => {
  const state = createState();
  state.fileName = 'a.scn';
  state.run = { scenario: 'X = 1;', fileName: 'a.scn', settings: SETTINGS };
  state.exploration = { scenario: 'X = 1;', fileName: 'a.scn', isolation: 'as-written' };
  state.levels = { scenario: 'X = 1;', fileName: 'a.scn' };
  state.picture = { scenario: 'X = 2;', fileName: 'a.scn' };
  assert.deepEqual(staleness(state, 'X = 1;', SETTINGS), { run: false, exploration: false, picture: true, levels: false, scheduler: false, comparison: false });
  assert.deepEqual(staleness(state, 'X = 1;', { ...SETTINGS, seed: '4' }), { run: true, exploration: false, picture: true, levels: false, scheduler: false, comparison: false });
  assert.deepEqual(staleness(state, 'X = 1; ', SETTINGS), { run: true, exploration: true, levels: true, picture: true, scheduler: false, comparison: false });
  // The level is a setting of the exploration alone: the run and the table of every level keep.
  assert.deepEqual(staleness(state, 'X = 1;', { ...SETTINGS, isolation: 'snapshot' }), { run: false, exploration: true, levels: false, picture: true, scheduler: false, comparison: false });
  // Two designs compared: stale once either text or the level changes.
  state.comparison = { scenario: 'X = 1;', fileName: 'a.scn', other: { scenario: 'X = 2;', fileName: 'b.scn' }, isolation: 'as-written' };
  assert.equal(staleness(state, 'X = 1;', SETTINGS).comparison, false);
  assert.equal(staleness(state, 'X = 1;', { ...SETTINGS, designB: 'X = 3;' }).comparison, true);
  assert.equal(staleness(state, 'X = 1;', { ...SETTINGS, isolation: 'none' }).comparison, true);
  assert.equal(staleness(state, 'X = 9;', SETTINGS).comparison, true);
  state.comparison = null;
  state.fileName = 'b.scn';
  assert.equal(staleness(state, 'X = 1;', SETTINGS).exploration, true);
  clearResults(state);
  assert.deepEqual(staleness(state, 'X = 1;', SETTINGS), { run: false, exploration: false, picture: false, levels: false, scheduler: false, comparison: false });
  assert.equal(state.run, null);
});

test('a run and an exploration share the tally only when made from one scenario', () => {
  const a = { scenario: 'X = 1;', fileName: 'a.scn' };
  assert.equal(sameScenario(a, { ...a }), true);
  assert.equal(sameScenario(a, { ...a, scenario: 'X = 2;' }), false);
  assert.equal(sameScenario(a, { ...a, fileName: 'b.scn' }), false);
  assert.equal(sameScenario(a, null), false);
  // A run of quorvel is at the scenario's own locks: an exploration at a level is not its exact column.
  assert.equal(runsAsExplored(a, { ...a, isolation: 'as-written' }, 'as-written'), true);
  assert.equal(runsAsExplored(a, { ...a, isolation: 'snapshot' }, 'as-written'), false);
});

test('the hint after a picture asks for locks only where there are none', () => {
  assert.match(lockHint('X = 1;\ntransaction T { Read(X); }\n'), /^Next: add locks/);
  // At a level the level's rules stand in for the locks: another level is the next step.
  assert.match(lockHint('X = 1;\ntransaction T { Read(X); }\n', 'read-committed'), /^Next: pick another level .*read-committed/);
  for (const text of ['transaction T { WriteLock(X); }', 'transaction T { readlock (X); }', 'transaction T { Lock(X); }']) assert.match(lockHint(text), /^Next: move, change or remove a lock/, text);
  assert.match(lockHint('/* Clock */ Locksmith = 1;'), /^Next: add locks/);
});
