// The dependency graph beside the conflict graph, against quorvel-step of this build: drawn
// where the program says the two graphs differ, with the program's own words for each
// dependency and each conflict that is none, and absent where they agree.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, screenshot, settled, accessibilityProblems } from './browser.js';
import { runConsole, stepper } from './console.js';

let browser;
before(async () => { browser = await openBrowser(); });
after(async () => { await browser.close(); });

const DESKTOP = { width: 1366, height: 800 };
const PHONE = { width: 390, height: 844, touch: true };
// Shopper reads Editor's placeholder: the conflict graph has a cycle, the dependencies none.
const PLACEHOLDER = ['intermediate_read.scn', 'Editor Editor Shopper Shopper Shopper Editor Editor'];
// The audit reads A before the transfer and B after it: both graphs have the same cycle.
const SKEW = ['transfer_audit.scn', 'Audit Transfer Transfer Transfer Transfer Transfer Transfer Audit Audit Audit'];

function report([example, schedule]) {
  const { stdout, status } = runConsole(stepper, ['--schedule', schedule], { example });
  assert.equal(status, 0);
  return JSON.parse(stdout.toString());
}

async function pick(page, [example, schedule]) {
  await page.selectOption('#examples', example);
  await page.click('[data-tab=scheduler]');
  await page.click('#scheduler-start');
  await settled(page);
  for (const name of schedule.split(' ')) {
    await page.click(`#choices button:text-is("${name}")`);
    await settled(page);
  }
}

const texts = (page, selector) => page.$$eval(selector, (items) => items.map((item) => item.textContent));

test('where the graphs differ, the dependency graph is drawn beside the conflict graph', { skip: !stepper && 'no quorvel-step' }, async () => {
  const data = report(PLACEHOLDER);
  assert.equal(data.theory.graphs_agree, false, 'the fixture’s graphs differ');
  assert.ok(data.theory.conflict_graph.some((e) => e.in_cycle) && !data.theory.dependencies.some((e) => e.in_cycle),
    'the fixture has a cycle in the conflict graph only');
  const page = await browser.page('', DESKTOP);
  await pick(page, PLACEHOLDER);
  const box = '#scheduler-theory';
  // One arrow per ordered pair, each with its edges' labels, none on a cycle.
  const arrows = await page.$$eval(`${box} svg.dependency-graph .dependency-edge`, (groups) => groups.map((g) => ({
    from: g.dataset.from, to: g.dataset.to, cycle: g.classList.contains('cycle'), labels: [...g.querySelectorAll('tspan')].map((t) => t.textContent) })));
  const name = (i) => data.transactions[i];
  const pairs = [...new Set(data.theory.dependencies.map((e) => `${name(e.from)}>${name(e.to)}`))];
  assert.deepEqual(arrows.map((a) => `${a.from}>${a.to}`).sort(), pairs.sort());
  for (const arrow of arrows) {
    const edges = data.theory.dependencies.filter((e) => name(e.from) === arrow.from && name(e.to) === arrow.to);
    assert.deepEqual(arrow.labels, edges.map((e) => `${e.kind}(${e.variable}) ${e.from_step}→${e.to_step}`));
    assert.equal(arrow.cycle, false);
  }
  const words = (e) => `${name(e.from)} → ${name(e.to)}: ${e.kind}(${e.variable}), steps ${e.from_step} and ${e.to_step}`;
  assert.deepEqual(await texts(page, `${box} .dependency-edges li`), data.theory.dependencies.map((e) => `${words(e)}: ${e.versions}`));
  assert.deepEqual(await texts(page, `${box} .graph-differences li`), data.theory.conflicts_without_dependency.map((e) => `${words(e)}: ${e.why}`));
  assert.match(await page.textContent(`${box} .dependency-figure`), /The graphs differ: 1 conflict is no dependency\./);
  // The conflict graph is still the one drawn first, its cycle marked; the two stand side by side.
  assert.equal(await page.$$eval(`${box} svg.conflict-graph .graph-edge.cycle`, (g) => g.length), 2);
  const [conflict, dependency] = await page.$$eval(`${box} .graph-figure`, (figures) => figures.map((f) => f.getBoundingClientRect().toJSON()));
  assert.ok(dependency.left >= conflict.right - 1 || dependency.top >= conflict.bottom - 1, JSON.stringify({ conflict, dependency }));
  assert.deepEqual(await accessibilityProblems(page), []);
  await screenshot(page, 'dependencies-scheduler-desktop');
  await page.close();
});

test('where the graphs agree, only the conflict graph is drawn', { skip: !stepper && 'no quorvel-step' }, async () => {
  const data = report(SKEW);
  assert.equal(data.theory.graphs_agree, true, 'the fixture’s graphs agree');
  const page = await browser.page('', DESKTOP);
  await pick(page, SKEW);
  assert.equal((await page.$$('#scheduler-theory .dependency-graph, #scheduler-theory .graph-differences')).length, 0);
  assert.equal((await page.$$('#scheduler-theory svg.conflict-graph')).length, 1);
  await page.close();
});

test('on a phone the two graphs stack and the page is no wider', { skip: !stepper && 'no quorvel-step' }, async () => {
  const page = await browser.page('', PHONE);
  await pick(page, PLACEHOLDER);
  const figures = await page.$$eval('#scheduler-theory .graph-figure', (all) => all.map((f) => f.getBoundingClientRect().toJSON()));
  assert.equal(figures.length, 2);
  assert.ok(figures.every((r) => r.right <= 390), JSON.stringify(figures));
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= 390);
  await page.$eval('#scheduler-theory .dependency-figure', (e) => e.scrollIntoView());
  await screenshot(page, 'dependencies-scheduler-phone');
  await page.close();
});
