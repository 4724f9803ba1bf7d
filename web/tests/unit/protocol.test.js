// The worker protocol: every message the worker sends reads back on the page as what it was.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeRequest, progressReply, resultReply, failureReply, readReply } from '../../src/protocol.js';

test('a request carries the command line with the file name last', () => {
  assert.deepEqual(makeRequest(3, 'quorvel', ['-v', '0'], 'X = 1;', 'x.scn'),
    { id: 3, program: 'quorvel', args: ['-v', '0', 'x.scn'], scenario: 'X = 1;', fileName: 'x.scn' });
  // Designs compared: every file named on the command line, the first one first.
  // A request that reads no scenario names no file.
  assert.deepEqual(makeRequest(5, 'quorvel-explore', ['--list-levels', '--json'], '', null).args, ['--list-levels', '--json']);
  assert.deepEqual(makeRequest(4, 'quorvel-explore', ['--json'], 'X = 1;', 'a.scn', [{ fileName: 'b.scn', scenario: 'X = 2;' }]),
    { id: 4, program: 'quorvel-explore', args: ['--json', 'a.scn', 'b.scn'], scenario: 'X = 1;', fileName: 'a.scn', others: [{ fileName: 'b.scn', scenario: 'X = 2;' }] });
});

test('each reply reads back as its own kind, through a structured clone', () => {
  const result = { stdout: new Uint8Array([65, 10]), stderr: new Uint8Array([66]), status: 0, trap: null, outputBytes: 2 };
  const [reply, transfer] = resultReply(7, result);
  assert.deepEqual(transfer, [result.stdout.buffer, result.stderr.buffer]);
  const cases = [
    [progressReply(7, 4096), { kind: 'progress', outputBytes: 4096, search: null }],
    [progressReply(7, 4096, { phase: 'search', states: 9, explored: 0.25 }), { kind: 'progress', outputBytes: 4096, search: { phase: 'search', states: 9, explored: 0.25 } }],
    [reply, { kind: 'result', result }],
    [failureReply(7, new Error('could not load quorvel.wasm (404)')), { kind: 'failure', message: 'could not load quorvel.wasm (404)' }],
    [failureReply(7, 'a thrown string'), { kind: 'failure', message: 'a thrown string' }],
  ];
  for (const [message, read] of cases) {
    const copied = structuredClone(message);
    assert.equal(copied.id, 7);
    assert.deepEqual(readReply(copied), read);
  }
});

test('the explorer\'s progress reports are read from standard error and not kept there', async () => {
  const { invoke } = await import('../../src/invoke.js');
  const lines = ['*** a message\n', '{"progress":{"phase":"search","states":12,"explored":0.5}}\n', `x${'y'.repeat(600)}{"progress":{"phase":"seeds","states":1,"explored":null}}\n`,
    '{"progress":{"phase":"serial","states":3,"explored":null}}\n', '{"progress": broken\n', 'last'];
  const bytes = new TextEncoder().encode(lines.join(''));
  const reports = [];
  // A stand-in for a program's module: it writes the bytes to standard error and exits.
  const factory = async (options) => {
    let stderr = null;
    const FS = { init: (i, o, e) => { stderr = e; }, writeFile: () => {} };
    const module = { FS, callMain: () => { for (const b of bytes) stderr(b); options.onExit(0); return 0; } };
    for (const hook of options.preRun) hook(module);
    return module;
  };
  const result = await invoke(factory, null, { args: [], scenario: '', fileName: null }, null, (r) => reports.push(r), () => false);
  assert.deepEqual(reports, [{ phase: 'search', states: 12, explored: 0.5 }, { phase: 'serial', states: 3, explored: null }]);
  // A report only at the start of a line, whole: inside a long line, or broken, it is text.
  assert.equal(new TextDecoder().decode(result.stderr), [lines[0], lines[2], lines[4], lines[5]].join(''));
  assert.deepEqual(readReply(progressReply(1, 5, reports[0])), { kind: 'progress', outputBytes: 5, search: reports[0] });
  assert.deepEqual(readReply(progressReply(1, 5)), { kind: 'progress', outputBytes: 5, search: null });
});
