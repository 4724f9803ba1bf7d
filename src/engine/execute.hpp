// One run of the scenario, and the evaluation of expressions and assignments.
#pragma once
#include "language/trees.hpp"

// Runs the scenario once from a fresh database, tracing at the given verbosity level, and records the
// outcome in the tally. The scheduler must be empty, as it is between runs.
void run_scenario(const Node* tree, int level);
