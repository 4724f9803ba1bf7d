// A schedule's conflict graph drawn beside its picture, with the verdicts and each phenomenon's
// sentence. The graph grows with the steps: before the end, or while the schedule is open, it
// is the graph of the steps so far as if every unfinished transaction were to commit; at the
// end of a run, the judged graph over the committed transactions. An edge of the cycle is red, thick and dashed, and its label
// starts with ⟳, so that the cycle shows without its colour too; the list under the drawing
// says every edge in words.
import { edgesAt, arrowsOf, graphLayout, edgeLabel, labelLine, verdicts, shownName, CYCLE_MARK } from './theory.js';
import { besideDependencies } from './dependencies.js';

const SVG = 'http://www.w3.org/2000/svg';

function svgElement(name, attributes, text) {
  const node = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
  if (text !== undefined) node.textContent = text;
  return node;
}

function htmlElement(name, className, text) {
  const node = document.createElement(name);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// The transactions that have committed (finished) within the first `steps` steps.
function committedBy(report, steps) {
  const done = new Set();
  for (const step of report.steps.slice(0, steps)) for (const e of step.events) if (e.kind === 'finish') done.add(e.transaction);
  return done;
}

// The graph of kind 'graph' (the conflict graph) or 'dependency', its parts' classes named after it.
function drawing(theory, arrows, committedNow, idPrefix, kind = 'graph') {
  const names = theory.names;
  const { size, nodes, curves } = graphLayout(names, arrows);
  // The transactions with an edge of the cycle drawn get the second ring.
  const onCycle = new Set(arrows.filter((a) => a.inCycle).flatMap((a) => [a.from, a.to]));
  const cycleText = onCycle.size ? `; the edges of a cycle marked ${CYCLE_MARK}` : '';
  const svg = svgElement('svg', { class: kind === 'graph' ? 'conflict-graph' : `${kind}-graph`, width: size.width, height: size.height, viewBox: `${size.x} ${size.y} ${size.width} ${size.height}`, role: 'img',
    'aria-label': `The ${kind === 'graph' ? 'conflict' : kind} graph: ${arrows.reduce((sum, a) => sum + a.edges.length, 0)} edges between ${names.length} transactions${cycleText}` });
  const defs = svgElement('defs', {});
  for (const [id, className] of [[`${idPrefix}-head`, 'graph-head'], [`${idPrefix}-head-cycle`, 'graph-head cycle']]) {
    const marker = svgElement('marker', { id, viewBox: '0 0 10 10', refX: 9, refY: 5, markerWidth: 7, markerHeight: 7, orient: 'auto-start-reverse' });
    marker.append(svgElement('path', { d: 'M 0 0 L 10 5 L 0 10 z', class: className }));
    defs.append(marker);
  }
  svg.append(defs);
  arrows.forEach((arrow, i) => {
    const { path, label } = curves[i];
    const group = svgElement('g', { class: `${kind}-edge${arrow.inCycle ? ' cycle' : ''}`, 'data-from': names[arrow.from], 'data-to': names[arrow.to] });
    const line = svgElement('path', { d: path, class: 'graph-arrow', 'marker-end': `url(#${idPrefix}-head${arrow.inCycle ? '-cycle' : ''})` });
    line.append(svgElement('title', {}, `${names[arrow.from]} → ${names[arrow.to]}: ${arrow.edges.map(edgeLabel).join('; ')}`));
    group.append(line);
    const text = svgElement('text', { x: label.x, y: label.y, 'text-anchor': label.anchor, class: 'graph-label' });
    arrow.edges.forEach((e, k) => {
      text.append(svgElement('tspan', { x: label.x, dy: k ? label.line : 0, class: e.inCycle ? 'cycle' : '' }, labelLine(e)));
    });
    group.append(text);
    svg.append(group);
  });
  names.forEach((name, t) => {
    const state = committedNow.has(t) ? 'committed' : theory.open || theory.committed.includes(name) ? 'running' : 'never';
    const ringed = onCycle.has(t);
    const group = svgElement('g', { class: `${kind}-node ${state}${ringed ? ' cycle' : ''}`, 'data-transaction': name });
    const { x, y, w, h } = nodes[t];
    if (ringed) group.append(svgElement('rect', { x: x - w / 2 - 4, y: y - h / 2 - 4, width: w + 8, height: h + 8, rx: h / 2 + 4, class: 'graph-ring' }));
    group.append(svgElement('rect', { x: x - w / 2, y: y - h / 2, width: w, height: h, rx: h / 2, class: 'graph-circle' }));
    group.append(svgElement('text', { x, y: y + 4, 'text-anchor': 'middle', class: 'graph-name' }, shownName(name)));
    group.append(svgElement('title', {}, `${name}: ${{ committed: 'committed', running: 'not committed yet', never: 'never commits' }[state]}${ringed ? ', on the cycle' : ''}`));
    svg.append(group);
  });
  return svg;
}

// The panel beside a picture: the graph after `steps` steps of the report, its edges in words,
// the verdicts and the phenomena of the whole schedule.
export function theoryPanel(report, theory, steps, idPrefix) {
  const box = htmlElement('section', 'theory');
  box.setAttribute('aria-label', 'The conflict graph, the verdicts and the phenomena');
  if (!theory) {
    box.append(htmlElement('p', 'hint', report.end === 'error'
      ? 'A run that ends in a runtime error has no history to judge: no conflict graph.'
      : 'This build’s stepping program gives no conflict graph.'));
    return box;
  }
  const last = steps >= report.steps.length;
  const open = report.end === 'open';
  const shown = edgesAt(theory, steps);
  const arrows = arrowsOf(shown.edges);
  const title = theory.judgedOnly ? (open ? 'Conflict graph so far' : 'Conflict graph of the whole schedule')
    : !last ? `Conflict graph after step ${steps} of ${report.steps.length}` : open ? 'Conflict graph so far' : 'Conflict graph';
  box.append(htmlElement('h3', 'theory-title', title));
  if (theory.judgedOnly) {
    box.append(htmlElement('p', 'graph-legend judged-only', 'At a snapshot level the graph does not grow with the steps: a write waits in its transaction’s buffer until the finish, and conflicts are ordered by the versions read and installed, not by step. This is the judged graph, over the committed transactions; a dashed node never commits.'));
  } else if (shown.growing) {
    box.append(htmlElement('p', 'graph-legend', `The steps so far, as if every unfinished transaction were to commit${shown.cycle ? ': these edges already make a cycle.' : '.'}`));
  } else if (theory.committed.length < theory.names.length) {
    box.append(htmlElement('p', 'graph-legend', 'Over the committed transactions; a dashed node never commits.'));
  }
  const committedNow = committedBy(report, steps);
  const conflictParts = [drawing(theory, arrows, committedNow, idPrefix)];
  const edges = arrows.flatMap((a) => a.edges).sort((a, b) => a.toStep - b.toStep || a.fromStep - b.fromStep);
  const list = htmlElement('ul', 'graph-edges');
  for (const e of edges) {
    const item = htmlElement('li', e.inCycle ? 'cycle' : '', `${theory.names[e.from]} → ${theory.names[e.to]}: ${edgeLabel(e)}${e.inCycle ? ` (${CYCLE_MARK} on the cycle)` : ''}`);
    list.append(item);
  }
  if (!edges.length) list.append(htmlElement('li', '', shown.growing ? 'No edges yet.' : 'No edges: no two committed transactions conflict.'));
  conflictParts.push(list);
  if (edges.some((e) => e.inCycle)) conflictParts.push(htmlElement('p', 'graph-legend', `${CYCLE_MARK} and a thick dashed red arrow: an edge of the cycle; a double ring: a transaction on it.`));
  box.append(...besideDependencies(conflictParts, report,
    (dependencies) => drawing(theory, arrowsOf(dependencies), committedNow, `${idPrefix}-dependencies`, 'dependency')));
  box.append(htmlElement('h3', 'theory-title', open ? 'Verdicts so far, over the committed transactions' : last ? 'Verdicts' : 'Verdicts on the whole schedule'));
  const lines = htmlElement('ul', 'verdicts');
  for (const line of verdicts(theory)) lines.append(htmlElement('li', '', line));
  box.append(lines);
  box.append(htmlElement('h3', 'theory-title', 'Phenomena'));
  if (!theory.phenomena.length) {
    box.append(htmlElement('p', 'phenomena-none', open ? 'None of the phenomena shows so far.' : 'None of the phenomena shows in this schedule.'));
  } else {
    const items = htmlElement('ul', 'phenomena');
    for (const p of theory.phenomena) {
      const item = htmlElement('li', 'phenomenon');
      item.dataset.name = p.name;
      item.append(htmlElement('strong', '', `${p.name}, ${p.plain}`), `: ${p.sentence}`);
      items.append(item);
    }
    box.append(items);
  }
  return box;
}
