// A history's analysis in words and pictures, with the caller's names for the transactions and
// variables: one sentence per phenomenon, a line per edge of either graph, why the two graphs
// differ, the graphs as Graphviz.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "theory/analysis.hpp"
#include "theory/history.hpp"

struct TheoryNames {
    std::vector<std::string> transactions;  // transaction index -> name
    std::vector<std::string> variables;     // variable index -> name
};

// The events of a finding in history order, then what they show: "T1 read X = 0 at step 1; T2
// installed X = 1 at step 4; T1 installed X = 1 at step 6 and committed: T2's update is lost".
// A write is "installed" when it is its writer's last write of the variable and the writer
// commits in the same step (as under the snapshot levels, which install at the commit); every
// other write "wrote", since its version is not installed until its writer commits.
// A cycle's sentence ends with the cycle of dependencies it stands on.
std::string finding_sentence(const History& history, const Finding& finding, const TheoryNames& names);

// One edge: "T1 -> T2 rw(X), steps 1 and 4".
std::string edge_text(const History& history, const Edge& edge, const TheoryNames& names);

// The versions that make a dependency: "T1 read the initial version, T2 installed the next".
std::string dependency_versions(const History& history, const Edge& edge, const TheoryNames& names);

// One dependency and its versions: "T1 -> T2 rw(X), steps 1 and 4: T1 read the initial version,
// T2 installed the next".
std::string dependency_text(const History& history, const Edge& edge, const TheoryNames& names);

// A cycle's edges in order as a path: "T1 -rw(X)-> T2 -ww(X)-> T1".
std::string cycle_text(const std::vector<Edge>& cycle, const TheoryNames& names);

// The conflict graph's edges that no dependency matches (same transactions, variable and kind),
// as indices into analysis.conflicts. Every dependency is also a conflict (a version read or
// overwritten is written before, in the conflict order, by a committed transaction), so these
// edges are all there is to the difference between the two graphs.
std::vector<int> conflicts_without_dependency(const Analysis& analysis);

// Why a conflict of the graph is no dependency, from its two operations: "T2 read the initial
// version at step 3, and the next version of X is its own".
std::string difference_reason(const History& history, const Analysis& analysis, const Edge& conflict,
                              const TheoryNames& names);

// For each edge, whether it lies on some cycle of the edges: u -> v does when v reaches u.
std::vector<bool> edges_on_a_cycle(const std::vector<Edge>& edges, int nr_transactions);

enum GraphKinds : std::uint8_t { BOTH_GRAPHS, CONFLICT_GRAPH, DEPENDENCY_GRAPH };

// The graphs as a Graphviz digraph: the committed transactions as nodes, each edge labelled with
// its variable, kind and steps; in red the conflict graph's cycle (if any) and the dependencies
// on a cycle. Both graphs are two clusters of one digraph.
std::string graphs_dot(const History& history, const Analysis& analysis, const TheoryNames& names, GraphKinds kinds);
