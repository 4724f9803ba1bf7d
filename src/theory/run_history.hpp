// A run's history from the engine's step events: the one way from a run to its analysis, for
// every program that judges a schedule. Reads read the current database, so each names the
// latest write of its writer; a transaction's finish is its commit; lock events are no part of
// a history. A run that ends in a runtime error has no history to judge (its caller stops
// recording); one that ends in a deadlock leaves its unfinished transactions uncommitted.
#pragma once
#include <vector>

#include "engine/compiled.hpp"
#include "engine/step_events.hpp"
#include "theory/analysis.hpp"
#include "theory/describe.hpp"
#include "theory/history.hpp"

// The empty history of a run of the scenario: its transactions and database slots, conflicts
// ordered by step.
History new_run_history(const CompiledScenario& scenario);

// Appends what one step (numbered from 1) did to the database: its reads, writes and commit.
void record_step(History& history, int step, const std::vector<StepEvent>& events);

// The history as if every transaction that has not finished were to commit at step: what the
// schedule so far already decides, for a stepper that shows the graph growing.
History as_if_committed(const History& history, int step);

// What the steps so far already decide of the conflict graph, as if every unfinished transaction
// were to commit: how many edges, and whether they make a cycle. The edges of later steps only
// add to these, so a stepper can show the graph growing.
struct GraphSoFar {
    int edges = 0;
    bool cycle = false;
};
GraphSoFar graph_so_far(const History& history);

// The scenario's names of its transactions and variables.
TheoryNames theory_names(const CompiledScenario& scenario);

// The serial orders a program lists of one schedule: every order of up to four transactions.
constexpr int listed_serial_orders = 24;

// The analysis of a run's history, with at most listed_serial_orders orders.
Analysis analyse_run(const History& history);
