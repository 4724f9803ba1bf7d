// Being the scheduler: the student picks which transaction moves next, among those that can;
// Undo takes the last pick back. Each pick replays the picks so far on the text in the editor,
// at the level chosen (the scenario's own locks, or an isolation level in their place).
import { drawSchedule, scheduleTable } from '../picture.js';
import { outcomeKey } from '../tally.js';
import { busy } from '../status.js';
import { sameScenario } from '../state.js';
import { scheduleArguments } from '../commands.js';
import { readSettings } from '../settings.js';
import { stepReport, stateTables, endText } from '../stepping.js';
import { narrowScreen } from '../parts.js';
import { readTheory } from '../theory.js';
import { boundText } from '../explorer.js';
import { theoryPanel } from '../graph.js';

const $ = (id) => document.getElementById(id);

export function createSchedulerView(ctx) {
  const { state } = ctx;

  async function replay(picks) {
    const scenario = ctx.editor.text();
    const { isolation } = readSettings();
    await busy(ctx.client, 'Stepping', async () => {
      const report = await stepReport(ctx, scheduleArguments(isolation, picks, ctx.defaultLevel), scenario);
      state.scheduler = { scenario, fileName: state.fileName, isolation, picks, report };
      ctx.draw();
      return '';
    });
  }
  $('scheduler-start').addEventListener('click', () => replay([]));
  $('undo').addEventListener('click', () => { if (state.scheduler && state.scheduler.picks.length) replay(state.scheduler.picks.slice(0, -1)); });

  function draw() {
    const chosen = state.scheduler;
    const buttons = $('choices');
    buttons.replaceChildren();
    $('undo').setAttribute('aria-disabled', String(!chosen || chosen.picks.length === 0));
    if (!chosen) {
      $('scheduler-picture').replaceChildren();
      $('scheduler-state').replaceChildren();
      $('scheduler-theory').replaceChildren();
      $('scheduler-end').textContent = 'Press Start to be the scheduler: you pick which transaction takes the next step, and the picture grows as you go.';
      return;
    }
    const { report, picks } = chosen;
    const last = report.steps.length ? report.steps[report.steps.length - 1].state : report.start;
    report.transactions.forEach((name, i) => {
      const b = document.createElement('button');
      b.textContent = name;
      b.className = 'choice needs-idle';
      b.dataset.key = `choice:${name}`;
      b.dataset.group = '#choices button, #undo';
      b.disabled = report.end !== 'open' || !last.runnable.includes(i);
      b.addEventListener('click', () => replay([...picks, name]));
      buttons.append(b);
    });
    $('scheduler-picture').replaceChildren(drawSchedule(report, report.steps.length - 1, null, { idPrefix: 'scheduler', narrow: narrowScreen() }),
      scheduleTable(report, report.steps.length - 1));
    $('scheduler-theory').replaceChildren(theoryPanel(report, readTheory(report), report.steps.length, 'scheduler-graph'));
    stateTables(last, report.transactions, $('scheduler-state'));
    if (report.end === 'open') {
      $('scheduler-end').textContent = `${report.rejected ? `${report.rejected} ` : ''}Pick the next transaction (${report.steps.length} ${report.steps.length === 1 ? 'step' : 'steps'} so far).`;
      return;
    }
    let verdict = endText(report);
    const explored = state.exploration;
    const answer = sameScenario(chosen, explored) && explored.isolation === chosen.isolation ? explored.answer : null;
    if (answer && report.outcome) {
      const match = answer.outcomes.find((o) => o.key === outcomeKey(report.end === 'deadlock', report.outcome));
      if (match) verdict += ` The explorer gives this outcome a probability of ${boundText(match, answer)}.`;
    }
    $('scheduler-end').textContent = verdict;
  }

  return { draw };
}
