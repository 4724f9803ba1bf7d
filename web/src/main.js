// The playground page: one state object and the views that draw it (the editor, the run and its
// tally, the explorer, the schedule and the scheduler). Every request goes to the worker; the
// page itself never runs the engine, so it stays responsive, and Cancel ends the worker.
import { decodeLink } from './link.js';
import { createClient } from './client.js';
import { createState, clearResults, staleness, scheduleArguments, NEW_FILE, ISOLATION_LEVELS } from './state.js';
import { setStatus } from './status.js';
import { createEditorView, FIRST_EXAMPLE } from './views/editor.js';
import { createRunView, readSettings } from './views/run.js';
import { createExploreView } from './views/explore.js';
import { createLevelsView } from './views/levels.js';
import { createCompareView } from './views/compare.js';
import { createScheduleView } from './views/schedule.js';
import { createSchedulerView } from './views/scheduler.js';
import { setUpTabs, showTab } from './views/tabs.js';
import { setUpShare } from './views/share.js';
import { createExerciseView } from './views/exercise.js';

/* global QUORVEL_EXAMPLES */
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
  // A witness at a level, drawn by the stepping program at that level.
  showWitness: (isolation, witness, title) => schedule.show(scheduleArguments(isolation, witness), title),
};

// The panels whose results can fall behind the editor or the settings, and their notes.
const STALE_PANELS = [
  ['run', 'panel-tally', 'The text or the settings changed since this run: Run again to see their tally.'],
  ['run', 'panel-output', 'The text or the settings changed since this run: Run again.'],
  ['exploration', 'panel-explorer', 'The text or the level changed since this exploration: Explore again.'],
  ['levels', 'panel-levels', 'The text changed since the levels were explored: Explore every level again.'],
  ['comparison', 'panel-compare', 'A design or the level changed since this comparison: Compare again.'],
  ['picture', 'panel-schedule', 'The text changed since this picture was drawn: draw it again.'],
  ['scheduler', 'panel-scheduler', 'The text or the level changed since these picks: Start again, or pick on (the picks are replayed on the new text at the level now chosen).'],
];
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
ctx.editor = createEditorView(ctx, markStale);
const compare = createCompareView(ctx, markStale);
const schedule = createScheduleView(ctx);
const views = [createRunView(ctx), createExploreView(ctx), createLevelsView(ctx), compare, schedule, createSchedulerView(ctx)];
for (const id of ['runs', 'seed', 'verbosity', 'isolation']) $(id).addEventListener('input', markStale);
$('cancel').addEventListener('click', () => ctx.client.cancel());
setUpTabs();
setUpShare(ctx);

async function openLink() {
  const fragment = location.hash.slice(1);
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
  $('isolation').value = ISOLATION_LEVELS.includes(payload.isolation) ? payload.isolation : ISOLATION_LEVELS[0];
  ctx.reset();
  exercise.open(payload);
  setStatus('idle', 'Opened the shared link.');
}

showTab('tally');
await openLink();
window.addEventListener('hashchange', openLink);
document.body.dataset.ready = 'true';
