// The explorer's answer (quorvel-explore --json) as the page reads it. This is the one place
// that names the answer's fields: the views read the objects made here.
import { outcomeKey } from './tally.js';
import { fractionValue, percentText } from './theory.js';

// A probability as the page shows it: the fraction and its percent.
const chance = (fraction) => ({ probability: fraction, percent: percentText(fraction) });

// One outcome of the answer, in the page's words.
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
    conflictSerializable: typeof o.conflict_serializable === 'string' ? chance(o.conflict_serializable) : null,
    viewSerializable: typeof o.view_serializable === 'string' ? chance(o.view_serializable) : null,
    phenomena: Array.isArray(o.phenomena) ? o.phenomena.map((p) => ({ name: p.name, ...chance(p.probability), witness: p.witness })) : null,
  };
}

// The answer's overall figures: P(conflict-serializable), P(view-serializable) (null: not
// checked) and P(each phenomenon), or null when the answer has none (--no-phenomena).
function readTheoryFigures(theory) {
  if (!theory) return null;
  return {
    conflictSerializable: chance(theory.conflict_serializable),
    viewSerializable: theory.view_serializable === null ? null : chance(theory.view_serializable),
    phenomena: Object.entries(theory.phenomena).map(([name, p]) => ({ name, ...chance(p) })),
  };
}

export function readExploration(report) {
  return {
    states: report.states,
    edges: report.edges,
    schedules: report.schedules,
    complete: report.complete,
    stopped: report.stopped,
    unexplored: report.unexplored_probability,
    notes: report.notes,
    theory: readTheoryFigures(report.theory),
    outcomes: report.outcomes.map(readOutcome),
  };
}

export const figureText = (f) => `${f.probability} (${f.percent}%)`;

// The columns of the explorer's table: the schedule theory's only when the answer has them.
export function explorerColumns(answer) {
  const columns = ['Outcome', 'Probability', 'Schedules', 'Serial orders with the same result', 'Deadlock cycle'];
  if (answer.outcomes.some((o) => o.conflictSerializable !== null)) columns.push('Conflict-serializable');
  if (answer.outcomes.some((o) => o.phenomena !== null)) columns.push('Phenomena');
  return [...columns, 'Witness'];
}

// The text of each cell of one row, by column; the phenomena's cell holds one link per
// phenomenon, each with its words here.
export function explorerCells(o, columns) {
  const cells = {
    Outcome: o.text,
    Probability: `${o.probability} (${o.percent}%)`,
    Schedules: o.schedules,
    'Serial orders with the same result': o.serialOrders === null ? 'not checked' : o.serialOrders.length ? o.serialOrders.map((order) => order.join(' ')).join('; ') : 'none',
    'Deadlock cycle': o.deadlocks.map((d) => `${d.waits} (${d.percent}%)`).join('; '),
    'Conflict-serializable': o.error !== null || !o.conflictSerializable ? '' : figureText(o.conflictSerializable),
    Phenomena: o.phenomena ? o.phenomena.map((p) => `${p.name} ${figureText(p)}`) : [],
    Witness: o.witness.join(' '),
  };
  return columns.map((column) => cells[column]);
}

// An answer cut short by the page's output limit: the whole outcomes that arrived, or null when
// not even the head of the answer did. The answer lists one outcome per object, indented by
// four blanks, so the cut is closed after the last outcome that arrived whole.
export function readCutAnswer(text) {
  const head = text.indexOf('"outcomes": [');
  if (head < 0) return null;
  const closers = [];
  for (let at = text.indexOf('\n    }', head); at >= 0; at = text.indexOf('\n    }', at + 1)) closers.push(at + 6);
  for (const end of [...closers.reverse(), head + '"outcomes": ['.length]) {
    try {
      return JSON.parse(`${text.slice(0, end)}]}`);
    } catch {
      // a closer inside an outcome's own lists: try the one before
    }
  }
  return null;
}
