// The isolation levels side by side: one row per level with its outcomes, its chance of the
// same result as a serial order, of a conflict-serializable schedule, of a deadlock, of an
// abort and of each phenomenon; each figure with a witness is a link to that witness at its
// level, drawn by the stepping program at that level.
import { readLevels, phenomenonNames, phenomenonPlainNames, levelSentences } from '../levels.js';
import { readExploration, figureText, withRunsNotRun } from '../explorer.js';
import { busy } from '../status.js';
import { Cancelled } from '../client.js';
import { LEVELS_ARGUMENTS, commandLine } from '../commands.js';
import { ask } from '../programs.js';
import { paragraph, stopNote, narrowScreen } from '../parts.js';

/* global QUORVEL_PROGRAMS */
const $ = (id) => document.getElementById(id);

// The levels side by side as the view draws them, from the explorer's JSON.
const readComparison = (levelList) => (/** @type {import('../protocol.js').Comparison} */ raw) => { const report = withRunsNotRun(raw); return { rows: readLevels(report), phenomena: phenomenonNames(report), plainNames: phenomenonPlainNames(report), sentences: levelSentences(report, levelList), runs: report.runs.map(readExploration) }; };

export function createLevelsView(ctx) {
  const { state } = ctx;
  const available = QUORVEL_PROGRAMS.includes('quorvel-explore');

  async function exploreLevels() {
    const scenario = ctx.editor.text();
    const { fileName } = state;
    await busy(ctx.client, 'Exploring every level', async (onProgress) => {
      if (!available) throw new Error('This build of the playground has no explorer.');
      const { result, stdoutText, stderrText, cut, failure, report } = await ask(ctx.client, { program: 'quorvel-explore',
        args: [...LEVELS_ARGUMENTS, ...ctx.progressArguments], scenario, fileName, onProgress, read: readComparison(ctx.levelList) });
      ctx.editor.markErrorFrom(stderrText);
      const none = { rows: null, phenomena: null, plainNames: null, sentences: null, runs: null };
      state.levels = { scenario, fileName, stderrText, json: stdoutText, cut: Boolean(cut), ...(report || none) };
      ctx.draw();
      ctx.showTab('levels');
      if (failure && !report) throw new Error(failure);
      if (!report) throw new Error(`the answer was too large for the playground (${result.outputBytes} bytes): the console program gives it`);
      if (result.cancelled) throw new Cancelled('cancelled; the answer so far is shown.');
      return '';
    }, $('levels-running'));
  }
  $('explore-levels').addEventListener('click', exploreLevels);

  // A figure as a cell: its text, a link to its witness where it has one. On a phone a mark
  // stands for the figure, which a tap opens.
  function cell(td, f, level, what, index, compact) {
    if (!f) { td.textContent = '-'; return; }
    // A level whose search stopped gives bounds.
    const stopped = state.levels.runs && state.levels.runs[index] && !state.levels.runs[index].complete;
    const text = stopped ? `at least ${f.percent}%` : figureText(f);
    // A long fraction shows as its percent; the cell holds the fraction for a pointer's tooltip.
    if (text !== `${f.probability} (${f.percent}%)`) td.title = f.probability;
    let content = document.createTextNode(text);
    if (f.witness) {
      content = document.createElement('button');
      content.className = 'needs-idle phenomenon-link level-link';
      content.textContent = text;
      content.dataset.key = `level:${index}:${what}`;
      const title = `A shortest schedule with ${what} at the level ${level}`;
      content.setAttribute('aria-label', `${text}: picture of a shortest schedule with ${what} at the level ${level}`);
      content.addEventListener('click', () => ctx.showWitness(level, f.witness, title, state.levels));
    }
    if (!compact || f.probability === '0') { td.append(compact ? '0' : content); return; }
    const details = document.createElement('details');
    details.className = 'level-mark';
    const summary = document.createElement('summary');
    summary.textContent = f.probability === '1' ? '●●' : '●';
    summary.setAttribute('aria-label', `${what} at ${level}: ${text}`);
    details.append(summary, content);
    td.append(details);
  }

  // A phenomenon's column head: its name, its plain name, and the guide's section on it.
  function phenomenonHead(name) {
    const th = document.createElement('th');
    th.scope = 'col';
    const plain = state.levels.plainNames[name] || '';
    const link = document.createElement('a');
    link.href = 'guide.html#the-phenomena';
    link.target = '_blank';
    link.rel = 'noopener';
    link.textContent = name;
    link.setAttribute('aria-label', `${name}${plain ? `, ${plain}` : ''}: the guide on the phenomena`);
    th.append(link);
    if (plain) th.append(Object.assign(document.createElement('span'), { className: 'plain', textContent: plain }));
    return th;
  }

  // A level's row head: its name and, from the explorer's listing, its rule.
  function levelHead(isolation, compact) {
    const th = document.createElement('th');
    th.scope = 'row';
    th.append(isolation);
    const listed = ctx.levelList.find((l) => l.name === isolation);
    if (listed && !compact) th.append(Object.assign(document.createElement('span'), { className: 'rule', textContent: listed.description }));
    if (listed) th.title = listed.description;
    return th;
  }

  function draw() {
    const box = $('levels');
    box.replaceChildren();
    const made = state.levels;
    $('levels-stderr').textContent = made ? made.stderrText : '';
    $('levels-json').textContent = made ? made.json : '';
    $('levels-json-box').hidden = !made;
    if (!made) {
      box.append(paragraph('hint idle-hint', 'Press Explore every level: quorvel-explore explores the scenario under each isolation level in place of its own locks and puts the levels side by side, a row each: how many outcomes, how likely the same result as a serial order, a conflict-serializable schedule, a deadlock, an abort and each phenomenon. Each figure links to a shortest schedule that shows it.'));
      return;
    }
    if (!made.rows) return;
    const compact = narrowScreen();
    box.append(paragraph('explorer-summary', `${commandLine('quorvel-explore', LEVELS_ARGUMENTS, made.fileName)}: one row per level; “-” where no schedule at that level shows the phenomenon.${compact ? ' ● a figure above 0 (●● always): tap it for the figure.' : ''}`));
    made.runs.forEach((run, i) => {
      const note = stopNote(run);
      if (note) { note.prepend(`${made.rows[i].isolation}: `); box.append(note); }
    });
    const fixed = ['Level', 'Outcomes', 'Same result as a serial order', 'Conflict-serializable', 'Deadlock', 'Abort'];
    // A phone's heads in short (\u00ad: where a word may break), each with its whole name for a
    // screen reader.
    const shortHeads = ['Level', 'Out\u00adcomes', 'Serial result', 'Conflict-ser.', 'Dead\u00adlock', 'Abort'];
    const table = document.createElement('table');
    table.className = `levels-table${compact ? ' compact' : ''}`;
    table.createTHead().insertRow().append(...fixed.map((name, i) => {
      const th = Object.assign(document.createElement('th'), { scope: 'col', textContent: compact ? shortHeads[i] : name });
      if (compact && shortHeads[i] !== name) th.setAttribute('aria-label', name);
      return th;
    }),
      ...made.phenomena.map(phenomenonHead));
    const columns = [...fixed, ...made.phenomena];
    const body = table.createTBody();
    made.rows.forEach((row, index) => {
      const tr = body.insertRow();
      tr.dataset.isolation = row.isolation;
      tr.append(levelHead(row.isolation, compact));
      const add = () => { const td = tr.insertCell(); td.dataset.label = columns[tr.cells.length - 1]; return td; };
      add().textContent = String(row.outcomes);
      const serial = add();
      if (row.sameAsSerial) cell(serial, row.sameAsSerial, row.isolation, 'the same result as a serial order', index, compact); else serial.textContent = 'not checked';
      const conflict = add();
      if (row.conflictSerializable) cell(conflict, row.conflictSerializable, row.isolation, 'a conflict-serializable schedule', index, compact); else conflict.textContent = 'not judged';
      cell(add(), row.deadlock, row.isolation, 'a deadlock', index, compact);
      cell(add(), row.abort, row.isolation, 'an abort', index, compact);
      for (const p of row.phenomena) cell(add(), p.figure, row.isolation, p.name, index, compact);
    });
    const scroller = document.createElement('div');
    scroller.className = 'table-scroll';
    scroller.tabIndex = 0;
    scroller.setAttribute('role', 'region');
    scroller.setAttribute('aria-label', 'The isolation levels side by side');
    scroller.append(table);
    box.append(scroller);
    if (made.sentences) {
      const list = document.createElement('ul');
      list.className = 'level-sentences';
      for (const sentence of made.sentences) list.append(Object.assign(document.createElement('li'), { textContent: sentence.text }));
      box.append(paragraph('level-lesson', 'What each level does here, against the outcomes that no serial order gives without locks (the level none):'), list);
    }
    box.append(paragraph('hint', 'Next: pick a level in the Explorer’s level menu and Explore to see its outcomes one by one, or press a figure to see a schedule that shows it.'));
  }

  return { draw };
}
