// quorvel's runs of a scenario: the state before the first step, whole runs with the program's
// generator picking, the repetitions counted in the tally, and the start and end of a run's
// trace.
#pragma once
#include <string>

#include "engine/compiled.hpp"
#include "engine/random.hpp"
#include "engine/results.hpp"
#include "engine/run_state.hpp"
#include "engine/trace.hpp"

// A run's state before its first step: every transaction registered and runnable, the initial
// assignments executed. False, with the message in error, when an initial assignment fails.
// Prints nothing; a duplicate transaction name is the caller's to report, before this.
bool initial_state(const CompiledScenario& scenario, RunState& state, std::string& error);

// The trace of a run's start: "[Found ..." (from level 1) and the database before transactions
// (from level 2).
void print_start_of_run(const CompiledScenario& scenario, const RunState& state, const Trace& trace);

// One whole run as quorvel makes it: from start (an initial_state), pick with one draw of the
// generator and step until no transaction is runnable; the outcome is then in state. The trace
// covers the steps only. False, with the message in error, on a runtime error.
bool sample_run(const CompiledScenario& scenario, const RunState& start, RunState& state, Random& random,
                const Trace& trace, std::string& error);

// quorvel's runs: repetitions runs from start, each traced and counted as sample_run would make
// it. False, with the message in error, at the first runtime error.
bool run_repetitions(const CompiledScenario& scenario, const RunState& start, int repetitions, Random& random,
                     const Trace& trace, Tally& tally, std::string& error);

// The end-of-run block (from level 1): the database after transactions, the scheduler's summary
// and, on deadlock, the lock listing.
void print_end_of_run(const CompiledScenario& scenario, const RunState& state, const Trace& trace);
