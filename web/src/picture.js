// The schedule as a picture: one column per transaction, one row per step. Each step's box
// says what it did with its value; lock holds are bars beside the column from grant to release,
// waits are dashed until the wake, the two steps of each conflict-graph edge on its cycle are
// linked in red, and a deadlock ends with its wait-for edges.
import { lockHolds, waits, waitFor, describeStep } from './schedule.js';
import { readTheory, edgesAt, edgeLabel } from './theory.js';

const SVG = 'http://www.w3.org/2000/svg';
const ROW = 28;
const HEAD = 34;
const LANE = 15;
// A wide screen's boxes, and a phone's, narrower, so that two transactions fit its width.
const WIDE = { stepLabel: 44, box: 168 };
const NARROW = { stepLabel: 28, box: 104 };

function element(name, attributes, text) {
  const node = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
  if (text !== undefined) node.textContent = text;
  return node;
}

// Box texts are cut to the box, with the whole text in the tooltip and in the table of steps.
const fit = (text, box) => {
  const fits = Math.floor((box - 12) / 7.3);
  return text.length > fits ? `${text.slice(0, fits - 1)}…` : text;
};

const rowY = (i) => HEAD + i * ROW;

// The most lock lanes that one transaction needs: one per variable it locks.
function laneCount(holds) {
  const perTransaction = new Map();
  for (const hold of holds) {
    if (!perTransaction.has(hold.transaction)) perTransaction.set(hold.transaction, new Set());
    perTransaction.get(hold.transaction).add(hold.variable);
  }
  return Math.max(1, ...[...perTransaction.values()].map((variables) => variables.size));
}

// The schedule drawn: one column per transaction, wide enough for its box and every lock lane.
// idPrefix keeps the ids of two pictures on one page apart; narrow draws a phone's columns.
export function drawSchedule(data, current, onPick, { idPrefix, narrow = false }) {
  const { stepLabel: STEP_LABEL, box: BOX } = narrow ? NARROW : WIDE;
  const holds = lockHolds(data);
  const COLUMN = 18 + BOX + 6 + laneCount(holds) * LANE + 4;
  const columnX = (t) => STEP_LABEL + t * COLUMN;
  const n = data.transactions.length;
  const steps = data.steps;
  const edges = data.end === 'deadlock' ? waitFor(data) : [];
  const footer = edges.length ? 44 + 34 * edges.length : 16;
  const width = STEP_LABEL + n * COLUMN;
  const height = rowY(steps.length) + footer;
  const svg = element('svg', { class: 'schedule', width, height, viewBox: `0 0 ${width} ${height}`, role: 'img',
    'aria-label': `A schedule of ${steps.length} steps over ${n} transactions; the table of its steps follows` });

  for (let t = 0; t < n; t++) {
    const head = element('g', { class: 'tx-column', 'data-transaction': data.transactions[t] });
    head.append(element('rect', { x: columnX(t) + 2, y: 2, width: COLUMN - 4, height: HEAD - 8, rx: 4, class: 'tx-head' }));
    head.append(element('text', { x: columnX(t) + COLUMN / 2, y: HEAD - 13, 'text-anchor': 'middle', class: 'tx-name' }, data.transactions[t]));
    head.append(element('line', { x1: columnX(t) + 12, x2: columnX(t) + 12, y1: HEAD, y2: rowY(steps.length), class: 'tx-life' }));
    svg.append(head);
  }

  steps.forEach((step, i) => {
    const row = element('g', { class: `step-row${i === current ? ' current' : ''}`, 'data-step': i });
    row.append(element('rect', { x: 0, y: rowY(i), width, height: ROW, class: i % 2 ? 'row-odd' : 'row-even' }));
    row.append(element('text', { x: STEP_LABEL - 8, y: rowY(i) + 18, 'text-anchor': 'end', class: 'step-number' }, String(i + 1)));
    const x = columnX(step.transaction) + 18;
    const kind = step.error ? 'error' : step.events.some((e) => e.kind === 'abort') ? 'aborted' : step.blocked ? 'blocked' : step.parts.kind;
    row.append(element('rect', { x, y: rowY(i) + 3, width: BOX, height: ROW - 6, rx: 3, class: `box box-${kind}` }));
    const words = describeStep(step);
    const text = element('text', { x: x + 6, y: rowY(i) + 18, class: 'box-text' }, fit(words.box, BOX));
    text.append(element('title', {}, step.parts.line ? `Line ${step.parts.line}: ${words.whole}` : words.whole));
    row.append(text);
    if (onPick) row.addEventListener('click', () => onPick(i));
    svg.append(row);
  });

  // Lock bars: one lane per variable at the right of each column.
  const lanes = new Map();
  for (const hold of holds) {
    const key = `${hold.transaction}/${hold.variable}`;
    if (!lanes.has(key)) lanes.set(key, [...lanes.keys()].filter((k) => k.startsWith(`${hold.transaction}/`)).length);
    const lane = lanes.get(key);
    const x = columnX(hold.transaction) + 18 + BOX + 6 + lane * LANE;
    const y1 = rowY(hold.from) + 4;
    const y2 = hold.to === null ? rowY(steps.length) : rowY(hold.to) + ROW - 4;
    const bar = element('rect', { x, y: y1, width: LANE - 2, height: Math.max(4, y2 - y1), rx: 2, class: `lock-bar lock-${hold.type}` });
    bar.append(element('title', {}, `${hold.type === 'exclusive' ? 'Exclusive' : 'Shared'} lock on ${hold.variable}, steps ${hold.from + 1} to ${hold.to === null ? 'the end' : hold.to + 1}`));
    svg.append(bar);
    svg.append(element('text', { x: x + 2, y: y1 + 3, class: 'lock-label', transform: `rotate(90 ${x + 2} ${y1 + 3})` }, `${hold.type === 'exclusive' ? 'X' : 'S'} ${hold.variable}`));
  }

  for (const wait of waits(data)) {
    const x = columnX(wait.transaction) + 12;
    const y1 = rowY(wait.from) + ROW / 2;
    const y2 = wait.to === null ? rowY(steps.length) : rowY(wait.to) + ROW / 2;
    const line = element('line', { x1: x, x2: x, y1, y2, class: 'wait' });
    line.append(element('title', {}, `${data.transactions[wait.transaction]} waits for ${wait.variable}`));
    svg.append(line);
  }

  const theory = readTheory(data);
  for (const edge of theory ? edgesAt(theory, steps.length).edges.filter((e) => e.inCycle) : []) {
    const [from, to] = [edge.fromStep - 1, edge.toStep - 1];
    const x1 = columnX(steps[from].transaction) + 18 + BOX / 2;
    const x2 = columnX(steps[to].transaction) + 18 + BOX / 2;
    const y1 = rowY(from) + ROW - 3;
    const y2 = rowY(to) + 3;
    const bend = (x1 + x2) / 2;
    const path = element('path', { d: `M ${x1} ${y1} C ${bend} ${y1 + 10}, ${bend} ${y2 - 10}, ${x2} ${y2}`, class: 'conflict', 'marker-end': `url(#${idPrefix}-arrow)` });
    path.append(element('title', {}, `${data.transactions[edge.from]} → ${data.transactions[edge.to]} on the cycle: ${edgeLabel(edge)}`));
    svg.append(path);
  }

  const defs = element('defs', {});
  const marker = element('marker', { id: `${idPrefix}-arrow`, viewBox: '0 0 10 10', refX: 9, refY: 5, markerWidth: 7, markerHeight: 7, orient: 'auto-start-reverse' });
  marker.append(element('path', { d: 'M 0 0 L 10 5 L 0 10 z', class: 'arrow-head' }));
  defs.append(marker);
  svg.prepend(defs);

  if (edges.length) {
    const y0 = rowY(steps.length) + 24;
    svg.append(element('text', { x: 6, y: y0 - 6, class: 'deadlock-title' }, 'Deadlock: the wait-for graph'));
    edges.forEach((edge, k) => {
      const y = y0 + 14 + 34 * k;
      const x1 = columnX(edge.from) + COLUMN / 2;
      const x2 = columnX(edge.to) + COLUMN / 2;
      const words = `${data.transactions[edge.from]} waits for ${edge.variable}, held by ${data.transactions[edge.to]}${edge.finishedHolder ? ' (finished)' : ''}`;
      svg.append(element('text', { x: 6, y, class: 'wait-for-label' }, words));
      svg.append(element('path', { d: `M ${x1} ${y + 12} L ${x2 + (x2 > x1 ? -6 : 6)} ${y + 12}`, class: 'wait-for', 'marker-end': `url(#${idPrefix}-arrow)` }));
      svg.append(element('circle', { cx: x1, cy: y + 12, r: 3, class: 'wait-for-start' }));
    });
  }
  return svg;
}

// The picture's text alternative: one row per step, with the transaction, what the step did in
// full (with its line), in a table that a screen reader and the keyboard reach.
export function scheduleTable(data, current) {
  const details = document.createElement('details');
  details.className = 'schedule-steps';
  const summary = document.createElement('summary');
  summary.textContent = 'The schedule as a table of its steps';
  const table = document.createElement('table');
  table.className = 'state-table steps-table';
  table.createTHead().insertRow().append(...['Step', 'Transaction', 'What it did'].map((name) => Object.assign(document.createElement('th'), { scope: 'col', textContent: name })));
  const body = table.createTBody();
  data.steps.forEach((step, i) => {
    const tr = body.insertRow();
    if (i === current) tr.setAttribute('aria-current', 'step');
    tr.insertCell().textContent = String(i + 1);
    tr.insertCell().textContent = data.transactions[step.transaction];
    const words = describeStep(step).whole;
    tr.insertCell().textContent = step.parts.line ? `line ${step.parts.line}: ${words}` : words;
  });
  details.append(summary, table);
  return details;
}
