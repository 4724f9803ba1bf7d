// The stepping program's report of a schedule, and the parts of it that both the schedule
// view and the scheduler view draw: the state at a step and how the schedule ended.
import { readTheory } from './theory.js';
import { ask } from './programs.js';

/* global QUORVEL_PROGRAMS */

// The stepping program's report for these arguments on a scenario (by default the text in the
// editor); a syntax error is marked in the editor only when the text is the editor's.
/** @returns {Promise<import('./protocol.js').StepReport>} */
export async function stepReport(ctx, args, scenario, fileName = ctx.state.fileName) {
  if (!QUORVEL_PROGRAMS.includes('quorvel-step')) throw new Error('This build of the playground has no stepping program.');
  const answer = await ask(ctx.client, { program: 'quorvel-step', args, scenario, fileName, read: (json) => json });
  if (answer.failure) {
    if (scenario === ctx.editor.text()) ctx.editor.markErrorFrom(answer.stderrText);
    throw new Error(answer.failure);
  }
  if (!answer.report) throw new Error('the stepping program gave no report');
  return answer.report;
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
/**
 * @param {import('./protocol.js').StepState} state
 * @param {string[]} names
 * @param {HTMLElement} into
 */
export function stateTables(state, names, into) {
  into.replaceChildren(
    table('Database', state.database.map(([name, value]) => [name, String(value)])),
    table('Lock table', state.locks.length ? state.locks.map((l) => [l.variable, l.holder, l.type]) : [['no locks']]),
    table('Transactions', state.transactions.map((t, i) => transactionRow(t, names[i], state.locks))),
  );
}

// How the schedule ended, and its verdict in one sentence (the panel beside the picture has
// the rest).
/** @param {import('./protocol.js').StepReport} report */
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

