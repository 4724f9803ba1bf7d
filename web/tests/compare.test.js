// Two designs side by side on the page against quorvel-explore A.scn B.scn --json of this build:
// the summary row per design and the outcomes side by side, those of one design marked.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, screenshot, settled, accessibilityProblems } from './browser.js';
import { runConsole, explorer, explorerPercent } from './console.js';

let browser;
before(async () => { browser = await openBrowser(); });
after(async () => { await browser.close(); });
const skip = explorer ? false : 'this build has no quorvel-explore';
const figure = (f) => (f === null ? 'not checked' : `${f} (${explorerPercent(f)}%)`);

test('two designs compared as quorvel-explore gives both files, at the level of the menu', { skip }, async () => {
  const page = await browser.page('', { width: 1366, height: 800 });
  await page.selectOption('#examples', 'lost_update.scn');
  await page.click('[data-tab=compare]');
  assert.match(await page.textContent('#panel-compare'), /press Compare/);
  await page.selectOption('#compare-examples', 'lost_update_locked.scn');
  for (const isolation of ['as-written', 'snapshot']) {
    await page.selectOption('#isolation', isolation);
    assert.equal(await page.getAttribute('#panel-compare', 'data-stale'), String(isolation !== 'as-written'));
    await page.click('#compare');
    await settled(page);
    assert.equal(await page.getAttribute('#status', 'data-state'), 'done', await page.textContent('#status'));
    // The console's run, from the examples folder: the same two files by name, the second last.
    const levelArgs = isolation === 'as-written' ? [] : ['--isolation', isolation];
    const console = runConsole(explorer, [...levelArgs, '--json', 'lost_update.scn'], { example: 'lost_update_locked.scn' });
    assert.equal(console.status, 0, console.stderr.toString());
    const expected = JSON.parse(console.stdout.toString());
    const summary = await page.$$eval('.compare-summary tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    assert.deepEqual(summary, expected.summary.map((r) => [r.scenario, r.isolation, String(r.outcomes), figure(r.same_as_serial_probability), figure(r.deadlock_probability), figure(r.abort_probability)]));
    const sides = await page.$$eval('.compare-outcomes tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    assert.deepEqual(sides, expected.side_by_side.flatMap((s) => s.outcomes.map((o) => [o.outcome, ...o.probabilities.map((p) => (p === null ? 'never' : figure(p))),
      o.only_one ? `only ${s.scenarios[o.probabilities.findIndex((p) => p !== null)]}` : 'both'])));
    if (isolation === 'as-written') {
      // Written out: the locks keep the one serial balance and lose both lost updates.
      assert.deepEqual(sides.map((r) => r[r.length - 1]), ['only lost_update.scn', 'only lost_update.scn', 'both']);
      await screenshot(page, 'compare-desktop');
    }
    assert.deepEqual(await accessibilityProblems(page), []);
  }
  // The second design's text changed: the comparison is stale.
  await page.click('#editor-b .cm-content');
  await page.keyboard.type(' ');
  assert.equal(await page.getAttribute('#panel-compare', 'data-stale'), 'true');
  await page.close();

  const phone = await browser.page('', { width: 390, height: 844, touch: true });
  await phone.selectOption('#examples', 'lost_update.scn');
  await phone.tap('[data-tab=compare]');
  await phone.selectOption('#compare-examples', 'lost_update_locked.scn');
  await phone.tap('#compare');
  await settled(phone);
  assert.equal(await phone.$$eval('.compare-outcomes tbody tr', (trs) => trs.length), 3);
  assert.ok(await phone.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'the page does not scroll sideways');
  await phone.locator('#panel-compare').scrollIntoViewIfNeeded();
  await screenshot(phone, 'compare-phone');
  assert.deepEqual(await accessibilityProblems(phone), []);
  await phone.close();
});
