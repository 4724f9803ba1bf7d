// The schedule view: one run drawn as a picture (a run of quorvel with its seed, or an outcome's
// witness), stepped through with the buttons or the arrow keys, beside the state at the step.
import { drawSchedule, scheduleTable } from '../picture.js';
import { readTheory } from '../theory.js';
import { theoryPanel } from '../graph.js';
import { busy } from '../status.js';
import { readSettings, clockSeed } from '../settings.js';
import { lockHint } from '../state.js';
import { runPictureArguments } from '../commands.js';
import { stepReport, stateTables, endText } from '../stepping.js';
import { narrowScreen } from '../parts.js';

const $ = (id) => document.getElementById(id);

export function createScheduleView(ctx) {
  const { state } = ctx;

  // A schedule of the text it belongs to: a witness is drawn on the text that was explored, so
  // that the picture and its title stay true when the editor has changed since.
  async function show(args, title, source = { scenario: ctx.editor.text(), fileName: state.fileName }, isolation = ctx.defaultLevel) {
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
    show(runPictureArguments(seed, runNumber), `Run ${runNumber} with the seed ${seed}${fromClock ? ' (the clock’s)' : ''}`);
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
    $('schedule-hint').textContent = lockHint(picture.scenario, picture.isolation === ctx.defaultLevel ? null : picture.isolation);
  }

  return { draw, show };
}
