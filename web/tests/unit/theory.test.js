// A schedule's theory as the page reads it from quorvel-step: the verdicts in words, the graph
// as it grows with the steps, its layout, and the explorer's probabilities as percents.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readTheory, verdicts, edgesAt, arrowsOf, graphLayout, shownName, edgeLabel, labelLine, fractionValue } from '../../src/theory.js';

const edge = (from, to, variable, kind, fromStep, toStep, inCycle) => ({ from, to, variable, kind, from_step: fromStep, to_step: toStep, in_cycle: inCycle });
// The lost update T1 T2 T2 T2 T1 T1 (each reads X, adds 1, writes it), as the stepping program
// judges it: its conflict graph has both rw edges and the ww edge; the cycle goes round one rw
// and the ww.
const grown = (counts) => counts.map(([edges, cycle]) => ({ graph_edges: edges, graph_cycle: cycle, events: [] }));
const LOST_UPDATE = {
  transactions: ['T1', 'T2'],
  end: 'finished',
  steps: grown([[0, false], [0, false], [0, false], [1, false], [1, false], [3, true]]),
  growing_graph: [edge(0, 1, 'X', 'rw', 1, 4, true), edge(1, 0, 'X', 'rw', 2, 6, false), edge(1, 0, 'X', 'ww', 4, 6, true)],
  theory: {
    committed: ['T2', 'T1'],
    conflict_graph: [edge(0, 1, 'X', 'rw', 1, 4, true), edge(1, 0, 'X', 'rw', 2, 6, false), edge(1, 0, 'X', 'ww', 4, 6, true)],
    dependencies: [edge(0, 1, 'X', 'rw', 1, 4, true), edge(1, 0, 'X', 'ww', 4, 6, true)],
    conflict_serializable: false, serial_orders: [], serial_orders_complete: true, cycle: ['T1', 'T2'], view_serializable: false,
    phenomena: [{ name: 'P4', plain: 'lost update', steps: [1, 4, 6], sentence: "T1 read X = 0 at step 1; T2 installed X = 1 at step 4; T1 installed X = 1 at step 6 and committed: T2's update is lost" }],
  },
};
const serial = (orders, complete, view, committed = ['T1', 'T2', 'Audit']) => readTheory({
  transactions: ['T1', 'T2', 'Audit'], steps: [], end: 'finished',
  theory: { ...LOST_UPDATE.theory, committed, conflict_graph: [edge(0, 1, 'X', 'wr', 4, 5, false)], conflict_serializable: true, serial_orders: orders, serial_orders_complete: complete, cycle: null, view_serializable: view, phenomena: [] },
});

test('the verdicts say the cycle, or the serial orders, and whether the view check was made', () => {
  assert.deepEqual(verdicts(readTheory(LOST_UPDATE)), [
    'Committed: T2, T1 (in commit order).',
    'Conflict-serializable: no, the conflict graph has the cycle T1 → T2 → T1.',
    'View-serializable: no.',
  ]);
  const cases = [
    [serial([['T1', 'T2', 'Audit'], ['Audit', 'T1', 'T2']], true, true), 'Conflict-serializable: yes, conflict-equivalent to each of the serial orders T1 T2 Audit; Audit T1 T2.', 'View-serializable: yes.'],
    [serial([['T1', 'T2', 'Audit']], true, null), 'Conflict-serializable: yes, conflict-equivalent to the serial order T1 T2 Audit.', 'View-serializable: not checked (more than 8 committed transactions).'],
    // A capped list says that there are more.
    [serial([['T1', 'T2', 'Audit']], false, true), 'Conflict-serializable: yes, conflict-equivalent to each of the serial orders T1 T2 Audit (and more).', 'View-serializable: yes.'],
    [serial([[]], true, true, []), 'Conflict-serializable: yes (no transaction committed).', 'View-serializable: yes.'],
  ];
  // Conflict- but not view-serializable: a committed transaction read an uncommitted write.
  cases.push([serial([['Audit']], true, false, ['Audit']), 'Conflict-serializable: yes, conflict-equivalent to the serial order Audit.',
    'View-serializable: no: a committed transaction read a value written by one that has not committed (a dirty read), which no serial order of the committed transactions gives.']);
  for (const [theory, conflict, view] of cases) assert.deepEqual(verdicts(theory).slice(1), [conflict, view]);
  assert.equal(verdicts(serial([[]], true, true, []))[0], 'No transaction committed.');
  assert.equal(readTheory({ transactions: ['T'], end: 'error', steps: [] }), null, 'a run without a history has no theory');
});

test('the graph grows with the steps as the program counts them, and ends as the judged graph', () => {
  const theory = readTheory(LOST_UPDATE);
  const at = (steps) => {
    const shown = edgesAt(theory, steps);
    return [shown.growing, shown.cycle, arrowsOf(shown.edges).map((a) => [a.from, a.to, a.inCycle, a.edges.map(edgeLabel)])];
  };
  assert.deepEqual(at(0), [true, false, []]);
  assert.deepEqual(at(3), [true, false, []]);
  // The edge will be on the cycle, but no cycle is there yet: it is not coloured as one.
  assert.deepEqual(at(4), [true, false, [[0, 1, false, ['rw(X), steps 1 and 4']]]]);
  assert.deepEqual(at(5), at(4));
  // At the end, the judged graph: T2 -> T1 carries both its edges, on the cycle by its ww.
  assert.deepEqual(at(6), [false, true, [[0, 1, true, ['rw(X), steps 1 and 4']], [1, 0, true, ['rw(X), steps 2 and 6', 'ww(X), steps 4 and 6']]]]);
  assert.deepEqual(arrowsOf(edgesAt(theory, 6).edges)[1].edges.map(labelLine), ['rw(X) 2→6', '⟳ ww(X) 4→6']);
  // An open schedule whose steps have closed the cycle colours it while it still grows.
  const open = readTheory({ ...LOST_UPDATE, end: 'open' });
  assert.deepEqual(edgesAt(open, 6).edges.map((e) => [labelLine(e), e.inCycle]), [['⟳ rw(X) 1→4', true], ['rw(X) 2→6', false], ['⟳ ww(X) 4→6', true]]);

  // A deadlock: as the steps go, U's write conflicts with T's read as if U were to commit; U
  // never does, so the judged graph at the end has no edge. An open schedule keeps growing.
  const deadlock = {
    transactions: ['T', 'U'], end: 'deadlock', steps: grown([[0, false], [1, false], [1, false]]),
    growing_graph: [edge(0, 1, 'X', 'rw', 1, 2, false)],
    theory: { ...LOST_UPDATE.theory, committed: ['T'], conflict_graph: [], conflict_serializable: true, serial_orders: [['T']], cycle: null, phenomena: [] },
  };
  assert.deepEqual(edgesAt(readTheory(deadlock), 2).edges.map(edgeLabel), ['rw(X), steps 1 and 2']);
  assert.deepEqual(edgesAt(readTheory(deadlock), 3), { edges: [], growing: false, cycle: false });
  assert.deepEqual(edgesAt(readTheory({ ...deadlock, end: 'open' }), 3).edges.map(edgeLabel), ['rw(X), steps 1 and 2']);
  // Without a growing graph, the judged edges whose second step has happened.
  const judgedOnly = readTheory({ ...LOST_UPDATE, growing_graph: undefined });
  assert.deepEqual(edgesAt(judgedOnly, 5).edges.map(edgeLabel), ['rw(X), steps 1 and 4']);
  // A snapshot level gives no growing graph (null): the judged graph from the first step on.
  const snapshot = readTheory({ ...LOST_UPDATE, growing_graph: null });
  for (const steps of [0, 3, 6]) assert.deepEqual(edgesAt(snapshot, steps), edgesAt(theory, 6), `after ${steps} steps`);
});

test('the layout keeps nodes apart, ends arrows on the rims and bends arrows that go both ways', () => {
  const theory = readTheory(LOST_UPDATE);
  const arrows = arrowsOf(edgesAt(theory, 6).edges);
  const { size, nodes, curves } = graphLayout(['T1', 'T2'], arrows);
  const inside = (n, box) => n.x - n.w / 2 >= box.x && n.x + n.w / 2 <= box.x + box.width && n.y - n.h / 2 >= box.y && n.y + n.h / 2 <= box.y + box.height;
  // Every label inside the drawing too, two lines of a long variable's name included.
  for (const c of curves) assert.ok(c.box.left >= size.x && c.box.right <= size.x + size.width && c.box.top >= size.y && c.box.bottom <= size.y + size.height, JSON.stringify([c.box, size]));
  assert.ok(nodes[0].x < nodes[1].x && nodes[0].y === nodes[1].y, 'two transactions side by side, the first at the left');
  assert.ok(nodes.every((n) => inside(n, size)));
  // On the rim: the end lies on the border of its node's box.
  const onRim = (point, n) => Math.abs(Math.max(Math.abs(point[0] - n.x) / (n.w / 2), Math.abs(point[1] - n.y) / (n.h / 2)) - 1) < 0.02;
  const ends = curves.map((c) => c.path.match(/-?[\d.]+/g).map(Number));
  for (const [k, [x1, y1, , , x2, y2]] of ends.entries()) {
    assert.ok(onRim([x1, y1], nodes[arrows[k].from]), 'the arrow starts on its node\'s rim');
    assert.ok(onRim([x2, y2], nodes[arrows[k].to]), 'and ends on the other\'s');
  }
  // Both ways: the two control points lie on opposite sides of the line between the nodes, and
  // so do the labels.
  const controlY = ends.map((e) => e[3]);
  assert.ok((controlY[0] - nodes[0].y) * (controlY[1] - nodes[0].y) < 0, JSON.stringify(controlY));
  assert.ok((curves[0].label.y - nodes[0].y) * (curves[1].label.y - nodes[0].y) < 0);
  // One way only: straight.
  const [straight] = graphLayout(['T1', 'T2'], arrowsOf(edgesAt(theory, 4).edges)).curves;
  assert.equal(straight.path.match(/-?[\d.]+/g).map(Number)[3], nodes[0].y);
  // Eight transactions, long names among them, round a circle: no two boxes overlap, every box
  // inside the drawing, a long name shortened.
  const names = ['T1', 'Transfer', 'Audit', 'AVeryLongTransactionName', 'T5', 'T6', 'T7', 'T8'];
  const eight = graphLayout(names, []);
  for (const [i, a] of eight.nodes.entries()) {
    assert.ok(inside(a, eight.size), `${names[i]} inside`);
    for (const b of eight.nodes.slice(i + 1)) assert.ok(Math.abs(a.x - b.x) > (a.w + b.w) / 2 || Math.abs(a.y - b.y) > (a.h + b.h) / 2, 'apart');
  }
  assert.equal(shownName(names[3]), 'AVeryLongTr…');
  assert.equal(shownName('Transfer'), 'Transfer');
  assert.equal(graphLayout(['T'], []).nodes.length, 1);
});

test('probabilities read as numbers, however long their digits', () => {
  const cases = [['0', 0], ['1', 1], ['3/8', 0.375], ['1/3', 1 / 3], ['2/3', 2 / 3], ['1/200000', 0.000005], ['1/200001', 1 / 200001],
    [`1/${'9'.repeat(400)}`, 0], [`${'3'.repeat(399)}/${'9'.repeat(400)}`, 1 / 30]];
  for (const [text, value] of cases) assert.ok(Math.abs(fractionValue(text) - value) < 1e-15, `${text.slice(0, 12)}: ${fractionValue(text)}`);
});
