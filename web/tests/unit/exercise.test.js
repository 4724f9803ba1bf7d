// The exercise a link carries and the check's results, as the page reads them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readExercise, readResults, pointsText } from '../../src/exercise.js';
import { checkArguments } from '../../src/commands.js';

test('a link carries an exercise only with a title and expectations, both text', () => {
  const exercise = { title: 'Lost update', task: 'Fix it with locks.', expectations: '[[expect]]\n' };
  assert.deepEqual(readExercise({ scenario: '', exercise }), exercise);
  assert.deepEqual(readExercise({ scenario: '', exercise: { title: 'T', expectations: 'x' } }), { title: 'T', task: '', expectations: 'x' });
  for (const wrong of [undefined, null, 'text', { title: '', expectations: 'x' }, { title: 'T', expectations: 3 },
    { title: 'T', expectations: ' ' }, { title: 'T'.repeat(201), expectations: 'x' }, { title: 'T', task: 7, expectations: 'x' }]) {
    assert.equal(readExercise({ scenario: '', exercise: wrong }), null, JSON.stringify(wrong));
  }
});

test('the results keep each verdict, its points, its evidence and its witnesses', () => {
  const results = readResults({
    score: 1, max_score: 3, tests: [
      { name: 'a', score: 1, max_score: 1, status: 'passed', output: 'Passed.\n', witnesses: [] },
      { name: 'b', score: 0, max_score: 2, status: 'failed', output: 'Failed.\nReachable: X = 1 (probability 1/2)\n',
        witnesses: [{ title: 'X = 1', isolation: 'none', schedule: ['T1', 'T2'] }] },
    ],
  });
  assert.deepEqual(results, {
    score: 1, maxScore: 3, tests: [
      { name: 'a', passed: true, score: 1, maxScore: 1, evidence: '', witnesses: [] },
      { name: 'b', passed: false, score: 0, maxScore: 2, evidence: 'Reachable: X = 1 (probability 1/2)\n',
        witnesses: [{ title: 'X = 1', isolation: 'none', schedule: ['T1', 'T2'] }] },
    ],
  });
});

test('the check runs as the console does, the expectations and the scenario after --check', () => {
  assert.deepEqual(checkArguments(['--threads', '1']), ['--check-json', '-', '--threads', '1', '--check']);
  assert.deepEqual([1, 2, 0.5].map(pointsText), ['1 point', '2 points', '0.5 points']);
});
