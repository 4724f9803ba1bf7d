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
    [progressReply(7, 4096), { kind: 'progress', outputBytes: 4096 }],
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
