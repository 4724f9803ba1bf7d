// An exercise from a link, at a laptop's width and a phone's: the task shows, Check judges the
// editor's text with the same wasm explorer as the console's --check, each expectation passed or
// failed as the console's results file says, a failure's witness one click from its picture,
// and axe-core finds nothing on the page or in the exercise.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openBrowser, screenshot, settled, accessibilityProblems } from './browser.js';
import { runConsole, explorer, examplesDir } from './console.js';
import { encodeLink } from '../src/link.js';

let browser;
before(async () => { browser = await openBrowser(); });
after(async () => { await browser.close(); });

const skip = explorer ? false : 'this build has no quorvel-explore';
const SIZES = [['desktop', { width: 1366, height: 800 }], ['phone', { width: 390, height: 844, touch: true }]];
const TITLE = 'Lost update';
const TASK = 'Add locks so that both updates always count.';
const EXPECTATIONS = `[[expect]]
name = "The balance is always 120"
points = 2
outcomes = { equal = ["Balance = 120"] }

[[expect]]
name = "No lost update"
points = 1
phenomenon = { name = "P4" }

[[expect]]
name = "Two lock statements at most"
points = 1
locks = { at-most = 2 }
`;
const scenario = (name) => fs.readFileSync(path.join(examplesDir, name), 'utf8');

// The console's results for the example, with the same expectations.
function consoleResults(example) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-exercise-'));
  fs.writeFileSync(path.join(dir, 'exercise.expect'), EXPECTATIONS);
  const result = runConsole(explorer, ['--check', path.join(dir, 'exercise.expect'), '--check-json', '-'], { example });
  return JSON.parse(result.stdout.toString());
}
// Each expectation on the page: its verdict's word, its line and its evidence.
const pageResults = (page) => page.$$eval('.check-results li', (items) => items.map((li) => ({
  verdict: li.querySelector('.check-verdict').textContent,
  head: li.querySelector('.check-head').textContent,
  evidence: li.querySelector('.check-evidence') ? li.querySelector('.check-evidence').textContent : '',
})));
const expectedResults = (results) => results.tests.map((t) => ({
  verdict: t.status === 'passed' ? 'Passed' : 'Failed',
  head: `${t.status === 'passed' ? 'Passed' : 'Failed'} ${t.name}: ${t.score} of ${t.max_score} point${t.max_score === 1 ? '' : 's'}`,
  evidence: t.status === 'passed' ? '' : t.output.replace(/^Failed\.\n/, ''),
}));

// Every finding of axe-core inside the exercise, whatever its impact.
const exerciseProblems = (page) => page.evaluate(async () => (await window.axe.run('#exercise', { resultTypes: ['violations'] }))
  .violations.map((v) => `${v.id} (${v.impact})`));

async function setEditor(page, text) {
  await page.click('#editor .cm-content');
  await page.keyboard.press('Control+A');
  await page.evaluate((t) => {
    const data = new DataTransfer();
    data.setData('text/plain', t);
    document.querySelector('#editor .cm-content').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

test('an exercise link shows its task and checks the text as the console does', { skip }, async () => {
  const fragment = await encodeLink({ scenario: scenario('lost_update.scn'), file: 'lost_update.scn',
    exercise: { title: TITLE, task: TASK, expectations: EXPECTATIONS } });
  for (const [size, options] of SIZES) {
    const page = await browser.page(`#${fragment}`, options);
    assert.equal(await page.isVisible('#exercise'), true);
    assert.equal(await page.textContent('#exercise h2'), `Exercise: ${TITLE}`);
    assert.equal(await page.textContent('.exercise-task'), TASK);
    assert.deepEqual(await accessibilityProblems(page), [], `${size}: the exercise as opened`);
    assert.deepEqual(await exerciseProblems(page), [], `${size}: the exercise as opened`);

    // As handed out: the lost update fails two expectations, with the console's evidence.
    await page.click('#check');
    await settled(page);
    assert.equal(await page.getAttribute('#status', 'data-state'), 'done', await page.textContent('#status'));
    const handedOut = consoleResults('lost_update.scn');
    assert.deepEqual(await pageResults(page), expectedResults(handedOut), `${size}: the handed-out scenario`);
    assert.deepEqual(handedOut.tests.map((t) => t.status), ['failed', 'failed', 'passed']);
    assert.equal(await page.textContent('.check-summary'), `1 of 3 expectations passed: ${handedOut.score} of ${handedOut.max_score} points.`);
    assert.deepEqual(await accessibilityProblems(page), [], `${size}: with failures`);
    assert.deepEqual(await exerciseProblems(page), [], `${size}: with failures`);
    await screenshot(page, `${size}-exercise-failed`, { fullPage: size === 'phone' });

    // The first failure's first witness, one click away, drawn step by step as a picture.
    const witness = handedOut.tests[0].witnesses[0];
    await page.click('.check-failed .check-witness');
    await settled(page);
    assert.equal((await page.$$('#picture .step-row')).length, witness.schedule.length);
    assert.ok((await page.textContent('#picture-title')).includes(`${handedOut.tests[0].name}: ${witness.title}`));

    // The answer: every expectation passes; the old results said they were stale meanwhile.
    await setEditor(page, scenario('lost_update_locked.scn'));
    assert.equal(await page.isVisible('.stale-check'), true, `${size}: results of another text say so`);
    await page.click('#check');
    await settled(page);
    const answer = consoleResults('lost_update_locked.scn');
    assert.deepEqual(await pageResults(page), expectedResults(answer), `${size}: the answer`);
    assert.ok(answer.tests.every((t) => t.status === 'passed'));
    assert.equal(await page.isVisible('.stale-check'), false);
    assert.deepEqual(await accessibilityProblems(page), [], `${size}: all passed`);
    assert.deepEqual(await exerciseProblems(page), [], `${size}: all passed`);
    await screenshot(page, `${size}-exercise-passed`, { fullPage: size === 'phone' });
    await page.close();
  }
});

test('a link without an exercise shows none', async () => {
  const page = await browser.page(`#${await encodeLink({ scenario: scenario('lost_update.scn'), file: 'lost_update.scn' })}`);
  assert.equal(await page.isHidden('#exercise'), true);
  await page.close();
});
