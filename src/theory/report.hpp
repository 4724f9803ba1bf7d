// A run's analysis as the programs show it: lines of text under a replayed schedule, and one
// JSON object for the stepping program and the explorer's --json. Edges are listed in the
// order of the steps that make them (by the later operation's step, then the earlier's), so
// the edges made by steps 1 to k come first.
#pragma once
#include <string>

#include "console/json.hpp"
#include "theory/analysis.hpp"
#include "theory/describe.hpp"
#include "theory/history.hpp"

// The committed transactions in commit order, the conflict graph and the dependency graph edge
// by edge (a dependency with the versions that make it), whether they agree or which conflicts
// are no dependency and why, the verdicts (the conflict-equivalent serial orders or the conflict
// graph's cycle; view serializability) and every phenomenon with its sentence.
std::string theory_text(const History& history, const Analysis& analysis, const TheoryNames& names);

// {committed, conflict_graph, dependencies, graphs_agree, conflicts_without_dependency,
// conflict_serializable, serial_orders, serial_orders_complete, cycle, view_serializable,
// phenomena}. An edge is {from, to (indices), variable, kind, from_step, to_step, in_cycle}: in
// the conflict graph, one of the edges of cycle; in the dependencies, an edge on some cycle of
// them, and with read ({writer, intermediate} or null for ww) and text. A conflict without
// dependency has why in place of in_cycle; a phenomenon on a cycle has dependency_cycle, the
// indices of its edges among the dependencies.
void theory_json(JsonWriter& json, const History& history, const Analysis& analysis, const TheoryNames& names);

// The conflict graph's edges alone, as in theory_json.
void conflict_graph_json(JsonWriter& json, const History& history, const Analysis& analysis, const TheoryNames& names);
