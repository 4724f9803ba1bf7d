// The conflict graph beside every schedule picture, against quorvel-step of this build: its
// edges, the cycle marked by more than its colour, the verdicts and the phenomena's sentences,
// the graph growing with the steps, and the explorer's phenomena as links to their witnesses.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, screenshot, settled, accessibilityProblems } from './browser.js';
import { runConsole, stepper, explorer, explorerPercent } from './console.js';

let browser;
before(async () => { browser = await openBrowser(); });
after(async () => { await browser.close(); });

const DESKTOP = { width: 1366, height: 800 };
const PHONE = { width: 390, height: 844, touch: true };
const LOST = 'Deposit Withdraw Deposit Deposit Withdraw Withdraw';

// The stepping program's own report of a schedule.
function report(example, schedule) {
  const { stdout, status } = runConsole(stepper, ['--schedule', schedule], { example });
  assert.equal(status, 0);
  return JSON.parse(stdout.toString());
}
// The edges a graph must list after `steps` steps, written out from the report's fields here:
// "Deposit → Withdraw: rw(Balance), steps 1 and 6", marked when on the cycle. Before the end
// (or while the schedule is open) they are the first graph_edges of the growing graph, on a
// cycle only from the step whose graph_cycle says it has closed; at the end of a run, the
// judged conflict graph.
function expectedEdges(data, steps = data.steps.length) {
  const judged = steps === data.steps.length && data.end !== 'open';
  const edges = judged ? data.theory.conflict_graph : data.growing_graph.slice(0, steps ? data.steps[steps - 1].graph_edges : 0);
  const closed = judged || (steps > 0 && data.steps[steps - 1].graph_cycle);
  return [...edges].sort((a, b) => a.to_step - b.to_step || a.from_step - b.from_step)
    .map((e) => `${data.transactions[e.from]} → ${data.transactions[e.to]}: ${e.kind}(${e.variable}), steps ${e.from_step} and ${e.to_step}${e.in_cycle && closed ? ' (⟳ on the cycle)' : ''}`);
}
const listed = (page, box) => page.$$eval(`${box} .graph-edges li`, (items) => items.map((li) => li.textContent));

async function pick(page, names) {
  await page.click('[data-tab=scheduler]');
  await page.click('#scheduler-start');
  await settled(page);
  for (const name of names.split(' ')) {
    await page.click(`#choices button:text-is("${name}")`);
    await settled(page);
  }
}

test('being the scheduler, the graph, the verdicts and the sentences are the stepping program’s', { skip: !stepper && 'no quorvel-step' }, async () => {
  const page = await browser.page('', DESKTOP);
  await page.selectOption('#examples', 'lost_update.scn');
  await pick(page, LOST);
  const data = report('lost_update.scn', LOST);
  assert.equal(data.theory.conflict_serializable, false, 'the fixture is a lost update');
  assert.deepEqual(await listed(page, '#scheduler-theory'), expectedEdges(data));
  // One arrow per ordered pair of transactions; an arrow with an edge on the cycle is marked
  // three ways: red, thick and dashed, and ⟳ before that edge's label.
  const pairs = new Set(data.theory.conflict_graph.map((e) => `${e.from}>${e.to}`));
  const arrows = await page.$$eval('#scheduler-theory .graph-edge', (groups) => groups.map((g) => {
    const line = getComputedStyle(g.querySelector('.graph-arrow'));
    return { from: g.dataset.from, to: g.dataset.to, cycle: g.classList.contains('cycle'), stroke: line.stroke, width: parseFloat(line.strokeWidth), dashes: line.strokeDasharray,
      labels: [...g.querySelectorAll('tspan')].map((t) => t.textContent) };
  }));
  assert.equal(arrows.length, pairs.size);
  for (const arrow of arrows) {
    const edges = data.theory.conflict_graph.filter((e) => data.transactions[e.from] === arrow.from && data.transactions[e.to] === arrow.to);
    assert.deepEqual(arrow.labels, edges.map((e) => `${e.in_cycle ? '⟳ ' : ''}${e.kind}(${e.variable}) ${e.from_step}→${e.to_step}`));
    assert.equal(arrow.cycle, edges.some((e) => e.in_cycle));
    if (arrow.cycle) {
      assert.equal(arrow.stroke, 'rgb(207, 34, 46)');
      assert.ok(arrow.width >= 3 && arrow.dashes !== 'none', JSON.stringify(arrow));
    } else {
      assert.notEqual(arrow.stroke, 'rgb(207, 34, 46)');
      assert.equal(arrow.dashes, 'none');
    }
  }
  assert.deepEqual(await page.$$eval('#scheduler-theory .graph-node.cycle', (nodes) => nodes.map((n) => n.dataset.transaction)).then((n) => n.sort()), [...data.theory.cycle].sort());
  const verdicts = await page.$$eval('#scheduler-theory .verdicts li', (items) => items.map((li) => li.textContent));
  assert.deepEqual(verdicts, [
    `Committed: ${data.theory.committed.join(', ')} (in commit order).`,
    `Conflict-serializable: no, the conflict graph has the cycle ${[...data.theory.cycle, data.theory.cycle[0]].join(' → ')}.`,
    `View-serializable: ${data.theory.view_serializable ? 'yes' : 'no'}.`,
  ]);
  const phenomena = await page.$$eval('#scheduler-theory .phenomenon', (items) => items.map((li) => li.textContent));
  assert.deepEqual(phenomena, data.theory.phenomena.map((p) => `${p.name}, ${p.plain}: ${p.sentence}`));
  assert.ok(data.theory.phenomena.some((p) => p.name === 'P4'), 'the lost update is named');
  // The picture links the two steps of each edge on the cycle.
  assert.equal((await page.$$('#scheduler-picture .conflict')).length, data.theory.conflict_graph.filter((e) => e.in_cycle).length);
  assert.deepEqual(await accessibilityProblems(page), []);
  await screenshot(page, 'graph-scheduler-desktop');

  // A serial schedule: no cycle, nothing marked, its serial order named.
  const serial = 'Deposit Deposit Deposit Withdraw Withdraw Withdraw';
  await pick(page, serial);
  const serialData = report('lost_update.scn', serial);
  assert.deepEqual(await listed(page, '#scheduler-theory'), expectedEdges(serialData));
  assert.equal((await page.$$('#scheduler-theory .graph-edge.cycle, #scheduler-theory .graph-node.cycle, #scheduler-theory li.cycle')).length, 0);
  assert.match(await page.textContent('#scheduler-theory .verdicts'), /Conflict-serializable: yes, conflict-equivalent to the serial order Deposit Withdraw\./);
  assert.equal(await page.textContent('#scheduler-theory .phenomena-none'), 'None of the phenomena shows in this schedule.');
  await page.close();
});

test('stepping through a picture, the graph has the edges made so far', { skip: !stepper && 'no quorvel-step' }, async () => {
  // The first seed whose first run loses an update, as the stepping program tells.
  const runOf = (seed) => JSON.parse(runConsole(stepper, ['--seed', String(seed), '--run', '1'], { example: 'lost_update.scn' }).stdout.toString());
  let seed = 1;
  while (runOf(seed).theory.conflict_serializable) seed++;
  const run = runOf(seed);
  const page = await browser.page('', DESKTOP);
  await page.selectOption('#examples', 'lost_update.scn');
  await page.click('[data-tab=schedule]');
  await page.fill('#seed', String(seed));
  await page.click('#show-run');
  await settled(page);
  const last = run.steps.length;
  const counts = [];
  for (let k = last; k >= 1; k--) {
    assert.equal(await page.textContent('#step-label'), `Step ${k} of ${last}`);
    const expected = expectedEdges(run, k);
    assert.deepEqual(await listed(page, '#step-theory'), expected.length ? expected : ['No edges yet.'], `step ${k}`);
    assert.equal(await page.textContent('#step-theory .theory-title'), k === last ? 'Conflict graph' : `Conflict graph after step ${k} of ${last}`);
    counts.push((await page.$$('#step-theory .graph-edge')).length);
    if (k === last) await screenshot(page, 'graph-run-desktop');
    if (k > 1) await page.keyboard.press('ArrowLeft');
  }
  assert.ok(counts[0] > counts[counts.length - 1], `the graph grows with the steps: ${counts.reverse()}`);
  // The verdicts and phenomena are the whole schedule's at every step.
  assert.match(await page.textContent('#step-theory'), /Verdicts on the whole schedule/);
  assert.deepEqual(await page.$$eval('#step-theory .phenomenon', (items) => items.map((li) => li.dataset.name)), run.theory.phenomena.map((p) => p.name));
  await page.close();
});

test('a deadlock is judged over the transactions that committed; those that never do are dashed', { skip: !stepper && 'no quorvel-step' }, async () => {
  const page = await browser.page('', DESKTOP);
  const cases = [
    // Forgetful finishes holding X; Careful waits for it for ever.
    ['finished_holding.scn', 'Forgetful Careful Forgetful Forgetful Forgetful'],
    // Neither commits: nothing to judge.
    ['deadlock_order.scn', 'T1 T2 T1 T2 T1 T2 T1 T2 T1 T2'],
  ];
  for (const [example, schedule] of cases) {
    await page.selectOption('#examples', example);
    await pick(page, schedule);
    const data = report(example, schedule);
    assert.equal(data.end, 'deadlock', example);
    const never = data.transactions.filter((name) => !data.theory.committed.includes(name));
    assert.deepEqual(await page.$$eval('#scheduler-theory .graph-node.never', (nodes) => nodes.map((n) => n.dataset.transaction)), never);
    assert.deepEqual(await listed(page, '#scheduler-theory'), expectedEdges(data).length ? expectedEdges(data) : ['No edges: no two committed transactions conflict.']);
    const end = await page.textContent('#scheduler-end');
    assert.match(end, /^The run ends in a deadlock/);
    if (data.theory.committed.length) assert.match(end, data.theory.conflict_serializable ? /is conflict-serializable over its committed transactions\./ : /not conflict-serializable over/);
    else assert.ok(!end.includes('serializable'), `no verdict without a committed transaction: ${end}`);
  }
  await page.close();
});

test('the explorer’s phenomena link to their witnesses, which show them', { skip: (!explorer || !stepper) && 'no quorvel-explore' }, async (t) => {
  const answer = JSON.parse(runConsole(explorer, ['--json'], { example: 'lost_update.scn' }).stdout.toString());
  if (!answer.outcomes.some((o) => Array.isArray(o.phenomena))) { t.skip('this build’s explorer gives no phenomena per outcome'); return; }
  const page = await browser.page('', DESKTOP);
  await page.selectOption('#examples', 'lost_update.scn');
  await page.click('#explore');
  await settled(page);
  const rows = await page.$$eval('.explorer-table tbody tr', (trs) => trs.map((tr) => [...tr.querySelectorAll('.phenomenon-link')].map((b) => b.textContent)));
  assert.deepEqual(rows, answer.outcomes.map((o) => o.phenomena.map((p) => `${p.name} ${p.probability} (${explorerPercent(p.probability)}%)`)));
  assert.deepEqual(await accessibilityProblems(page), [], 'the table with its phenomenon links');
  await screenshot(page, 'graph-explorer-phenomena-desktop');
  const row = answer.outcomes.findIndex((o) => o.phenomena.length);
  const phenomenon = answer.outcomes[row].phenomena[0];
  await page.click(`.explorer-table tbody tr:nth-child(${row + 1}) .phenomenon-link >> nth=0`);
  await settled(page);
  assert.equal(await page.getAttribute('[data-tab=schedule]', 'aria-selected'), 'true');
  assert.equal((await page.$$('#picture .step-row')).length, phenomenon.witness.length);
  assert.ok(await page.$(`#step-theory .phenomenon[data-name="${phenomenon.name}"]`), `the witness shows ${phenomenon.name}`);
  assert.deepEqual(await accessibilityProblems(page), []);
  await screenshot(page, 'graph-witness-desktop');
  await page.close();
});

test('on a phone the graph fits the screen and the page is no wider', { skip: !stepper && 'no quorvel-step' }, async () => {
  const page = await browser.page('', PHONE);
  await page.selectOption('#examples', 'lost_update.scn');
  await page.tap('[data-tab=scheduler]');
  await page.tap('#scheduler-start');
  await settled(page);
  for (const name of LOST.split(' ')) {
    await page.tap(`#choices button:text-is("${name}")`);
    await settled(page);
  }
  const graph = await page.$eval('#scheduler-theory svg', (svg) => svg.getBoundingClientRect().toJSON());
  assert.ok(graph.width > 150 && graph.right <= 390, JSON.stringify(graph));
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= 390);
  assert.deepEqual(await accessibilityProblems(page), []);
  await page.$eval('#scheduler-theory', (e) => e.scrollIntoView());
  await screenshot(page, 'graph-scheduler-phone');
  if (explorer) {
    // The explorer's phenomenon links, on a phone: a finger's size, and the page no wider.
    await page.tap('#explore');
    await settled(page);
    const links = await page.$$eval('.phenomenon-link', (all) => all.map((b) => b.getBoundingClientRect().toJSON()));
    assert.ok(links.every((r) => r.width >= 40 && r.height >= 40 && r.right <= 390), JSON.stringify(links));
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= 390);
    assert.deepEqual(await accessibilityProblems(page), []);
    await screenshot(page, 'graph-explorer-phone', { fullPage: true });
  }
  await page.close();
});
