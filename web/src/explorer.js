// The explorer's answer (quorvel-explore --json) as the page reads it. This is the one place
// that names the answer's fields: the views read the objects made here.
import { outcomeKey } from './tally.js';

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
    probabilityValue: o.percent.startsWith('<') ? 0 : Number(o.percent) / 100,
    schedules: o.schedules,
    // The same final database as some serial order; a deadlock or an error is never that.
    sameAsSerial: !o.deadlock && !failed && o.same_as_serial === true,
    serialOrders: o.serial_orders,
    deadlocks: o.deadlocks.map((d) => ({ waits: d.waits, percent: d.percent })),
    witness: o.witness,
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
    outcomes: report.outcomes.map(readOutcome),
  };
}

// The cells of one row of the explorer's table, as the page shows them.
export function explorerCells(o) {
  return [
    o.text,
    `${o.probability} (${o.percent}%)`,
    o.schedules,
    o.serialOrders === null ? 'not checked' : o.serialOrders.length ? o.serialOrders.map((order) => order.join(' ')).join('; ') : 'none',
    o.deadlocks.map((d) => `${d.waits} (${d.percent}%)`).join('; '),
    o.witness.join(' '),
  ];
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
