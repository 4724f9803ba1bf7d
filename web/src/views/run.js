// The run view: the settings, Run, the console's text in the Output tab and the tally in the
// Tally tab, beside the exact probabilities when the same scenario has been explored.
import { readTally, tallyRows, sampledRuns } from '../tally.js';
import { failureOf } from '../failure.js';
import { busy } from '../status.js';
import { sameScenario } from '../state.js';
import { showConsole } from './output.js';

const $ = (id) => document.getElementById(id);
const decoder = new TextDecoder();
// The table shows the most likely outcomes; the console's text has them all.
export const MAX_TABLE_ROWS = 1000;

export const readSettings = () => ({ runs: $('runs').value.trim(), seed: $('seed').value.trim(), verbosity: $('verbosity').value.trim() });
// The console seeds with the clock when no seed is given; the page does the same, but picks the
// seed itself, so that it can show it and draw the same runs again.
export const clockSeed = () => String(Math.floor(Date.now() / 1000) % 2147483648);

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

function tallyTable(rows, runs) {
  const table = document.createElement('table');
  table.className = 'tally-chart';
  table.innerHTML = '<thead><tr><th scope="col">Outcome</th><th scope="col">Sampled</th><th scope="col">Exact</th></tr></thead>';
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
    exact.innerHTML = row.exact === null ? '<span class="figure">not explored</span>'
      : `<div class="bar exact" style="width:${(row.exact * 100).toFixed(2)}%"></div><span class="figure">${row.percent}%</span>`;
  }
  return table;
}

export function createRunView(ctx) {
  const { state } = ctx;

  async function run() {
    const settings = readSettings();
    const seedFromClock = settings.seed === '';
    const seed = seedFromClock ? clockSeed() : settings.seed;
    const runs = settings.runs || '1';
    const args = ['-v', settings.verbosity || '1', '-s', seed, '-r', runs];
    const scenario = ctx.editor.text();
    const { fileName } = state;
    await busy(ctx.client, 'Running', async (onProgress) => {
      const result = await ctx.client.request('quorvel', args, scenario, fileName, onProgress);
      const stderrText = decoder.decode(result.stderr);
      const cut = result.outputBytes > result.stdout.length ? { kept: result.stdout.length, total: result.outputBytes } : null;
      const failure = failureOf({ status: result.status, trap: result.trap, stderrText, settings });
      const record = { scenario, fileName, settings, seed, seedFromClock, args, result, stderrText, failure, cut,
        text: decoder.decode(result.stdout), tally: null, tallyFromRerun: false };
      state.run = record;
      state.lastMade = 'run';
      ctx.editor.markErrorFrom(stderrText);
      if (!failure) {
        if (cut) {
          // The cut took the tally with it. The same seed and runs at verbosity 0 draw the same
          // interleavings and print only the tally.
          record.tallyFromRerun = true;
          try {
            const again = await ctx.client.request('quorvel', ['-v', '0', '-s', seed, '-r', runs], scenario, fileName);
            record.tally = readTally(decoder.decode(again.stdout));
          } catch (error) {
            ctx.draw();  // the cut text is shown; the tally says that its run did not end
            throw error;
          }
        } else {
          record.tally = readTally(record.text);
        }
      }
      ctx.draw();
      ctx.showTab(failure ? 'output' : 'tally');
      if (failure) throw new Error(failure);
      return cut ? `the output was cut: the playground kept ${cut.kept} of its ${cut.total} bytes` : '';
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
    $('command').textContent = `quorvel ${record.args.join(' ')} ${record.fileName}${record.seedFromClock ? ' (the seed is the clock’s)' : ''}`;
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
    const joined = record && explored && sameScenario(record, explored);
    const showRun = record && (joined || !explored || state.lastMade === 'run');
    const showExplored = explored && (joined || !record || state.lastMade === 'exploration');
    if (showRun) {
      const head = document.createElement('p');
      head.className = 'tally-head';
      head.textContent = `quorvel ${record.args.join(' ')} ${record.fileName}${record.seedFromClock ? ` — the seed ${record.seed} is the clock’s; Picture in the Schedule tab draws these runs` : ''}`;
      box.append(head);
      if (record.failure) {
        box.append(hint(`The run failed: ${record.failure} The Output tab shows the console’s text.`));
      } else if (!record.tally) {
        box.append(hint(record.tallyFromRerun ? 'The second run, the one that gives the tally, did not end: Run again.' : 'The run ended without a tally.'));
      }
      if (record.cut) {
        box.append(hint(`The console’s text was cut: the playground kept the first ${record.cut.kept} bytes of ${record.cut.total}. This tally comes from a second run with the same seed and runs at verbosity 0, which draws the same interleavings and prints only the tally.`));
      }
    }
    const sampled = showRun && record.tally ? record.tally : null;
    const exact = showExplored && explored.answer ? explored.answer.outcomes : null;
    if (sampled || exact) box.append(tallyTable(tallyRows(sampled, exact), sampledRuns(sampled)));
    if (record && explored && !joined) box.append(hint('The run and the exploration are of different texts: each shows alone. Run or Explore again to see both side by side.'));
    if (!explored) box.append(hint('Next: Explore visits every interleaving and gives each outcome its exact probability, here beside the sampled one.'));
    else if (!state.picture) box.append(hint('Next: in the Explorer tab, a witness’s Picture draws a schedule that ends in that outcome.'));
  }

  return { draw() { drawOutput(); drawTally(); } };
}
