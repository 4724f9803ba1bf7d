// The real databases' answers for the examples, as scripts/record-databases recorded them
// (the page cannot reach a database), read into what the view draws: for each level its
// figures beside the model level's, as quorvel-explore --database prints them, and what the
// database made each transaction do.
import { MEANINGS } from './levels.js';
import { LONG_FRACTION } from './explorer.js';

/**
 * One figure side by side, as quorvel-explore --database --json gives it.
 * @typedef {object} RecordedFigure
 * @property {string} kind      outcome, conflict-serializable, view-serializable, phenomenon, aborted or retries
 * @property {string} label
 * @property {string} database  a fraction; for retries a mean
 * @property {string} model
 * @property {boolean} differs
 */
/**
 * @typedef {object} RecordedTransaction
 * @property {string} name
 * @property {string} blocked_probability
 * @property {string} aborted_probability
 * @property {string} mean_retries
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
 * @property {string} [schedules]
 * @property {string[]} [notes]
 * @property {RecordedTransaction[]} [transactions]
 * @property {RecordedFigure[]} [side_by_side]
 */
/** @typedef {{made_by: string, examples: Record<string, RecordedRun[]>}} Recorded */

// The fraction times scale with three decimals, rounded half up, as the console prints it.
/** @param {string} fraction @param {bigint} scale */
function decimalText(fraction, scale) {
  const [n, d = 1n] = fraction.split('/').map(BigInt);
  const thousandths = (n * scale * 2000n + d) / (2n * d);
  if (thousandths === 0n && n > 0n) return '<0.001';
  return `${thousandths / 1000n}.${String(thousandths % 1000n).padStart(3, '0')}`;
}

// A probability as "3/8 (37.500%)"; a mean as "3/8 (0.375)"; a long fraction by its decimal alone.
export function valueText(kind, fraction) {
  const decimal = kind === 'retries' ? decimalText(fraction, 1n) : `${decimalText(fraction, 100n)}%`;
  return fraction.length > LONG_FRACTION ? decimal : `${fraction} (${decimal})`;
}

// A figure's label as the console's table gives it.
export function figureLabel(figure) {
  if (figure.kind === 'outcome') return figure.label;
  if (figure.kind === 'phenomenon') return MEANINGS[figure.label] ? `${figure.label} (${MEANINGS[figure.label][0]})` : figure.label;
  if (figure.kind === 'aborted') return `${figure.label} aborted`;
  if (figure.kind === 'retries') return `${figure.label}'s retries, on average`;
  return figure.kind;
}

// What the database made one transaction do, in the console's words.
export function transactionText(t, retries) {
  const mean = retries ? `, retries ${valueText('retries', t.mean_retries)} on average` : '';
  return `${t.name}: blocked ${valueText('blocked', t.blocked_probability)}, aborted ${valueText('aborted', t.aborted_probability)}${mean}`;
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
      unexplored: run.unexplored_probability,
      notes: run.notes || [],
      rows: figures.map((f) => ({ label: figureLabel(f), database: valueText(f.kind, f.database), model: valueText(f.kind, f.model), differs: f.differs })),
      transactions: (run.transactions || []).map((t) => ({ text: transactionText(t, retries), errors: t.abort_errors })),
    };
  });
}
