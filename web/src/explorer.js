// The explorer's answer (quorvel-explore --json) as the rows of the page's table.

// The cells of one row of the explorer's table, as the page shows them.
export function explorerCells(o) {
  return [
    o.outcome,
    `${o.probability} (${o.percent}%)`,
    o.schedules,
    o.serial_orders === null ? 'not checked' : o.serial_orders.length ? o.serial_orders.map((order) => order.join(' ')).join('; ') : 'none',
    o.deadlocks.map((d) => `${d.waits} (${d.percent}%)`).join('; '),
    o.witness.join(' '),
  ];
}
