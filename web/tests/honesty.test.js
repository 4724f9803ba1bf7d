// What the page shows is so: a picture under its own title whatever the editor holds now, a
// partial answer labelled as one wherever its figures appear, Run's locks told apart from the
// explorer's level, a cycle coloured only once it has closed, ids of one picture apart from
// another's, a failed design named with its line marked, the share link taken back, and axe-core
// quiet in every state (stale, running, cancelled, failed) at both sizes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, screenshot, settled, accessibilityProblems } from './browser.js';
import fs from 'node:fs';
import path from 'node:path';
import { runConsole, explorer, stepper, explorerPercent, examplesDir } from './console.js';

let browser;
before(async () => { browser = await openBrowser(); });
after(async () => { await browser.close(); });

const DESKTOP = { width: 1366, height: 800 };
const PHONE = { width: 390, height: 844, touch: true };
const TABS = ['tally', 'output', 'explorer', 'levels', 'compare', 'schedule', 'scheduler'];
const skip = explorer && stepper ? false : 'this build has no quorvel-explore or quorvel-step';

async function setEditor(page, text, editor = '#editor') {
  await page.click(`${editor} .cm-content`);
  await page.keyboard.press('Control+A');
  await page.evaluate(([t, where]) => {
    const data = new DataTransfer();
    data.setData('text/plain', t);
    document.querySelector(`${where} .cm-content`).dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, [text, editor]);
}
async function press(page, selector) {
  await page.click(selector);
  await settled(page);
}
const consoleJson = (args, example) => JSON.parse(runConsole(explorer, ['--json', ...args], { example }).stdout.toString());
const database = (page) => page.$$eval('#step-state table:first-of-type tr', (trs) => trs.map((tr) => `${tr.cells[0].textContent} = ${tr.cells[1].textContent}`).join(', '));

// A search that cannot finish in a test's time: eight transactions of ten steps, and a reader
// that fails with a division by zero when it reads X before the writer has set it, so that some
// schedules end early and a partial answer can hold outcomes.
const HUGE = ['X = 0;', 'transaction Reader { Read(X); Q = 10 / X; }', 'transaction Writer { X = 1; Write(X); }',
  ...Array.from({ length: 6 }, (_, t) => `transaction F${t} { ${Array.from({ length: 10 }, (__, s) => `L${s} = ${t};`).join(' ')} }`)].join('\n');

// Explores the huge scenario and cancels it once the search has run a while; while it runs, the
// panel says that it searches. Returns the answer so far as the page holds it.
// textSet: the huge text is in the editor already, with a run of it that must stay.
async function cancelledSearch(page, { checkRunning = async () => {}, textSet = false } = {}) {
  if (!textSet) {
    await page.selectOption('#examples', '');
    await setEditor(page, HUGE);
  }
  await page.click('#explore');
  await page.waitForFunction(() => /Searching… [1-9]\d*\.\d s/.test(document.getElementById('explore-running').textContent), null, { timeout: 60000 });
  await page.click('[data-tab=explorer]');
  assert.equal(await page.isVisible('#explore-running'), true);
  assert.doesNotMatch(await page.innerText('#panel-explorer'), /Press Explore/, 'no idle hint while the search runs');
  await checkRunning();
  await page.click('#cancel');
  await settled(page);
  const report = JSON.parse(await page.textContent('#explore-json'));
  // The reader's early division by zero is among the first schedules the search ends.
  assert.ok(report.outcomes.some((o) => o.error !== null), 'the answer so far holds an outcome');
  return report;
}

test('a witness drawn after the text changed is the explored text\'s, under its own title', { skip }, async () => {
  const page = await browser.page('', DESKTOP);
  await press(page, '#explore');
  const answer = consoleJson([], 'transfer_audit.scn');
  const total140 = answer.outcomes.findIndex((o) => o.outcome.endsWith('Total = 140'));
  // The text now gives other totals: the answer is stale, and its pictures stay its own.
  await setEditor(page, (await page.evaluate(() => document.querySelector('#editor .cm-content').innerText)).replace('A = 100;', 'A = 60;'));
  await page.click('[data-tab=explorer]');
  assert.equal(await page.getAttribute('#panel-explorer', 'data-stale'), 'true');
  await press(page, `.explorer-table tbody tr:nth-child(${total140 + 1}) .witness-picture`);
  assert.equal(await page.getAttribute('#status', 'data-state'), 'done', await page.textContent('#status'));
  assert.equal(await page.textContent('#picture-title'), `The witness of ${answer.outcomes[total140].outcome}`);
  assert.equal(await database(page), answer.outcomes[total140].outcome, 'the run drawn ends in the outcome of its title');
  assert.equal(await page.getAttribute('#panel-schedule', 'data-stale'), 'true');
  assert.match(await page.textContent('#panel-schedule .stale-note'), /not of the text in the editor now/);
  assert.equal(await page.$$eval('#editor .cm-step-line', (l) => l.length), 0, 'no line of the editor is the step\'s');
  // A phenomenon's link takes the same way.
  await page.click('[data-tab=explorer]');
  await press(page, `.explorer-table tbody tr:nth-child(${total140 + 1}) [data-phenomenon=P1]`);
  const witness = answer.outcomes[total140].phenomena.find((p) => p.name === 'P1').witness;
  assert.equal((await page.$$('#picture .step-row')).length, witness.length);
  assert.match(await page.textContent('#picture-title'), /P1 that ends in A = 90, B = 60, Total = 140/);
  assert.deepEqual(await accessibilityProblems(page), []);
  await page.close();
});

test('the graph colours a cycle only from the step that closes it; two pictures keep their ids apart', { skip }, async () => {
  const page = await browser.page('', DESKTOP);
  await press(page, '#explore');
  const answer = consoleJson([], 'transfer_audit.scn');
  const row = answer.outcomes.findIndex((o) => o.outcome.endsWith('Total = 140'));
  const stepped = JSON.parse(runConsole(stepper, ['--schedule', answer.outcomes[row].witness.join(' ')], { example: 'transfer_audit.scn' }).stdout.toString());
  const closing = stepped.steps.findIndex((s) => s.graph_cycle);
  assert.ok(closing > 0, 'the cycle closes after the first step');
  await press(page, `.explorer-table tbody tr:nth-child(${row + 1}) .witness-picture`);
  const last = stepped.steps.length;
  const source = fs.readFileSync(path.join(examplesDir, 'transfer_audit.scn'), 'utf8').split('\n');
  for (let k = last; k >= 1; k--) {
    // The step's own line is marked in the editor.
    assert.equal((await page.textContent('#editor .cm-step-line')).trim(), source[stepped.steps[k - 1].parts.line - 1].trim(), `step ${k}: its line`);
    const cycled = await page.$$eval('#step-theory .graph-edge.cycle', (g) => g.length);
    const edges = await page.$$eval('#step-theory .graph-edge', (g) => g.length);
    if (k - 1 < closing) assert.equal(cycled, 0, `step ${k} of ${last}: ${edges} edges, no cycle yet`);
    else assert.ok(cycled > 0, `step ${k} of ${last}: the cycle is closed`);
    if (k > 1) await page.keyboard.press('ArrowLeft');
  }
  // A second picture on the page: Be the scheduler's.
  await page.click('[data-tab=scheduler]');
  await press(page, '#scheduler-start');
  for (const name of answer.outcomes[row].witness) await press(page, `#choices button:text-is("${name}")`);
  const ids = await page.$$eval('[id]', (all) => all.map((e) => e.id));
  assert.deepEqual(ids.filter((id, i) => ids.indexOf(id) !== i), [], 'no id twice');
  // Every arrow's head is found in its own picture.
  const heads = await page.$$eval('svg [marker-end]', (paths) => paths.map((p) => {
    const id = /url\(#(.+)\)/.exec(p.getAttribute('marker-end'))[1];
    return p.ownerSVGElement.querySelector(`[id="${CSS.escape(id)}"]`) !== null;
  }));
  assert.ok(heads.length > 0 && heads.every(Boolean), JSON.stringify(heads));
  // Each picture's text alternative: a table of its steps, from the keyboard.
  for (const [box, steps] of [['#scheduler-picture', last]]) {
    await page.focus(`${box} details.schedule-steps summary`);
    await page.keyboard.press('Enter');
    assert.equal(await page.$$eval(`${box} .steps-table tbody tr`, (trs) => trs.length), steps);
    assert.deepEqual(await page.$$eval(`${box} .steps-table tbody tr`, (trs) => trs.map((tr) => tr.cells[1].textContent)), answer.outcomes[row].witness);
  }
  assert.deepEqual(await accessibilityProblems(page), []);
  await page.close();
});

test('Run says that it runs the scenario\'s own locks when a level is chosen; the tally names the explorer\'s level', { skip }, async () => {
  const page = await browser.page('', DESKTOP);
  await page.selectOption('#isolation', 'serializable');
  await press(page, '#run');
  assert.match(await page.textContent('#status'), /quorvel ran the scenario’s own locks, not the level/);
  assert.match(await page.textContent('#tally'), /Run runs quorvel, which knows only the scenario’s own locks: these runs are not at the level serializable\./);
  await press(page, '#explore');
  await page.click('[data-tab=tally]');
  // The exploration at the level shows alone, its column saying at which level.
  assert.equal(await page.textContent('.tally-chart thead th:nth-child(3)'), 'Exact, at the level serializable');
  await page.click('[data-tab=explorer]');
  await press(page, '.explorer-table tbody tr:first-child .witness-picture');
  assert.match(await page.textContent('#schedule-hint'), /^Next: pick another level .*serializable/);
  await page.click('[data-tab=explorer]');
  assert.match(await page.textContent('#explorer'), /Next: pick another level/);
  assert.doesNotMatch(await page.textContent('#explorer'), /add locks/);
  assert.match(await page.getAttribute('label:has(#isolation)', 'title'), /Run runs quorvel, which knows only the scenario's own locks/);
  await page.close();
});

test('a cancelled search keeps its answer so far, labelled as partial on every view', { skip }, async () => {
  for (const [size, options] of [['desktop', DESKTOP], ['phone', PHONE]]) {
    const page = await browser.page('', options);
    const problems = [];
    const report = await cancelledSearch(page, { checkRunning: async () => {
      for (const p of await accessibilityProblems(page)) problems.push(`running: ${p}`);
      if (size === 'desktop') await screenshot(page, 'running-desktop');
    } });
    assert.equal(await page.getAttribute('#status', 'data-state'), 'cancelled');
    assert.match(await page.textContent('#status'), /cancelled; the answer so far is shown \(the search was cancelled at [\d,]+ states; [\d.]+ % of the probability unexplored\)/);
    assert.equal(report.complete, false);
    assert.equal(report.stopped, 'interrupted');
    const unexplored = `${explorerPercent(report.unexplored_probability)} % of the probability unexplored`;
    await page.click('[data-tab=explorer]');
    const note = await page.textContent('#explorer .stop-note');
    assert.ok(note.includes(unexplored), note);
    assert.match(note, /Explore again and let it run to the end, or make the scenario smaller/);
    assert.match(await page.textContent('#explorer .explorer-summary'), new RegExp(`${explorerPercent(report.unexplored_probability).replace('.', '\\.')} % of the probability not explored`));
    // A long fraction shows as its percent, the fraction on demand.
    const probabilities = await page.$$eval('.explorer-table td[data-label=Probability]', (tds) => tds.map((td) => (td.querySelector('summary') || td).textContent));
    assert.deepEqual(probabilities, report.outcomes.map((o) => `at least ${explorerPercent(o.probability)}%`));
    assert.match(await page.textContent('#explorer .explorer-theory'), /^Over the schedules explored before the search stopped/);
    // The tally says the same, and names no outcome "not explored" after a search.
    await page.click('[data-tab=tally]');
    assert.ok((await page.textContent('#tally .stop-note')).includes(unexplored));
    assert.equal(await page.textContent('.tally-chart thead th:nth-child(3)'), 'Exact (at least), the scenario’s own locks');
    const exact = await page.$$eval('.tally-chart tbody tr', (trs) => trs.map((tr) => tr.cells[2].textContent.trim()));
    assert.deepEqual(exact, report.outcomes.map((o) => `at least ${explorerPercent(o.probability)}%`));
    if (size === 'desktop') await screenshot(page, 'cancelled-desktop');
    for (const tab of TABS) {
      await page.click(`[data-tab=${tab}]`);
      for (const p of await accessibilityProblems(page)) problems.push(`cancelled, ${tab}: ${p}`);
    }
    assert.deepEqual(problems, [], size);
    // The next search runs whole.
    await page.selectOption('#examples', 'lost_update.scn');
    await press(page, '#explore');
    assert.equal(await page.getAttribute('#status', 'data-state'), 'done');
    assert.equal(await page.$$eval('#explorer .stop-note', (n) => n.length), 0);
    await page.close();
  }
});

test('a search stopped by a bound says which, and what to do', { skip }, async () => {
  const page = await browser.page('', DESKTOP);
  await page.selectOption('#examples', '');
  await setEditor(page, HUGE);
  await page.click('#explore');
  await page.waitForFunction(() => document.getElementById('status').dataset.state !== 'running', null, { timeout: 300000 });
  const report = JSON.parse(await page.textContent('#explore-json'));
  // The worker's memory or the page's bound on states, whichever the search meets first.
  const states = report.states.toLocaleString('en-US');
  const words = {
    'max-states': [`the search stopped at ${states} states`, /The playground stops a search at 4,000,000 states \(--max-states\): to finish it, run quorvel-explore in the console with a larger --max-states, or make the scenario smaller/],
    'max-memory': [`the search stopped when it had filled the memory it may use, at ${states} states`, /\(--max-memory\): to finish it, run quorvel-explore in the console, which may use more of the machine's memory, or make the scenario smaller/],
  }[report.stopped];
  assert.ok(words, `stopped: ${report.stopped}`);
  const reason = `${words[0]}; ${explorerPercent(report.unexplored_probability)} % of the probability unexplored`;
  assert.equal(await page.getAttribute('#status', 'data-state'), 'done');
  assert.ok((await page.textContent('#status')).endsWith(`; a partial answer: ${reason}.`), await page.textContent('#status'));
  const note = await page.textContent('#explorer .stop-note');
  assert.ok(note.startsWith(`A partial answer: ${reason}.`), note);
  assert.match(note, words[1]);
  await page.click('[data-tab=tally]');
  assert.ok((await page.textContent('#tally .stop-note')).startsWith(`A partial answer: ${reason}.`));
  await page.close();
});

test('a partial answer beside a run: what the search has not reached reads so, the rest as bounds', { skip }, async () => {
  // A seed whose one run does not divide by zero, as the console tells.
  let seed = 1;
  while (runConsole(process.env.QUORVEL_BIN, ['-v', '0', '-s', String(seed), '-r', '1'], { text: HUGE }).status !== 0) seed++;
  const page = await browser.page('', DESKTOP);
  await page.selectOption('#examples', '');
  await setEditor(page, HUGE);
  await page.fill('#runs', '1');
  await page.fill('#seed', String(seed));
  await press(page, '#run');
  assert.equal(await page.getAttribute('#status', 'data-state'), 'done', await page.textContent('#status'));
  const report = await cancelledSearch(page, { textSet: true });
  await page.click('[data-tab=tally]');
  const rows = await page.$$eval('.tally-chart tbody tr', (trs) => trs.map((tr) => [tr.cells[0].firstChild.textContent.trim(), tr.cells[1].textContent.trim(), tr.cells[2].textContent.trim()]));
  const found = new Map(report.outcomes.map((o) => [o.error !== null ? `error: ${o.error}` : o.outcome, o]));
  // The sampled run ends with every transaction done, at the deepest level, which the search
  // cannot have reached in its time; the early ends it found are bounds.
  const sampled = rows.filter((r) => !r[1].startsWith('0 '));
  assert.equal(sampled.length, 1);
  assert.equal(found.has(sampled[0][0]), false, 'the search stopped before the end of any schedule');
  assert.equal(sampled[0][2], 'not reached by the schedules explored');
  for (const [outcome, , exact] of rows.filter((r) => r[1].startsWith('0 '))) assert.equal(exact, `at least ${explorerPercent(found.get(outcome).probability)}%`, outcome);
  await page.close();
});

test('an open schedule conflict- but not view-serializable says why', { skip }, async () => {
  const page = await browser.page('', DESKTOP);
  await page.click('[data-tab=scheduler]');
  await press(page, '#scheduler-start');
  const picks = 'Transfer Transfer Transfer Audit Audit Audit Audit'.split(' ');
  for (const name of picks) await press(page, `#choices button:text-is("${name}")`);
  const theory = JSON.parse(runConsole(stepper, ['--schedule', picks.join(' ')], { example: 'transfer_audit.scn' }).stdout.toString()).theory;
  assert.deepEqual([theory.conflict_serializable, theory.view_serializable, theory.committed], [true, false, ['Audit']]);
  assert.match(await page.textContent('#scheduler-theory .verdicts'), /View-serializable: no: a committed transaction read a value written by one that has not committed \(a dirty read\)/);
  await page.close();
});

test('a cancelled comparison labels the design whose search stopped', { skip }, async () => {
  const page = await browser.page('', DESKTOP);
  await page.selectOption('#examples', '');
  await setEditor(page, HUGE);
  await page.click('[data-tab=compare]');
  await page.selectOption('#compare-examples', 'lost_update.scn');
  await page.click('#compare');
  await page.waitForFunction(() => /Searching… [1-9]\d*\.\d s/.test(document.getElementById('compare-running').textContent), null, { timeout: 60000 });
  await page.click('#cancel');
  await settled(page);
  assert.equal(await page.getAttribute('#status', 'data-state'), 'cancelled');
  const report = JSON.parse(await page.textContent('#compare-json'));
  // Ctrl-C stops the first design's search, and the second's does not begin.
  assert.deepEqual(report.runs.map((r) => (r.not_run ? r.not_run : r.complete)), [false, 'interrupted']);
  const notes = await page.$$eval('#comparison .stop-note', (ps) => ps.map((p) => p.textContent));
  assert.deepEqual(notes.map((n) => n.split(':')[0]), ['scenario.scn', 'lost_update.scn']);
  // Neither design's figures are exact, and no outcome is "never" reached.
  const cells = await page.$$eval('#comparison .compare-outcomes tbody td', (tds) => tds.map((td) => td.textContent));
  assert.ok(!cells.includes('never'), JSON.stringify(cells));
  assert.ok(cells.filter((c) => c.includes('%')).every((c) => c.startsWith('at least ')), JSON.stringify(cells));
  await page.close();
});

test('cancelled levels: each level whose search stopped is named, its figures bounds', { skip }, async () => {
  const page = await browser.page('', DESKTOP);
  await page.selectOption('#examples', '');
  await setEditor(page, HUGE);
  await page.click('[data-tab=levels]');
  await page.click('#explore-levels');
  await page.waitForFunction(() => /Searching… [1-9]\d*\.\d s/.test(document.getElementById('levels-running').textContent), null, { timeout: 60000 });
  await page.click('#cancel');
  await settled(page);
  assert.equal(await page.getAttribute('#status', 'data-state'), 'cancelled');
  const report = JSON.parse(await page.textContent('#levels-json'));
  const stopped = report.runs.filter((r) => !r.complete).map((r) => r.isolation);
  assert.ok(stopped.length > 0);
  const notes = await page.$$eval('#levels .stop-note', (ps) => ps.map((p) => p.textContent.split(':')[0]));
  assert.deepEqual(notes, stopped);
  for (const level of stopped) {
    const cells = await page.$$eval(`.levels-table tr[data-isolation=${level}] td`, (tds) => tds.map((td) => td.textContent).filter((t) => t.includes('%')));
    assert.ok(cells.every((c) => c.startsWith('at least ')), `${level}: ${JSON.stringify(cells)}`);
  }
  assert.deepEqual(await accessibilityProblems(page), []);
  await page.close();
});

test('a failed comparison names the design that failed and marks its line there', { skip }, async () => {
  const page = await browser.page('', DESKTOP);
  await page.click('[data-tab=compare]');
  await page.selectOption('#compare-examples', 'lost_update_locked.scn');
  const broken = 'Balance = 100;\ntransaction T {\n  Read(Balance)\n  Write(Balance);\n}\n';
  await setEditor(page, broken, '#editor-b');
  await press(page, '#compare');
  assert.equal(await page.getAttribute('#status', 'data-state'), 'failed');
  const expected = runConsole(explorer, ['--json'], { text: broken, name: 'lost_update_locked.scn' }).stderr.toString();
  const message = /Syntax error on line \d+\. Expected ; but got Write/.exec(expected)[0];
  assert.equal(await page.textContent('#status'), `Comparing: failed. The second design (lost_update_locked.scn): ${message}`);
  const marked = (editor) => page.$$eval(`${editor} .cm-line`, (lines) => lines.map((l, i) => (l.classList.contains('cm-error-line') ? i + 1 : 0)).filter(Boolean));
  assert.deepEqual(await marked('#editor-b'), [3], 'the line of the missing ";"');
  assert.deepEqual(await marked('#editor'), []);
  await screenshot(page, 'compare-failed');
  const problems = [];
  for (const [size, options] of [['desktop', DESKTOP], ['phone', PHONE]]) {
    await page.setViewportSize({ width: options.width, height: options.height });
    for (const tab of TABS) {
      await page.click(`[data-tab=${tab}]`);
      for (const p of await accessibilityProblems(page)) problems.push(`${size}, failed, ${tab}: ${p}`);
    }
  }
  assert.deepEqual(problems, []);
  // The first design broken: that one is named.
  await page.click('[data-tab=compare]');
  await setEditor(page, broken);
  await setEditor(page, 'X = 1;\ntransaction T { Read(X); }\n', '#editor-b');
  await press(page, '#compare');
  assert.match(await page.textContent('#status'), /failed\. The first design \(transfer_audit\.scn\): Syntax error on line 4/);
  assert.deepEqual(await marked('#editor'), [3]);
  assert.deepEqual(await marked('#editor-b'), []);
  await page.close();
});

test('the share link is taken back once the page changes, and Copy copies it', async () => {
  const page = await browser.page('', DESKTOP);
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  await page.click('#share');
  await page.waitForFunction(() => document.getElementById('link').value.includes('#v1.'));
  const link = await page.inputValue('#link');
  await page.click('#copy-link');
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Copied the link.');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), link);
  // Another example: the link names a state that is gone.
  await page.selectOption('#examples', 'lost_update.scn');
  assert.equal(await page.isHidden('#link'), true);
  assert.equal(await page.isHidden('#copy-link'), true);
  assert.equal(await page.evaluate(() => location.hash), '');
  await page.reload();
  await page.waitForSelector('body[data-ready=true]');
  assert.equal(await page.inputValue('#examples'), 'transfer_audit.scn', 'a reload opens the first example, not the shared one');
  // Shared again, then a setting changes: taken back too; opening a link keeps it.
  await page.click('#share');
  await page.waitForFunction(() => location.hash.startsWith('#v1.'));
  await page.fill('#runs', '7');
  assert.equal(await page.evaluate(() => location.hash), '');
  const opened = await browser.page(link.slice(link.indexOf('#')), DESKTOP);
  assert.equal(await opened.evaluate(() => location.hash), link.slice(link.indexOf('#')));
  await opened.close();
  await page.close();
});

test('the layout: lock lanes within their column, labels of 11px, a phone\'s schedule within its width', { skip }, async () => {
  const page = await browser.page('', DESKTOP);
  await page.selectOption('#examples', 'transfer_audit_2pl.scn');
  await press(page, '#explore');
  await press(page, '.explorer-table tbody tr:first-child .witness-picture');
  const fit = await page.$$eval('#picture svg', ([svg]) => {
    const heads = [...svg.querySelectorAll('.tx-head')].map((r) => Number(r.getAttribute('x')) - 2);
    const width = Number(svg.getAttribute('width'));
    const ends = [...heads.slice(1), width];
    return [...svg.querySelectorAll('.lock-bar')].map((bar) => {
      const x = Number(bar.getAttribute('x'));
      const column = heads.filter((h) => h <= x).length - 1;
      return x + Number(bar.getAttribute('width')) <= ends[column];
    });
  });
  assert.ok(fit.length > 2 && fit.every(Boolean), JSON.stringify(fit));
  const sizes = await page.$$eval('#picture .lock-label', (labels) => labels.map((l) => parseFloat(getComputedStyle(l).fontSize)));
  assert.ok(sizes.length > 0 && sizes.every((s) => s >= 11), JSON.stringify(sizes));
  // Compact witnesses: a row of the explorer's table is not a column of names.
  const heights = await page.$$eval('.explorer-table tbody tr', (trs) => trs.map((tr) => tr.getBoundingClientRect().height));
  assert.ok(heights.every((h) => h < 120), JSON.stringify(heights));
  // The level column stays in sight.
  await page.click('[data-tab=levels]');
  await press(page, '#explore-levels');
  assert.equal(await page.$eval('.levels-table tbody th', (th) => getComputedStyle(th).position), 'sticky');
  await page.close();

  const phone = await browser.page('', PHONE);
  await phone.selectOption('#examples', 'lost_update.scn');
  await phone.click('[data-tab=schedule]');
  await press(phone, '#show-run');
  const [svgWidth, boxWidth] = await phone.$eval('#picture svg', (svg) => [svg.getBoundingClientRect().width, document.getElementById('picture').clientWidth]);
  assert.ok(svgWidth <= boxWidth, `the picture (${svgWidth}px) fits its box (${boxWidth}px)`);
  // The state at the step right under the step buttons, not screens below.
  const gap = await phone.evaluate(() => document.getElementById('step-state').getBoundingClientRect().top - document.getElementById('step-forward').getBoundingClientRect().bottom);
  assert.ok(gap >= 0 && gap < 250, `${gap}px between the step buttons and the state`);
  await screenshot(phone, 'schedule-phone', { fullPage: true });
  await phone.close();
});
