// The explorer's answer at several isolation levels (quorvel-explore --isolation all --json) as
// the page reads it: one row per level, each figure with a witness where some outcome of that
// level's run names one. This is the one place that names the comparison's fields.
import { outcomeKey } from './tally.js';

// The phenomena of an answer, in its order: those of its first row that has them.
/** @param {import('./protocol.js').Comparison} report */
export function phenomenonNames(report) {
  const row = report.summary.find((r) => r.phenomena);
  return row && row.phenomena ? Object.keys(row.phenomena) : [];
}

// Each phenomenon's plain name ("lost update" for P4), as the explorer's theory gives it; {}
// for an answer without the schedule theory.
/** @param {import('./protocol.js').Comparison} report */
export function phenomenonPlainNames(report) {
  const run = report.runs.find((r) => r.theory);
  return run && run.theory ? run.theory.plain_names : {};
}

// The shortest of the witnesses given (the first of equal length: the likelier outcome's).
function shortest(witnesses) {
  return witnesses.reduce((best, w) => (best === null || w.length < best.length ? w : best), null);
}

// A figure with its percent as the explorer gives it, and a witness where there is one.
const figure = (fraction, percent, witness = null) => ({ probability: fraction, percent, witness });

/**
 * @param {import('./protocol.js').SummaryRow} row
 * @param {import('./protocol.js').ComparedRun | undefined} run
 * @param {string[]} names
 */
function readLevel(row, run, names) {
  const outcomes = run ? run.outcomes : [];
  const witnessOf = (pick) => shortest(outcomes.filter(pick).map((o) => o.witness));
  const phenomena = row.phenomena || {};
  const percents = row.phenomena_percent || {};
  return {
    isolation: row.isolation,
    outcomes: row.outcomes,
    sameAsSerial: row.same_as_serial_probability === null ? null
      : figure(row.same_as_serial_probability, row.same_as_serial_percent, witnessOf((o) => o.same_as_serial === true)),
    conflictSerializable: typeof row.conflict_serializable_probability === 'string' ? figure(row.conflict_serializable_probability, row.conflict_serializable_percent) : null,
    deadlock: figure(row.deadlock_probability, row.deadlock_percent, witnessOf((o) => o.deadlock)),
    abort: figure(row.abort_probability, row.abort_percent, witnessOf((o) => Array.isArray(o.aborted) && o.aborted.length > 0)),
    // "0" is a phenomenon that no schedule at this level shows.
    phenomena: names.map((name) => {
      const p = phenomena[name];
      if (p === undefined || p === '0') return { name, figure: null };
      const found = outcomes.flatMap((o) => (o.phenomena || []).filter((q) => q.name === name).map((q) => q.witness));
      return { name, figure: figure(p, percents[name], shortest(found)) };
    }),
  };
}

// The explorer's listing of its levels (quorvel-explore --list-levels --json), in its order:
// [{name, description, isDefault, lockFree, locks, snapshot}].
/** @param {import('./protocol.js').LevelListing} report */
export function readLevelList(report) {
  const flags = ['default', 'lock_free', 'locks', 'snapshot'];
  if (!Array.isArray(report) || !report.every((l) => typeof l.name === 'string' && typeof l.description === 'string' && flags.every((f) => typeof l[f] === 'boolean'))) throw new Error('not a listing of levels');
  return report.map((l) => ({ name: l.name, description: l.description, isDefault: l.default, lockFree: l.lock_free, locks: l.locks, snapshot: l.snapshot }));
}

/** @param {import('./protocol.js').Comparison} report */
export function readLevels(report) {
  const names = phenomenonNames(report);
  return report.summary.map((row) => readLevel(row, report.runs.find((r) => r.isolation === row.isolation), names));
}

// A percent of the explorer's in short, "37.5 %".
const shortPercent = (percent) => `${Number(percent).toFixed(1)} %`;
const cleanKey = (/** @type {import('./protocol.js').ExplorerOutcome} */ o) => outcomeKey(o.deadlock, o.variables.map((v) => [v.name, v.value]));
const clean = (/** @type {import('./protocol.js').ExplorerOutcome} */ o) => o.error === null && !o.deadlock && (o.aborted || []).length === 0;
const namesOf = (/** @type {import('./protocol.js').ExplorerOutcome} */ o) => (o.phenomena || []).map((p) => p.name);

// One sentence per level, from the answer: which of the outcomes that no serial order gives
// without locks (at the lock-free level of the listing) the level removes, which it keeps, and
// how: by waiting, by aborting, or with neither. null when the answer cannot say (no lock-free
// level, the serial orders not run, or a search that stopped).
/**
 * @param {import('./protocol.js').Comparison} report
 * @param {{ name: string, lockFree: boolean, locks: boolean, snapshot: boolean }[]} levelList
 */
export function levelSentences(report, levelList) {
  const listed = (/** @type {string} */ name) => levelList.find((l) => l.name === name);
  const baseline = report.runs.find((r) => listed(r.isolation)?.lockFree);
  if (!baseline || !baseline.complete || baseline.outcomes.some((o) => o.same_as_serial === null && clean(o))) return null;
  const anomalies = baseline.outcomes.filter((o) => clean(o) && o.same_as_serial === false);
  return report.runs.filter((run) => run !== baseline).map((run) => {
    const row = /** @type {import('./protocol.js').SummaryRow} */ (report.summary.find((r) => r.isolation === run.isolation));
    if (!run.complete) return { isolation: run.isolation, text: `${run.isolation}: the search stopped, so what it removes is not known.` };
    if (!anomalies.length) return { isolation: run.isolation, text: `${run.isolation}: without locks every outcome is one a serial order gives; there is nothing to remove.` };
    const here = new Map(run.outcomes.filter(clean).map((o) => [cleanKey(o), o]));
    const left = new Set(Object.entries(row.phenomena || {}).filter(([, p]) => p !== '0').map(([name]) => name));
    const removed = anomalies.filter((o) => !here.has(cleanKey(o))).map((o) => {
      const gone = namesOf(o).filter((name) => !left.has(name));
      return `${o.outcome}${gone.length ? ` (${gone.join(', ')})` : ''}`;
    });
    const kept = anomalies.filter((o) => here.has(cleanKey(o))).map((o) => {
      const at = /** @type {import('./protocol.js').ExplorerOutcome} */ (here.get(cleanKey(o)));
      return `${o.outcome} (${[...namesOf(at), shortPercent(at.percent)].join(', ')})`;
    });
    const how = row.abort_probability !== '0' ? `by aborting (${shortPercent(row.abort_percent)} of the schedules abort)`
      : listed(run.isolation)?.snapshot && !listed(run.isolation)?.locks ? 'by its snapshots, with no wait and no abort'
        : `by waiting for locks${row.deadlock_probability !== '0' ? ` (${shortPercent(row.deadlock_percent)} of the schedules deadlock)` : ''}`;
    const text = !removed.length ? `${run.isolation} removes none of them: it keeps ${kept.join(' and ')}.`
      : `${run.isolation} removes ${removed.join(' and ')}${kept.length ? ` but keeps ${kept.join(' and ')}` : ''}, ${how}.`;
    return { isolation: run.isolation, text };
  });
}
