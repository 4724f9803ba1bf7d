// The real databases beside the levels: for the example in the editor, what each SQLite and
// PostgreSQL level answered when scripts/record-databases ran it (the page cannot reach a
// database), each figure beside the model level's as quorvel-explore --database prints it,
// every difference marked, and what the database made each transaction do.
import { readRecorded } from '../databases.js';
import { paragraph } from '../parts.js';
import { databaseArguments, commandLine } from '../commands.js';

/* global QUORVEL_DATABASES */
const $ = (id) => document.getElementById(id);

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

// One level's figures side by side.
function figuresTable(run) {
  const table = element('table', 'database-figures');
  table.createTHead().insertRow().append(...['Figure', run.level, run.model, 'Differs'].map((name) => Object.assign(element('th', '', name), { scope: 'col' })));
  const body = table.createTBody();
  for (const row of run.rows) {
    const tr = body.insertRow();
    if (row.differs) tr.className = 'differs';
    tr.append(Object.assign(element('th', '', row.label), { scope: 'row' }));
    for (const text of [row.database, row.model, row.differs ? '*' : row.notKnown ? '?' : '']) tr.insertCell().textContent = text;
    if (row.differs) tr.cells[3].setAttribute('aria-label', 'differs');
    if (row.notKnown) tr.cells[3].setAttribute('aria-label', 'not known');
  }
  const scroller = element('div', 'table-scroll');
  scroller.tabIndex = 0;
  scroller.setAttribute('role', 'region');
  scroller.setAttribute('aria-label', `${run.level} beside ${run.model}, recorded`);
  scroller.append(table);
  return scroller;
}

function runSection(run, file) {
  const section = element('section', 'database-run');
  section.dataset.level = run.level;
  if (run.refused !== undefined) {
    section.append(element('h4', '', `${run.level}: not run`), paragraph('database-refused', run.refused));
    return section;
  }
  section.append(element('h4', '', `${run.level}, ${run.version}, recorded`),
    paragraph('database-command', `${commandLine('quorvel-explore', databaseArguments(run.level, QUORVEL_DATABASES.max_states), file)}, beside the model's ${run.model}:`));
  for (const note of run.notes) section.append(paragraph('hint', note));
  if (!run.complete) section.append(paragraph('hint warning stop-note', `A partial answer: the recording bounds each run to ${QUORVEL_DATABASES.max_states} states, and ${run.unexplored} of the probability was not explored. Each figure is a lower bound.`));
  section.append(figuresTable(run));
  const differences = run.rows.filter((r) => r.differs).length;
  const notKnown = run.rows.filter((r) => r.notKnown).length;
  // A run the recording stopped shows only its explored part, lower bounds: a difference is
  // marked only where it is known, and whether the two agree is not known.
  const agreement = !run.complete ? 'The recorded run stopped before its end: whether the database and the model agree is not known.'
    : !differences ? 'The database and the model agree on every figure.' : '';
  section.append(paragraph('database-agreement', [differences ? `* differs: ${differences} of ${run.rows.length} figures.` : '',
    notKnown ? `? not known: ${notKnown} of ${run.rows.length} figures (a stopped run's figure is a lower bound).` : '', agreement].filter(Boolean).join(' ')));
  const list = element('ul', 'database-transactions');
  for (const t of run.transactions) {
    const item = element('li', '', t.text);
    for (const error of t.errors) item.append(element('div', 'abort-error', `aborted by: ${error}`));
    list.append(item);
  }
  section.append(paragraph('', `What ${run.level} made each transaction do (blocked: it waited at least once):`), list);
  return section;
}

export function createDatabasesView(ctx) {
  function draw() {
    const box = $('databases');
    box.replaceChildren();
    const runs = readRecorded(QUORVEL_DATABASES, ctx.state.fileName);
    if (!runs) return;
    box.append(element('h3', '', 'On real databases, recorded'),
      paragraph('database-about', `The page cannot reach a database: these are the answers that ${QUORVEL_DATABASES.made_by} recorded for ${ctx.state.fileName} as bundled, at every level of SQLite and PostgreSQL, each beside the model level nearest to it. A change to the text is not reflected: the console's quorvel-explore --database runs your own text.`));
    for (const run of runs) box.append(runSection(run, ctx.state.fileName));
  }
  return { draw };
}
