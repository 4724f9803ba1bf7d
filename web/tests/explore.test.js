// The explorer on the page against quorvel-explore --json of this build: the same answer, the
// same table, and the exact probabilities beside the tally.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, screenshot, settled } from './browser.js';
import { runConsole, explorer, explorerPercent } from './console.js';

// What depends on the machine and the moment, not on the scenario.
const VOLATILE = ['seconds', 'total_seconds', 'threads', 'bytes_per_state', 'max_memory'];
const stable = (answer) => Object.fromEntries(Object.entries(answer).filter(([key]) => !VOLATILE.includes(key)));

// The table's cells as the answer's fields give them, written out here and not taken from the
// page's own code: the outcome, "p (percent%)", the schedules, the serial orders with the same
// result ("none" when no order gives it), the deadlock cycles, where the answer judges
// schedules the share that is conflict-serializable and the phenomena (each "name p (percent%)",
// "none" for none), and the witness.
function expectedCells(o, judged) {
  const orders = o.serial_orders === null ? 'not checked' : o.serial_orders.length === 0 ? 'none'
    : o.serial_orders.map((order) => order.join(' ')).join('; ');
  const cycles = o.deadlocks.map((d) => `${d.waits} (${d.percent}%)`).join('; ');
  const theory = !judged ? [] : [
    o.conflict_serializable === null ? '' : `${o.conflict_serializable} (${explorerPercent(o.conflict_serializable)}%)`,
    o.phenomena.length ? o.phenomena.map((p) => `${p.name} ${p.probability} (${explorerPercent(p.probability)}%)`).join(' ') : o.error === null ? 'none' : '',
  ];
  return [o.outcome, `${o.probability} (${o.percent}%)`, o.schedules, orders, cycles, ...theory, o.witness.join(' ')];
}
// One answer spelled out in full, so that a fault shared by the two readings above still shows.
const LOST_UPDATE_ROWS = [
  ['Balance = 150', '3/8 (37.500%)', '9', 'none', '', 'Deposit Deposit Withdraw Withdraw Withdraw Deposit'],
  ['Balance = 70', '3/8 (37.500%)', '9', 'none', '', 'Withdraw Withdraw Deposit Deposit Deposit Withdraw'],
  ['Balance = 120', '1/4 (25.000%)', '2', 'Deposit Withdraw; Withdraw Deposit', '', 'Withdraw Withdraw Withdraw Deposit Deposit Deposit'],
];

let browser;
before(async () => { browser = await openBrowser(); });
after(async () => { await browser.close(); });

const skip = explorer ? false : 'this build has no quorvel-explore';

test('the page explores as quorvel-explore --json does', { skip }, async () => {
  const page = await browser.page();
  for (const example of ['lost_update.scn', 'deadlock_order.scn', 'transfer_audit_2pl.scn']) {
    await page.selectOption('#examples', example);
    await page.click('#explore');
    await settled(page);
    assert.equal(await page.getAttribute('#status', 'data-state'), 'done', await page.textContent('#status'));
    const console = runConsole(explorer, ['--json'], { example });
    assert.equal(console.status, 0);
    const expected = JSON.parse(console.stdout.toString());
    const onPage = JSON.parse(await page.textContent('#explore-json'));
    assert.deepEqual(stable(onPage), stable(expected), `${example}: the answer`);
    // A cell's own text; the phenomena's cell, its links' texts.
    // The witness's whole list, which its short form opens to.
    const rows = await page.$$eval('.explorer-table tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((td) => (td.dataset.label === 'Phenomena' ? td.textContent
      : td.dataset.label === 'Witness' ? td.querySelector('.witness-whole').textContent : td.firstChild ? td.firstChild.textContent : ''))));
    const judged = expected.outcomes.some((o) => Array.isArray(o.phenomena));
    assert.deepEqual(rows, expected.outcomes.map((o) => expectedCells(o, judged)), `${example}: the table`);
    if (example === 'lost_update.scn') {
      assert.deepEqual(rows.map((r) => [...r.slice(0, 5), r[r.length - 1]]), LOST_UPDATE_ROWS, 'lost_update.scn: the table as written out');
      // In short, each run of one transaction's steps with its count.
      assert.deepEqual(await page.$$eval('.explorer-table details.witness summary', (s) => s.map((e) => e.textContent)),
        ['Deposit ×2, Withdraw ×3, Deposit', 'Withdraw ×2, Deposit ×3, Withdraw', 'Withdraw ×3, Deposit ×3']);
      // Both lost updates come from schedules with a cycle only; the serial result from none.
      if (judged) {
        assert.deepEqual(rows.map((r) => r[5]), ['0 (0.000%)', '0 (0.000%)', '1/4 (25.000%)']);
        assert.ok(rows[0][6].includes('P4 3/8 (37.500%)') && rows[1][6].includes('P4 3/8 (37.500%)'), JSON.stringify(rows));
        assert.equal(rows[2][6], 'none');
      }
    }
    if (example === 'lost_update.scn') {
      // Being the scheduler, the student sees where the chosen schedule lands among the outcomes.
      await page.click('[data-tab=scheduler]');
      await page.click('#scheduler-start');
      await settled(page);
      for (const name of 'Deposit Deposit Deposit Withdraw Withdraw Withdraw'.split(' ')) {
        await page.click(`#choices button:text-is("${name}")`);
        await settled(page);
      }
      const serial = expected.outcomes.find((o) => o.outcome === 'Balance = 120');
      assert.ok((await page.textContent('#scheduler-end')).includes(`${serial.probability} (${serial.percent}%)`));
    }
    if (example === 'deadlock_order.scn') {
      assert.ok(rows.some((row) => row[4].includes('waits for')), 'the deadlock cycle is in the table');
      await screenshot(page, 'explorer');
      // The tally beside the exact probabilities: every sampled outcome is one the explorer found.
      await page.fill('#runs', '1000');
      await page.fill('#verbosity', '0');
      await page.click('#run');
      await settled(page);
      await page.click('[data-tab=tally]');
      const exact = await page.$$eval('.tally-chart tbody tr', (trs) => trs.map((tr) => tr.cells[2].textContent.trim()));
      assert.deepEqual(exact, expected.outcomes.map((o) => `${o.percent}%`));
      await screenshot(page, 'tally-exact');
      // A witness drawn as a picture ends in its outcome.
      await page.click('[data-tab=explorer]');
      await page.click('.explorer-table tbody tr:last-child .witness-picture');
      await settled(page);
      const witness = expected.outcomes[expected.outcomes.length - 1].witness;
      assert.equal((await page.$$('#picture .step-row')).length, witness.length);
    }
  }
  await page.close();
});
