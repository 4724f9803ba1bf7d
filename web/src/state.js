// The page's one state: what is open in the editor and what each view shows. Every result keeps
// the scenario text (and, for a run, the settings) it was made from, so that a view can tell
// when it no longer matches what the student sees, and the tally never joins two scenarios.

export const NEW_FILE = 'scenario.scn';

export function createState() {
  return {
    fileName: NEW_FILE,
    run: null,          // the last Run: {scenario, fileName, settings, seed, seedFromClock, args, result, text, stderrText, failure, cut, tally, tallyFailure}
    exploration: null,  // the last Explore: {scenario, fileName, isolation, stderrText, json, cut, answer}
    levels: null,       // the last exploration at every level: {scenario, fileName, stderrText, json, rows}
    comparison: null,   // two designs explored side by side: {scenario, fileName, other {scenario, fileName}, isolation, stderrText, json, report}
    picture: null,      // the drawn schedule: {scenario, fileName, isolation, title, report, current}
    scheduler: null,    // being the scheduler: {scenario, fileName, isolation, picks, report}
    lastMade: null,     // 'run' or 'exploration', whichever came last
  };
}

// Each view's result drops back to its empty panel, with its hint of what to do next.
export function clearResults(state) {
  state.run = null;
  state.exploration = null;
  state.levels = null;
  state.comparison = null;
  state.picture = null;
  state.scheduler = null;
  state.lastMade = null;
}

export const sameSettings = (a, b) => a.runs === b.runs && a.seed === b.seed && a.verbosity === b.verbosity;

// Which results were made from another text or other settings than those on screen now.
export function staleness(state, scenario, settings) {
  const other = (result) => Boolean(result) && (result.scenario !== scenario || result.fileName !== state.fileName);
  return {
    run: other(state.run) || (Boolean(state.run) && !sameSettings(state.run.settings, settings)),
    exploration: other(state.exploration) || (Boolean(state.exploration) && state.exploration.isolation !== settings.isolation),
    levels: other(state.levels),
    // settings.designB: the second editor's text.
    comparison: other(state.comparison) || (Boolean(state.comparison)
      && (state.comparison.other.scenario !== settings.designB || state.comparison.isolation !== settings.isolation)),
    picture: other(state.picture),
    scheduler: other(state.scheduler) || (Boolean(state.scheduler) && state.scheduler.isolation !== settings.isolation),
  };
}

// Both results in one table only when they come from the same scenario.
export function sameScenario(a, b) {
  return Boolean(a) && Boolean(b) && a.scenario === b.scenario && a.fileName === b.fileName;
}

// quorvel runs the scenario's own locks: an exploration at another level answers another
// question than its runs.
export const runsAsExplored = (run, exploration, defaultLevel) => sameScenario(run, exploration) && exploration.isolation === defaultLevel;

// The next step once a schedule has been drawn: at a level (one other than the default, the
// scenario's own locks), another level; else locks where there are none, else other locks.
export function lockHint(scenario, level = null) {
  if (level !== null) return `Next: pick another level in the Explorer’s level menu (this is ${level}, whose rules stand in for the scenario’s locks) and draw or explore again: which outcomes are left?`;
  return /\b(?:read|write)?lock\s*\(/i.test(scenario)
    ? 'Next: move, change or remove a lock (ReadLock, WriteLock, Unlock) and draw or explore again: which outcomes are left?'
    : 'Next: add locks to the scenario (ReadLock, WriteLock, Unlock) and draw or explore again: which outcomes are left?';
}
