// The explorer's answer as the page reads it, whole and cut short.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { readExploration, explorerColumns, explorerCells, readCutAnswer, compactWitness, stopWords, boundText, figureText } from '../../src/explorer.js';

const outcome = (value, extra = {}) => ({
  outcome: `X = ${value}`, variables: [{ name: 'X', value }], deadlock: false, error: null, probability: '1/2', percent: '50.000',
  schedules: '3', witness: ['T', 'U'], seed: 0, command: 'quorvel -v 3 -r 1 -s 0 x.scn', same_as_serial: false, serial_orders: [], deadlocks: [], ...extra,
});
// The answer as quorvel-explore --json lays it out: one outcome per object, four blanks in.
function answerText(outcomes) {
  const head = { scenario: 'x.scn', transactions: ['T', 'U'], complete: true, stopped: null, unexplored_probability: '0', unexplored_percent: '0.000', states: 5, edges: 6, schedules: '2', notes: [] };
  const lines = JSON.stringify(head, null, 2).slice(0, -2);
  const body = outcomes.map((o) => JSON.stringify(o, null, 2).replace(/^/gm, '    ')).join(',\n');
  return `${lines},\n  "outcomes": [\n${body}\n  ]\n}\n`;
}

const OLD_COLUMNS = ['Outcome', 'Probability', 'Schedules', 'Serial orders with the same result', 'Deadlock cycle', 'Witness'];

test('the cells of a row say what the answer holds', () => {
  const answer = readExploration(JSON.parse(answerText([
    outcome(1, { same_as_serial: true, serial_orders: [['T', 'U'], ['U', 'T']] }),
    outcome(2, { serial_orders: null }),
    outcome(3, { deadlock: true, deadlocks: [{ waits: 'T waits for X, held by U', percent: '12.500' }, { waits: 'U waits for X, held by T', percent: '1.000' }] }),
  ])));
  const [done, locked, deadlocked] = answer.outcomes;
  // An answer without the schedule theory's fields keeps the table it had.
  const columns = explorerColumns(answer);
  assert.deepEqual(columns, OLD_COLUMNS);
  assert.equal(answer.theory, null);
  assert.deepEqual(explorerCells(done, columns), ['X = 1', '1/2 (50.000%)', '3', 'T U; U T', '', 'T, U']);
  assert.equal(explorerCells(locked, columns)[3], 'not checked');
  assert.equal(explorerCells(deadlocked, columns)[3], 'none');
  assert.equal(explorerCells(deadlocked, columns)[4], 'T waits for X, held by U (12.500%); U waits for X, held by T (1.000%)');
  // The value of a probability comes from its fraction, not from its rounded percent.
  assert.equal(readExploration(JSON.parse(answerText([outcome(4, { probability: '1/3000000', percent: '<0.001' })]))).outcomes[0].probabilityValue, 1 / 3000000);
});

test('where the answer judges schedules, each outcome has its verdicts and its phenomena', () => {
  const theory = { conflict_serializable: '1/4', conflict_serializable_percent: '25.000', view_serializable: '1/4', view_serializable_percent: '25.000',
    phenomena: { G0: '0', G1b: '0', 'G-single': '3/4', P4: '3/4', A2: '0' },
    phenomena_percent: { G0: '0.000', G1b: '0.000', 'G-single': '75.000', P4: '75.000', A2: '0.000' },
    plain_names: { G0: 'write cycle', G1b: 'intermediate read', 'G-single': 'single anti-dependency cycle', P4: 'lost update', A2: 'non-repeatable read' } };
  const lostUpdate = (name, plain) => ({ name, plain, probability: '3/8', percent: '37.500', witness: ['T', 'U', 'U', 'U', 'T', 'T'] });
  const text = answerText([
    outcome(150, { probability: '3/8', percent: '37.500', conflict_serializable: '0', conflict_serializable_percent: '0.000', view_serializable: '0', view_serializable_percent: '0.000',
      phenomena: [lostUpdate('G-single', 'single anti-dependency cycle'), lostUpdate('P4', 'lost update')] }),
    outcome(120, { probability: '1/4', percent: '25.000', same_as_serial: true, conflict_serializable: '1/4', conflict_serializable_percent: '25.000',
      view_serializable: '1/4', view_serializable_percent: '25.000', phenomena: [] }),
    outcome(0, { error: 'Division by zero', probability: '1/8', percent: '12.500', conflict_serializable: null, conflict_serializable_percent: null,
      view_serializable: null, view_serializable_percent: null, phenomena: [] }),
  ]).replace('"notes": []', `"notes": [], "theory": ${JSON.stringify(theory)}`);
  const answer = readExploration(JSON.parse(text));
  const columns = explorerColumns(answer);
  assert.deepEqual(columns, [...OLD_COLUMNS.slice(0, 5), 'Conflict-serializable', 'Phenomena', 'Witness']);
  const [lost, serial, failed] = answer.outcomes.map((o) => explorerCells(o, columns));
  assert.deepEqual(lost.slice(5), ['0 (0.000%)', ['G-single 3/8 (37.500%)', 'P4 3/8 (37.500%)'], 'T, U']);
  assert.deepEqual(serial.slice(5, 7), ['1/4 (25.000%)', []]);
  assert.deepEqual(failed.slice(5, 7), ['', []], 'an error has no history to judge');
  assert.deepEqual(answer.outcomes[0].phenomena[1].witness, ['T', 'U', 'U', 'U', 'T', 'T']);
  assert.deepEqual(answer.outcomes[0].phenomena.map((p) => p.plain), ['single anti-dependency cycle', 'lost update']);
  assert.deepEqual(answer.theory.phenomena.map((p) => [p.name, p.plain, p.percent]), [['G0', 'write cycle', '0.000'], ['G1b', 'intermediate read', '0.000'],
    ['G-single', 'single anti-dependency cycle', '75.000'], ['P4', 'lost update', '75.000'], ['A2', 'non-repeatable read', '0.000']]);
  assert.equal(answer.theory.conflictSerializable.percent, '25.000');
  assert.equal(readExploration({ ...JSON.parse(text), theory: { ...theory, view_serializable: null, view_serializable_percent: null } }).theory.viewSerializable, null);
});

test('a cut answer keeps the outcomes that arrived whole, whatever the layout', () => {
  // The third outcome's strings hold brackets, quotes and a line that looks like an outcome's end.
  const tricky = outcome(3, { witness: ['T', 'U', 'T'], error: 'No such variable: "}]\n    }' });
  const outcomes = [outcome(1), outcome(2), tricky];
  const head = { scenario: 'outcomes', transactions: ['T', 'U'], complete: true, stopped: null, unexplored_probability: '0', states: 5, notes: ['"outcomes": ['] };
  const layouts = {
    explorer: answerText(outcomes),
    compact: JSON.stringify({ ...head, outcomes }),
    'two blanks': JSON.stringify({ ...head, outcomes }, null, 2),
    tabs: JSON.stringify({ ...head, outcomes }, null, '\t'),
  };
  for (const [layout, text] of Object.entries(layouts)) {
    const listStart = text.search(/"outcomes":\s*\[/);
    const third = text.indexOf('"X = 3"');
    const cuts = [
      [text.indexOf('"U",', third) + 2, ['X = 1', 'X = 2']],  // in the third outcome's witness
      [text.indexOf('}]', third) + 1, ['X = 1', 'X = 2']],     // in its error message
      [text.indexOf('"X = 2"') + 3, ['X = 1']],                // in the second's first field
      [text.indexOf('[', listStart) + 1, []],                   // just after the list's bracket
      [text.length, ['X = 1', 'X = 2', 'X = 3']],               // not cut at all
    ];
    for (const [at, expected] of cuts) {
      const answer = readCutAnswer(text.slice(0, at));
      assert.deepEqual(answer && answer.outcomes.map((o) => o.outcome), expected, `${layout}, cut at ${at}`);
    }
    assert.equal(readCutAnswer(text).outcomes[2].error, tricky.error, `${layout}: the strings read whole`);
    assert.deepEqual(readCutAnswer(text.slice(0, text.indexOf('"X = 2"'))).notes, layouts.explorer === text ? [] : head.notes, `${layout}: the head read`);
    assert.equal(readCutAnswer(text.slice(0, listStart + 5)), null, `${layout}: cut before the list of outcomes`);
    assert.equal(readCutAnswer(text.slice(0, 40)), null, `${layout}: cut in the head`);
  }
});

test('every prefix of a real answer reads as the answer with the outcomes that end in it', () => {
  for (const golden of ['json', 'json_deadlock']) {
    const text = fs.readFileSync(new URL(`../../../tests/explore/golden/${golden}.out`, import.meta.url), 'utf8');
    const whole = JSON.parse(text);
    const { outcomes, ...head } = whole;
    // Where each outcome's text ends: its object closes back at the list's depth.
    const ends = outcomes.map((o) => JSON.stringify(o.outcome)).map((name, i, names) => {
      const start = text.indexOf(`"outcome": ${name}`, i ? text.indexOf(`"outcome": ${names[i - 1]}`) + 1 : 0);
      return text.indexOf('\n    }', start) + 6;
    });
    const listStart = text.indexOf('"outcomes": [') + '"outcomes": ['.length;
    for (let at = 0; at <= text.length; at++) {
      const cut = readCutAnswer(text.slice(0, at));
      if (at < listStart) {
        assert.equal(cut, null, `${golden}: cut at ${at}, before the outcomes`);
        continue;
      }
      const { outcomes: kept, ...cutHead } = /** @type {any} */ (cut);
      assert.deepEqual(cutHead, head, `${golden}: cut at ${at}, the head`);
      assert.deepEqual(kept, outcomes.slice(0, ends.filter((end) => end <= at).length), `${golden}: cut at ${at}`);
    }
  }
});

test('a witness in short, and long fractions as their percent', () => {
  assert.equal(compactWitness(['Audit', 'Audit', 'Audit', 'Audit', 'Transfer', 'Transfer', 'Audit']), 'Audit ×4, Transfer ×2, Audit');
  assert.equal(compactWitness([]), '');
  assert.equal(figureText({ probability: '1/8', percent: '12.500' }), '1/8 (12.500%)');
  assert.equal(figureText({ probability: '123456789/1000000000', percent: '12.346' }), '12.346%', 'a fraction of 13 digits or more');
});

test('a search that stopped gives lower bounds, says why and what to do', () => {
  // The share unexplored is the answer's own percent, not one the page works out.
  const stopped = (how, percent) => readExploration({ ...JSON.parse(answerText([outcome(1)])), complete: false, stopped: how, unexplored_probability: 'p/q', unexplored_percent: percent, states: 4000123 });
  const bound = stopped('max-states', '17.000');
  assert.equal(stopWords(bound).reason, 'the search stopped at 4,000,123 states; 17.000 % of the probability unexplored');
  assert.match(stopWords(bound).advice, /larger --max-states, or make the scenario smaller/);
  assert.equal(boundText({ probability: '1/2', percent: '50.000' }, bound), 'at least 50.000% (the search stopped at 4,000,123 states; 17.000 % of the probability unexplored)');
  assert.match(stopWords(stopped('max-memory', '100.000')).reason, /filled the memory it may use.*; 100\.000 % of the probability unexplored$/);
  assert.match(stopWords(stopped('max-memory', '100.000')).advice, /--max-memory/);
  assert.match(stopWords(stopped('interrupted', '33.333')).reason, /^the search was cancelled at 4,000,123 states; 33\.333 %/);
  const columns = explorerColumns(bound);
  assert.equal(explorerCells(bound.outcomes[0], columns, bound)[1], 'at least 50.000%');
  const done = readExploration(JSON.parse(answerText([outcome(1)])));
  assert.equal(stopWords(done), null);
  assert.equal(boundText({ probability: '1/2', percent: '50.000' }, done), '1/2 (50.000%)');
});
