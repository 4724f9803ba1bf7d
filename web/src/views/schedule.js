// The schedule view: one run drawn as a picture (a run of quorvel with its seed, or an outcome's
// witness), stepped through with the buttons or the arrow keys, beside the state at the step.
import { drawSchedule, scheduleTable } from '../picture.js';
import { readTheory } from '../theory.js';
import { theoryPanel } from '../graph.js';
import { busy } from '../status.js';
import { readSettings, clockSeed } from './run.js';
import { failureOf } from '../failure.js';
import { lockHint, AS_WRITTEN } from '../state.js';

/* global QUORVEL_PROGRAMS */
const $ = (id) => document.getElementById(id);
const decoder = new TextDecoder();

// A phone draws the narrower columns.
export const narrowScreen = () => window.matchMedia('(max-width: 800px)').matches;

// The stepping program's report for these arguments on a scenario (by default the text in the
// editor); a syntax error is marked in the editor only when the text is the editor's.
export async function stepReport(ctx, args, scenario, fileName = ctx.state.fileName) {
  if (!QUORVEL_PROGRAMS.includes('quorvel-step')) throw new Error('This build of the playground has no stepping program.');
  const result = await ctx.client.request('quorvel-step', args, scenario, fileName);
  const stderrText = decoder.decode(result.stderr);
  const failure = failureOf({ status: result.status, trap: result.trap, stderrText });
  if (failure) {
    if (scenario === ctx.editor.text()) ctx.editor.markErrorFrom(stderrText);
    throw new Error(failure);
  }
  return JSON.parse(decoder.decode(result.stdout));
}

function table(caption, rows) {
  const element = document.createElement('table');
  element.className = 'state-table';
  element.createCaption().textContent = caption;
  for (const cells of rows) {
    const tr = element.insertRow();
    for (const text of cells) tr.insertCell().textContent = text;
  }
  return element;
}

const lockText = (l) => `${l.type === 'exclusive' ? 'X' : 'S'} ${l.variable}`;
const pairs = (values, empty) => values.map(([name, value]) => `${name} = ${value}`).join(', ') || empty;

// The locks a transaction holds, in the lock table's order: "S A, X B", or "none".
const heldBy = (locks, name) => locks.filter((l) => l.holder === name).map(lockText).join(', ') || 'none';

// A transaction's row: its state, its locks, at an isolation level its snapshot and buffered
// writes (the stepping program gives them only there), and its next instruction.
function transactionRow(t, name, locks) {
  const state = t.aborted ? 'aborted' : t.state + (t.state === 'blocked' ? ` on ${t.waiting_for}` : '');
  const held = `holds: ${t.locks ? t.locks.map(lockText).join(', ') || 'none' : heldBy(locks, name)}`;
  const level = 'snapshot' in t ? [t.snapshot ? `snapshot: ${pairs(t.snapshot, 'nothing read yet')}` : 'no snapshot', `buffered: ${pairs(t.buffered, 'none')}`] : [];
  return [name, state, held, ...level, t.next ? `next: ${t.next}` : ''];
}

// The database, the lock table and the transactions at one step, each with the locks it holds.
export function stateTables(state, names, into) {
  into.replaceChildren(
    table('Database', state.database.map(([name, value]) => [name, String(value)])),
    table('Lock table', state.locks.length ? state.locks.map((l) => [l.variable, l.holder, l.type]) : [['no locks']]),
    table('Transactions', state.transactions.map((t, i) => transactionRow(t, names[i], state.locks))),
  );
}

// How the schedule ended, and its verdict in one sentence (the panel beside the picture has
// the rest).
export function endText(report) {
  if (report.error) return `The run stopped with an error: ${report.error}`;
  const theory = readTheory(report);
  // A deadlock's verdict is over the transactions that committed before it; none, no verdict.
  const over = report.end === 'deadlock' ? ' over its committed transactions' : '';
  const order = !theory || theory.committed.length === 0 ? ''
    : theory.conflictSerializable ? ` The schedule is conflict-serializable${over}.`
      : ` The schedule is not conflict-serializable${over}: its conflict graph has a cycle (in red, and ⟳ in the graph).`;
  if (report.end === 'deadlock') return `The run ends in a deadlock: the wait-for graph is drawn under the picture.${order}`;
  const aborted = report.steps.flatMap((s) => s.events).filter((e) => e.kind === 'abort').map((e) => report.transactions[e.transaction]);
  if (report.end === 'finished' && aborted.length) return `Every transaction ended; aborted, its writes discarded: ${aborted.join(', ')}.${order}`;
  if (report.end === 'finished') return `Every transaction finished.${order}`;
  return '';
}

export function createScheduleView(ctx) {
  const { state } = ctx;

  // A schedule of the text it belongs to: a witness is drawn on the text that was explored, so
  // that the picture and its title stay true when the editor has changed since.
  async function show(args, title, source = { scenario: ctx.editor.text(), fileName: state.fileName }, isolation = AS_WRITTEN) {
    const { scenario, fileName } = source;
    await busy(ctx.client, 'Stepping', async () => {
      const report = await stepReport(ctx, args, scenario, fileName);
      state.picture = { scenario, fileName, isolation, title, report, current: Math.max(0, report.steps.length - 1) };
      ctx.draw();
      ctx.showTab('schedule');
      return '';
    });
  }

  // The runs of the last Run while it matches the editor and the settings (its seed, even one
  // from the clock); else the seed on screen.
  function pictureOfRun() {
    const runNumber = $('run-number').value.trim() || '1';
    const fresh = state.run && !ctx.stale().run;
    const seed = fresh ? state.run.seed : readSettings().seed || clockSeed();
    const fromClock = fresh ? state.run.seedFromClock : readSettings().seed === '';
    show(['--seed', seed, '--run', runNumber], `Run ${runNumber} with the seed ${seed}${fromClock ? ' (the clock’s)' : ''}`);
  }
  $('show-run').addEventListener('click', pictureOfRun);

  const step = (by) => {
    const picture = state.picture;
    if (!picture) return;
    const next = picture.current + by;
    if (next < 0 || next >= picture.report.steps.length) return;
    picture.current = next;
    draw();
  };
  $('step-back').addEventListener('click', () => step(-1));
  $('step-forward').addEventListener('click', () => step(1));
  // The arrow keys step too, while the picture is shown and no field or tab has the keyboard.
  document.addEventListener('keydown', (event) => {
    if ($('panel-schedule').hidden || event.target.closest('input, .cm-editor, select, [role=tab]')) return;
    if (event.key === 'ArrowLeft') step(-1);
    else if (event.key === 'ArrowRight') step(1);
  });

  function draw() {
    const picture = state.picture;
    const box = $('picture');
    // Marked, not disabled: a button that is pressed to its end keeps the keyboard.
    $('step-back').setAttribute('aria-disabled', String(!picture || picture.current === 0));
    $('step-forward').setAttribute('aria-disabled', String(!picture || picture.current >= picture.report.steps.length - 1));
    if (!picture) {
      ctx.editor.markStepLine(null);
      box.replaceChildren();
      $('picture-title').textContent = '';
      $('step-label').textContent = '';
      $('step-trace').textContent = '';
      $('step-state').replaceChildren();
      $('step-theory').replaceChildren();
      $('schedule-end').textContent = '';
      $('schedule-hint').textContent = 'Draw a schedule: “Picture of run” draws one of quorvel’s runs with the seed of the last Run, or press a witness’s Picture in the Explorer tab. Then add locks to the scenario and draw it again.';
      return;
    }
    const { report, current } = picture;
    box.replaceChildren(drawSchedule(report, current, (i) => { picture.current = i; draw(); }, { idPrefix: 'schedule', narrow: narrowScreen() }),
      scheduleTable(report, current));
    $('picture-title').textContent = picture.title;
    const at = report.steps[current];
    const ofEditor = picture.scenario === ctx.editor.text() && picture.fileName === state.fileName;
    ctx.editor.markStepLine(ofEditor && at && at.parts.line ? at.parts.line : null);
    $('step-label').textContent = report.steps.length ? `Step ${current + 1} of ${report.steps.length}` : 'No steps';
    $('step-trace').textContent = at ? at.trace : '';
    $('step-theory').replaceChildren(theoryPanel(report, readTheory(report), at ? current + 1 : 0, 'schedule-graph'));
    stateTables(at ? at.state : report.start, report.transactions, $('step-state'));
    $('schedule-end').textContent = endText(report);
    $('schedule-hint').textContent = lockHint(picture.scenario, picture.isolation);
  }

  return { draw, show };
}
