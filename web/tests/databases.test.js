// The real databases' recorded answers on the page, under the isolation levels: each SQLite
// level's figures side by side with its model level as quorvel-explore --database sqlite of
// this build prints them (SQLite needs no server), each PostgreSQL level as the committed
// recording holds it (the PostgreSQL tests check that recording against a real server), each
// marked as recorded with the database's version; a level the database refused says why.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { openBrowser, screenshot, accessibilityProblems, root } from './browser.js';
import { runConsole, explorer, explorerPercent } from './console.js';

let browser;
before(async () => { browser = await openBrowser(); });
after(async () => { await browser.close(); });
const skip = explorer ? false : 'this build has no quorvel-explore';
const recorded = JSON.parse(fs.readFileSync(path.join(root, 'web/recorded-databases.json'), 'utf8'));

// The console's table beside the model, "  * 3/8 (37.500%)  0 (0.000%)  X = 1", as rows of
// [label, database, model, mark].
function consoleTable(text) {
  const lines = text.split('\n');
  const start = lines.findIndex((l) => l.startsWith('Beside the model')) + 3;
  const rows = [];
  for (const line of lines.slice(start)) {
    const cells = /^ {2}([*? ]) (.+?) {2,}(.+?) {2,}(.+)$/.exec(line);
    if (!cells) break;
    rows.push([cells[4], cells[2], cells[3], cells[1].trim()]);
  }
  return rows;
}

// The rows of the page's table of one level.
const pageTable = (page, level) => page.$$eval(`.database-run[data-level="${level}"] .database-figures tbody tr`,
  (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
const heading = (page, level) => page.textContent(`.database-run[data-level="${level}"] h4`);

test('each level of the example, recorded, beside its model level as the console prints it', { skip }, async () => {
  const page = await browser.page('', { width: 1366, height: 900 });
  await page.selectOption('#examples', 'write_skew.scn');
  await page.click('[data-tab=levels]');
  const runs = recorded.examples['write_skew.scn'];
  assert.deepEqual(await page.$$eval('.database-run', (ss) => ss.map((s) => s.dataset.level)), runs.map((r) => r.level));
  for (const run of runs) {
    assert.equal(await heading(page, run.level), `${run.level}, ${run.version}, recorded`);
    // The command whole, as the recording ran it: its bound on the states too.
    const recordedWith = ['--database', run.engine, '--isolation', run.level, '--max-states', String(recorded.max_states)];
    assert.equal(await page.textContent(`.database-run[data-level="${run.level}"] .database-command`),
      `quorvel-explore ${recordedWith.join(' ')} write_skew.scn, beside the model's ${run.model_level}:`);
    const rows = await pageTable(page, run.level);
    if (run.engine === 'sqlite') {
      const console = runConsole(explorer, recordedWith, { example: 'write_skew.scn' });
      assert.equal(console.status, 0, console.stderr.toString());
      assert.deepEqual(rows, consoleTable(console.stdout.toString()), run.level);
    } else {
      const figure = (f) => `${f} (${explorerPercent(f)}%)`;
      assert.deepEqual(rows.map((r) => [r[1], r[2], r[3]]), run.side_by_side.map((f) => [figure(f.database), figure(f.model), f.differs ? '*' : f.not_known ? '?' : '']));
    }
  }
  // SQLite's WAL refuses the skew's stale write where the model's snapshot lets it through:
  // the page marks the difference.
  const wal = await pageTable(page, 'sqlite:wal');
  assert.ok(wal.some((r) => r[3] === '*'), JSON.stringify(wal));
  assert.ok(await page.$('.database-run[data-level="sqlite:wal"] tr.differs'));
  const transactions = await page.$$eval('.database-run[data-level="sqlite:wal"] .database-transactions > li',
    (lis) => lis.map((li) => li.firstChild.textContent));
  const walRun = runs.find((r) => r.level === 'sqlite:wal');
  assert.deepEqual(transactions, walRun.transactions.map((t) => `${t.name}: blocked ${t.blocked_probability} (${explorerPercent(t.blocked_probability)}%), aborted ${t.aborted_probability} (${explorerPercent(t.aborted_probability)}%)`));
  await screenshot(page, 'databases-desktop', { fullPage: true });
  assert.deepEqual(await accessibilityProblems(page), []);
  assert.deepEqual(page.logged, []);
});

test('a level the database does not run says why, and a bounded recording says it is partial', { skip }, async () => {
  const page = await browser.page('', { width: 1366, height: 900 });
  await page.selectOption('#examples', 'bank.scn');
  await page.click('[data-tab=levels]');
  // SQLite has no row locks: the console's own refusal.
  const console = runConsole(explorer, ['--database', 'sqlite', '--isolation', 'sqlite:wal'], { example: 'bank.scn' });
  assert.equal(console.status, 1);
  const refusal = console.stderr.toString().trim().replace(/^quorvel-explore: /, '');
  for (const level of ['sqlite:deferred', 'sqlite:wal', 'sqlite:immediate']) {
    assert.equal(await heading(page, level), `${level}: not run`);
    assert.equal(await page.textContent(`.database-run[data-level="${level}"] .database-refused`), refusal);
  }
  for (const run of recorded.examples['bank.scn'].filter((r) => r.engine === 'postgresql')) {
    const note = await page.$(`.database-run[data-level="${run.level}"] .stop-note`);
    assert.equal(Boolean(note), !run.complete, run.level);
    if (note) assert.ok((await note.textContent()).includes(`${run.unexplored_probability} (${run.unexplored_percent}%) of the probability was not explored`), run.level);
    // A stopped run's figures cannot show that the database and the model agree.
    const agreement = await page.textContent(`.database-run[data-level="${run.level}"] .database-agreement`);
    assert.equal(/agree on every figure/.test(agreement), run.complete, `${run.level}: ${agreement}`);
    if (!run.complete) assert.match(agreement, /whether the database and the model agree is not known/);
    // Its figures are lower bounds: a difference is marked only where known, the rest '?'.
    const marks = (await pageTable(page, run.level)).map((r) => r[3]);
    assert.deepEqual(marks, run.side_by_side.map((f) => (f.differs ? '*' : f.not_known ? '?' : '')), run.level);
    if (!run.complete) assert.ok(marks.includes('?') && !marks.includes(''), `${run.level}: ${marks}`);
  }
  // A scenario of one's own has no recording.
  await page.selectOption('#examples', '');
  assert.equal(await page.$$eval('.database-run', (ss) => ss.length), 0);
  assert.deepEqual(page.logged, []);
});
