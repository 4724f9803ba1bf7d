// What a schedule shows, read from the events that the stepping program reports for every
// step: lock holds from grant to release, waits from block to wake, the wait-for graph at the
// end, and the words of each step's box.

// Every event of the run with the index of the step it happened in, in order.
/** @param {import('./protocol.js').StepReport} data @returns {Generator<[number, import('./protocol.js').StepEvent]>} */
function* eventsOf(data) {
  for (const [index, step] of data.steps.entries()) for (const event of step.events) yield [index, event];
}

// Lock holds as {transaction, variable, type, from, to}; `to` is null for a hold still there at
// the end (a deadlock, or a transaction that finished without unlocking). A lock that changes
// its type (an upgrade or a downgrade) ends one hold and starts another.
/** @param {import('./protocol.js').StepReport} data */
export function lockHolds(data) {
  const holds = [];
  const open = new Map();  // "transaction/variable" -> the hold
  const close = (key, index) => { if (open.has(key)) { open.get(key).to = index; open.delete(key); } };
  for (const [index, event] of eventsOf(data)) {
    const key = `${event.transaction}/${event.variable}`;
    if (event.kind === 'unlock') close(key, index);
    if (event.kind !== 'lock' || event.before === event.type) continue;
    close(key, index);
    const hold = { transaction: event.transaction, variable: event.variable, type: event.type, from: index, to: null };
    holds.push(hold);
    open.set(key, hold);
  }
  return holds;
}

// Waits as {transaction, variable, from, to}: from the step whose lock request blocked to the
// step that woke the transaction (null while it still waits at the end).
/** @param {import('./protocol.js').StepReport} data */
export function waits(data) {
  const found = [];
  const open = new Map();  // transaction -> its wait
  for (const [index, event] of eventsOf(data)) {
    if (event.kind === 'block') {
      const wait = { transaction: event.transaction, variable: event.variable, from: index, to: null };
      found.push(wait);
      open.set(event.transaction, wait);
    } else if (event.kind === 'wake' && open.has(event.transaction)) {
      open.get(event.transaction).to = index;
      open.delete(event.transaction);
    }
  }
  return found;
}

// The wait-for edges at the end, one per blocked transaction and holder of its variable; a
// holder that finished (and kept its lock) is marked.
/** @param {import('./protocol.js').StepReport} data */
export function waitFor(data) {
  const finished = new Set();
  for (const [, event] of eventsOf(data)) if (event.kind === 'finish') finished.add(event.transaction);
  return data.wait_for.flatMap((w) => w.holders.map((holder) => ({ from: w.waiter, to: holder, variable: w.variable, finishedHolder: finished.has(holder) })));
}

// The words of a step: its box, the value first where the box may cut it ("Balance = 150" for
// an assignment), and the whole, for the tooltip ("Balance = (Balance + 50) → 150"). At a
// snapshot level a write may be buffered, and a step may abort its transaction.
/** @param {import('./protocol.js').Step} step */
export function describeStep(step) {
  const { kind, local } = step.parts;
  // The mover's own events: where a wait completes at the release, a waiter's write or abort
  // happens in the releaser's step too.
  const own = step.events.filter((e) => e.transaction === step.transaction);
  const moved = own.find((e) => e.kind === kind);
  const words = (box, whole = box) => ({ box, whole });
  if (step.error) return words(`${step.instruction}: ${step.error}`);
  // A snapshot level's abort ends the step; its write, if any, never reaches the database.
  const abort = own.find((e) => e.kind === 'abort');
  if (abort) return words(`${step.instruction}: aborted`, `${step.instruction}: aborted (${abort.reason}${abort.variable ? `, ${abort.variable}` : ''})`);
  const buffered = own.find((e) => e.kind === 'buffer');
  if (kind === 'write' && !moved && buffered) return words(`${step.instruction} ← ${buffered.value}, buffered`, `${step.instruction} ← ${buffered.value}, buffered until the finish`);
  if (kind === 'read' && moved) return words(`${step.instruction} → ${moved.value}`);
  if (kind === 'write' && moved) return words(`${step.instruction} ← ${moved.value}`);
  if (kind === 'assign' && moved) return words(`${local} = ${moved.value}`, `${step.instruction} → ${moved.value}`);
  if (step.blocked) return words(`${step.instruction}: waits`);
  return words(step.instruction);
}
