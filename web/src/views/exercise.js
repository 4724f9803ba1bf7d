// The exercise a link carries: its title and task above the editor, a Check button that runs
// quorvel-explore --check on the editor's text with the exercise's expectations (the console's
// own check, in the worker), and each expectation passed or failed with its points and
// evidence, every witness of a failure a button for its picture.
import { EXPECTATIONS_FILE, readExercise, readResults, pointsText } from '../exercise.js';
import { busy } from '../status.js';
import { checkArguments, EXPLORE_LIMITS } from '../commands.js';
import { ask } from '../programs.js';

/* global QUORVEL_PROGRAMS */
const $ = (id) => document.getElementById(id);

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  if (tag === 'pre') made.tabIndex = 0;  // a text wider than a phone scrolls by the keyboard too
  return made;
}

export function createExerciseView(ctx) {
  const box = $('exercise');
  let exercise = null;
  let checked = null;  // {scenario, results, stderrText}

  async function check() {
    const scenario = ctx.editor.text();
    await busy(ctx.client, 'Checking', async (onProgress) => {
      if (!QUORVEL_PROGRAMS.includes('quorvel-explore')) throw new Error('This build of the playground has no explorer.');
      const { stderrText, failure, report: results } = await ask(ctx.client, { program: 'quorvel-explore', args: checkArguments(EXPLORE_LIMITS),
        scenario: exercise.expectations, fileName: EXPECTATIONS_FILE, onProgress, others: [{ fileName: ctx.state.fileName, scenario }], read: readResults });
      ctx.editor.markErrorFrom(stderrText);
      checked = { scenario, results, stderrText };
      draw();
      if (!results) throw new Error(failure || 'the check gave no results');
      const passed = results.tests.filter((t) => t.passed).length;
      return `${passed} of ${results.tests.length} expectations passed, ${results.score} of ${pointsText(results.maxScore)}`;
    });
  }

  function resultItem(test, index) {
    const item = element('li', test.passed ? 'check-passed' : 'check-failed');
    const head = element('p', 'check-head');
    head.append(element('strong', 'check-verdict', test.passed ? 'Passed' : 'Failed'), ` ${test.name}: ${test.score} of ${pointsText(test.maxScore)}`);
    item.append(head);
    if (!test.passed && test.evidence) item.append(element('pre', 'console check-evidence', test.evidence));
    test.witnesses.forEach((w, k) => {
      const picture = element('button', 'needs-idle check-witness', `Picture: ${w.title}`);
      picture.dataset.key = `check-witness:${index}:${k}`;
      picture.setAttribute('aria-label', `Picture: ${w.title}, the witness of “${test.name}”`);
      const level = w.isolation === ctx.defaultLevel ? '' : `, at the level ${w.isolation}`;
      picture.addEventListener('click', () => ctx.showWitness(w.isolation, w.schedule, `${test.name}: ${w.title}${level}`));
      item.append(picture, ' ');
    });
    return item;
  }

  function draw() {
    box.hidden = !exercise;
    if (!exercise) { box.replaceChildren(); return; }
    const title = element('h2', '', `Exercise: ${exercise.title}`);
    title.id = 'exercise-title';
    const parts = [title];
    if (exercise.task) parts.push(element('p', 'exercise-task', exercise.task));
    const row = element('div', 'row');
    const button = element('button', 'needs-idle primary', 'Check');
    button.id = 'check';
    button.addEventListener('click', check);
    row.append(button);
    parts.push(row);
    const expectations = element('details', 'exercise-expectations');
    expectations.append(element('summary', '', 'The expectations'), element('pre', 'console', exercise.expectations));
    parts.push(expectations);
    if (!checked) {
      parts.push(element('p', 'hint', 'Edit the scenario, then press Check: every expectation is judged on every interleaving of your text.'));
    } else {
      const note = element('p', 'hint warning stale-check', 'The text changed since this check: Check again.');
      note.hidden = true;
      parts.push(note);
      if (checked.results) {
        const list = element('ol', 'check-results');
        list.setAttribute('aria-label', 'The expectations, each passed or failed');
        list.append(...checked.results.tests.map(resultItem));
        const passed = checked.results.tests.filter((t) => t.passed).length;
        parts.push(list, element('p', 'check-summary', `${passed} of ${checked.results.tests.length} expectations passed: ${checked.results.score} of ${pointsText(checked.results.maxScore)}.`));
      }
      if (checked.stderrText) parts.push(element('pre', 'console stderr', checked.stderrText));
    }
    box.replaceChildren(...parts);
    markStale();
  }

  // Results of another text than the editor's say so.
  function markStale() {
    const note = box.querySelector('.stale-check');
    if (note && ctx.editor) note.hidden = checked.scenario === ctx.editor.text();
  }

  // The link's exercise, or none: a link without one leaves the page as it always was.
  function open(payload) {
    exercise = readExercise(payload);
    checked = null;
    draw();
  }

  return { draw, open, markStale };
}
