// Two designs side by side: a second editor beside the first, and the explorer on both at the
// level of the Level menu, as quorvel-explore A.scn B.scn gives them: a summary row per design,
// then the outcomes side by side with those only one design reaches marked.
import { EditorState } from '@codemirror/state';
import { EditorView, keymap, lineNumbers } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { scenarioLanguage } from '../language.js';
import { errorMarking, markErrorIn } from '../errormarking.js';
import { busy } from '../status.js';
import { Cancelled } from '../client.js';
import { readExploration, withRunsNotRun } from '../explorer.js';
import { readSettings } from '../settings.js';
import { exploreArguments, READ_ONLY_ARGUMENTS, commandLine } from '../commands.js';
import { ask } from '../programs.js';
import { paragraph, stopNote } from '../parts.js';

/* global QUORVEL_EXAMPLES */
const $ = (id) => document.getElementById(id);
const DESIGN_B = 'design_b.scn';

function table(className, columns, rows) {
  const element = document.createElement('table');
  element.className = `explorer-table ${className}`;
  element.createTHead().insertRow().append(...columns.map((name) => Object.assign(document.createElement('th'), { scope: 'col', textContent: name })));
  const body = element.createTBody();
  for (const { cells, mark } of rows) {
    const tr = body.insertRow();
    if (mark) tr.className = mark;
    cells.forEach((text, i) => { const td = tr.insertCell(); td.dataset.label = columns[i]; td.textContent = text; });
  }
  const scroller = document.createElement('div');
  scroller.className = 'table-scroll';
  scroller.tabIndex = 0;
  scroller.setAttribute('role', 'region');
  scroller.setAttribute('aria-label', className === 'compare-summary' ? 'The designs summed up' : 'The outcomes side by side');
  scroller.append(element);
  return scroller;
}

export function createCompareView(ctx, onChange) {
  const { state } = ctx;
  const view = new EditorView({
    parent: $('editor-b'),
    state: EditorState.create({
      doc: '',
      extensions: [lineNumbers(), errorMarking(), history(), keymap.of([...defaultKeymap, ...historyKeymap]), scenarioLanguage, EditorView.lineWrapping,
        EditorView.contentAttributes.of({ 'aria-label': 'The second design', tabindex: '0' }),
        EditorView.updateListener.of((update) => { if (update.docChanged) onChange(); })],
    }),
  });
  let nameB = DESIGN_B;
  const setB = (text) => view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });

  for (const example of QUORVEL_EXAMPLES) {
    const option = document.createElement('option');
    option.value = example.file;
    option.textContent = example.file.replace(/\.scn$/, '');
    $('compare-examples').append(option);
  }
  $('compare-examples').addEventListener('change', () => {
    const example = QUORVEL_EXAMPLES.find((e) => e.file === $('compare-examples').value);
    nameB = example ? example.file : DESIGN_B;
    setB(example ? example.text : ctx.editor.text());
    onChange();
  });

  // Two files of one name would be one file: the second design's takes a prefix.
  const fileNameB = () => (nameB === state.fileName ? `b_${nameB}` : nameB);

  async function compare() {
    const scenario = ctx.editor.text();
    const { fileName } = state;
    const { isolation } = readSettings();
    if (view.state.doc.length === 0) { setB(scenario); }
    const other = { fileName: fileNameB(), scenario: view.state.doc.toString() };
    await busy(ctx.client, 'Comparing', async (onProgress) => {
      const { result, stdoutText, stderrText, failure, report } = await ask(ctx.client, { program: 'quorvel-explore',
        args: [...exploreArguments(isolation, ctx.defaultLevel), ...ctx.progressArguments], scenario, fileName, onProgress, others: [other], read: withRunsNotRun });
      state.comparison = { scenario, fileName, other, isolation, stderrText, json: stdoutText, report };
      ctx.draw();
      ctx.showTab('compare');
      if (failure && !report) throw new Error(await failedDesign(failure, scenario, fileName, other));
      if (!report) throw new Error(`the answer was too large for the playground (${result.outputBytes} bytes): the console program gives it`);
      if (result.cancelled) throw new Cancelled('cancelled; the answer so far is shown.');
      return '';
    }, $('compare-running'));
  }
  $('compare').addEventListener('click', compare);

  // Which design a failed comparison failed on, named in its message and its line marked in its
  // editor. The explorer names the file before a message of several files; where it does not,
  // each design is read alone by the stepping program (which parses as the explorer does).
  async function failedDesign(failure, scenario, fileName, other) {
    const designs = [{ name: 'The first design', scenario, fileName, mark: (text) => ctx.editor.markErrorFrom(text) },
      { name: 'The second design', ...other, mark: (text) => markErrorIn(view, text) }];
    let failed = designs.find((d) => failure.startsWith(`${d.fileName}: `));
    let message = failed ? failure.slice(failed.fileName.length + 2) : failure;
    for (const design of failed ? [] : designs) {
      const { failure: own } = await ask(ctx.client, { program: 'quorvel-step', args: READ_ONLY_ARGUMENTS, scenario: design.scenario, fileName: design.fileName });
      if (own) { failed = design; message = own; break; }
    }
    if (!failed) return failure;
    for (const design of designs) design.mark(design === failed ? message : '');
    return `${failed.name} (${failed.fileName}): ${message}`;
  }

  function draw() {
    const box = $('comparison');
    box.replaceChildren();
    const made = state.comparison;
    $('compare-stderr').textContent = made ? made.stderrText : '';
    $('compare-json').textContent = made ? made.json : '';
    $('compare-json-box').hidden = !made;
    if (!made) {
      box.append(paragraph('hint idle-hint', 'Write a second design here (or pick an example, or press Compare to start from a copy of the first) and press Compare: quorvel-explore explores both at the level of the Level menu and puts their outcomes side by side, marking those that only one design can reach.'));
      return;
    }
    if (!made.report) return;
    const { summary, side_by_side: sides, runs } = made.report;
    box.append(paragraph('explorer-summary', `${commandLine('quorvel-explore', exploreArguments(made.isolation, ctx.defaultLevel), made.fileName, made.other.fileName)}:`));
    // A design whose search stopped: its figures are bounds, and an outcome it "never" reaches
    // may lie beyond what it explored.
    const answers = runs.map(readExploration);
    for (const [i, answer] of answers.entries()) {
      const note = stopNote(answer);
      if (note) { note.prepend(`${runs[i].scenario}: `); box.append(note); }
    }
    const stoppedNamed = (name) => answers.some((a, i) => runs[i].scenario === name && !a.complete);
    // A figure and its percent, both the explorer's; for a design whose search stopped, a bound.
    const bound = (f, percent, stopped) => (f === null ? 'not checked' : stopped ? `at least ${percent}%` : `${f} (${percent}%)`);
    box.append(table('compare-summary', ['Design', 'Level', 'Outcomes', 'Same result as a serial order', 'Deadlock', 'Abort'],
      summary.map((row, i) => {
        const stopped = !answers[i].complete;
        return { cells: [row.scenario, row.isolation, String(row.outcomes), bound(row.same_as_serial_probability, row.same_as_serial_percent, stopped),
          bound(row.deadlock_probability, row.deadlock_percent, stopped), bound(row.abort_probability, row.abort_percent, stopped)] };
      })));
    for (const side of sides) {
      box.append(table('compare-outcomes', ['Outcome', ...side.scenarios, 'Reached by'], side.outcomes.map((o) => ({
        mark: o.only_one ? 'only-one' : '',
        cells: [o.outcome, ...o.probabilities.map((p, k) => {
          const stopped = stoppedNamed(side.scenarios[k]);
          return p === null ? (stopped ? 'not reached by the schedules explored' : 'never') : bound(p, o.percents[k], stopped);
        }),
          o.only_one ? `only ${side.scenarios[o.probabilities.findIndex((p) => p !== null)]}${answers.every((a) => a.complete) ? '' : ' (of what was explored)'}` : 'both'],
      }))));
    }
  }

  return { draw, text: () => view.state.doc.toString() };
}
