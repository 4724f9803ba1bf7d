// The isolation levels on the page against quorvel-explore and quorvel-step of this build: the
// level selector of the explorer (its answer, its staleness, the share link) and the levels
// side by side, each figure's witness drawn at its level as quorvel-step --isolation steps it;
// and the state panel's locks, snapshots and buffered writes per transaction.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, screenshot, settled, accessibilityProblems } from './browser.js';
import { runConsole, explorer, stepper, explorerPercent } from './console.js';

const VOLATILE = ['seconds', 'total_seconds', 'threads', 'bytes_per_state', 'max_memory'];
const stable = (answer) => Object.fromEntries(Object.entries(answer).filter(([key]) => !VOLATILE.includes(key)));
// The place of P4 among a row's cells (the level, five figures, then the phenomena in the
// answer's order), and among its td elements.
const p4Column = (report) => 6 + Object.keys(report.summary[0].phenomena).indexOf('P4');
const DESKTOP = { width: 1366, height: 800 };
const PHONE = { width: 390, height: 844, touch: true };

let browser;
before(async () => { browser = await openBrowser(); });
after(async () => { await browser.close(); });
const skip = explorer && stepper ? false : 'this build has no quorvel-explore or quorvel-step';

const consoleJson = (args, example) => {
  const result = runConsole(explorer, [...args, '--json'], { example });
  assert.equal(result.status, 0, result.stderr.toString());
  return JSON.parse(result.stdout.toString());
};
const figure = (f) => `${f} (${explorerPercent(f)}%)`;
// The shortest witness among the outcomes that pick accepts, the likelier on a tie.
function shortestWitness(witnesses) {
  let best = null;
  for (const w of witnesses) if (best === null || w.length < best.length) best = w;
  return best;
}

test('the level selector explores at that level, marks the answer stale and travels in the link', { skip }, async () => {
  const page = await browser.page('', DESKTOP);
  await page.selectOption('#examples', 'lost_update.scn');
  await page.selectOption('#isolation', 'snapshot');
  await page.click('#explore');
  await settled(page);
  assert.equal(await page.getAttribute('#status', 'data-state'), 'done', await page.textContent('#status'));
  const expected = consoleJson(['--isolation', 'snapshot'], 'lost_update.scn');
  assert.deepEqual(stable(JSON.parse(await page.textContent('#explore-json'))), stable(expected));
  const outcomes = await page.$$eval('.explorer-table tbody tr', (trs) => trs.map((tr) => tr.cells[0].textContent));
  assert.deepEqual(outcomes, expected.outcomes.map((o) => o.outcome));
  assert.ok(outcomes.some((o) => o.endsWith(' aborted')), 'first committer wins aborts one of the two');
  // A witness at snapshot is the stepping program's picture at that level: its steps, the
  // abort, and per transaction its snapshot in the state panel.
  assert.deepEqual(await page.$$eval('.witness-picture', (bs) => bs.map((b) => b.textContent)), expected.outcomes.map(() => 'Picture'));
  const row = expected.outcomes.findIndex((o) => o.aborted.length);
  const witness = expected.outcomes[row].witness;
  await page.click(`.explorer-table tbody tr:nth-child(${row + 1}) .witness-picture`);
  await settled(page);
  assert.equal(await page.getAttribute('[data-tab=schedule]', 'aria-selected'), 'true');
  const stepped = JSON.parse(runConsole(stepper, ['--isolation', 'snapshot', '--schedule', witness.join(' ')], { example: 'lost_update.scn' }).stdout.toString());
  const kinds = stepped.steps.map((s) => `box box-${s.events.some((e) => e.kind === 'abort') ? 'aborted' : s.parts.kind}`);
  assert.deepEqual(await page.$$eval('#picture .step-row rect.box', (rs) => rs.map((r) => r.getAttribute('class'))), kinds);
  // A box stands 16 units right of its column's head (the head is inset by 2, the box by 18).
  const heads = await page.$$eval('#picture .tx-head', (rs) => rs.map((r) => Number(r.getAttribute('x'))));
  assert.deepEqual(await page.$$eval('#picture .step-row', (rs) => rs.map((r) => Number(r.querySelector('rect.box').getAttribute('x')))),
    stepped.steps.map((s) => heads[s.transaction] + 16), 'each step in its transaction\'s column');
  assert.equal(await page.textContent('#step-trace'), stepped.steps[stepped.steps.length - 1].trace);
  assert.equal(kinds.filter((k) => k === 'box box-aborted').length, 1, 'first committer wins aborts the second writer');
  assert.match(await page.textContent('#schedule-end'), new RegExp(`aborted, its writes discarded: ${expected.outcomes[row].aborted.join(', ')}\\.`));
  const loser = stepped.transactions[stepped.steps.find((s) => s.events.some((e) => e.kind === 'abort')).transaction];
  const transactions = () => page.$$eval('#step-state table:nth-of-type(3) tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.deepEqual((await transactions()).find((r) => r[0] === loser).slice(1, 5), ['aborted', 'holds: none', 'no snapshot', 'buffered: none']);
  // No growing graph at a snapshot level: the judged graph, and why.
  assert.match(await page.textContent('#step-theory .judged-only'), /ordered by the versions read and installed, not by step/);
  await page.click('#picture .step-row[data-step="0"]');
  const first = stepped.transactions[stepped.steps[0].transaction];
  assert.deepEqual((await transactions()).find((r) => r[0] === first).slice(1, 5), ['runnable', 'holds: none', 'snapshot: Balance = 100', 'buffered: none']);
  assert.match(await page.textContent('#picture-title'), /at the level snapshot/);
  await screenshot(page, 'snapshot-witness-desktop');
  assert.ok(await page.$eval('#step-state', (box) => box.scrollWidth <= box.clientWidth), 'the state panel fits beside the picture');
  assert.deepEqual(await accessibilityProblems(page), []);
  await page.click('[data-tab=explorer]');

  // A run is at the scenario's own locks: its tally keeps apart from an answer at a level.
  await page.fill('#runs', '50');
  await page.click('#run');
  await settled(page);
  assert.match(await page.textContent('#tally'), /at the level snapshot, the runs at the scenario’s own locks/);
  assert.deepEqual(await page.$$eval('.tally-chart tbody tr', (trs) => trs.map((tr) => tr.cells[2].textContent.trim())).then((c) => [...new Set(c)]), ['not explored']);

  // Another level makes the answer stale, and the scenario's own locks give today's answer.
  assert.equal(await page.getAttribute('#panel-explorer', 'data-stale'), 'false');
  await page.selectOption('#isolation', 'serializable');
  assert.equal(await page.getAttribute('#panel-explorer', 'data-stale'), 'true');
  assert.equal(await page.getAttribute('#panel-tally', 'data-stale'), 'false', 'the runs do not depend on the level');
  await page.selectOption('#isolation', 'as-written');
  await page.click('#explore');
  await settled(page);
  assert.deepEqual(stable(JSON.parse(await page.textContent('#explore-json'))), stable(consoleJson([], 'lost_update.scn')));

  // The share link carries the level; one without it opens at the scenario's own locks.
  await page.selectOption('#isolation', 'serializable-snapshot');
  await page.click('#share');
  await page.waitForFunction(() => document.getElementById('link').value.includes('#v1.'));
  const link = await page.inputValue('#link');
  const opened = await browser.page(link.slice(link.indexOf('#')), DESKTOP);
  assert.equal(await opened.inputValue('#isolation'), 'serializable-snapshot');
  await opened.close();
  await page.close();
});

// The cells of the levels' table, written out here from the comparison's fields.
function expectedRows(report) {
  return report.summary.map((row) => {
    const p = (f) => (f === null ? 'not checked' : figure(f));
    return [row.isolation, String(row.outcomes), p(row.same_as_serial_probability), figure(row.conflict_serializable_probability),
      figure(row.deadlock_probability), figure(row.abort_probability), ...Object.values(row.phenomena).map((p) => (p === '0' ? '-' : figure(p)))];
  });
}

test('the isolation levels side by side, as quorvel-explore --isolation all --json gives them', { skip }, async () => {
  const page = await browser.page('', DESKTOP);
  await page.click('[data-tab=levels]');
  assert.match(await page.textContent('#panel-levels'), /Press Explore every level/);
  assert.deepEqual(await accessibilityProblems(page), []);
  for (const example of ['lost_update.scn', 'unrepeatable_read.scn', 'deadlock_order.scn']) {
    await page.selectOption('#examples', example);
    await page.click('[data-tab=levels]');
    await page.click('#explore-levels');
    await settled(page);
    assert.equal(await page.getAttribute('#status', 'data-state'), 'done', await page.textContent('#status'));
    const report = consoleJson(['--isolation', 'all'], example);
    // The level's head is its name, then its rule.
    const rows = await page.$$eval('.levels-table tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c, i) => (i ? c.textContent : c.firstChild.textContent))));
    assert.deepEqual(rows, expectedRows(report), `${example}: the table`);
    const listing = JSON.parse(runConsole(explorer, ['--list-levels', '--json'], { example }).stdout.toString());
    assert.deepEqual(await page.$$eval('.levels-table tbody th .rule', (spans) => spans.map((s) => s.textContent)),
      report.summary.map((row) => listing.find((l) => l.name === row.isolation).description), 'each level with the rule the explorer lists');
    // Each phenomenon's head: its name, linked to the guide, and its plain name.
    const heads = await page.$$eval('.levels-table thead th', (ths) => ths.slice(6).map((th) => [th.querySelector('a').textContent, th.querySelector('a').getAttribute('href'), th.querySelector('.plain') ? th.querySelector('.plain').textContent : '']));
    assert.deepEqual(heads.map((h) => h[0]), Object.keys(report.summary[0].phenomena));
    assert.ok(heads.every((h) => h[1] === 'guide.html#the-phenomena' && h[2] !== ''), JSON.stringify(heads));
    // Every level of the listing, in its order: a level added to the table appears by itself.
    assert.deepEqual(rows.map((r) => r[0]), listing.map((l) => l.name));
    assert.ok(rows.some((r) => r[0] === 'read-committed-snapshot') && rows.some((r) => r[0] === 'snapshot-first-updater'));
    if (example === 'lost_update.scn') {
      // Written out: without locks a lost update three times in four; strict two-phase locking
      // turns it into a deadlock, snapshot isolation into an abort.
      const byLevel = Object.fromEntries(rows.map((r) => [r[0], r]));
      // One sentence per level, from the data: what it removes of the lost updates and how.
      const sentences = await page.$$eval('.level-sentences li', (items) => items.map((li) => li.textContent));
      assert.ok(sentences.includes('snapshot removes Balance = 150 (G-single, G2-item, P4) and Balance = 70 (G-single, G2-item, P4), by aborting (75.0 % of the schedules abort).'), sentences.join('\n'));
      assert.ok(sentences.includes('read-committed removes none of them: it keeps Balance = 150 (G-single, G2-item, P4, 37.5 %) and Balance = 70 (G-single, G2-item, P4, 37.5 %).'), sentences.join('\n'));
      assert.ok(sentences.some((s) => /^serializable removes .* by waiting for locks \(75\.0 % of the schedules deadlock\)\.$/.test(s)), sentences.join('\n'));
      // PostgreSQL's two levels: read committed keeps the lost update, repeatable read aborts the second writer.
      assert.ok(sentences.includes('read-committed-snapshot removes none of them: it keeps Balance = 150 (G-single, G2-item, P4, 37.5 %) and Balance = 70 (G-single, G2-item, P4, 37.5 %).'), sentences.join('\n'));
      assert.ok(sentences.includes('snapshot-first-updater removes Balance = 150 (G-single, G2-item, P4) and Balance = 70 (G-single, G2-item, P4), by aborting (75.0 % of the schedules abort).'), sentences.join('\n'));
      const p4At = p4Column(report);
      assert.equal(byLevel.none[p4At], '3/4 (75.000%)', 'P4 without locks');
      assert.deepEqual([byLevel['repeatable-read'][4], byLevel['repeatable-read'][p4At]], ['3/4 (75.000%)', '-']);
      assert.deepEqual([byLevel.snapshot[5], byLevel.snapshot[4], byLevel.snapshot[p4At]], ['3/4 (75.000%)', '0 (0.000%)', '-']);
      await screenshot(page, 'levels-desktop');
      assert.deepEqual(await accessibilityProblems(page), []);

      // At the scenario's own locks a figure's witness is a picture of the shortest schedule.
      const run = (level) => report.runs.find((r) => r.isolation === level);
      const p4 = shortestWitness(run('as-written').outcomes.flatMap((o) => o.phenomena.filter((q) => q.name === 'P4').map((q) => q.witness)));
      await page.click(`.levels-table tr[data-isolation=as-written] td:nth-of-type(${p4At}) button`);
      await settled(page);
      assert.equal(await page.getAttribute('[data-tab=schedule]', 'aria-selected'), 'true');
      assert.equal((await page.$$('#picture .step-row')).length, p4.length);
      assert.match(await page.textContent('#picture-title'), /P4 at the level as-written/);
      // At another level, the stepping program's picture of it at that level.
      await page.click('[data-tab=levels]');
      const abort = shortestWitness(run('snapshot').outcomes.filter((o) => o.aborted.length).map((o) => o.witness));
      await page.click('.levels-table tr[data-isolation=snapshot] td:nth-of-type(5) button');
      await settled(page);
      assert.equal((await page.$$('#picture .step-row')).length, abort.length);
      assert.equal((await page.$$('#picture .box-aborted')).length, 1);
      await page.click('[data-tab=levels]');
      const deadlock = shortestWitness(run('serializable').outcomes.filter((o) => o.deadlock).map((o) => o.witness));
      await page.click('.levels-table tr[data-isolation=serializable] td:nth-of-type(4) button');
      await settled(page);
      const locked = JSON.parse(runConsole(stepper, ['--isolation', 'serializable', '--schedule', deadlock.join(' ')], { example }).stdout.toString());
      assert.equal(locked.end, 'deadlock');
      assert.equal((await page.$$('#picture .step-row')).length, locked.steps.length);
      assert.match(await page.textContent('#picture'), /Deadlock: the wait-for graph/);
      assert.deepEqual(await accessibilityProblems(page), []);
      await page.click('[data-tab=levels]');
      // No witness where no schedule shows it: a dash, not a link.
      assert.equal(await page.$$eval(`.levels-table tr[data-isolation=snapshot] td:nth-of-type(${p4At}) button`, (b) => b.length), 0);
    }
  }
  // The text changed: the table is stale.
  await page.click('#editor .cm-content');
  await page.keyboard.type(' ');
  assert.equal(await page.getAttribute('#panel-levels', 'data-stale'), 'true');
  await page.close();

  const phone = await browser.page('', PHONE);
  await phone.selectOption('#examples', 'lost_update.scn');
  await phone.click('[data-tab=levels]');
  await phone.click('#explore-levels');
  await settled(phone);
  await phone.locator('#panel-levels').scrollIntoViewIfNeeded();
  await screenshot(phone, 'levels-phone');
  assert.deepEqual(await accessibilityProblems(phone), []);
  // Levels down, phenomena across, as marks: the table, not cards, and a mark a finger can hit
  // that opens to its figure, a link to its witness.
  assert.equal(await phone.$eval('.levels-table', (t) => getComputedStyle(t.querySelector('tbody tr')).display), 'table-row');
  const report = consoleJson(['--isolation', 'all'], 'lost_update.scn');
  const marks = await phone.$$eval('.levels-table tr[data-isolation=none] details.level-mark summary', (ss) => ss.map((s) => { const r = s.getBoundingClientRect(); return [s.textContent, r.width, r.height]; }));
  const nonzero = (f) => f !== null && f !== '0';
  const none = report.summary.find((r) => r.isolation === 'none');
  assert.equal(marks.length, [none.same_as_serial_probability, none.conflict_serializable_probability, none.deadlock_probability, none.abort_probability, ...Object.values(none.phenomena)].filter(nonzero).length);
  assert.ok(marks.every(([, w, h]) => w >= 24 && h >= 24), JSON.stringify(marks));
  await phone.click(`.levels-table tr[data-isolation=none] td:nth-of-type(${p4Column(report)}) summary`);
  assert.equal(await phone.textContent(`.levels-table tr[data-isolation=none] td:nth-of-type(${p4Column(report)}) .level-link`), figure(none.phenomena.P4));
  const sizes = await phone.$$eval('.level-mark[open] .level-link', (bs) => bs.map((b) => { const r = b.getBoundingClientRect(); return [r.width, r.height]; }));
  assert.ok(sizes.length === 1 && sizes.every(([w, h]) => w >= 40 && h >= 40), JSON.stringify(sizes));
  assert.ok(await phone.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'the page does not scroll sideways');
  await phone.close();
});

test('the state panel gives each transaction the locks it holds, as the stepping program reports them', { skip: stepper ? false : 'no quorvel-step' }, async () => {
  const page = await browser.page('', DESKTOP);
  await page.selectOption('#examples', 'transfer_audit_2pl.scn');
  await page.click('[data-tab=scheduler]');
  await page.click('#scheduler-start');
  await settled(page);
  const picks = [];
  for (const name of ['Transfer', 'Audit', 'Transfer', 'Transfer', 'Transfer', 'Transfer']) {
    await page.click(`#choices button:text-is("${name}")`);
    await settled(page);
    picks.push(name);
    const report = JSON.parse(runConsole(stepper, ['--schedule', picks.join(' ')], { example: 'transfer_audit_2pl.scn' }).stdout.toString());
    const { locks } = report.steps[report.steps.length - 1].state;
    const expected = report.transactions.map((t) => {
      const held = locks.filter((l) => l.holder === t).map((l) => `${l.type === 'shared' ? 'S' : 'X'} ${l.variable}`);
      return `holds: ${held.length ? held.join(', ') : 'none'}`;
    });
    const shown = await page.$$eval('#scheduler-state table:nth-of-type(3) tr', (trs) => trs.map((tr) => tr.cells[2].textContent));
    assert.deepEqual(shown, expected, picks.join(' '));
  }
  // Written out: the transfer has both its exclusive locks, the audit waits on A with none.
  assert.deepEqual(await page.$$eval('#scheduler-state table:nth-of-type(3) tr', (trs) => trs.map((tr) => [tr.cells[1].textContent, tr.cells[2].textContent])),
    [['runnable', 'holds: X A, X B'], ['blocked on A', 'holds: none']]);
  await page.close();
});

test('being the scheduler follows the level: a snapshot, a buffered write, and staleness on another level', { skip }, async () => {
  const page = await browser.page('', DESKTOP);
  await page.selectOption('#examples', 'dirty_write.scn');
  await page.selectOption('#isolation', 'snapshot');
  await page.click('[data-tab=scheduler]');
  await page.click('#scheduler-start');
  await settled(page);
  for (const name of ['T1', 'T1']) {
    await page.click(`#choices button:text-is("${name}")`);
    await settled(page);
  }
  // Written out: T1 has read nothing and keeps X = 1 in its buffer; the database still has 0.
  const rows = await page.$$eval('#scheduler-state table:nth-of-type(3) tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.deepEqual(rows, [['T1', 'runnable', 'holds: none', 'snapshot: nothing read yet', 'buffered: X = 1', 'next: Y = 1'],
    ['T2', 'runnable', 'holds: none', 'no snapshot', 'buffered: none', 'next: Y = 2']]);
  assert.deepEqual(await page.$$eval('#scheduler-state table:nth-of-type(1) tr', (trs) => trs.map((tr) => tr.cells[1].textContent)), ['0', '0']);
  assert.match(await page.textContent('#scheduler-picture'), /Write\(X\) ← 1, buffered/);
  assert.match(await page.textContent('#scheduler-theory .judged-only'), /not by step/);
  assert.deepEqual(await accessibilityProblems(page), []);
  assert.equal(await page.getAttribute('#panel-scheduler', 'data-stale'), 'false');
  await page.selectOption('#isolation', 'as-written');
  assert.equal(await page.getAttribute('#panel-scheduler', 'data-stale'), 'true');
  await page.close();

  const phone = await browser.page('', PHONE);
  await phone.selectOption('#examples', 'lost_update.scn');
  await phone.selectOption('#isolation', 'snapshot');
  await phone.click('[data-tab=scheduler]');
  await phone.click('#scheduler-start');
  await settled(phone);
  for (const name of ['Withdraw', 'Withdraw', 'Deposit']) {
    await phone.click(`#choices button:text-is("${name}")`);
    await settled(phone);
  }
  await phone.locator('#scheduler-state').scrollIntoViewIfNeeded();
  await screenshot(phone, 'scheduler-snapshot-phone');
  assert.ok(await phone.$eval('#scheduler-state', (box) => box.scrollWidth <= box.clientWidth), 'the state panel fits the phone');
  assert.deepEqual(await accessibilityProblems(phone), []);
  await phone.close();
});
