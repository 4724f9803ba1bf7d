// The tally at the end of quorvel's output, read back from the text that the page shows.

const HEADING = /^There (?:was|were) (\d+) (?:result|different results):$/;
const OUTCOME = /^(\d+) times?: (\*\*\* Deadlock! \*\*\* )?(.*)$/;

// The database part of an outcome line ("2 variables: A = 1, B = 2", "No variables") as a key
// that does not depend on the order of the variables.
export function outcomeKey(deadlocked, pairs) {
  const sorted = [...pairs].sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  return `${deadlocked ? 'D' : 'F'}|${sorted.map(([name, value]) => `${name}=${value}`).join(',')}`;
}

function pairsOf(text) {
  const colon = text.indexOf(': ');
  if (colon < 0) return [];
  return text.slice(colon + 2).split(', ').map((pair) => {
    const [name, value] = pair.split(' = ');
    return [name, Number(value)];
  });
}

// The outcomes, in the order printed, or null when the output holds no tally (an error).
export function readTally(output) {
  const lines = output.split('\n');
  let start = -1;
  for (let i = lines.length - 1; i >= 0; i--) if (HEADING.test(lines[i])) { start = i; break; }
  if (start < 0) return null;
  const outcomes = [];
  for (const line of lines.slice(start + 1)) {
    const match = OUTCOME.exec(line);
    if (!match) continue;
    const deadlocked = Boolean(match[2]);
    outcomes.push({ times: Number(match[1]), deadlocked, text: match[3], key: outcomeKey(deadlocked, pairsOf(match[3])) });
  }
  return outcomes;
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
