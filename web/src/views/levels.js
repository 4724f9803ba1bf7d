// The isolation levels side by side: one row per level with its outcomes, its chance of the
// same result as a serial order, of a conflict-serializable schedule, of a deadlock, of an
// abort and of each phenomenon; each figure with a witness is a link to that witness at its
// level, drawn by the stepping program at that level.
import { readLevels, PHENOMENA } from '../levels.js';
import { failureOf } from '../failure.js';
import { busy } from '../status.js';
import { EXPLORE_LIMITS } from './explore.js';

/* global QUORVEL_PROGRAMS */
const $ = (id) => document.getElementById(id);
const decoder = new TextDecoder();
export const LEVELS_ARGUMENTS = ['--isolation', 'all', '--json', ...EXPLORE_LIMITS];

function paragraph(className, text) {
  const p = document.createElement('p');
  p.className = className;
  p.textContent = text;
  return p;
}

const percentCell = (f) => `${f.probability} (${f.percent}%)`;

export function createLevelsView(ctx) {
  const { state } = ctx;
  const available = QUORVEL_PROGRAMS.includes('quorvel-explore');

  async function exploreLevels() {
    const scenario = ctx.editor.text();
    const { fileName } = state;
    await busy(ctx.client, 'Exploring every level', async (onProgress) => {
      if (!available) throw new Error('This build of the playground has no explorer.');
      const result = await ctx.client.request('quorvel-explore', LEVELS_ARGUMENTS, scenario, fileName, onProgress);
      const stderrText = decoder.decode(result.stderr);
      ctx.editor.markErrorFrom(stderrText);
      const json = decoder.decode(result.stdout);
      let rows = null;
      if (result.outputBytes === result.stdout.length) { try { rows = readLevels(JSON.parse(json)); } catch { rows = null; } }
      state.levels = { scenario, fileName, stderrText, json, rows, cut: result.outputBytes > result.stdout.length };
      ctx.draw();
      ctx.showTab('levels');
      const failure = failureOf({ status: result.status, trap: result.trap, stderrText });
      if (failure && !rows) throw new Error(failure);
      if (!rows) throw new Error(`the answer was too large for the playground (${result.outputBytes} bytes): the console program gives it`);
      return '';
    });
  }
  $('explore-levels').addEventListener('click', exploreLevels);

  // A figure as a cell: its text, a link to its witness where it has one.
  function cell(td, f, level, what, index) {
    if (!f) { td.textContent = '-'; return; }
    const text = percentCell(f);
    if (!f.witness) { td.textContent = text; return; }
    const link = document.createElement('button');
    link.className = 'needs-idle phenomenon-link level-link';
    link.textContent = text;
    link.dataset.key = `level:${index}:${what}`;
    const title = `A shortest schedule with ${what} at the level ${level}`;
    link.setAttribute('aria-label', `${text}: picture of a shortest schedule with ${what} at the level ${level}`);
    link.addEventListener('click', () => ctx.showWitness(level, f.witness, title, state.levels));
    td.append(link);
  }

  function draw() {
    const box = $('levels');
    box.replaceChildren();
    const made = state.levels;
    $('levels-stderr').textContent = made ? made.stderrText : '';
    $('levels-json').textContent = made ? made.json : '';
    $('levels-json-box').hidden = !made;
    if (!made) {
      box.append(paragraph('hint', 'Press Explore every level: quorvel-explore explores the scenario under each isolation level in place of its own locks and puts the levels side by side, a row each: how many outcomes, how likely the same result as a serial order, a conflict-serializable schedule, a deadlock, an abort and each phenomenon. Each figure links to a shortest schedule that shows it.'));
      return;
    }
    if (!made.rows) return;
    box.append(paragraph('explorer-summary', `quorvel-explore ${LEVELS_ARGUMENTS.join(' ')} ${made.fileName}: one row per level; “-” where no schedule at that level shows the phenomenon.`));
    const columns = ['Level', 'Outcomes', 'Same result as a serial order', 'Conflict-serializable', 'Deadlock', 'Abort', ...PHENOMENA];
    const table = document.createElement('table');
    table.className = 'explorer-table levels-table';
    table.createTHead().insertRow().append(...columns.map((name) => Object.assign(document.createElement('th'), { scope: 'col', textContent: name })));
    const body = table.createTBody();
    made.rows.forEach((row, index) => {
      const tr = body.insertRow();
      tr.dataset.isolation = row.isolation;
      const name = document.createElement('th');
      name.scope = 'row';
      name.textContent = row.isolation;
      tr.append(name);
      const add = () => { const td = tr.insertCell(); td.dataset.label = columns[tr.cells.length - 1]; return td; };
      add().textContent = String(row.outcomes);
      const serial = add();
      if (row.sameAsSerial) cell(serial, row.sameAsSerial, row.isolation, 'the same result as a serial order', index); else serial.textContent = 'not checked';
      const conflict = add();
      if (row.conflictSerializable) cell(conflict, row.conflictSerializable, row.isolation, 'a conflict-serializable schedule', index); else conflict.textContent = 'not judged';
      cell(add(), row.deadlock, row.isolation, 'a deadlock', index);
      cell(add(), row.abort, row.isolation, 'an abort', index);
      for (const p of row.phenomena) cell(add(), p.figure, row.isolation, p.name, index);
    });
    const scroller = document.createElement('div');
    scroller.className = 'table-scroll';
    scroller.tabIndex = 0;
    scroller.setAttribute('role', 'region');
    scroller.setAttribute('aria-label', 'The isolation levels side by side');
    scroller.append(table);
    box.append(scroller);
    box.append(paragraph('hint', 'Next: pick a level in the Level menu and Explore to see its outcomes one by one, or press a figure to see a schedule that shows it.'));
  }

  return { draw };
}
