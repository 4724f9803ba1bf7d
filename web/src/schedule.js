// What a schedule shows, worked out from the states that the stepping program reports after
// every step: lock holds from grant to release, waits from block to wake, the conflicting
// accesses, and the wait-for graph at the end.

function lockKey(lock) { return `${lock.variable}\u0000${lock.holder}\u0000${lock.type}`; }

// Lock holds as {transaction, variable, type, from, to}; `to` is null for a hold still there at
// the end (a deadlock, or a transaction that finished without unlocking).
export function lockHolds(data) {
  const holds = [];
  const open = new Map();
  let before = data.start.locks;
  data.steps.forEach((step, index) => {
    const after = step.state.locks;
    const afterKeys = new Set(after.map(lockKey));
    for (const lock of before) {
      const key = lockKey(lock);
      if (!afterKeys.has(key) && open.has(key)) { open.get(key).to = index; open.delete(key); }
    }
    const beforeKeys = new Set(before.map(lockKey));
    for (const lock of after) {
      const key = lockKey(lock);
      if (!beforeKeys.has(key)) {
        const hold = { transaction: data.transactions.indexOf(lock.holder), variable: lock.variable, type: lock.type, from: index, to: null };
        holds.push(hold);
        open.set(key, hold);
      }
    }
    before = after;
  });
  return holds;
}

// Waits as {transaction, variable, from, to}: from the step whose lock request blocked to the
// step that woke the transaction (null while it still waits at the end).
export function waits(data) {
  const found = [];
  const open = new Map();
  let before = data.start.transactions;
  data.steps.forEach((step, index) => {
    step.state.transactions.forEach((t, i) => {
      if (t.state === 'blocked' && before[i].state !== 'blocked') {
        const wait = { transaction: i, variable: t.waiting_for, from: index, to: null };
        found.push(wait);
        open.set(i, wait);
      } else if (t.state !== 'blocked' && open.has(i)) {
        open.get(i).to = index;
        open.delete(i);
      }
    });
    before = step.state.transactions;
  });
  return found;
}

// Conflicting pairs of accesses (two transactions, one variable, at least one Write), and the
// ones among them whose precedence edges lie on a cycle: those make the schedule not conflict
// serializable.
export function conflicts(data) {
  const accesses = [];
  data.steps.forEach((step, index) => {
    if (step.op === 'read' || step.op === 'write') accesses.push({ index, transaction: step.transaction, variable: step.variable, op: step.op });
  });
  const pairs = [];
  for (let i = 0; i < accesses.length; i++) {
    for (let j = i + 1; j < accesses.length; j++) {
      const a = accesses[i];
      const b = accesses[j];
      if (a.transaction !== b.transaction && a.variable === b.variable && (a.op === 'write' || b.op === 'write')) {
        pairs.push({ from: a.index, to: b.index, a: a.transaction, b: b.transaction, variable: a.variable });
      }
    }
  }
  // Reachability over the precedence graph of a handful of transactions.
  const n = data.transactions.length;
  const reach = Array.from({ length: n }, () => new Array(n).fill(false));
  for (const p of pairs) reach[p.a][p.b] = true;
  for (let k = 0; k < n; k++) for (let i = 0; i < n; i++) if (reach[i][k]) for (let j = 0; j < n; j++) if (reach[k][j]) reach[i][j] = true;
  for (const p of pairs) p.onCycle = reach[p.b][p.a];
  return { pairs, conflictSerializable: !pairs.some((p) => p.onCycle) };
}

// The wait-for edges of the last state: each blocked transaction to each holder of its variable.
export function waitFor(state, names) {
  const edges = [];
  state.transactions.forEach((t, i) => {
    if (t.state !== 'blocked') return;
    for (const lock of state.locks) {
      if (lock.variable === t.waiting_for && lock.holder !== names[i]) {
        edges.push({ from: i, to: names.indexOf(lock.holder), variable: t.waiting_for, finishedHolder: state.transactions[names.indexOf(lock.holder)].state === 'finished' });
      }
    }
  });
  return edges;
}

export function describeStep(step) {
  const text = step.instruction;
  if (step.op === 'read') return `${text} → ${step.value}`;
  if (step.op === 'write') return `${text} ← ${step.value}`;
  if (step.op === 'assign') {
    // The value first, so that a cut box still shows it: "Balance = 150 ⟸ (Balance + 50)".
    const at = text.indexOf(' = ');
    return `${text.slice(0, at)} = ${step.value} ⟸ ${text.slice(at + 3)}`;
  }
  if (step.blocked) return `${text}: waits`;
  return text;
}
