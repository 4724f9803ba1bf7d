// The exhaustive search: every schedule of one run, with equal states merged, each outcome's
// exact probability, its number of schedules and a shortest witness. Its parts: the state store
// (state_store.hpp), the witness (witness.hpp), the accumulation of probabilities and counts
// (accumulation.hpp), the dead locals (liveness.hpp) and the threads (pool.hpp).
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gmpxx.h>

#include "engine/compiled.hpp"
#include "engine/run_state.hpp"
#include "explore/exact.hpp"
#include "explore/outcome.hpp"
#include "theory/analysis.hpp"

struct SearchResult;

struct SearchOptions {
    int threads = 1;
    std::uint64_t max_states = 20000000;
    // The bytes the search's data may hold, the scenario's compiled form (input_bytes, the
    // length of its file, stands for it) and each thread's working copies included; 0 for
    // default_memory_bound once the threads have started.
    std::uint64_t max_memory = 0;
    std::uint64_t input_bytes = 0;
    bool keep_graph = false;                          // the state graph, while it has at most graph_limit states
    // Each state's history summary in its key (phenomena.hpp), for the theory of every outcome;
    // left out when the summary would not fit (summary_fits).
    bool phenomena = true;
    const std::atomic<bool>* interrupted = nullptr;  // set by Ctrl-C: stop with what is known
    // Called on the caller's thread before each round, where interrupted is checked, with what
    // is known so far; it should return at once when it has nothing to do.
    std::function<void(const SearchResult&)> on_round;
};

constexpr std::uint64_t graph_limit = 2000;

struct WaitFor {
    std::string text;  // wait_for_text of the final states
    Scaled probability;
};

// One phenomenon among the schedules that reach an outcome.
struct PhenomenonFound {
    Scaled probability;        // joint: the schedules that reach the outcome and show it
    std::vector<int> witness;  // a shortest of them, fewest switches among those
    std::uint32_t distance = UINT32_MAX, switches = 0, end_state = 0;  // while searching: its final state
};

struct FoundOutcome {
    std::string identity;
    OutcomeFacts facts;
    Scaled probability;
    mpz_class schedules;
    std::vector<WaitFor> waits;  // deadlocks only, in the order first met
    std::vector<int> witness;    // transaction indices: a shortest schedule, fewest switches among those
    std::vector<std::uint32_t> witness_states;  // the states the witness passes, from the initial one (with a graph)
    // Where the witness ends, while searching: a final state (last_pick -1) or a state whose
    // step with last_pick fails.
    std::uint32_t distance = 0, switches = 0, end_state = 0;
    int last_pick = -1;
    // The schedule theory (with SearchOptions::phenomena; a runtime error has no history): the
    // joint probabilities of the outcome with each verdict and each phenomenon.
    Scaled conflict_serializable, view_serializable;
    bool view_checked = true;  // false when some schedule of it commits more than max_view_transactions
    std::array<PhenomenonFound, PHENOMENON_COUNT> phenomena;
};

struct GraphEdge {
    std::uint32_t from;
    std::uint32_t to;  // a state, or an outcome index when to_outcome
    int pick;
    bool to_outcome;  // a failing step or, with pick -1, a final state's outcome
};

enum class SearchEnd { complete, max_states, max_memory, interrupted };

struct SearchResult {
    std::vector<FoundOutcome> outcomes;  // in the order first met
    std::uint64_t states = 0;
    std::uint64_t edges = 0;  // picks expanded, failing ones included
    SearchEnd end = SearchEnd::complete;
    int threads = 1;              // the threads that ran: fewer than asked when no more could start
    std::uint64_t max_memory = 0;  // the memory bound kept
    bool graph_complete = false;  // graph holds every state and edge
    bool phenomena = false;       // the outcomes' theory was found: asked for, and the summary fits
    std::uint32_t initial_state = 0;
    std::vector<GraphEdge> graph;
    Powers powers;  // for the caller's fractions
};

// The share of the probability whose outcome is known so far, near enough for a progress report.
double explored_share(const SearchResult& result);

// Explores every schedule from start, which has at least the scenario's transactions registered.
// States are merged and expanded in rounds of at most max(n - states, n / 64) picks for
// n = max_states, so the search stops after at most n + n / 64 states.
SearchResult search(const CompiledScenario& scenario, const RunState& start, const SearchOptions& options);
