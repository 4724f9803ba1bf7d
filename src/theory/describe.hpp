// A history's analysis in words and pictures, with the caller's names for the transactions and
// variables: one sentence per phenomenon, a line per conflict-graph edge, the graph as Graphviz.
#pragma once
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
std::string finding_sentence(const History& history, const Finding& finding, const TheoryNames& names);

// One edge: "T1 -> T2 rw(X), steps 1 and 4".
std::string edge_text(const History& history, const Edge& edge, const TheoryNames& names);

// The cycle of edges as transactions: "T1 -> T2 -> T1".
std::string cycle_text(const std::vector<Edge>& edges, const std::vector<int>& cycle, const TheoryNames& names);

// The conflict graph as a Graphviz digraph: the committed transactions as nodes, each edge
// labelled with its variable, kind and steps, the edges of the cycle (if any) in red.
std::string conflict_graph_dot(const History& history, const Analysis& analysis, const TheoryNames& names);
