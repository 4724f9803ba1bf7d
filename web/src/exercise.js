// An exercise carried by a link (its title, its task and the expectations file beside the
// scenario) and the check's results (quorvel-explore --check --check-json -) as the page reads
// them. This is the one place that names their fields.

// The expectations file's name in the program's file system: the scenario's keeps its own.
export const EXPECTATIONS_FILE = 'exercise.expect';

const MAX_TITLE = 200;

// The link's exercise, or null when it carries none or one the page cannot read.
export function readExercise(payload) {
  const exercise = payload && payload.exercise;
  if (typeof exercise !== 'object' || exercise === null) return null;
  const { title, task = '', expectations } = exercise;
  if (typeof title !== 'string' || typeof task !== 'string' || typeof expectations !== 'string') return null;
  if (!title.trim() || title.length > MAX_TITLE || !expectations.trim()) return null;
  return { title, task, expectations };
}

// The results file: each expectation's verdict with its points and evidence, and the total.
/** @param {import('./protocol.js').CheckResults} results */
export function readResults(results) {
  return {
    score: results.score,
    maxScore: results.max_score,
    tests: results.tests.map((t) => ({
      name: t.name,
      passed: t.status === 'passed',
      score: t.score,
      maxScore: t.max_score,
      // The evidence without the verdict's own first line, which the page shows as a word.
      evidence: t.output.replace(/^(Passed|Failed)\.\n/, ''),
      witnesses: (t.witnesses || []).map((w) => ({ title: w.title, isolation: w.isolation, schedule: w.schedule })),
    })),
  };
}

// "2 points", "1 point", "0.5 points".
export const pointsText = (points) => `${points} point${points === 1 ? '' : 's'}`;
