// The run view: the settings, Run, the console's text in the Output tab and the tally in the
// Tally tab, beside the exact probabilities when the same scenario has been explored.
import { readTallyReport, tallyRows, sampledRuns } from '../tally.js';
import { consoleNumber } from '../failure.js';
import { busy } from '../status.js';
import { runsAsExplored, sameScenario } from '../state.js';
import { readSettings, clockSeed } from '../settings.js';
import { runArguments, tallyArguments, commandLine } from '../commands.js';
import { ask } from '../programs.js';
import { showConsole, stopNote, MAX_TABLE_ROWS } from '../parts.js';

/* global QUORVEL_PROGRAMS */
const $ = (id) => document.getElementById(id);

// Run has no level: quorvel knows only the scenario's own locks.
const levelNote = (level) => `Run runs quorvel, which knows only the scenario’s own locks: these runs are not at the level ${level}. The Level menu is the explorer’s, for Explore, Compare and Be the scheduler.`;

function hint(text) {
  const p = document.createElement('p');
  p.className = 'hint';
  p.textContent = text;
  return p;
}

function badge(row) {
  if (row.error !== null) return ['error', 'error'];
  if (row.deadlocked) return ['deadlock', 'deadlock'];
  if (row.sameAsSerial === true) return ['serial', 'same result as a serial order'];
  if (row.sameAsSerial === false) return ['not-serial', 'no serial order gives it'];
  return null;
}

// explored: how the Exact column was made ({isolation, atDefault, complete}), or null without an
// exploration.
function tallyTable(rows, runs, explored) {
  const table = document.createElement('table');
  table.className = 'tally-chart';
  const exactHead = !explored ? 'Exact' : `Exact${explored.complete ? '' : ' (at least)'}, ${explored.atDefault ? 'the scenario’s own locks' : `at the level ${explored.isolation}`}`;
  table.createTHead().insertRow().append(...['Outcome', 'Sampled', exactHead].map((name) => Object.assign(document.createElement('th'), { scope: 'col', textContent: name })));
  const notExplored = !explored ? 'not explored' : explored.complete ? 'never' : 'not reached by the schedules explored';
  const body = table.createTBody();
  for (const row of rows.slice(0, MAX_TABLE_ROWS)) {
    const tr = body.insertRow();
    const mark = badge(row);
    if (mark) tr.className = mark[0];
    const outcome = tr.insertCell();
    outcome.className = 'outcome';
    outcome.textContent = row.error !== null ? `error: ${row.error}` : row.text;
    if (mark) {
      const span = document.createElement('span');
      span.className = `badge ${mark[0]}`;
      span.textContent = mark[1];
      outcome.append(' ', span);
    }
    const sampled = tr.insertCell();
    if (row.times === null) sampled.innerHTML = '<span class="figure">not sampled</span>';
    else {
      const share = runs ? row.times / runs : 0;
      sampled.innerHTML = `<div class="bar sampled" style="width:${(share * 100).toFixed(2)}%"></div><span class="figure">${row.times} (${(share * 100).toFixed(1)}%)</span>`;
    }
    const exact = tr.insertCell();
    exact.innerHTML = row.exact === null ? `<span class="figure">${notExplored}</span>`
      : `<div class="bar exact" style="width:${(row.exact * 100).toFixed(2)}%"></div><span class="figure">${explored && !explored.complete ? 'at least ' : ''}${row.percent}%</span>`;
  }
  return table;
}

// The tally of quorvel -s SEED -r RUNS, as quorvel-step --tally gives it.
async function tallyOf(ctx, scenario, fileName, seed, runs) {
  if (!QUORVEL_PROGRAMS.includes('quorvel-step')) throw new Error('This build of the playground has no stepping program, which gives the tally.');
  const answer = await ask(ctx.client, { program: 'quorvel-step', args: tallyArguments(seed, runs), scenario, fileName, read: (json) => json });
  if (answer.failure) throw new Error(`the tally could not be counted: ${answer.failure}`);
  if (!answer.report) throw new Error('the tally could not be counted: the stepping program gave no report');
  return readTallyReport(answer.report);
}

export function createRunView(ctx) {
  const { state } = ctx;

  async function run() {
    const settings = readSettings();
    const seedFromClock = settings.seed === '';
    const seed = seedFromClock ? clockSeed() : settings.seed;
    const runs = settings.runs || '1';
    const args = runArguments({ verbosity: settings.verbosity, seed, runs });
    const scenario = ctx.editor.text();
    const { fileName } = state;
    await busy(ctx.client, 'Running', async (onProgress) => {
      const { result, stdoutText, stderrText, cut, failure } = await ask(ctx.client, { program: 'quorvel', args, scenario, fileName, onProgress, settings });
      const record = { scenario, fileName, settings, seed, seedFromClock, args, result, stderrText, failure, cut,
        text: stdoutText, tally: null, tallyFailure: null };
      state.run = record;
      state.lastMade = 'run';
      ctx.editor.markErrorFrom(stderrText);
      if (!failure) {
        // The tally as fields: the stepping program counts the same runs (the same seed and runs
        // draw the same interleavings at every verbosity), so a cut text keeps its whole tally.
        try {
          record.tally = await tallyOf(ctx, scenario, fileName, consoleNumber(seed), consoleNumber(runs));
        } catch (error) {
          record.tallyFailure = error.message;
          ctx.draw();  // the console's text is shown; the tally says why it is missing
          throw error;
        }
      }
      ctx.draw();
      ctx.showTab(failure ? 'output' : 'tally');
      if (failure) throw new Error(failure);
      const notes = [cut ? `the output was cut: the playground kept ${cut.kept} of its ${cut.total} bytes` : '',
        settings.isolation !== ctx.defaultLevel ? 'quorvel ran the scenario’s own locks, not the level' : ''];
      return notes.filter(Boolean).join('; ');
    });
  }
  $('run').addEventListener('click', run);

  function drawOutput() {
    const record = state.run;
    if (!record) {
      $('command').textContent = '';
      $('exit-status').textContent = '';
      delete $('exit-status').dataset.status;
      showConsole($('stdout'), $('stderr'), '', '');
      $('output-hint').hidden = false;
      return;
    }
    $('output-hint').hidden = true;
    $('command').textContent = `${commandLine('quorvel', record.args, record.fileName)}${record.seedFromClock ? ' (the seed is the clock’s)' : ''}`;
    $('exit-status').textContent = record.result.trap ? 'Stopped' : `Exit status ${record.result.status}`;
    $('exit-status').dataset.status = String(record.result.status);
    const cutNote = record.cut ? `\n[The playground kept the first ${record.cut.kept} bytes of ${record.cut.total}.]\n` : '';
    showConsole($('stdout'), $('stderr'), record.text + cutNote, record.stderrText + (record.result.trap ? `\n[The program stopped: ${record.result.trap}]` : ''));
  }

  function drawTally() {
    const box = $('tally');
    const record = state.run;
    const explored = state.exploration;
    box.replaceChildren();
    if (!record && !explored) {
      box.append(hint('Press Run: quorvel runs the scenario as many times as Runs says, each time with a random interleaving, and the tally here counts the outcomes. The console’s own text is in the Output tab.'));
      return;
    }
    // Only a run and an exploration of the same scenario share the table; else the newer alone.
    const joined = record && explored && runsAsExplored(record, explored, ctx.defaultLevel);
    const showRun = record && (joined || !explored || state.lastMade === 'run');
    const showExplored = explored && (joined || !record || state.lastMade === 'exploration');
    if (showRun) {
      const head = document.createElement('p');
      head.className = 'tally-head';
      head.textContent = `${commandLine('quorvel', record.args, record.fileName)}${record.seedFromClock ? ` — the seed ${record.seed} is the clock’s; Picture in the Schedule tab draws these runs` : ''}`;
      box.append(head);
      if (record.failure) {
        box.append(hint(`The run failed: ${record.failure} The Output tab shows the console’s text.`));
      } else if (!record.tally) {
        box.append(hint(`The tally did not arrive (${record.tallyFailure || 'no answer'}): Run again.`));
      }
      if (record.cut) {
        box.append(hint(`The console’s text was cut: the playground kept the first ${record.cut.kept} bytes of ${record.cut.total}. The tally is whole: the stepping program counts the same runs with the same seed, which draw the same interleavings.`));
      }
    }
    const sampled = showRun && record.tally ? record.tally : null;
    const answer = showExplored ? explored.answer : null;
    const exact = answer ? answer.outcomes : null;
    if (showRun && record.settings.isolation !== ctx.defaultLevel) box.append(hint(levelNote(record.settings.isolation)));
    const stopped = answer && stopNote(answer);
    if (stopped) box.append(stopped);
    if (sampled || exact) box.append(tallyTable(tallyRows(sampled, exact), sampledRuns(sampled), answer && { isolation: explored.isolation, atDefault: explored.isolation === ctx.defaultLevel, complete: answer.complete }));
    if (record && explored && !joined) {
      box.append(hint(explored.isolation !== ctx.defaultLevel && sameScenario(record, explored)
        ? `The exploration is at the level ${explored.isolation}, the runs at the scenario’s own locks: each shows alone. Explore at the level “as written” to see both side by side.`
        : 'The run and the exploration are of different texts: each shows alone. Run or Explore again to see both side by side.'));
    }
    if (!explored) box.append(hint('Next: Explore visits every interleaving and gives each outcome its exact probability, here beside the sampled one.'));
    else if (!state.picture) box.append(hint('Next: in the Explorer tab, a witness’s Picture draws a schedule that ends in that outcome.'));
  }

  return { draw() { drawOutput(); drawTally(); } };
}
