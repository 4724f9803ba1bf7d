// The explorer's answer (quorvel-explore --json) as the page reads it. This is the one place
// that names the answer's fields: the views read the objects made here.
import { outcomeKey } from './tally.js';
import { fractionValue } from './theory.js';
import { PAGE_MAX_STATES } from './commands.js';

// A probability as the page shows it: the fraction and its percent, both as the explorer gives them.
const chance = (fraction, percent) => ({ probability: fraction, percent });

// One outcome of the answer, in the page's words.
/** @param {import('./protocol.js').ExplorerOutcome} o */
function readOutcome(o) {
  const pairs = o.variables.map((v) => [v.name, v.value]);
  const failed = o.error !== null;
  return {
    text: o.outcome,
    deadlocked: o.deadlock,
    error: o.error,
    key: failed ? `E|${o.error}` : outcomeKey(o.deadlock, pairs),
    probability: o.probability,
    percent: o.percent,
    probabilityValue: fractionValue(o.probability),
    schedules: o.schedules,
    // The same final database as some serial order; a deadlock or an error is never that.
    sameAsSerial: !o.deadlock && !failed && o.same_as_serial === true,
    serialOrders: o.serial_orders,
    deadlocks: o.deadlocks.map((d) => ({ waits: d.waits, percent: d.percent })),
    witness: o.witness,
    // The schedule theory's figures, where the answer has them: the joint probabilities of this
    // outcome and a conflict-serializable (view-serializable) schedule, and each phenomenon's,
    // with a shortest witness that shows it. null where the answer has no such field.
    conflictSerializable: typeof o.conflict_serializable === 'string' ? chance(o.conflict_serializable, o.conflict_serializable_percent) : null,
    viewSerializable: typeof o.view_serializable === 'string' ? chance(o.view_serializable, o.view_serializable_percent) : null,
    phenomena: Array.isArray(o.phenomena) ? o.phenomena.map((p) => ({ name: p.name, plain: p.plain, ...chance(p.probability, p.percent), witness: p.witness })) : null,
  };
}

// The answer's overall figures: P(conflict-serializable), P(view-serializable) (null: not
// checked) and P(each phenomenon), with its plain name, or null when the answer has none
// (--no-phenomena).
/** @param {import('./protocol.js').ExplorerTheory | null | undefined} theory */
function readTheoryFigures(theory) {
  if (!theory) return null;
  return {
    conflictSerializable: chance(theory.conflict_serializable, theory.conflict_serializable_percent),
    viewSerializable: theory.view_serializable === null ? null : chance(theory.view_serializable, theory.view_serializable_percent),
    phenomena: Object.entries(theory.phenomena).map(([name, p]) => ({ name, plain: theory.plain_names[name], ...chance(p, theory.phenomena_percent[name]) })),
  };
}

/** @param {import('./protocol.js').ExplorerAnswer} report */
export function readExploration(report) {
  if (report.not_run) {
    return { states: 0, edges: 0, schedules: '0', complete: false, stopped: 'not-run', unexplored: '1', unexploredPercent: '100.000',
      notes: [], theory: readTheoryFigures(undefined), outcomes: [] };
  }
  return {
    states: report.states,
    edges: report.edges,
    schedules: report.schedules,
    complete: report.complete,
    stopped: report.stopped,
    unexplored: report.unexplored_probability,
    unexploredPercent: report.unexplored_percent,
    notes: report.notes,
    theory: readTheoryFigures(report.theory),
    outcomes: report.outcomes.map(readOutcome),
  };
}

// A fraction of more digits than this is shown as its percent, the fraction on demand.
export const LONG_FRACTION = 12;
export const figureText = (f) => (f.probability.length > LONG_FRACTION ? `${f.percent}%` : `${f.probability} (${f.percent}%)`);

const count = (n) => Number(n).toLocaleString('en-US');

// Why a search stopped and what to do, in words, or null for a search that finished: what
// stopped it, with the share of the probability left unexplored, and the next step.
export function stopWords(answer) {
  if (!answer || answer.complete) return null;
  const unexplored = `${answer.unexploredPercent} % of the probability unexplored`;
  const smaller = 'make the scenario smaller (fewer transactions, or fewer steps in each)';
  const words = {
    'max-states': [`the search stopped at ${count(answer.states)} states`,
      `The playground stops a search at ${count(PAGE_MAX_STATES)} states (--max-states): to finish it, run quorvel-explore in the console with a larger --max-states, or ${smaller}.`],
    'max-memory': [`the search stopped when it had filled the memory it may use, at ${count(answer.states)} states`,
      `The search stops before it holds more than its memory bound (--max-memory): to finish it, run quorvel-explore in the console, which may use more of the machine's memory, or ${smaller}.`],
    interrupted: [`the search was cancelled at ${count(answer.states)} states`,
      `Cancel keeps what the search had found: Explore again and let it run to the end, or ${smaller}.`],
    'not-run': ['the search was not run: Cancel came before it began',
      `Explore again and let it run to the end, or ${smaller}.`],
  }[answer.stopped] || [`the search stopped (${answer.stopped}) at ${count(answer.states)} states`, `Explore again, or ${smaller}.`];
  return { reason: `${words[0]}; ${unexplored}`, advice: words[1] };
}

// A figure of an answer: exact for a search that finished, else a lower bound with the reason.
export function boundText(f, answer) {
  const stop = stopWords(answer);
  return stop ? `at least ${f.percent}% (${stop.reason})` : figureText(f);
}

// The columns of the explorer's table: the schedule theory's only when the answer has them.
export function explorerColumns(answer) {
  const columns = ['Outcome', 'Probability', 'Schedules', 'Serial orders with the same result', 'Deadlock cycle'];
  if (answer.outcomes.some((o) => o.conflictSerializable !== null)) columns.push('Conflict-serializable');
  if (answer.outcomes.some((o) => o.phenomena !== null)) columns.push('Phenomena');
  return [...columns, 'Witness'];
}

// A schedule in short: each run of one transaction's steps as its name and their count,
// "Audit ×4, Transfer ×6"; the whole list is the schedule itself.
export function compactWitness(names) {
  const runs = [];
  for (const name of names) {
    if (runs.length && runs[runs.length - 1][0] === name) runs[runs.length - 1][1]++;
    else runs.push([name, 1]);
  }
  return runs.map(([name, times]) => (times > 1 ? `${name} ×${times}` : name)).join(', ');
}

// The text of each cell of one row, by column; the phenomena's cell holds one link per
// phenomenon, each with its words here. The figures of a search that stopped are lower bounds.
export function explorerCells(o, columns, answer = { complete: true }) {
  const figure = (f) => (answer.complete ? figureText(f) : `at least ${f.percent}%`);
  const cells = {
    Outcome: o.text,
    Probability: figure(o),
    Schedules: o.schedules,
    'Serial orders with the same result': o.serialOrders === null ? 'not checked' : o.serialOrders.length ? o.serialOrders.map((order) => order.join(' ')).join('; ') : 'none',
    'Deadlock cycle': o.deadlocks.map((d) => `${d.waits} (${d.percent}%)`).join('; '),
    'Conflict-serializable': o.error !== null || !o.conflictSerializable ? '' : figure(o.conflictSerializable),
    Phenomena: o.phenomena ? o.phenomena.map((p) => `${p.name} ${figure(p)}`) : [],
    Witness: compactWitness(o.witness),
  };
  return columns.map((column) => cells[column]);
}

// An answer cut short by the page's output limit: the whole outcomes that arrived, or null when
// not even the head of the answer did. Read by the JSON's structure, whatever its layout: the
// answer's last member is its list of outcomes, so the text up to the end of any outcome in
// it, with the brackets still open closed, is the answer with the outcomes so far.
/** @returns {import('./protocol.js').ExplorerAnswer | null} */
export function readCutAnswer(text) {
  const end = lastWholeOutcome(text);
  return end === null ? null : JSON.parse(`${text.slice(0, end.at)}${end.closers}`);
}

// Where the last whole outcome of the answer's outcomes ends (or, before the first, where the
// list begins), with the brackets that close what is open there; null before the list.
/** @returns {{ at: number, closers: string } | null} */
function lastWholeOutcome(text) {
  /** @type {string[]} */
  const open = [];
  /** @type {{ at: number, closers: string } | null} */
  let end = null;
  let key = null;  // the last member's name in the answer's own object
  let stringStart = -1;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (stringStart >= 0) {
      if (c === '\\') i++;
      else if (c === '"') {
        if (open.length === 1) key = JSON.parse(text.slice(stringStart, i + 1));
        stringStart = -1;
      }
    } else if (c === '"') {
      stringStart = i;
    } else if (c === '{' || c === '[') {
      open.push(c === '{' ? '}' : ']');
      if (open.length === 2 && key === 'outcomes' && c === '[') end = { at: i + 1, closers: [...open].reverse().join('') };
    } else if (c === '}' || c === ']') {
      open.pop();
      if (open.length === 2 && end !== null) end = { at: i + 1, closers: [...open].reverse().join('') };
    }
  }
  return end;
}

// A comparison whose later runs an interrupt kept from starting: the explorer names them with
// not_run alone, and the page reads each as a run that stopped before its first state, with no
// outcome and every figure a bound of 0.
/** @param {import('./protocol.js').Comparison} report */
export function withRunsNotRun(report) {
  const none = { probability: '0', percent: '0.000' };
  const rowNotRun = { outcomes: 0, same_as_serial_probability: null, same_as_serial_percent: null, deadlock_probability: none.probability,
    deadlock_percent: none.percent, abort_probability: none.probability, abort_percent: none.percent, retry_probability: none.probability,
    retry_percent: none.percent, stopped: 'not-run', unexplored_probability: '1', unexplored_percent: '100.000' };
  const runNotRun = { transactions: [], complete: false, stopped: 'not-run', unexplored_probability: '1', unexplored_percent: '100.000', states: 0, edges: 0,
    schedules: '0', notes: [], serial_orders: 'interrupted', seeds_tried: 0, seed_search: 'interrupted', seconds: 0,
    total_seconds: 0, bytes_per_state: 0, threads: 0, max_memory: 0, outcomes: [] };
  return {
    ...report,
    summary: report.summary.map((row) => (row.not_run ? { ...rowNotRun, ...row } : row)),
    runs: report.runs.map((run) => (run.not_run ? { ...runNotRun, ...run } : run)),
  };
}
