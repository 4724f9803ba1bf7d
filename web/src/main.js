// The playground page: the editor, the controls, and the views of a run, an exploration and a
// schedule. Every request goes to the worker; the page itself never runs the engine, so it stays
// responsive, and Cancel ends the worker.
import { EditorState, StateEffect, StateField, RangeSet } from '@codemirror/state';
import { EditorView, Decoration, keymap, lineNumbers, highlightActiveLine, gutter, GutterMarker } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { scenarioLanguage } from './language.js';
import { encodeLink, decodeLink } from './link.js';
import { readTally, outcomeKey } from './tally.js';
import { drawSchedule } from './picture.js';
import { conflicts } from './schedule.js';
import { explorerCells } from './explorer.js';

/* global QUORVEL_EXAMPLES, QUORVEL_PROGRAMS */
const $ = (id) => document.getElementById(id);
const has = (program) => QUORVEL_PROGRAMS.includes(program);

// Larger scenarios are refused before they reach the engine: the editor and the tally stay usable.
const MAX_SCENARIO_BYTES = 1024 * 1024;
const NEW_FILE = 'scenario.scn';
// One thread (a worker has one), and a bound on the states that ends with the explorer's own
// message and a partial answer well before the worker's memory runs out.
const EXPLORE_ARGUMENTS = ['--json', '--threads', '1', '--max-states', '4000000'];
// The table shows the most likely outcomes; the JSON below it has them all.
const MAX_TABLE_ROWS = 1000;

// ---- the editor, with the line of a syntax error marked --------------------------------------

const markError = StateEffect.define();
class ErrorMarker extends GutterMarker { toDOM() { const s = document.createElement('span'); s.textContent = '●'; s.className = 'error-dot'; return s; } }
const errorLine = StateField.define({
  create: () => Decoration.none,
  update(marks, tr) {
    for (const effect of tr.effects) {
      if (effect.is(markError)) {
        if (effect.value === null) return Decoration.none;
        const line = tr.state.doc.line(Math.min(Math.max(effect.value, 1), tr.state.doc.lines));
        return Decoration.set([Decoration.line({ class: 'cm-error-line' }).range(line.from)]);
      }
    }
    return tr.docChanged ? Decoration.none : marks.map(tr.changes);
  },
  provide: (field) => EditorView.decorations.from(field),
});
const errorGutter = gutter({
  class: 'cm-error-gutter',
  markers: (view) => {
    const marks = view.state.field(errorLine);
    const ranges = [];
    marks.between(0, view.state.doc.length, (from) => { ranges.push(new ErrorMarker().range(from)); });
    return RangeSet.of(ranges);
  },
});

const editor = new EditorView({
  parent: $('editor'),
  state: EditorState.create({
    doc: '',
    extensions: [lineNumbers(), errorGutter, history(), highlightActiveLine(), keymap.of([...defaultKeymap, ...historyKeymap]),
      scenarioLanguage, errorLine],
  }),
});
const scenarioText = () => editor.state.doc.toString();
function setScenario(text) {
  editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: text }, effects: markError.of(null) });
}
function markErrorLine(stderrText) {
  const match = / on line (\d+)/.exec(stderrText);
  editor.dispatch({ effects: markError.of(match ? Number(match[1]) : null) });
  if (match) {
    const line = editor.state.doc.line(Math.min(Number(match[1]), editor.state.doc.lines));
    editor.dispatch({ effects: EditorView.scrollIntoView(line.from, { y: 'center' }) });
  }
}

// ---- examples -------------------------------------------------------------------------------

let fileName = NEW_FILE;
for (const example of QUORVEL_EXAMPLES) {
  const option = document.createElement('option');
  option.value = example.file;
  option.textContent = example.file.replace(/\.scn$/, '');
  option.title = example.comment.split('\n')[0];
  $('examples').append(option);
}
function loadExample(file) {
  const example = QUORVEL_EXAMPLES.find((e) => e.file === file);
  if (!example) {
    // The text stays: the student goes on with it as a scenario of their own.
    fileName = NEW_FILE;
    $('summary').textContent = 'Your own scenario';
    $('description').textContent = '';
    clearViews();
    return;
  }
  $('examples').value = file;
  fileName = example.file;
  setScenario(example.text);
  $('summary').textContent = example.comment.split('\n')[0] || example.file;
  $('description').textContent = example.comment;
  clearViews();
}
$('examples').addEventListener('change', () => loadExample($('examples').value));

// ---- the worker -----------------------------------------------------------------------------

let worker = null;
let pending = null;  // {id, resolve, reject, onProgress}
let nextId = 1;

function freshWorker() {
  worker = new Worker('worker.js', { type: 'module' });
  worker.onmessage = (event) => {
    const message = event.data;
    if (!pending || message.id !== pending.id) return;
    if (message.progress) { pending.onProgress(message.progress); return; }
    const done = pending;
    pending = null;
    if (message.failure) done.reject(new Error(message.failure));
    else done.resolve(message.result);
  };
  worker.onerror = (event) => {
    if (!pending) return;
    const done = pending;
    pending = null;
    done.reject(new Error(event.message || 'the worker stopped'));
  };
}

function request(program, args, onProgress = () => {}) {
  const scenario = scenarioText();
  if (new TextEncoder().encode(scenario).length > MAX_SCENARIO_BYTES) {
    return Promise.reject(new Error(`The scenario is larger than ${MAX_SCENARIO_BYTES / 1024} KiB; the playground does not run scenarios this large (the console program does).`));
  }
  if (!worker) freshWorker();
  return new Promise((resolve, reject) => {
    pending = { id: nextId++, resolve, reject, onProgress };
    worker.postMessage({ id: pending.id, program, args: [...args, fileName], scenario, fileName });
  });
}

class Cancelled extends Error {}
function cancel() {
  if (!pending) return;
  worker.terminate();
  worker = null;
  const done = pending;
  pending = null;
  done.reject(new Cancelled('Cancelled.'));
}
$('cancel').addEventListener('click', cancel);

// One request at a time, with the status line, the elapsed time and Cancel while it runs.
async function busy(label, work) {
  if (pending) return undefined;
  const started = performance.now();
  let outputBytes = 0;
  const tick = () => {
    const seconds = ((performance.now() - started) / 1000).toFixed(1);
    const output = outputBytes ? `, ${(outputBytes / 1048576).toFixed(1)} MB of output` : '';
    setStatus('running', `${label}… ${seconds} s${output}`);
  };
  tick();
  const timer = setInterval(tick, 200);
  $('cancel').disabled = false;
  for (const b of document.querySelectorAll('.needs-idle')) b.disabled = true;
  try {
    const result = await work((progress) => { outputBytes = progress.outputBytes; });
    setStatus('done', `${label}: done in ${((performance.now() - started) / 1000).toFixed(1)} s.`);
    return result;
  } catch (error) {
    if (error instanceof Cancelled) setStatus('cancelled', `${label}: cancelled.`);
    else setStatus('failed', error.message);
    return undefined;
  } finally {
    clearInterval(timer);
    $('cancel').disabled = true;
    for (const b of document.querySelectorAll('.needs-idle')) b.disabled = false;
  }
}

function setStatus(state, text) {
  $('status').dataset.state = state;
  $('status').textContent = text;
}

// ---- runs -----------------------------------------------------------------------------------

const decoder = new TextDecoder();
let lastTally = null;
let exploration = null;

function settings() {
  return { runs: $('runs').value.trim(), seed: $('seed').value.trim(), verbosity: $('verbosity').value.trim() };
}
function runArguments() {
  const { runs, seed, verbosity } = settings();
  const args = ['-v', verbosity || '1'];
  if (seed !== '') args.push('-s', seed);
  args.push('-r', runs || '1');
  return args;
}

function showResult(result, stdoutView, stderrView) {
  let text = decoder.decode(result.stdout);
  if (result.outputBytes > result.stdout.length) {
    text += `\n[The playground kept the first ${result.stdout.length} bytes of ${result.outputBytes}.]\n`;
  }
  $(stdoutView).textContent = text;
  $(stderrView).textContent = decoder.decode(result.stderr) + (result.trap ? `\n[The program stopped: ${result.trap}]` : '');
  return text;
}

$('run').addEventListener('click', async () => {
  const args = runArguments();
  const result = await busy('Running', (progress) => request('quorvel', args, progress));
  if (!result) return;
  $('command').textContent = `quorvel ${args.join(' ')} ${fileName}`;
  const text = showResult(result, 'stdout', 'stderr');
  $('exit-status').textContent = `Exit status ${result.status}`;
  $('exit-status').dataset.status = String(result.status);
  markErrorLine(decoder.decode(result.stderr));
  lastTally = readTally(text);
  drawTally();
  showTab('output');
});

// ---- the tally beside the exact probabilities ------------------------------------------------

function drawTally() {
  const box = $('tally');
  box.replaceChildren();
  if (!lastTally && !exploration) { box.textContent = 'Run the scenario to see its tally here.'; return; }
  const rows = new Map();
  for (const o of lastTally || []) rows.set(o.key, { text: o.text, deadlocked: o.deadlocked, times: o.times, exact: null, serializable: null });
  for (const o of (exploration && exploration.outcomes) || []) {
    const row = rows.get(o.key) || { text: o.text, deadlocked: o.deadlocked, times: 0 };
    row.exact = o.probabilityValue;
    row.percent = o.percent;
    row.serializable = o.serializable;
    rows.set(o.key, row);
  }
  const total = (lastTally || []).reduce((sum, o) => sum + o.times, 0);
  const table = document.createElement('table');
  table.className = 'tally-chart';
  table.innerHTML = '<thead><tr><th>Outcome</th><th>Sampled</th><th>Exact</th></tr></thead>';
  const body = document.createElement('tbody');
  for (const row of [...rows.values()].sort((a, b) => (b.exact ?? 0) - (a.exact ?? 0) || b.times - a.times).slice(0, MAX_TABLE_ROWS)) {
    const tr = document.createElement('tr');
    tr.className = row.deadlocked ? 'deadlock' : row.serializable ? 'serializable' : '';
    const share = total ? row.times / total : 0;
    const mark = row.deadlocked ? '<span class="badge deadlock">deadlock</span>' : row.serializable ? '<span class="badge serializable">serializable</span>' : row.serializable === false ? '<span class="badge">not serializable</span>' : '';
    tr.innerHTML = `<td class="outcome"></td>
      <td><div class="bar sampled" style="width:${(share * 100).toFixed(2)}%"></div><span class="figure">${row.times} (${(share * 100).toFixed(1)}%)</span></td>
      <td>${row.exact === null ? '<span class="figure">not explored</span>' : `<div class="bar exact" style="width:${(row.exact * 100).toFixed(2)}%"></div><span class="figure">${row.percent}%</span>`}</td>`;
    tr.querySelector('.outcome').textContent = row.text;
    tr.querySelector('.outcome').insertAdjacentHTML('beforeend', ` ${mark}`);
    body.append(tr);
  }
  table.append(body);
  box.append(table);
}

// ---- exploration ----------------------------------------------------------------------------

$('explore').addEventListener('click', async () => {
  if (!has('quorvel-explore')) { setStatus('failed', 'This build of the playground has no explorer.'); return; }
  const result = await busy('Exploring', (progress) => request('quorvel-explore', EXPLORE_ARGUMENTS, progress));
  if (!result) return;
  markErrorLine(decoder.decode(result.stderr));
  const text = decoder.decode(result.stdout);
  $('explore-stderr').textContent = decoder.decode(result.stderr);
  let report = null;
  try { report = JSON.parse(text); } catch { report = null; }
  if (!report) {
    exploration = null;
    $('explorer').textContent = '';
    $('explore-stderr').textContent += text;
  } else {
    exploration = readExploration(report);
    exploration.json = text;
    drawExplorer();
  }
  drawTally();
  showTab('explorer');
});

// The explorer's report, with each outcome keyed as the tally keys it.
function readExploration(report) {
  const outcomes = report.outcomes.map((o) => {
    const pairs = o.variables.map((v) => [v.name, v.value]);
    return {
      ...o,
      text: o.outcome,
      deadlocked: o.deadlock,
      key: o.error !== null ? `E|${o.error}` : outcomeKey(o.deadlock, pairs),
      probabilityValue: o.percent.startsWith('<') ? 0 : Number(o.percent) / 100,
    };
  });
  return { report, outcomes };
}

function drawExplorer() {
  const box = $('explorer');
  box.replaceChildren();
  const { report } = exploration;
  const summary = document.createElement('p');
  summary.className = 'explorer-summary';
  summary.textContent = `quorvel-explore ${EXPLORE_ARGUMENTS.join(' ')} ${fileName}: ${report.states} states, ${report.edges} edges, ${report.schedules} schedules${report.complete ? '' : `; stopped: ${report.stopped}, probability not explored ${report.unexplored_probability}`}.`;
  box.append(summary);
  if (report.notes.length) {
    const notes = document.createElement('ul');
    notes.className = 'explorer-notes';
    for (const note of report.notes) { const li = document.createElement('li'); li.textContent = note; notes.append(li); }
    box.append(notes);
  }
  const table = document.createElement('table');
  table.className = 'explorer-table';
  table.innerHTML = '<thead><tr><th>Outcome</th><th>Probability</th><th>Schedules</th><th>Serial orders</th><th>Deadlock cycle</th><th>Witness</th></tr></thead>';
  const body = document.createElement('tbody');
  for (const o of exploration.outcomes.slice(0, MAX_TABLE_ROWS)) {
    const tr = document.createElement('tr');
    tr.className = o.deadlocked ? 'deadlock' : o.serializable ? 'serializable' : '';
    for (const cell of explorerCells(o)) { const td = document.createElement('td'); td.textContent = cell; tr.append(td); }
    const show = document.createElement('button');
    show.textContent = 'Picture';
    show.className = 'needs-idle witness-picture';
    show.addEventListener('click', () => showSchedule(['--schedule', o.witness.join(' ')]));
    tr.lastChild.append(' ', show);
    body.append(tr);
  }
  table.append(body);
  box.append(table);
  if (exploration.outcomes.length > MAX_TABLE_ROWS) {
    const more = document.createElement('p');
    more.textContent = `The table shows the ${MAX_TABLE_ROWS} most likely of ${exploration.outcomes.length} outcomes; the JSON below has them all.`;
    box.append(more);
  }
  $('explore-json').textContent = exploration.json;
}

// ---- the schedule picture -------------------------------------------------------------------

let schedule = null;  // the stepping program's report
let current = 0;

async function stepReport(args) {
  if (!has('quorvel-step')) throw new Error('This build of the playground has no stepping program.');
  const result = await request('quorvel-step', args);
  if (result.status !== 0 || result.trap) {
    markErrorLine(decoder.decode(result.stderr));
    throw new Error((decoder.decode(result.stderr) || result.trap || 'The schedule could not be made.').trim());
  }
  return JSON.parse(decoder.decode(result.stdout));
}

async function showSchedule(args) {
  const report = await busy('Stepping', () => stepReport(args));
  if (!report) return;
  schedule = report;
  current = Math.max(0, report.steps.length - 1);
  drawPicture();
  showTab('schedule');
}
$('show-run').addEventListener('click', () => {
  const { seed } = settings();
  showSchedule(['--seed', seed || '1', '--run', $('run-number').value.trim() || '1']);
});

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

// The database, the lock table and the transactions at one step.
function stateTables(state, names, into) {
  into.replaceChildren(
    table('Database', state.database.map(([name, value]) => [name, String(value)])),
    table('Lock table', state.locks.length ? state.locks.map((l) => [l.variable, l.holder, l.type]) : [['no locks']]),
    table('Transactions', state.transactions.map((t, i) => [names[i], t.state + (t.state === 'blocked' ? ` on ${t.waiting_for}` : ''), t.next ? `next: ${t.next}` : ''])),
  );
}

function drawPicture() {
  const box = $('picture');
  box.replaceChildren();
  if (!schedule) return;
  box.append(drawSchedule(schedule, current, (i) => { current = i; drawPicture(); }));
  const step = schedule.steps[current];
  $('step-label').textContent = schedule.steps.length ? `Step ${current + 1} of ${schedule.steps.length}` : 'No steps';
  $('step-trace').textContent = step ? step.trace : '';
  stateTables(step ? step.state : schedule.start, schedule.transactions, $('step-state'));
  $('schedule-end').textContent = endText(schedule);
}
function endText(report) {
  if (report.error) return `The run stopped with an error: ${report.error}`;
  const order = conflicts(report).serializable ? 'The schedule is conflict-serializable.'
    : 'The schedule is not conflict-serializable: its conflicting accesses (linked in red) order the transactions in a cycle.';
  if (report.end === 'deadlock') return 'The run ends in a deadlock: the wait-for graph is drawn under the picture.';
  if (report.end === 'finished') return `Every transaction finished. ${order}`;
  return '';
}
$('step-back').addEventListener('click', () => { if (schedule && current > 0) { current--; drawPicture(); } });
$('step-forward').addEventListener('click', () => { if (schedule && current < schedule.steps.length - 1) { current++; drawPicture(); } });
// The arrow keys step too, while the picture is shown and no field has the keyboard.
document.addEventListener('keydown', (event) => {
  if ($('panel-schedule').hidden || event.target.closest('input, .cm-editor, select')) return;
  if (event.key === 'ArrowLeft') $('step-back').click();
  else if (event.key === 'ArrowRight') $('step-forward').click();
});

// ---- be the scheduler -----------------------------------------------------------------------

let picks = [];
let chosen = null;  // the report for the picks so far

async function scheduleChosen() {
  const report = await busy('Stepping', () => stepReport(['--schedule', picks.join(' ')]));
  if (!report) { picks.pop(); return; }
  chosen = report;
  drawScheduler();
}
function drawScheduler() {
  const buttons = $('choices');
  buttons.replaceChildren();
  if (!chosen) return;
  const last = chosen.steps.length ? chosen.steps[chosen.steps.length - 1].state : chosen.start;
  chosen.transactions.forEach((name, i) => {
    const b = document.createElement('button');
    b.textContent = name;
    b.className = 'choice';
    b.disabled = chosen.end !== 'open' || !last.runnable.includes(i);
    b.addEventListener('click', () => { picks.push(name); scheduleChosen(); });
    buttons.append(b);
  });
  $('undo').disabled = picks.length === 0;
  const box = $('scheduler-picture');
  box.replaceChildren(drawSchedule(chosen, chosen.steps.length - 1, null));
  stateTables(last, chosen.transactions, $('scheduler-state'));
  let verdict = endText(chosen);
  if (chosen.end !== 'open' && exploration && chosen.outcome) {
    const match = exploration.outcomes.find((o) => o.key === outcomeKey(chosen.end === 'deadlock', chosen.outcome));
    if (match) verdict += ` The explorer gives this outcome a probability of ${match.probability} (${match.percent}%).`;
  }
  $('scheduler-end').textContent = chosen.end === 'open' ? `Pick the next transaction (${picks.length} steps so far).` : verdict;
}
$('scheduler-start').addEventListener('click', () => { picks = []; scheduleChosen(); });
$('undo').addEventListener('click', () => { if (picks.length) { picks.pop(); scheduleChosen(); } });

// ---- the shareable link ---------------------------------------------------------------------

$('share').addEventListener('click', async () => {
  const link = await encodeLink({ scenario: scenarioText(), file: fileName, ...settings() });
  window.history.replaceState(null, '', `#${link}`);
  $('link').value = location.href;
  $('link').hidden = false;
  $('link').select();
});

async function openLink() {
  const fragment = location.hash.slice(1);
  if (!fragment) { loadExample(QUORVEL_EXAMPLES[0].file); return; }
  const payload = await decodeLink(fragment);
  if (payload instanceof Error) {
    setScenario('');
    fileName = NEW_FILE;
    $('summary').textContent = 'About this example';
    $('description').textContent = '';
    $('examples').value = '';
    setStatus('failed', payload.message);
    return;
  }
  setScenario(payload.scenario);
  $('summary').textContent = 'A shared scenario';
  $('description').textContent = '';
  fileName = /^[\w.-]{1,64}\.scn$/.test(payload.file || '') ? payload.file : NEW_FILE;
  $('examples').value = QUORVEL_EXAMPLES.some((e) => e.file === fileName) ? fileName : '';
  for (const key of ['runs', 'seed', 'verbosity']) if (typeof payload[key] === 'string') $(key).value = payload[key];
  setStatus('idle', 'Opened the shared link.');
}

// ---- tabs -----------------------------------------------------------------------------------

function showTab(name) {
  for (const tab of document.querySelectorAll('[role=tab]')) tab.setAttribute('aria-selected', String(tab.dataset.tab === name));
  for (const panel of document.querySelectorAll('[role=tabpanel]')) panel.hidden = panel.id !== `panel-${name}`;
}
for (const tab of document.querySelectorAll('[role=tab]')) tab.addEventListener('click', () => showTab(tab.dataset.tab));

function clearViews() {
  lastTally = null;
  exploration = null;
  schedule = null;
  chosen = null;
  picks = [];
  for (const id of ['stdout', 'stderr', 'command', 'exit-status', 'explorer', 'explore-stderr', 'explore-json', 'picture', 'step-trace', 'step-state', 'step-label', 'schedule-end', 'choices', 'scheduler-picture', 'scheduler-state', 'scheduler-end']) $(id).replaceChildren();
  drawTally();
}

if (!has('quorvel-explore')) $('explore').title = 'The explorer is not in this build.';
clearViews();
showTab('output');
await openLink();
window.addEventListener('hashchange', () => { clearViews(); openLink(); });
document.body.dataset.ready = 'true';
