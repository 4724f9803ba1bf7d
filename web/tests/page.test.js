// The page as a student meets it: the first screen and its hints, the phone layout, results
// that never pass for what they are not (stale, cut, failed), the keyboard, the tabs, and an
// accessibility check of every view. Screenshots of every view at both sizes go to the shots.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, screenshot, settled, accessibilityProblems } from './browser.js';
import { runConsole, quorvel, explorer } from './console.js';

let browser;
before(async () => { browser = await openBrowser(); });
after(async () => { await browser.close(); });

const TABS = ['tally', 'output', 'explorer', 'levels', 'compare', 'schedule', 'scheduler'];
const PHONE = { width: 390, height: 844, touch: true };
const DESKTOP = { width: 1366, height: 800 };
const state = (page) => page.getAttribute('#status', 'data-state');
const status = (page) => page.textContent('#status');

async function setEditor(page, text) {
  await page.click('#editor .cm-content');
  await page.keyboard.press('Control+A');
  await page.evaluate((t) => {
    const data = new DataTransfer();
    data.setData('text/plain', t);
    document.querySelector('#editor .cm-content').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}
async function run(page, { runs, seed, verbosity }) {
  await page.fill('#runs', runs);
  await page.fill('#seed', seed);
  await page.fill('#verbosity', verbosity);
  await page.click('#run');
  await settled(page);
}
// The tally as the console prints it, one [times, deadlocked, outcome] per line.
function consoleTally(args, example) {
  const text = runConsole(quorvel, args, { example }).stdout.toString();
  const lines = text.slice(text.lastIndexOf('\nThere ')).split('\n').slice(2).filter(Boolean);
  return lines.map((line) => /^(\d+) times?: (\*\*\* Deadlock! \*\*\* )?(.*)$/.exec(line)).map((m) => [m[1], Boolean(m[2]), m[3]]);
}
const pageTally = (page) => page.$$eval('.tally-chart tbody tr', (trs) => trs.map((tr) => [
  tr.cells[1].textContent.trim().split(' ')[0], tr.classList.contains('deadlock'), tr.cells[0].firstChild.textContent.trim()]));
const sorted = (rows) => [...rows].sort((a, b) => Number(b[0]) - Number(a[0]) || (a[2] < b[2] ? -1 : 1));

test('the first screen opens on the transfer and its audit, and each panel says what to do next', async () => {
  const page = await browser.page('', DESKTOP);
  assert.equal(await page.inputValue('#examples'), 'transfer_audit.scn');
  // The opening comment is folded to its first line; the scenario itself shows.
  assert.equal(await page.$$eval('.cm-foldPlaceholder', (p) => p.length), 1);
  const lines = await page.$$eval('#editor .cm-line', (ls) => ls.map((l) => l.textContent));
  assert.match(lines[0], /^\/\* A transfer beside an audit, without locks\./);
  assert.ok(!lines.some((l) => l.includes('Expected outcomes')), 'the comment is folded');
  assert.ok(lines.includes('transaction Transfer {'));
  const hints = {};
  for (const tab of TABS) {
    await page.click(`[data-tab=${tab}]`);
    hints[tab] = await page.textContent(`#panel-${tab}`);
  }
  assert.match(hints.tally, /Press Run/);
  assert.match(hints.output, /Press Run/);
  assert.match(hints.explorer, /Press Explore/);
  assert.match(hints.levels, /Press Explore every level/);
  assert.match(hints.schedule, /Picture/);
  assert.match(hints.scheduler, /Press Start/);
  for (const tab of TABS) { await page.click(`[data-tab=${tab}]`); await screenshot(page, `desktop-${tab}-empty`); }

  // Run shows the tally, and the console's text is one tab away, its prompt not an error.
  await page.click('#run');
  await settled(page);
  assert.equal(await page.getAttribute('[data-tab=tally]', 'aria-selected'), 'true');
  assert.match(await page.textContent('#tally'), /Next: Explore/);
  await page.click('[data-tab=output]');
  assert.match(await page.textContent('#stdout'), /Tried the scenario in 'transfer_audit.scn' 100 times\./);
  const colours = await page.$$eval('#stderr span', (spans) => spans.map((s) => [s.className, s.textContent, getComputedStyle(s).color]));
  assert.deepEqual(colours.map((c) => c.slice(0, 2)), [['prompt', 'Press a key to exit Quorvel!\n']]);
  assert.equal(colours[0][2], 'rgb(87, 96, 106)', 'the prompt is in the console colour of quiet text, not the red of errors');
  await page.click('#explore');
  await settled(page);
  assert.match(await page.textContent('#explorer'), /Next: press a witness’s Picture/);
  await page.click('.explorer-table tbody tr:nth-child(2) .witness-picture');
  await settled(page);
  assert.match(await page.textContent('#schedule-hint'), /Next: add locks/);

  // The page's words: the result of a serial order, never "serializable" for it; the schedule's
  // own verdict is conflict-serializability, named as such.
  await page.click('[data-tab=tally]');
  const tally = await page.textContent('#tally');
  assert.ok(!/serializ/i.test(tally), tally);
  assert.match(tally, /same result as a serial order/);
  assert.match(tally, /no serial order gives it/);
  assert.match(await page.textContent('#schedule-end'), /not conflict-serializable/);
  // The highlighter colours the transaction names and, like the rest of the page, logs nothing.
  const nameColour = await page.$eval('#editor .cm-line:has-text("transaction Transfer")', (line) => [...line.querySelectorAll('span')].find((s) => s.textContent === 'Transfer'));
  assert.ok(nameColour, 'the transaction name has a colour of its own');
  assert.deepEqual(page.logged, []);
  assert.match(await page.getAttribute('link[rel=icon]', 'href'), /^data:image\/svg\+xml,/, 'a favicon that needs no request');
  await page.close();
});

// The contrast ratio of two CSS colours, as WCAG defines it.
function contrast(a, b) {
  const luminance = (colour) => {
    const [r, g, bl] = colour.match(/\d+/g).slice(0, 3).map((c) => {
      const v = Number(c) / 255;
      return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

test('the labels of the lock bars can be read (4.5:1) and say the lock’s type in words', async () => {
  const page = await browser.page();
  await page.selectOption('#examples', 'upgrade.scn');
  await page.click('[data-tab=schedule]');
  await page.fill('#seed', '2');
  await page.click('#show-run');
  await settled(page);
  const labels = await page.$$eval('#picture .lock-label', (texts) => texts.map((t) => {
    const bar = t.previousElementSibling;
    return { text: t.textContent, type: bar.getAttribute('class'), label: getComputedStyle(t).fill, bar: getComputedStyle(bar).fill };
  }));
  assert.ok(labels.some((l) => l.type.includes('lock-shared')) && labels.some((l) => l.type.includes('lock-exclusive')), JSON.stringify(labels));
  for (const l of labels) {
    assert.ok(contrast(l.label, l.bar) >= 4.5, `${l.text}: ${contrast(l.label, l.bar).toFixed(2)}:1`);
    assert.match(l.text, l.type.includes('exclusive') ? /^X / : /^S /);
  }
  await page.close();
});

test('on a phone the page is one column, every tab is a tap away and nothing is wider than the screen', async () => {
  const page = await browser.page('', PHONE);
  await screenshot(page, 'phone-first-screen');
  const widest = () => page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(await widest() <= 390, `the page is ${await widest()} px wide`);
  const [editor, panel] = await Promise.all(['#editor', '#panel-tally'].map((s) => page.$eval(s, (e) => e.getBoundingClientRect().toJSON())));
  assert.ok(panel.top >= editor.bottom && panel.width > 300, 'the results stack below the editor, the screen wide');
  await page.tap('#run');
  await settled(page);
  await page.tap('#explore');
  await settled(page);
  await page.tap('.explorer-table tbody tr:nth-child(2) .witness-picture');
  await settled(page);
  await page.tap('[data-tab=scheduler]');
  await page.tap('#scheduler-start');
  await settled(page);
  await page.tap('#choices button:text-is("Audit")');
  await settled(page);
  for (const tab of TABS) {
    await page.tap(`[data-tab=${tab}]`);
    assert.equal(await page.getAttribute(`[data-tab=${tab}]`, 'aria-selected'), 'true', `${tab} is selected by a tap`);
    assert.ok(await widest() <= 390, `${tab}: the page is ${await widest()} px wide`);
    // Every target a finger can press is at least 40 px each way.
    const small = await page.$$eval('button, select, input:not([hidden])', (all) => all.filter((b) => b.offsetParent !== null)
      .map((b) => [b.id || b.dataset.key || b.textContent, b.getBoundingClientRect()]).filter(([, r]) => r.width < 40 || r.height < 40).map(([n, r]) => `${n} ${r.width}x${r.height}`));
    assert.deepEqual(small, [], `${tab}: targets under 40 px`);
    await screenshot(page, `phone-${tab}`, { fullPage: true });
  }
  await page.close();
});

test('results are marked stale when the text or the settings change, and the tally never joins two scenarios', async () => {
  const page = await browser.page();
  const stale = (panel) => page.getAttribute(`#panel-${panel}`, 'data-stale');
  await run(page, { runs: '200', seed: '3', verbosity: '0' });
  assert.equal(await stale('tally'), 'false');
  await page.fill('#seed', '4');
  assert.equal(await stale('tally'), 'true');
  assert.match(await page.textContent('#panel-tally .stale-note'), /Run again/);
  await page.fill('#seed', '3');
  assert.equal(await stale('tally'), 'false', 'the settings of the run, back again');
  await page.click('#explore');
  await settled(page);
  assert.deepEqual((await pageTally(page)).map((r) => r[0]).every((t) => /^\d+$/.test(t)), true);

  // A new text: every result is stale; exploring it shows the new exact outcomes alone.
  await setEditor(page, 'X = 1;\ntransaction T { Read(X); X = X + 1; Write(X); }\ntransaction U { Read(X); X = X * 5; Write(X); }\n');
  for (const panel of ['tally', 'output', 'explorer']) assert.equal(await stale(panel), 'true', panel);
  assert.match(await page.textContent('#summary'), /\(you changed its text\)$/, 'the description no longer passes for the text');
  await page.click('#explore');
  await settled(page);
  await page.click('[data-tab=tally]');
  const rows = await pageTally(page);
  assert.deepEqual(rows.map((r) => r[0]), ['not', 'not', 'not', 'not'].slice(0, rows.length), 'nothing of the old run is in the table');
  assert.ok(rows.every((r) => /^X = /.test(r[2])), JSON.stringify(rows));
  assert.match(await page.textContent('#tally'), /different texts/);
  assert.equal(await stale('explorer'), 'false');
  await screenshot(page, 'stale-and-not-sampled');
  // Running the new text joins the two again.
  await run(page, { runs: '100', seed: '1', verbosity: '0' });
  assert.ok((await pageTally(page)).every((r) => /^\d+$/.test(r[0])));
  assert.ok(!(await page.textContent('#tally')).includes('different texts'));
  await page.close();
});

test('a run whose output is cut still has its whole tally, and says where it was cut', async () => {
  const page = await browser.page();
  const args = ['-v', '3', '-s', '5', '-r', '12000'];
  const full = runConsole(quorvel, args, { example: 'transfer_audit.scn' }).stdout;
  assert.ok(full.length > 16 * 1024 * 1024, 'the output passes the page\'s limit');
  await run(page, { runs: '12000', seed: '5', verbosity: '3' });
  assert.equal(await state(page), 'done', await status(page));
  assert.match(await status(page), new RegExp(`kept ${16 * 1024 * 1024} of its ${full.length} bytes`));
  assert.match(await page.textContent('#tally'), new RegExp(`first ${16 * 1024 * 1024} bytes of ${full.length}`));
  assert.deepEqual(sorted(await pageTally(page)), sorted(consoleTally(args, 'transfer_audit.scn')));
  await screenshot(page, 'cut-tally');
  await page.close();
});

test('a failed run, a refused field and a failed picture end with "failed" and the message', async () => {
  const page = await browser.page();
  const cases = [
    { settings: { runs: 'abc', seed: '1', verbosity: '0' }, message: /failed\. the program refused its command line \(Runs “abc” is not a number from 1 up\): Usage: quorvel/ },
    { settings: { runs: '-5', seed: '1', verbosity: '0' }, message: /failed\. the program refused its command line \(Runs “-5”/ },
    { settings: { runs: '10', seed: 'x', verbosity: '0' }, message: /failed\. the program refused its command line \(Seed “x”/ },
    { text: 'X = 1;\ntransaction T {\n  Read(X)\n}\n', settings: { runs: '10', seed: '1', verbosity: '0' }, message: /failed\. Syntax error|failed\. .*line 4/ },
    { text: 'X = 1;\ntransaction T { Y = X / 0; }\n', settings: { runs: '2', seed: '1', verbosity: '1' }, message: /failed\. / },
  ];
  for (const c of cases) {
    if (c.text) await setEditor(page, c.text);
    await run(page, c.settings);
    assert.equal(await state(page), 'failed', await status(page));
    assert.match(await status(page), /^Running: failed\. /);
    assert.match(await status(page), c.message);
    assert.ok(!(await status(page)).includes('Press a key'), 'the prompt is no part of the message');
  }
  await screenshot(page, 'failed-run');
  await page.click('[data-tab=schedule]');
  await page.fill('#run-number', '0');
  await page.click('#show-run');
  await settled(page);
  assert.equal(await state(page), 'failed');
  await page.close();
});

test('the picture of a run uses that run\'s seed, a clock seed shown and kept', async () => {
  const page = await browser.page();
  await run(page, { runs: '20', seed: '', verbosity: '0' });
  const command = await page.textContent('#tally .tally-head');
  const seed = /-s (\d+) /.exec(command)[1];
  assert.match(command, new RegExp(`the seed ${seed} is the clock’s`));
  assert.ok(Math.abs(Number(seed) - Date.now() / 1000) < 600, 'a seed from the clock');
  await page.click('[data-tab=output]');
  assert.match(await page.textContent('#command'), new RegExp(`-s ${seed} .*clock`));
  await page.click('[data-tab=schedule]');
  await page.fill('#run-number', '7');
  await page.click('#show-run');
  await settled(page);
  assert.match(await page.textContent('#picture-title'), new RegExp(`Run 7 with the seed ${seed}`));
  // The same steps as the console's seventh run with that seed.
  const trace = runConsole(quorvel, ['-v', '3', '-s', seed, '-r', '7'], { example: 'transfer_audit.scn' }).stdout.toString();
  const steps = (trace.split('[Found ')[7].match(/^\[Executing an instruction in /gm) || []).length;
  assert.equal((await page.$$('#picture .step-row')).length, steps);
  await page.close();
});

test('the keyboard: focus stays on the pressed button, names tell buttons apart, the tabs follow the arrows', async () => {
  const page = await browser.page();
  for (const id of ['run', 'explore']) {
    await page.focus(`#${id}`);
    await page.keyboard.press('Enter');
    await settled(page);
    assert.equal(await page.evaluate(() => document.activeElement.id), id, `after ${id}`);
  }
  const names = await page.$$eval('.witness-picture', (bs) => bs.map((b) => b.getAttribute('aria-label')));
  assert.deepEqual(names, ['Picture of A = 90, B = 60, Total = 150', 'Picture of A = 90, B = 60, Total = 140', 'Picture of A = 90, B = 60, Total = 160']);
  await page.focus('[data-key="witness:1"]');
  await page.keyboard.press('Enter');
  await settled(page);
  // The Explorer tab made way for the picture: its panel has the keyboard, whose arrows step.
  assert.equal(await page.evaluate(() => document.activeElement.id), 'panel-schedule');
  const label = await page.textContent('#step-label');
  await page.keyboard.press('ArrowLeft');
  assert.notEqual(await page.textContent('#step-label'), label);
  await page.focus('#show-run');
  await page.keyboard.press('Enter');
  await settled(page);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'show-run');
  await page.click('[data-tab=scheduler]');
  await page.focus('#scheduler-start');
  await page.keyboard.press('Enter');
  await settled(page);
  await page.focus('#choices button:text-is("Transfer")');
  await page.keyboard.press('Enter');
  await settled(page);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Transfer', 'the redrawn choice has the keyboard');

  // The tabs: one in the Tab order, the arrows move and show, Home and End go to the ends.
  await page.focus('[data-tab=tally]');
  await page.click('[data-tab=tally]');
  const selected = () => page.evaluate(() => [document.activeElement.dataset.tab, document.querySelector('[aria-selected=true]').dataset.tab,
    [...document.querySelectorAll('[role=tab]')].filter((t) => t.tabIndex === 0).length]);
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await selected(), ['output', 'output', 1]);
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await selected(), ['levels', 'levels', 1]);
  await page.keyboard.press('End');
  assert.deepEqual(await selected(), ['scheduler', 'scheduler', 1]);
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await selected(), ['tally', 'tally', 1]);
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('Home');
  assert.deepEqual(await selected(), ['tally', 'tally', 1]);
  assert.equal(await page.isHidden('#panel-output'), true);
  await page.close();
});

test('axe-core finds no problem of any impact on any view, at either size', async () => {
  for (const [size, options] of [['desktop', DESKTOP], ['phone', PHONE]]) {
    const page = await browser.page('', options);
    const problems = [];
    const check = async (when) => {
      for (const tab of TABS) {
        await page.click(`[data-tab=${tab}]`);
        for (const p of await accessibilityProblems(page)) problems.push(`${size}, ${when}, ${tab}: ${p}`);
      }
    };
    await check('empty');
    await page.selectOption('#examples', 'deadlock_order.scn');
    await page.click('#run');
    await settled(page);
    if (explorer) {
      await page.click('#explore');
      await settled(page);
      await page.click('.explorer-table tbody tr:first-child .witness-picture');
      await settled(page);
    }
    await page.click('[data-tab=scheduler]');
    await page.click('#scheduler-start');
    await settled(page);
    await page.click('#choices button:text-is("T1")');
    await settled(page);
    await page.focus('#editor .cm-content');
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' ');
    await check('with results, marked stale');
    for (const tab of TABS) {
      await page.click(`[data-tab=${tab}]`);
      await screenshot(page, `${size}-${tab}`, { fullPage: size === 'phone' });
    }
    assert.deepEqual(problems, []);
    await page.close();
  }
});
