// A run's history from the engine's step events: the one way from a run to its analysis, for
// every program that judges a schedule. Reads read the current database, so each names the
// latest write of its writer; a transaction's finish is its commit; lock events are no part of
// a history. Under a snapshot level a read names its snapshot's version (or its own buffered
// write), writes count where installed, conflicts are ordered by version, and an abort is one. A run that ends in a runtime error has no history to judge (its caller stops
// recording); one that ends in a deadlock leaves its unfinished transactions uncommitted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "engine/compiled.hpp"
#include "engine/step_events.hpp"
#include "theory/analysis.hpp"
#include "theory/describe.hpp"
#include "theory/history.hpp"

// The transactions of a run's history: each attempt of each of the scenario's transactions
// (one each without retries), attempt k of transaction t as k * T + t.
int history_transactions(const CompiledScenario& scenario);

// The empty history of a run of the scenario: its transactions (history_transactions) and
// database slots, conflicts ordered by step (by version under a snapshot level).
History new_run_history(const CompiledScenario& scenario);

// A step event as an event of a history of the scenario's run with nr_transactions transactions
// (before attempts): its kind, its transaction and a read's writer numbered as attempts
// (history_transactions), the variable and the value; step 0 and a read's write number 0 for
// the caller to fill in. False for an event that is no part of a history: locks, unlocks,
// blocks, wakes and buffered writes (a buffered write counts where it is installed).
bool history_event(const StepEvent& step_event, int nr_transactions, Event& event);

// Appends what one step (numbered from 1) did to the database: its reads, writes and commit.
void record_step(History& history, int step, const std::vector<StepEvent>& events);

// The history as if every transaction that has not finished were to commit at step: what the
// schedule so far already decides, for a stepper that shows the graph growing.
History as_if_committed(const History& history, int step);

// What the steps so far already decide of the conflict graph, as if every transaction were to
// commit: how many edges, and whether they make a cycle. Later steps only add edges, so a
// stepper shows the graph growing; grown one history event at a time, each in O(T) (and a
// search of the transactions' pairs when an edge joins a new pair), where analysing every
// prefix anew would cost O(T V) a step. Histories ordered by step, without aborts.
struct GraphSoFar {
    int edges = 0;
    bool cycle = false;
    int transactions = 0;
    std::size_t next_event = 0;             // the first event of the history not yet seen
    std::vector<std::uint8_t> accessed;     // variable * T + transaction: bit 0 read, bit 1 wrote
    std::unordered_set<std::uint64_t> seen; // the edges, as (from, to, variable, kind)
    std::vector<std::vector<int>> after;    // transaction -> the transactions an edge leads to
};

GraphSoFar new_graph_so_far(const History& history);

// Takes in the events recorded since the last call.
void grow_graph(GraphSoFar& graph, const History& history);

// The scenario's names of its transactions and variables; a retry's attempt is named
// "Withdraw (retry 1)".
TheoryNames theory_names(const CompiledScenario& scenario);

// The serial orders a program lists of one schedule: every order of up to four transactions.
constexpr int listed_serial_orders = 24;

// The analysis of a run's history, with at most listed_serial_orders orders.
Analysis analyse_run(const History& history);
