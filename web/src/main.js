// The playground page: one state object and the views that draw it (the editor, the run and its
// tally, the explorer, the schedule and the scheduler). Every request goes to the worker; the
// page itself never runs the engine, so it stays responsive, and Cancel ends the worker.
import { decodeLink } from './link.js';
import { createClient } from './client.js';
import { createState, clearResults, staleness, NEW_FILE } from './state.js';
import { scheduleArguments, progressArguments, LIST_LEVELS_ARGUMENTS, HELP_ARGUMENTS } from './commands.js';
import { ask } from './programs.js';
import { readSettings } from './settings.js';
import { readLevelList } from './levels.js';
import { setStatus } from './status.js';
import { createEditorView, FIRST_EXAMPLE } from './views/editor.js';
import { createRunView } from './views/run.js';
import { createExploreView } from './views/explore.js';
import { createLevelsView } from './views/levels.js';
import { createDatabasesView } from './views/databases.js';
import { createCompareView } from './views/compare.js';
import { createScheduleView } from './views/schedule.js';
import { createSchedulerView } from './views/scheduler.js';
import { setUpTabs, showTab } from './views/tabs.js';
import { setUpShare } from './views/share.js';
import { createExerciseView } from './views/exercise.js';

/* global QUORVEL_EXAMPLES, QUORVEL_PROGRAMS */
const $ = (id) => document.getElementById(id);

const ctx = {
  state: createState(),
  client: createClient(),
  showTab,
  stale: () => staleness(ctx.state, ctx.editor.text(), { ...readSettings(), designB: compare.text() }),
  // Every view drawn from the state, and each panel's mark of results made from other text.
  draw() {
    for (const view of views) view.draw();
    markStale();
  },
  reset() {
    clearResults(ctx.state);
    ctx.draw();
  },
  // A witness at a level, drawn by the stepping program at that level on the text it was
  // found in (source: the answer's {scenario, fileName}).
  showWitness: (isolation, witness, title, source) => schedule.show(scheduleArguments(isolation, witness, ctx.defaultLevel), title, source, isolation),
};

// The panels whose results can fall behind the editor or the settings, and their notes.
const STALE_PANELS = [
  ['run', 'panel-tally', 'The text or the settings changed since this run: Run again to see their tally.'],
  ['run', 'panel-output', 'The text or the settings changed since this run: Run again.'],
  ['exploration', 'panel-explorer', 'The text or the level changed since this exploration: Explore again.'],
  ['levels', 'panel-levels', 'The text changed since the levels were explored: Explore every level again.'],
  ['comparison', 'panel-compare', 'A design or the level changed since this comparison: Compare again.'],
  ['picture', 'panel-schedule', 'The picture is of the text as it was drawn or explored, not of the text in the editor now: draw it again.'],
  ['scheduler', 'panel-scheduler', 'The text or the level changed since these picks: Start again, or pick on (the picks are replayed on the new text at the level now chosen).'],
];
// A change of the text or the settings: the shared link no longer names the page's state
// (opening a link is no such change).
let openingLink = false;
function changed() {
  if (!openingLink) share.clear();
  markStale();
}
function markStale() {
  exercise.markStale();
  const stale = ctx.stale();
  for (const [result, panelId, words] of STALE_PANELS) {
    const panel = $(panelId);
    const note = panel.querySelector('.stale-note');
    panel.dataset.stale = String(stale[result]);
    note.hidden = !stale[result];
    note.textContent = stale[result] ? words : '';
  }
}

const exercise = createExerciseView(ctx);
ctx.editor = createEditorView(ctx, changed);
const compare = createCompareView(ctx, changed);
const schedule = createScheduleView(ctx);
const views = [createRunView(ctx), createExploreView(ctx), createLevelsView(ctx), createDatabasesView(ctx), compare, schedule, createSchedulerView(ctx)];
for (const id of ['runs', 'seed', 'verbosity', 'isolation']) $(id).addEventListener('input', changed);
$('examples').addEventListener('change', () => share.clear());
$('cancel').addEventListener('click', () => ctx.client.cancel());
setUpTabs();
const share = setUpShare(ctx);

async function openLink() {
  openingLink = true;
  try {
    await openFragment(location.hash.slice(1));
  } finally {
    openingLink = false;
  }
}

async function openFragment(fragment) {
  exercise.open(null);
  if (!fragment) { ctx.editor.loadExample(QUORVEL_EXAMPLES.some((e) => e.file === FIRST_EXAMPLE) ? FIRST_EXAMPLE : QUORVEL_EXAMPLES[0].file); return; }
  const payload = await decodeLink(fragment);
  if (payload instanceof Error) {
    ctx.editor.setText('');
    ctx.state.fileName = NEW_FILE;
    ctx.editor.describe('About this example', '');
    $('examples').value = '';
    ctx.reset();
    setStatus('failed', payload.message);
    return;
  }
  ctx.editor.setText(payload.scenario);
  ctx.editor.describe('A shared scenario', '');
  ctx.state.fileName = /^[\w.-]{1,64}\.scn$/.test(payload.file || '') ? payload.file : NEW_FILE;
  $('examples').value = QUORVEL_EXAMPLES.some((e) => e.file === ctx.state.fileName) ? ctx.state.fileName : '';
  for (const key of ['runs', 'seed', 'verbosity']) if (typeof payload[key] === 'string') $(key).value = payload[key];
  // A link from before the levels, or with a level this page does not know: the scenario's own locks.
  $('isolation').value = ctx.levelList.some((l) => l.name === payload.isolation) ? payload.isolation : ctx.defaultLevel;
  ctx.reset();
  exercise.open(payload);
  setStatus('idle', 'Opened the shared link.');
}

// The levels and their rules, as the explorer lists them: the Level menu and the levels tab
// take them from there. A build without the explorer has the scenario's own locks alone.
async function loadLevelList() {
  // Without the explorer there is no listing: the stepping program's one level, its default.
  if (!QUORVEL_PROGRAMS.includes('quorvel-explore')) return [{ name: 'as-written', description: 'the scenario’s own lock statements', isDefault: true, lockFree: false, locks: false, snapshot: false }];
  const answer = await ask(ctx.client, { program: 'quorvel-explore', args: LIST_LEVELS_ARGUMENTS, read: readLevelList });
  if (!answer.report) throw new Error(`the explorer gave no listing of its levels${answer.failure ? `: ${answer.failure}` : ''}`);
  if (answer.report.filter((l) => l.isDefault).length !== 1) throw new Error('the explorer listed no one default level');
  return answer.report;
}
ctx.levelList = await loadLevelList();
// The level that the commands leave unnamed, the programs' default.
ctx.defaultLevel = ctx.levelList.find((l) => l.isDefault).name;
// The explorer's progress on standard error, where this build's explorer can give it.
async function explorerProgressArguments() {
  if (!QUORVEL_PROGRAMS.includes('quorvel-explore')) return [];
  const help = await ask(ctx.client, { program: 'quorvel-explore', args: HELP_ARGUMENTS });
  return progressArguments(help.stdoutText);
}
ctx.progressArguments = await explorerProgressArguments();
$('isolation').replaceChildren(...ctx.levelList.map((l) => Object.assign(document.createElement('option'), { value: l.name, textContent: l.name.replace(/-/g, ' '), title: l.description })));

showTab('tally');
await openLink();
window.addEventListener('hashchange', openLink);
document.body.dataset.ready = 'true';
