// quorvel's tally as the page reads it: the outcomes of quorvel-step --tally, which counts the
// same runs as quorvel with the same seed and runs, field by field.

// An outcome's database ([[name, value], ...]) as a key that does not depend on the order of
// the variables, so that a sampled outcome meets its exact one.
export function outcomeKey(deadlocked, pairs) {
  const sorted = [...pairs].sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  return `${deadlocked ? 'D' : 'F'}|${sorted.map(([name, value]) => `${name}=${value}`).join(',')}`;
}

// The outcomes of a tally report, in the order quorvel prints them. A report whose runs ended in
// a runtime error has no tally: its error is thrown, as the run's own failure would be.
/** @param {import('./protocol.js').TallyReport} report */
export function readTallyReport(report) {
  if (report.error !== null) throw new Error(report.error);
  return report.outcomes.map((o) => ({ times: o.count, deadlocked: o.deadlock, text: o.listing, key: outcomeKey(o.deadlock, o.database) }));
}

// The rows of the page's tally: the sampled outcomes beside the exact ones, most likely first.
// Either side may be missing (null): a row's times is null where nothing was sampled, its exact
// null where nothing was explored. The caller joins the two only for one scenario.
export function tallyRows(sampled, explored) {
  const rows = new Map();
  for (const o of sampled || []) {
    rows.set(o.key, { text: o.text, deadlocked: o.deadlocked, error: null, times: o.times, exact: null, percent: null, sameAsSerial: null });
  }
  for (const o of explored || []) {
    const row = rows.get(o.key) || { text: o.text, deadlocked: o.deadlocked, error: o.error, times: sampled ? 0 : null };
    Object.assign(row, { exact: o.probabilityValue, percent: o.percent, sameAsSerial: o.sameAsSerial, error: o.error });
    rows.set(o.key, row);
  }
  return [...rows.values()].sort((a, b) => (b.exact ?? 0) - (a.exact ?? 0) || (b.times ?? 0) - (a.times ?? 0));
}

export const sampledRuns = (sampled) => (sampled || []).reduce((sum, o) => sum + o.times, 0);
