// The real databases' answers for the examples, as scripts/record-databases recorded them
// (the page cannot reach a database), read into what the view draws: for each level its
// figures beside the model level's, as quorvel-explore --database prints them, and what the
// database made each transaction do.
import { LONG_FRACTION } from './explorer.js';

/**
 * One figure side by side, as quorvel-explore --database --json gives it: each value a fraction
 * with its percent, or for a mean of retries its decimal.
 * @typedef {object} RecordedFigure
 * @property {string} kind      outcome, conflict-serializable, view-serializable, phenomenon, aborted or retries
 * @property {string} label
 * @property {string} database
 * @property {string} [database_percent]
 * @property {string} [database_decimal]
 * @property {string} model
 * @property {string} [model_percent]
 * @property {string} [model_decimal]
 * @property {boolean} differs    a difference known
 * @property {boolean} not_known  neither the same nor a difference known: a run stopped
 */
/**
 * @typedef {object} RecordedTransaction
 * @property {string} name
 * @property {string} blocked_probability
 * @property {string} blocked_percent
 * @property {string} aborted_probability
 * @property {string} aborted_percent
 * @property {string} mean_retries
 * @property {string} mean_retries_decimal
 * @property {string[]} abort_errors
 */
/**
 * One example at one level: the answer, or why the database did not run it.
 * @typedef {object} RecordedRun
 * @property {string} engine
 * @property {string} level
 * @property {string} [refused]
 * @property {string} [version]
 * @property {string} [model_level]
 * @property {boolean} [complete]
 * @property {string | null} [stopped]
 * @property {string} [unexplored_probability]
 * @property {string} [unexplored_percent]
 * @property {string} [schedules]
 * @property {string[]} [notes]
 * @property {RecordedTransaction[]} [transactions]
 * @property {RecordedFigure[]} [side_by_side]
 */
/** @typedef {{made_by: string, max_states: number, plain_names: Record<string, string>, examples: Record<string, RecordedRun[]>}} Recorded */
// (max_states: the --max-states that bounded every recorded run.)

// A probability as "3/8 (37.500%)", a mean as "3/8 (0.375)", from the JSON's fraction and its
// percent or decimal; a long fraction by its decimal alone.
export function valueText(fraction, percent, decimal) {
  const shown = percent !== undefined ? `${percent}%` : decimal;
  return fraction.length > LONG_FRACTION ? shown : `${fraction} (${shown})`;
}

// A figure's label as the console's table gives it.
export function figureLabel(figure, plainNames = {}) {
  if (figure.kind === 'outcome') return figure.label;
  if (figure.kind === 'phenomenon') return plainNames[figure.label] ? `${figure.label} (${plainNames[figure.label]})` : figure.label;
  if (figure.kind === 'aborted') return `${figure.label} aborted`;
  if (figure.kind === 'retries') return `${figure.label}'s retries, on average`;
  return figure.kind;
}

// What the database made one transaction do, in the console's words.
export function transactionText(t, retries) {
  const mean = retries ? `, retries ${valueText(t.mean_retries, undefined, t.mean_retries_decimal)} on average` : '';
  return `${t.name}: blocked ${valueText(t.blocked_probability, t.blocked_percent)}, aborted ${valueText(t.aborted_probability, t.aborted_percent)}${mean}`;
}

// The recorded runs of an example at every level, drawn as rows; null for a file not recorded.
export function readRecorded(/** @type {Recorded} */ recorded, file) {
  const runs = recorded.examples[file];
  if (!runs) return null;
  return runs.map((run) => {
    if (run.refused !== undefined) return { level: run.level, refused: run.refused };
    const figures = run.side_by_side || [];
    const retries = figures.some((f) => f.kind === 'retries');
    return {
      level: run.level,
      version: run.version,
      model: run.model_level,
      complete: run.complete,
      unexplored: run.unexplored_probability === undefined ? undefined : valueText(run.unexplored_probability, run.unexplored_percent),
      notes: run.notes || [],
      rows: figures.map((f) => ({
        label: figureLabel(f, recorded.plain_names),
        database: valueText(f.database, f.database_percent, f.database_decimal),
        model: valueText(f.model, f.model_percent, f.model_decimal),
        differs: f.differs,
        notKnown: f.not_known,
      })),
      transactions: (run.transactions || []).map((t) => ({ text: transactionText(t, retries), errors: t.abort_errors })),
    };
  });
}
