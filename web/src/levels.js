// The explorer's answer at several isolation levels (quorvel-explore --isolation all --json) as
// the page reads it: one row per level, each figure with a witness where some outcome of that
// level's run names one. This is the one place that names the comparison's fields.
import { percentText } from './theory.js';

export const PHENOMENA = ['G0', 'G1a', 'G1b', 'G1c', 'G-single', 'G2-item', 'P0', 'P1', 'P4', 'A2', 'A5A', 'A5B'];

// The shortest of the witnesses given (the first of equal length: the likelier outcome's).
function shortest(witnesses) {
  return witnesses.reduce((best, w) => (best === null || w.length < best.length ? w : best), null);
}

const figure = (fraction, witness = null) => ({ probability: fraction, percent: percentText(fraction), witness });

function readLevel(row, run) {
  const outcomes = run ? run.outcomes : [];
  const witnessOf = (pick) => shortest(outcomes.filter(pick).map((o) => o.witness));
  const phenomena = row.phenomena || {};
  return {
    isolation: row.isolation,
    outcomes: row.outcomes,
    sameAsSerial: row.same_as_serial_probability === null ? null : figure(row.same_as_serial_probability, witnessOf((o) => o.same_as_serial === true)),
    conflictSerializable: typeof row.conflict_serializable_probability === 'string' ? figure(row.conflict_serializable_probability) : null,
    deadlock: figure(row.deadlock_probability, witnessOf((o) => o.deadlock)),
    abort: figure(row.abort_probability, witnessOf((o) => Array.isArray(o.aborted) && o.aborted.length > 0)),
    // "0" is a phenomenon that no schedule at this level shows.
    phenomena: PHENOMENA.map((name) => {
      const p = phenomena[name];
      if (p === undefined || p === '0') return { name, figure: null };
      const found = outcomes.flatMap((o) => (o.phenomena || []).filter((q) => q.name === name).map((q) => q.witness));
      return { name, figure: figure(p, shortest(found)) };
    }),
  };
}

export function readLevels(report) {
  return report.summary.map((row) => readLevel(row, report.runs.find((r) => r.isolation === row.isolation)));
}
