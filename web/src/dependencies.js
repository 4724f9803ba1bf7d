// The dependency graph (over the installed versions) beside the conflict graph, where the
// stepping program says the two differ: its drawing, its edges in the program's words with the
// versions that make them, and each conflict that is no dependency with the program's reason.
// Nothing here compares the graphs: graphs_agree and the lists are the program's.

// The dependencies and the differences of a report, or null where the graphs agree (or the
// report has no theory, or is from a program that gives no dependency graph).
/** @param {import('./protocol.js').StepReport} report */
export function readDependencies(report) {
  const theory = report.theory;
  if (!theory || theory.graphs_agree !== false) return null;
  const edge = (e) => ({ from: e.from, to: e.to, variable: e.variable, kind: e.kind, fromStep: e.from_step, toStep: e.to_step, inCycle: e.in_cycle, versions: e.versions });
  return {
    edges: theory.dependencies.map(edge),
    differences: theory.conflicts_without_dependency.map((e) => ({ ...edge(e), inCycle: false, why: e.why })),
  };
}

function element(name, className, text) {
  const node = document.createElement(name);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// An edge in words, as the conflict graph's list gives it: "Editor → Shopper: wr(Price), steps 2 and 3".
const edgeWords = (names, e) => `${names[e.from]} → ${names[e.to]}: ${e.kind}(${e.variable}), steps ${e.fromStep} and ${e.toStep}`;

// The conflict graph's parts (its drawing and lists) as they are where the graphs agree; where
// they differ, a pair of figures side by side where there is room: the conflict graph's parts,
// and the dependency graph drawn by draw(edges) with its edges and versions and why each
// conflict that is no dependency is none.
export function besideDependencies(conflictParts, report, draw) {
  const dependencies = readDependencies(report);
  if (!dependencies) return conflictParts;
  const names = report.transactions;
  const conflicts = element('figure', 'graph-figure');
  conflicts.append(...conflictParts);
  const figure = element('figure', 'graph-figure dependency-figure');
  figure.append(element('figcaption', 'graph-caption', 'Dependency graph of the whole schedule, over the installed versions'), draw(dependencies.edges));
  const list = element('ul', 'dependency-edges');
  for (const e of dependencies.edges) list.append(element('li', e.inCycle ? 'cycle' : '', `${edgeWords(names, e)}: ${e.versions}`));
  if (!dependencies.edges.length) list.append(element('li', '', 'No dependencies.'));
  const count = dependencies.differences.length;
  const why = element('ul', 'graph-differences');
  for (const e of dependencies.differences) why.append(element('li', '', `${edgeWords(names, e)}: ${e.why}`));
  figure.append(list, element('p', 'graph-legend', `The graphs differ: ${count} ${count === 1 ? 'conflict is' : 'conflicts are'} no dependency.`), why);
  const pair = element('div', 'graph-pair');
  pair.append(conflicts, figure);
  return [pair];
}
