// A schedule's theory as the programs give it (the conflict graph, the verdicts, the phenomena),
// read for the page, and the conflict graph laid out for drawing. Nothing here judges a
// schedule: the stepping program and the explorer do, with the engine's one module.

// A schedule's theory from quorvel-step's report, or null when the report has none (a run that
// ended in a runtime error has no history to judge). Beside the judged graph (over the
// committed transactions) it keeps the graph as it grows with the steps, as if every
// unfinished transaction were to commit, and how much of it each step has made; under the
// snapshot levels the program gives no growing graph (growing_graph null: writes wait in
// buffers and conflicts are ordered by version), and only the judged graph is shown.
/** @param {import('./protocol.js').StepReport} report */
export function readTheory(report) {
  const theory = report.theory;
  if (!theory) return null;
  const edge = (e) => ({ from: e.from, to: e.to, variable: e.variable, kind: e.kind, fromStep: e.from_step, toStep: e.to_step, inCycle: e.in_cycle });
  const growing = Array.isArray(report.growing_graph) ? report.growing_graph.map(edge) : null;
  return {
    names: report.transactions,
    open: report.end === 'open',
    stepCount: report.steps.length,
    committed: theory.committed,
    edges: theory.conflict_graph.map(edge),
    growing,
    judgedOnly: report.growing_graph === null,
    grownBy: growing ? report.steps.map((s) => ({ edges: s.graph_edges, cycle: s.graph_cycle })) : null,
    conflictSerializable: theory.conflict_serializable,
    serialOrders: theory.serial_orders,
    serialOrdersComplete: theory.serial_orders_complete,
    cycle: theory.cycle,
    viewSerializable: theory.view_serializable,
    phenomena: theory.phenomena.map((p) => ({ name: p.name, plain: p.plain, steps: p.steps, sentence: p.sentence })),
  };
}

// The edges to draw after `steps` steps. At the end of a run that ended, the judged graph;
// before it, or while a schedule is still open, the growing graph's edges that those steps
// made, with whether they make a cycle yet (growing: true). Without a growing graph by the
// program's choice (judgedOnly), the judged graph at every step. A report without a growing graph
// gives the judged edges whose second operation has happened.
export function edgesAt(theory, steps) {
  if (theory.judgedOnly || (steps >= theory.stepCount && !theory.open)) return { edges: theory.edges, growing: false, cycle: !theory.conflictSerializable };
  if (theory.growing) {
    const made = steps ? theory.grownBy[steps - 1] : { edges: 0, cycle: false };
    // An edge is on the cycle of the whole schedule; before the step that closes the cycle,
    // nothing the steps have made is on one yet.
    const edges = theory.growing.slice(0, made.edges);
    return { edges: made.cycle ? edges : edges.map((e) => ({ ...e, inCycle: false })), growing: true, cycle: made.cycle };
  }
  const edges = theory.edges.filter((e) => e.toStep <= steps);
  return { edges, growing: false, cycle: edges.some((e) => e.inCycle) };
}

// An edge in words, as the list beside the drawing gives it: "rw(X), steps 1 and 4".
export const edgeLabel = (e) => `${e.kind}(${e.variable}), steps ${e.fromStep} and ${e.toStep}`;

// The verdicts in words, one line each.
export function verdicts(theory) {
  const orders = theory.serialOrders.map((order) => order.join(' ')).join('; ');
  const conflict = !theory.conflictSerializable
    ? `Conflict-serializable: no, the conflict graph has the cycle ${[...theory.cycle, theory.cycle[0]].join(' → ')}.`
    : theory.committed.length === 0 ? 'Conflict-serializable: yes (no transaction committed).'
      : `Conflict-serializable: yes, conflict-equivalent to ${theory.serialOrders.length === 1 && theory.serialOrdersComplete ? 'the serial order' : 'each of the serial orders'} ${orders}${theory.serialOrdersComplete ? '' : ' (and more)'}.`;
  // Over the committed transactions a conflict-serializable schedule is view-serializable too,
  // unless one of them read a value that an uncommitted transaction wrote: no serial order of
  // the committed ones gives that read.
  const view = theory.viewSerializable === null ? 'View-serializable: not checked (more than 8 committed transactions).'
    : theory.conflictSerializable && !theory.viewSerializable
      ? 'View-serializable: no: a committed transaction read a value written by one that has not committed (a dirty read), which no serial order of the committed transactions gives.'
      : `View-serializable: ${theory.viewSerializable ? 'yes' : 'no'}.`;
  const committed = theory.committed.length ? `Committed: ${theory.committed.join(', ')} (in commit order).` : 'No transaction committed.';
  return [committed, conflict, view];
}

// Edges as arrows: one per ordered pair of transactions, with every edge of that pair as a line
// of its label, on the cycle when one of its edges is.
export function arrowsOf(edges) {
  const arrows = new Map();
  for (const e of edges) {
    const key = `${e.from}>${e.to}`;
    if (!arrows.has(key)) arrows.set(key, { from: e.from, to: e.to, edges: [], inCycle: false });
    const arrow = arrows.get(key);
    arrow.edges.push(e);
    arrow.inCycle = arrow.inCycle || e.inCycle;
  }
  return [...arrows.values()];
}

// Where each part of the drawing goes: the transactions round a circle (the first at the
// left), each a box as wide as its name; each arrow a curve from the rim of one box to the rim
// of the other, bent aside when the two transactions have arrows both ways; its label beside
// the curve's middle, on the side away from the centre, where the other arrows are not.
const NODE_HEIGHT = 26;
const NAME_CHARS = 12;
const CHAR_WIDTH = 7;
const LINE = 14;
// The mark of an edge of the cycle, which shows it without its colour, and a label's line as
// the drawing writes it: "⟳ rw(X) 1→4".
export const CYCLE_MARK = '⟳';
export const labelLine = (e) => `${e.inCycle ? `${CYCLE_MARK} ` : ''}${e.kind}(${e.variable}) ${e.fromStep}→${e.toStep}`;
const labelChars = (e) => labelLine(e).length;
const LABEL_CHAR_WIDTH = 6.7;  // 11px monospace
export const shownName = (name) => (name.length > NAME_CHARS ? `${name.slice(0, NAME_CHARS - 1)}…` : name);

export function graphLayout(names, arrows) {
  const count = names.length;
  const widths = names.map((name) => Math.max(34, shownName(name).length * CHAR_WIDTH + 14));
  const widest = Math.max(34, ...widths);
  const radius = count <= 1 ? 0 : Math.max(62, count * 22, (widest + 24) / (2 * Math.sin(Math.PI / count)));
  const placed = names.map((_, i) => {
    const angle = Math.PI + (2 * Math.PI * i) / count;
    return { x: radius * Math.cos(angle), y: radius * Math.sin(angle), w: widths[i], h: NODE_HEIGHT };
  });
  const nodes = placed.map((n) => ({ x: round(n.x), y: round(n.y), w: n.w, h: n.h }));
  const centre = { x: 0, y: 0 };
  const both = new Set(arrows.map((a) => `${a.from}>${a.to}`));
  const curves = arrows.map((a) => {
    const p = nodes[a.from];
    const q = nodes[a.to];
    const length = Math.hypot(q.x - p.x, q.y - p.y) || 1;
    const normal = { x: -(q.y - p.y) / length, y: (q.x - p.x) / length };
    const bend = both.has(`${a.to}>${a.from}`) ? 26 : 0;
    const control = { x: (p.x + q.x) / 2 + normal.x * bend, y: (p.y + q.y) / 2 + normal.y * bend };
    const start = rim(p, control);
    const end = rim(q, control);
    const middle = { x: 0.25 * start.x + 0.5 * control.x + 0.25 * end.x, y: 0.25 * start.y + 0.5 * control.y + 0.25 * end.y };
    // Away from the centre; a curve through the centre goes to the side it bends to (below
    // when straight).
    let side = { x: middle.x - centre.x, y: middle.y - centre.y };
    const away = Math.hypot(side.x, side.y);
    side = away > 8 ? { x: side.x / away, y: side.y / away } : bend ? normal : { x: 0, y: 1 };
    const lines = a.edges.length;
    const anchor = side.x < -0.35 ? 'end' : side.x > 0.35 ? 'start' : 'middle';
    const x = middle.x + side.x * 8;
    const firstBaseline = side.y >= -0.35 ? middle.y + side.y * 8 + LINE * (side.y > 0.35 ? 0.9 : 0.35 - (lines - 1) / 2) : middle.y + side.y * 8 - LINE * (lines - 1) - 3;
    const width = Math.max(...a.edges.map(labelChars)) * LABEL_CHAR_WIDTH;
    const from = anchor === 'end' ? x - width : anchor === 'start' ? x : x - width / 2;
    return {
      path: `M ${start.x} ${start.y} Q ${round(control.x)} ${round(control.y)} ${end.x} ${end.y}`,
      label: { x: round(x), y: round(firstBaseline), line: LINE, anchor },
      // The label's box, from the top of its first line to the foot of its last.
      box: { left: from, right: from + width, top: firstBaseline - LINE * 0.8, bottom: firstBaseline + LINE * (lines - 1) + 4 },
    };
  });
  // The drawing's box: every node and label, and a margin.
  const boxes = [...nodes.map((n) => ({ left: n.x - n.w / 2 - 4, right: n.x + n.w / 2 + 4, top: n.y - n.h / 2 - 4, bottom: n.y + n.h / 2 + 4 })), ...curves.map((c) => c.box)];
  const margin = 6;
  const left = Math.min(...boxes.map((b) => b.left)) - margin;
  const top = Math.min(...boxes.map((b) => b.top)) - margin;
  const size = { x: round(left), y: round(top), width: round(Math.max(...boxes.map((b) => b.right)) + margin - left), height: round(Math.max(...boxes.map((b) => b.bottom)) + margin - top) };
  return { size, nodes, curves };
}

// The point where the line from a node's centre towards a point leaves the node's box.
function rim(node, towards) {
  const dx = towards.x - node.x;
  const dy = towards.y - node.y;
  const scale = Math.min(dx ? node.w / 2 / Math.abs(dx) : Infinity, dy ? node.h / 2 / Math.abs(dy) : Infinity);
  return { x: round(node.x + dx * scale), y: round(node.y + dy * scale) };
}

function round(value) { return Math.round(value * 10) / 10; }

// A probability the programs write as "p/q" (or "0", "1") as a number, for a bar or a sort:
// both parts cut to the 64 leading bits of q, however long their digits are.
export function fractionValue(text) {
  let [p, q = 1n] = text.split('/').map(BigInt);
  const extra = BigInt(Math.max(0, q.toString(2).length - 64));
  p >>= extra;
  q >>= extra;
  return Number(p) / Number(q);
}
