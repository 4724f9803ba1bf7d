// The explorer view: Explore, the answer's summary, notes and table, a Picture button for each
// outcome's witness, and, where the answer judges schedules, each outcome's phenomena with their
// probabilities, each a link to the picture of its own witness.
import { readExploration, explorerColumns, explorerCells, figureText, readCutAnswer, stopWords, LONG_FRACTION } from '../explorer.js';
import { busy } from '../status.js';
import { Cancelled } from '../client.js';
import { lockHint } from '../state.js';
import { readSettings } from '../settings.js';
import { exploreArguments, commandLine } from '../commands.js';
import { ask } from '../programs.js';
import { paragraph, stopNote, MAX_TABLE_ROWS } from '../parts.js';

/* global QUORVEL_PROGRAMS */
const $ = (id) => document.getElementById(id);

// The answer's overall figures above the table: the verdicts' probabilities and each
// phenomenon that some schedule shows; a search that stopped gives them over the schedules it
// explored, as lower bounds.
function theorySummary(theory, complete) {
  const seen = theory.phenomena.filter((p) => p.probability !== '0');
  const figure = (f) => (complete ? figureText(f) : `at least ${f.percent}%`);
  const view = theory.viewSerializable ? figure(theory.viewSerializable) : 'not checked (more than 8 transactions)';
  return paragraph('explorer-theory', `${complete ? 'Over all schedules' : 'Over the schedules explored before the search stopped'}: conflict-serializable ${figure(theory.conflictSerializable)}, view-serializable ${view}; `
    + (seen.length ? `phenomena ${seen.map((p) => `${p.name} ${figure(p)}`).join(', ')}.` : `no phenomenon shows in any schedule${complete ? '' : ' explored'}.`));
}

// A cell of text where a probability's fraction is longer than LONG_FRACTION digits: the
// percent, and the fraction under it on demand.
function fractionOnDemand(td, text, fraction) {
  if (!fraction || fraction.length <= LONG_FRACTION || !text.includes('%')) { td.textContent = text; return; }
  const details = document.createElement('details');
  details.className = 'fraction';
  const summary = document.createElement('summary');
  summary.textContent = text;
  details.append(summary, fraction);
  td.append(details);
}

// A witness in short, the whole schedule on demand.
function witnessCell(td, short, names) {
  const details = document.createElement('details');
  details.className = 'witness';
  const summary = document.createElement('summary');
  summary.textContent = short;
  const whole = document.createElement('span');
  whole.className = 'witness-whole';
  whole.textContent = names.join(' ');
  details.append(summary, whole);
  td.append(details);
}

export function createExploreView(ctx) {
  const { state } = ctx;
  const available = QUORVEL_PROGRAMS.includes('quorvel-explore');
  if (!available) $('explore').title = 'The explorer is not in this build.';

  async function explore() {
    const scenario = ctx.editor.text();
    const { fileName } = state;
    const { isolation } = readSettings();
    await busy(ctx.client, 'Exploring', async (onProgress) => {
      if (!available) throw new Error('This build of the playground has no explorer.');
      const { result, stdoutText, stderrText, cut, failure, report: answer } = await ask(ctx.client, { program: 'quorvel-explore',
        args: [...exploreArguments(isolation, ctx.defaultLevel), ...ctx.progressArguments], scenario, fileName, onProgress, read: readExploration, readCut: readCutAnswer });
      ctx.editor.markErrorFrom(stderrText);
      state.exploration = { scenario, fileName, isolation, stderrText, json: stdoutText, cut, answer };
      state.lastMade = 'exploration';
      ctx.draw();
      ctx.showTab('explorer');
      if (failure && !answer) throw new Error(failure);
      if (cut) return `the answer was cut: the playground kept ${cut.kept} of its ${cut.total} bytes`;
      const stop = stopWords(answer);
      if (result.cancelled) throw new Cancelled(answer ? `cancelled; the answer so far is shown${stop ? ` (${stop.reason})` : ''}.` : 'cancelled.');
      return stop ? `a partial answer: ${stop.reason}` : '';
    }, $('explore-running'));
  }
  $('explore').addEventListener('click', explore);

  function draw() {
    const box = $('explorer');
    box.replaceChildren();
    const explored = state.exploration;
    $('explore-stderr').textContent = explored ? explored.stderrText : '';
    $('explore-json').textContent = explored ? explored.json : '';
    $('explore-json-box').hidden = !explored;
    if (!explored) {
      box.append(paragraph('hint idle-hint', 'Press Explore: quorvel-explore visits every interleaving of the scenario and gives each outcome its exact probability, with a witness, a schedule that ends in it.'));
      return;
    }
    const answer = explored.answer;
    if (explored.cut) {
      box.append(paragraph('hint warning', `The explorer’s answer was cut: the playground kept the first ${explored.cut.kept} bytes of ${explored.cut.total}. ${answer ? `The table shows the ${answer.outcomes.length} outcomes that arrived whole; the console program gives them all.` : 'Not even one outcome arrived whole; the console program gives the answer.'}`));
    }
    if (!answer) return;
    box.append(paragraph('explorer-summary', `${commandLine('quorvel-explore', exploreArguments(explored.isolation, ctx.defaultLevel), explored.fileName)}: ${answer.states} states, ${answer.edges} edges, ${answer.schedules} schedules${answer.complete ? '' : `; stopped: ${answer.stopped}, ${answer.unexploredPercent} % of the probability not explored`}.`));
    const stopped = stopNote(answer);
    if (stopped) box.append(stopped);
    if (answer.notes.length) {
      const notes = document.createElement('ul');
      notes.className = 'explorer-notes';
      for (const note of answer.notes) { const li = document.createElement('li'); li.textContent = note; notes.append(li); }
      box.append(notes);
    }
    if (answer.theory) box.append(theorySummary(answer.theory, answer.complete));
    const level = explored.isolation;
    const witness = (schedule, title) => ctx.showWitness(level, schedule, level === ctx.defaultLevel ? title : `${title}, at the level ${level}`, explored);
    const columns = explorerColumns(answer);
    const table = document.createElement('table');
    table.className = 'explorer-table';
    table.createTHead().insertRow().append(...columns.map((name) => Object.assign(document.createElement('th'), { scope: 'col', textContent: name })));
    const body = table.createTBody();
    answer.outcomes.slice(0, MAX_TABLE_ROWS).forEach((o, index) => {
      const tr = body.insertRow();
      tr.className = o.error !== null ? 'error' : o.deadlocked ? 'deadlock' : o.sameAsSerial ? 'serial' : 'not-serial';
      const what = o.error !== null ? `error: ${o.error}` : o.text;
      explorerCells(o, columns, answer).forEach((cell, i) => {
        const td = tr.insertCell();
        td.dataset.label = columns[i];  // a phone shows each row as a card of labelled cells
        if (columns[i] === 'Witness') { witnessCell(td, cell, o.witness); return; }
        if (columns[i] === 'Probability') { fractionOnDemand(td, cell, o.probability); return; }
        if (columns[i] === 'Conflict-serializable') { fractionOnDemand(td, cell, o.conflictSerializable && o.conflictSerializable.probability); return; }
        if (columns[i] !== 'Phenomena') { td.textContent = cell; return; }
        const phenomena = o.phenomena || [];
        phenomena.forEach((p, k) => {
          const link = document.createElement('button');
          link.className = 'needs-idle phenomenon-link';
          link.textContent = cell[k];
          link.dataset.key = `phenomenon:${index}:${p.name}`;
          link.dataset.phenomenon = p.name;
          // The name starts with the visible text, so that a spoken "G-single ..." finds it.
          link.setAttribute('aria-label', `${cell[k]}: picture of a shortest schedule with it that ends in ${what}`);
          link.addEventListener('click', () => witness(p.witness, `A shortest schedule with ${p.name} that ends in ${what}`));
          if (k) td.append(' ');
          td.append(link);
        });
        if (!phenomena.length) td.textContent = o.error !== null || !o.phenomena ? '' : 'none';
      });
      const show = document.createElement('button');
      show.textContent = 'Picture';
      show.className = 'needs-idle witness-picture';
      show.dataset.key = `witness:${index}`;
      show.setAttribute('aria-label', `Picture of ${what}`);
      show.addEventListener('click', () => witness(o.witness, `The witness of ${o.text}`));
      tr.lastChild.append(' ', show);
    });
    const scroller = document.createElement('div');
    scroller.className = 'table-scroll';
    scroller.tabIndex = 0;  // a table wider than a phone scrolls by the keyboard too
    scroller.setAttribute('role', 'region');
    scroller.setAttribute('aria-label', 'The outcomes explored');
    scroller.append(table);
    box.append(scroller);
    if (answer.outcomes.length > MAX_TABLE_ROWS) {
      box.append(paragraph('hint', `The table shows the ${MAX_TABLE_ROWS} most likely of ${answer.outcomes.length} outcomes; the JSON below has them all.`));
    }
    box.append(paragraph('hint', state.picture ? lockHint(explored.scenario, explored.isolation === ctx.defaultLevel ? null : explored.isolation) : 'Next: press a witness’s Picture to see, step by step, how its outcome comes about.'));
  }

  return { draw };
}
