// The playground in headless Chromium: the page's output against the console's, the views of a
// schedule, the scheduler's Undo, Cancel, the marked syntax error and the shareable link.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { openBrowser, screenshot, settled } from './browser.js';
import { runConsole, examples, examplesDir, quorvel, stepper } from './console.js';

let browser;
before(async () => { browser = await openBrowser(); });
after(async () => { await browser.close(); });

// The editor is filled as a person fills it: select everything and paste.
async function setEditor(page, text) {
  await page.click('#editor .cm-content');
  await page.keyboard.press('Control+A');
  await page.evaluate((t) => {
    const data = new DataTransfer();
    data.setData('text/plain', t);
    document.querySelector('#editor .cm-content').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}
// The text on screen (the scenarios read back here are short enough to be drawn whole).
const editorText = (page) => page.$$eval('#editor .cm-line', (lines) => lines.map((l) => l.textContent).join('\n'));

async function runOnPage(page, { runs, seed, verbosity }) {
  await page.fill('#runs', runs);
  await page.fill('#seed', seed);
  await page.fill('#verbosity', verbosity);
  await page.click('#run');
  await settled(page);
  return {
    stdout: Buffer.from(await page.textContent('#stdout')),
    stderr: Buffer.from(await page.textContent('#stderr')),
    status: Number(await page.getAttribute('#exit-status', 'data-status')),
  };
}

function assertSame(page, console, what) {
  assert.equal(page.status, console.status, `${what}: exit status`);
  assert.ok(page.stdout.equals(console.stdout), `${what}: standard output differs\n--- page\n${page.stdout}\n--- console\n${console.stdout}`);
  assert.ok(page.stderr.equals(console.stderr), `${what}: standard error differs\n--- page\n${page.stderr}\n--- console\n${console.stderr}`);
}

// A traced run of a few repetitions and a tally of many: both must be the console's, byte for byte.
const SETTINGS = [{ runs: '3', seed: '11', verbosity: '3' }, { runs: '2000', seed: '5', verbosity: '0' }];

test('every example prints on the page what the console prints', async () => {
  const page = await browser.page();
  for (const example of examples) {
    await page.selectOption('#examples', example);
    for (const settings of SETTINGS) {
      const args = ['-v', settings.verbosity, '-s', settings.seed, '-r', settings.runs];
      assertSame(await runOnPage(page, settings), runConsole(quorvel, args, { example }), `${example} ${args.join(' ')}`);
    }
  }
  await page.selectOption('#examples', 'transfer_audit.scn');
  await runOnPage(page, { runs: '2', seed: '3', verbosity: '1' });
  await screenshot(page, 'output');
  await page.click('[data-tab=tally]');
  await screenshot(page, 'tally');
  await page.close();
});

test('errors of the scenario and of the command line come out as in the console', async () => {
  const page = await browser.page();
  const deep = `X = ${'('.repeat(5000)}1${')'.repeat(5000)};\ntransaction T { Read(X); }\n`;
  const cases = [
    // quorvel names line 6, of the "}" it got; the ";" is missing at the end of line 5.
    { what: 'a syntax error', text: 'X = 1;\ntransaction T {\n  Read(X);\n  X = X + 1;\n  Write(X)\n}\n', line: 5 },
    { what: 'a deep expression', text: deep, line: 1 },
    { what: 'a runtime error', text: 'X = 1;\ntransaction T { Y = X / 0; }\n' },
    { what: 'a bad option value', text: 'X = 1;\n', settings: { runs: '0', seed: '1', verbosity: '1' } },
  ];
  for (const c of cases) {
    await page.selectOption('#examples', '');
    await setEditor(page, c.text);
    const settings = c.settings || { runs: '2', seed: '1', verbosity: '1' };
    const onPage = await runOnPage(page, settings);
    const args = ['-v', settings.verbosity, '-s', settings.seed, '-r', settings.runs];
    assertSame(onPage, runConsole(quorvel, args, { text: c.text }), c.what);
    const marked = await page.$$eval('#editor .cm-line', (lines) => lines.map((l, i) => (l.classList.contains('cm-error-line') ? i + 1 : 0)).filter(Boolean));
    assert.deepEqual(marked, c.line ? [c.line] : [], `${c.what}: the marked line`);
    if (c.line === 5) await screenshot(page, 'syntax-error');
  }
  await page.close();
});

test('a scenario too large for the page gets a message, not a frozen tab', async () => {
  const page = await browser.page();
  await setEditor(page, `/* ${'x'.repeat(1100 * 1024)} */ X = 1;`);
  await page.click('#run');
  await settled(page);
  assert.equal(await page.getAttribute('#status', 'data-state'), 'failed');
  assert.match(await page.textContent('#status'), /larger than 1024 KiB/);
  await page.close();
});

test('Cancel stops a long run, and the next run works', async () => {
  const page = await browser.page();
  await page.selectOption('#examples', 'lost_update.scn');
  await page.fill('#runs', '2000000000');
  await page.fill('#verbosity', '0');
  await page.click('#run');
  // The page keeps answering while the worker runs: the status line counts the seconds.
  await page.waitForFunction(() => /Running… [1-9][0-9]*\.\d s/.test(document.getElementById('status').textContent), null, { timeout: 30000 });
  assert.equal(await page.getAttribute('#status', 'data-state'), 'running');
  await page.click('#cancel');
  assert.equal(await page.getAttribute('#status', 'data-state'), 'cancelled');
  const settings = { runs: '50', seed: '2', verbosity: '1' };
  assertSame(await runOnPage(page, settings), runConsole(quorvel, ['-v', '1', '-s', '2', '-r', '50'], { example: 'lost_update.scn' }), 'the run after Cancel');
  await page.close();
});

// The steps of run K with a seed, as the console's own trace at level 3 shows them.
function consoleSteps(example, seed, run) {
  const { stdout } = runConsole(quorvel, ['-v', '3', '-s', String(seed), '-r', String(run)], { example });
  const runs = stdout.toString().split('[Found ').slice(1);
  return (runs[run - 1].match(/^\[Executing an instruction in /gm) || []).length;
}

test('the picture of a run has one column per transaction and one row per step', async () => {
  const page = await browser.page();
  const cases = [['deadlock_order.scn', 1, 2, 2], ['transfer_audit_2pl.scn', 4, 3, 2], ['bank.scn', 2, 1, null]];
  for (const [example, seed, run, transactions] of cases) {
    await page.selectOption('#examples', example);
    await page.fill('#seed', String(seed));
    await page.click('[data-tab=schedule]');
    await page.fill('#run-number', String(run));
    await page.click('#show-run');
    await settled(page);
    const columns = await page.$$eval('#picture .tx-column', (c) => c.map((e) => e.dataset.transaction));
    const names = /\[Found \d+ transactions? to run: ([^\]]*)\]/.exec(runConsole(quorvel, ['-v', '1', '-r', '1'], { example }).stdout.toString())[1].split(', ');
    assert.deepEqual(columns, names, `${example}: the columns`);
    if (transactions !== null) assert.equal(columns.length, transactions);
    assert.equal((await page.$$('#picture .step-row')).length, consoleSteps(example, seed, run), `${example}: the steps`);
    if (example === 'deadlock_order.scn') {
      assert.ok((await page.$$('#picture .wait-for')).length >= 2, 'the wait-for cycle is drawn');
      await screenshot(page, 'schedule-deadlock');
      // A click on the first row shows the lock table after the first step: one lock, taken by
      // whichever transaction moved first.
      await page.click('#picture .step-row[data-step="0"] .step-number');
      const lockRows = await page.$$eval('#step-state table:nth-child(2) tr', (rows) => rows.map((r) => r.textContent));
      assert.equal(lockRows.length, 1);
      assert.match(lockRows[0], /^(AT1|BT2)exclusive$/);
    }
  }
  // Stepping back shows the state before the last step.
  const last = await page.textContent('#step-label');
  await page.click('#step-back');
  assert.notEqual(await page.textContent('#step-label'), last);
  assert.equal(await page.$eval('#picture .step-row.current', (r) => Number(r.dataset.step)), consoleSteps('bank.scn', 2, 1) - 2);
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.textContent('#step-label'), last);
  await page.close();
});

test('being the scheduler: only runnable transactions can be picked, and Undo takes a step back', async () => {
  const page = await browser.page();
  await page.selectOption('#examples', 'lost_update_locked.scn');
  await page.click('[data-tab=scheduler]');
  await page.click('#scheduler-start');
  await settled(page);
  const pick = async (name) => { await page.click(`#choices button:text-is("${name}")`); await settled(page); };
  const enabled = () => page.$$eval('#choices button', (bs) => bs.filter((b) => !b.disabled).map((b) => b.textContent));
  assert.deepEqual(await enabled(), ['Deposit', 'Withdraw']);
  await pick('Deposit');   // takes the lock on Balance
  await pick('Withdraw');  // asks for it and waits
  assert.deepEqual(await enabled(), ['Deposit'], 'a blocked transaction cannot be picked');
  assert.equal((await page.$$('#scheduler-picture .step-row')).length, 2);
  await page.click('#undo');
  await settled(page);
  assert.equal((await page.$$('#scheduler-picture .step-row')).length, 1);
  assert.deepEqual(await enabled(), ['Deposit', 'Withdraw'], 'after Undo the waiting transaction may move again');
  for (let i = 0; i < 30 && (await enabled()).length; i++) await pick((await enabled())[0]);
  assert.match(await page.textContent('#scheduler-end'), /Every transaction finished/);
  await screenshot(page, 'scheduler');

  // Without locks, an interleaving that loses an update has its conflict cycle linked in the
  // picture, step to step, as the stepping program's conflict graph gives it; a serial one has
  // nothing to link.
  await page.selectOption('#examples', 'lost_update.scn');
  for (const [order, serializable] of [['Deposit Withdraw Deposit Deposit Withdraw Withdraw', false], ['Deposit Deposit Deposit Withdraw Withdraw Withdraw', true]]) {
    await page.click('#scheduler-start');
    await settled(page);
    for (const name of order.split(' ')) await pick(name);
    const { theory } = JSON.parse(runConsole(stepper, ['--schedule', order], { example: 'lost_update.scn' }).stdout.toString());
    const cycle = theory.conflict_graph.filter((e) => e.in_cycle);
    assert.equal(theory.conflict_serializable, serializable, order);
    assert.equal(cycle.length > 0, !serializable);
    assert.equal((await page.$$('#scheduler-picture .conflict')).length, cycle.length, order);
    assert.match(await page.textContent('#scheduler-end'), serializable ? /is conflict-serializable/ : /not conflict-serializable/);
    if (!serializable) await screenshot(page, 'scheduler-conflict');
  }

  // A transaction without instructions takes one step, the one that finishes it.
  await page.selectOption('#examples', '');
  await setEditor(page, 'X = 1;\ntransaction E { }\ntransaction T { Read(X); }\n');
  await page.click('#scheduler-start');
  await settled(page);
  await pick('E');
  assert.deepEqual(await enabled(), ['T']);
  assert.equal(await page.$eval('#scheduler-picture .step-row .box-text', (t) => t.firstChild.textContent), '(no instructions)');
  await page.close();
});

test('the shareable link round-trips, and a broken one gives a message and an empty editor', async () => {
  const page = await browser.page();
  await page.selectOption('#examples', 'upgrade.scn');
  await setEditor(page, `${fs.readFileSync(path.join(examplesDir, 'upgrade.scn'), 'utf8')}\n/* é ∀ */\n`);
  await page.fill('#runs', '77');
  await page.fill('#seed', '');
  await page.fill('#verbosity', '2');
  await page.click('#share');
  await page.waitForSelector('#link:not([hidden])');  // the link is made asynchronously
  const link = await page.inputValue('#link');
  const text = await editorText(page);
  const opened = await browser.page(link.slice(link.indexOf('#')));
  assert.equal(await editorText(opened), text);
  assert.deepEqual([await opened.inputValue('#runs'), await opened.inputValue('#seed'), await opened.inputValue('#verbosity')], ['77', '', '2']);
  assert.equal(await opened.inputValue('#examples'), 'upgrade.scn');
  const fragment = link.slice(link.indexOf('#') + 1);
  for (const [broken, message] of [[`${fragment.slice(0, fragment.length / 2)}`, /damaged/], [`v0.${fragment.slice(3)}`, /another version/], ['v1.%%%', /damaged/]]) {
    const bad = await browser.page(`#${broken}`);
    assert.equal(await editorText(bad), '');
    assert.equal(await bad.getAttribute('#status', 'data-state'), 'failed');
    assert.match(await bad.textContent('#status'), message);
    await bad.close();
  }
  await opened.close();
  await page.close();
});
