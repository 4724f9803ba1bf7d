// The search's driver: buckets expanded in order (state_store.cpp says why that order makes
// every state final before it is expanded), each in rounds of picks. A round expands its picks in
// parallel chunks, each chunk's successors made into its own output; then each shard merges the
// successors that fall in it, in the order of the chunks and of making, so that the merge, and
// with it every tie broken by first arrival, is the same with any number of threads; last the
// endings (final states and failing picks) are recorded in order.
//
// Before a round the search takes only as many picks as the bounds allow: the states left under
// --max-states, and the bytes left under the memory bound, each pick counted at the most it can
// add (its successor's key and records in the round and in the store, its numbers).
#include "explore/search.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>

#include "engine/step.hpp"
#include "engine/isolation.hpp"
#include "explore/accumulation.hpp"
#include "explore/budget.hpp"
#include "explore/cancel_poll.hpp"
#include "explore/liveness.hpp"
#include "explore/phenomena.hpp"
#include "explore/pool.hpp"
#include "explore/state_store.hpp"
#include "explore/witness.hpp"
#include "theory/run_history.hpp"

namespace {

constexpr std::size_t chunk_states = 256;  // the states of one chunk, when each has every pick

// A round holds at most about a million picks and 64 MB of their keys, so that a bucket that is
// very wide, or whose keys are long, is still expanded in pieces that fit.
constexpr std::uint64_t round_picks = std::uint64_t{1} << 20;
constexpr std::uint64_t round_key_words = std::uint64_t{1} << 24;

// Near --max-states a round may still take this share of it, so that the last rounds stay wide.
constexpr std::uint64_t max_states_overshoot = 64;

// Fewer successors or states than this are merged or freed on the caller's thread: waking the
// others would cost more than the work (a long narrow scenario has a bucket of a few states at
// every step).
constexpr std::uint64_t parallel_work = 4096;

// What two threads write at once stands on cache lines of its own: neighbouring chunks' outputs,
// and neighbouring threads' scratch, would otherwise share a line at their boundary, and every
// push and count of one would take that line from the other.
constexpr std::size_t cache_line = 64;

struct Successor {
    std::uint64_t hash;
    std::uint64_t bucket;
    std::uint32_t key_offset, key_length;  // in the chunk's keys
    std::uint32_t origin;                  // the parent's place in the bucket's list
    int pick;
    int nr_runnable;
};

struct Ending {  // a final state, or a pick that fails
    std::uint32_t origin;  // the state's place in the bucket's list
    int pick;              // -1 for a final state
    int nr_runnable;
    std::string identity;
    std::string waits;    // final deadlocked states
    std::string message;  // failing picks
    SummaryVerdicts verdicts{};  // final states, with phenomena
};

struct alignas(cache_line) ChunkOutput {
    std::vector<std::uint32_t> keys;
    std::vector<Successor> successors;  // sorted by shard
    std::array<std::uint32_t, nr_shards + 1> shard_begin{};
    std::vector<Ending> endings;
    std::vector<std::uint64_t> buckets;  // the buckets its successors fall in
    std::vector<int> counts;             // the numbers of runnable transactions its picks chose among
    std::uint64_t edges = 0;
};

struct Ref {
    std::uint32_t shard, index;
};

// A bucket that a round's successors fall in: a round has few, and a scan of them costs less
// than a lookup in the ordered map of all buckets.
struct Target {
    std::uint64_t number;
    Bucket* bucket;
};

Bucket* target_of(const std::vector<Target>& targets, std::uint64_t number) {
    for (const Target& target : targets) {
        if (target.number == number) return target.bucket;
    }
    return nullptr;
}

// What each thread works with, reused from pick to pick.
struct alignas(cache_line) Scratch {
    RunState state, child;
    std::vector<std::uint32_t> key;
    std::vector<int> runnable;
    std::string error;
    Powers powers;
    NumberScratch numbers;
    HistorySummary summary, child_summary;  // with phenomena: a final state's, and a successor's
    StepEvents events;
};

template <typename T>
void add_once(std::vector<T>& list, T value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// The bytes of one thread's working copies of a state and its key, and of its summaries and step
// events with phenomena.
std::uint64_t scratch_bytes(const CompiledScenario& scenario, std::uint64_t key_words, bool phenomena) {
    std::uint64_t theory =
        phenomena ? 2 * summary_bytes(scenario) + sizeof(int) * scenario.variable_names.size() + 4 * sizeof(StepEvent) : 0;
    return 2 * state_bytes_bound(scenario) + sizeof(std::uint32_t) * key_words + sizeof(int) * scenario.transactions.size() +
           theory;
}

// Whether a final state's history shows the phenomenon.
bool shows(const SummaryVerdicts& verdicts, int phenomenon) { return (verdicts.phenomena >> phenomenon & 1u) != 0; }

struct Search {
    const CompiledScenario& scenario;
    const SearchOptions& options;
    bool theory;  // phenomena asked for, and the summary fits
    SummaryLayout layout;
    std::uint64_t width;  // the picks a state can have: one per transaction
    std::size_t words_per_mask;
    std::uint64_t key_words_bound;
    std::uint64_t longest_name = 0;  // of the transactions
    PickFactors factors;
    Liveness liveness;
    std::map<std::uint64_t, std::unique_ptr<Bucket>> buckets;
    WitnessLinks links;
    WorkerPool pool;
    std::vector<Scratch> scratch;  // one per thread
    SearchResult result;
    std::unordered_map<std::string, std::size_t> outcome_index;
    std::size_t key_words = 1;  // the length of the initial state's key, for the size of a round

    // The memory the search holds, as counted: what does not change, the buckets' arrays and
    // numbers, the outcomes (their witnesses as they will be), and the buckets that the last
    // round filled, which may double their arrays in the next.
    std::uint64_t fixed_bytes = 0;
    std::uint64_t store_bytes = 0;
    std::uint64_t outcome_bytes = 0;
    std::uint64_t growth_reserve = 0;

    Search(const CompiledScenario& s, const SearchOptions& o)
        : scenario(s), options(o), theory(o.phenomena && summary_fits(s)),
          layout(theory ? summary_layout(s) : SummaryLayout{}),
          width(std::max<std::uint64_t>(s.transactions.size(), 1)),
          words_per_mask(std::max<std::size_t>(1, (s.transactions.size() + 63) / 64)),
          key_words_bound(::key_words_bound(s) + layout.most_words),
          factors(s.transactions.size()), liveness(find_liveness(s)),
          pool(std::max(o.threads, 1)), scratch(static_cast<std::size_t>(pool.size())) {
        for (Scratch& w : scratch) {
            w.powers.base = factors.base;
            if (theory) {
                w.summary = new_summary(history_transactions(s), static_cast<int>(s.variable_names.size()),
                                        orders_by_version(level_properties(s.isolation)) ? ORDER_BY_VERSION : ORDER_BY_STEP);
                w.child_summary = w.summary;
            }
        }
        result.phenomena = theory;
        result.powers.base = factors.base;
        result.threads = pool.size();
        for (const CompiledTransaction& t : s.transactions) longest_name = std::max<std::uint64_t>(longest_name, t.name.size());
        result.max_memory = o.max_memory > 0 ? o.max_memory : default_memory_bound(0);
        // The scenario's compiled form and tree take a few dozen times its text. Each thread's
        // cache of powers is counted at the most it can hold (the first 64 powers of M, or some
        // 2 MB), so that the count does not depend on which thread merged which shard.
        std::uint64_t powers = std::min<std::uint64_t>(64 * 63 / 2 * number_bytes(factors.base), std::uint64_t{2} << 20);
        fixed_bytes = 32 * options.input_bytes + liveness_bytes(liveness) + (theory ? layout_bytes(layout) : 0) +
                      scratch.size() * (scratch_bytes(s, key_words_bound, theory) + powers);
    }

    std::uint64_t used_bytes() const {
        return fixed_bytes + factors.bytes + links.bytes() + store_bytes + outcome_bytes + growth_reserve +
               result.graph.capacity() * sizeof(GraphEdge);
    }

    void recount(Bucket& bucket) {
        store_bytes -= bucket.bytes;
        bucket.bytes = 0;
        for (const Shard& shard : bucket.shards) bucket.bytes += shard_bytes(shard);
        store_bytes += bucket.bytes;
    }

    // The most that one pick of the bucket can add, in the round and in the store; exponent is
    // the longest path to a state of the bucket.
    std::uint64_t pick_bytes(std::uint32_t exponent) const {
        std::uint64_t key = key_words_bound * sizeof(std::uint32_t);
        std::uint64_t outcome_key = 4 * (scenario.variable_names.size() * 2 + 2);
        std::uint64_t in_round = sizeof(Successor) + key + sizeof(Ending) + outcome_key;
        // A numerator is below M^(exponent + 1), a count below (T + 1)^(exponent + 1).
        std::uint64_t steps = std::uint64_t{exponent} + 2;
        std::uint64_t numbers = steps * number_bytes(factors.base) + 8 +
                                (steps * std::bit_width(width + 1) + 64) / 8 + 32;
        std::uint64_t stored = stored_state_bytes(key_words_bound, words_per_mask) + WitnessLinks::bytes_per_state + numbers;
        // An edge of the graph, and its line in the DOT text with the transaction's name.
        std::uint64_t graph = options.keep_graph && result.states <= graph_limit ? 2 * sizeof(GraphEdge) + 64 + longest_name : 0;
        return in_round + 2 * stored + graph;  // arrays that double hold up to twice their contents
    }

    void add_initial(const RunState& initial) {
        RunState start = initial;
        forget_dead_at_start(liveness, start);
        std::vector<std::uint32_t> key;
        canonical_key(start, key);
        if (theory) append_summary(layout, scratch[0].summary, start, key);
        key_words = std::max<std::size_t>(1, key.size());
        std::uint64_t hash = hash_key(key.data(), key.size());
        std::uint32_t s = shard_of(hash);
        auto& bucket = buckets[bucket_of(start)];
        bucket = std::make_unique<Bucket>();
        Shard& shard = bucket->shards[s];
        bool created;
        std::uint32_t index =
            find_or_add(shard, key.data(), static_cast<std::uint32_t>(key.size()), hash, words_per_mask, created);
        StoredState& state = shard.states[index];
        state.id = links.add_state(s, no_link, -1);
        mpz_class one = 1;
        store_number(shard, state.probability, one.get_mpz_t());
        store_number(shard, state.schedules, one.get_mpz_t());
        std::fill_n(last_picks_of(shard, index, words_per_mask), words_per_mask,
                    ~std::uint64_t{0});
        result.initial_state = state.id;
        result.states = 1;
        recount(*bucket);
    }

    // Expands the picks [first, last) of the bucket's list, where pick j of the state at place r
    // is number r * width + j: the j-th of its runnable transactions in ascending order.
    void expand(const std::vector<Ref>& refs, std::uint64_t first, std::uint64_t last, Bucket& bucket,
                ChunkOutput& out, Scratch& w) {
        // Room for a few successors each, so that the arrays seldom move while they fill.
        std::uint64_t expected = std::min<std::uint64_t>(last - first, ((last - first) / width + 1) * 4);
        out.successors.reserve(expected);
        out.keys.reserve(expected * key_words);
        for (std::uint64_t r = first / width; r * width < last; r++) {
            std::uint64_t from = std::max(first, r * width) - r * width;
            std::uint64_t to = std::min(last, (r + 1) * width) - r * width;
            const Shard& shard = bucket.shards[refs[r].shard];
            expand_state(shard.states[refs[r].index], shard.keys.data(), static_cast<std::uint32_t>(r), from, to, out, w);
        }
        group_by_shard(out);
    }

    // Picks [from, to) of one stored state, at place origin of the bucket's list.
    void expand_state(const StoredState& stored, const std::uint32_t* keys, std::uint32_t origin, std::uint64_t from,
                      std::uint64_t to, ChunkOutput& out, Scratch& w) {
        const std::uint32_t* key = keys + stored.key_offset;
        state_from_key(scenario, key, w.state);
        if (!any_runnable(w.state)) {
            if (from == 0) add_outcome(stored, key, origin, out, w);
            return;
        }
        w.runnable.assign(w.state.runnable.begin(), w.state.runnable.end());
        std::sort(w.runnable.begin(), w.runnable.end());
        std::uint64_t end = std::min<std::uint64_t>(to, w.runnable.size());
        for (std::uint64_t j = from; j < end; j++) {
            if (theory) summary_from_key(layout, key, stored.key_length, w.state, w.child_summary);
            // The last pick steps the parent itself, which the next state decoded replaces.
            if (j + 1 == end) {
                swap(w.child, w.state);
            } else {
                w.child = w.state;
            }
            step_pick(w.runnable[j], origin, out, w);
        }
    }

    // A state where no one can move: its outcome.
    void add_outcome(const StoredState& stored, const std::uint32_t* key, std::uint32_t origin, ChunkOutput& out,
                 Scratch& w) {
        if (theory) summary_from_key(layout, key, stored.key_length, w.state, w.summary);
        out.endings.push_back(Ending{origin, -1, 0, outcome_identity(w.state, w.key),
                                     deadlocked(w.state) ? wait_for_text(scenario, w.state) : "", "",
                                     theory ? summary_verdicts(w.summary) : SummaryVerdicts{}});
    }

    // Steps the pick in w.child (a copy of the parent, with the parent's summary in
    // w.child_summary) and adds the successor, or the runtime error that ends the run.
    void step_pick(int pick, std::uint32_t origin, ChunkOutput& out, Scratch& w) {
        auto t = static_cast<std::size_t>(pick);
        int n = static_cast<int>(w.runnable.size());
        out.edges++;
        add_once(out.counts, n);
        int ran = w.child.transactions[t].next;
        w.events.events.clear();
        if (!step_transaction(scenario, w.child, pick, Trace{}, w.error, theory ? &w.events : nullptr)) {
            out.endings.push_back(Ending{origin, pick, n, error_identity(w.error), "", w.error, {}});
            return;
        }
        if (w.child.transactions[t].next != ran) forget_dead_after(liveness, w.child, t, ran);
        auto key_offset = static_cast<std::uint32_t>(out.keys.size());
        append_canonical_key(w.child, out.keys);
        // With the theory the key grows by the history's summary. Merging stays exact:
        // the run state decides the step's events, the summary decides what each read
        // sees, and the next summary, like the verdicts and phenomena of every complete
        // history, is a function of the summary (theory/summary.hpp); the words hold the
        // summary whole but for what the run state tells and what can no longer matter
        // or never change (phenomena.hpp). So equal keys have equal futures, with equal
        // probabilities, outcomes, verdicts and phenomena. The parent's summary is
        // decoded afresh for each pick: cheaper than copying its arrays.
        if (theory) {
            fold_step(w.child_summary, w.events, static_cast<int>(scenario.transactions.size()));
            append_summary(layout, w.child_summary, w.child, out.keys);
        }
        Successor successor{};
        successor.key_offset = key_offset;
        successor.key_length = static_cast<std::uint32_t>(out.keys.size()) - key_offset;
        successor.hash = hash_key(out.keys.data() + key_offset, successor.key_length);
        successor.bucket = bucket_of(w.child);
        successor.origin = origin;
        successor.pick = pick;
        successor.nr_runnable = n;
        out.successors.push_back(successor);
        add_once(out.buckets, successor.bucket);
    }

    // Grouped by shard, in order of making within each, so that merging stays deterministic.
    static void group_by_shard(ChunkOutput& out) {
        std::array<std::uint32_t, nr_shards + 1> counts{};
        for (const Successor& s : out.successors) counts[shard_of(s.hash) + 1]++;
        for (std::uint32_t s = 0; s < nr_shards; s++) counts[s + 1] += counts[s];
        out.shard_begin = counts;
        std::vector<Successor> sorted(out.successors.size());
        for (const Successor& s : out.successors) sorted[counts[shard_of(s.hash)]++] = s;
        out.successors.swap(sorted);
    }

    // Runs body(shard, thread) for every shard, on the threads when the work is wide enough.
    template <typename Body>
    void for_each_shard(std::uint64_t work, const Body& body) {
        if (work < parallel_work) {
            for (std::size_t s = 0; s < nr_shards; s++) body(s, std::size_t{0});
        } else {
            pool.run(nr_shards, body);
        }
    }

    // Merges the successors of the shards [first, last): chunk by chunk, so that the parents of a
    // chunk, which lie together in the bucket, are read while they are in the cache, and within a
    // chunk shard by shard in order of making. Each shard thus sees its successors in the order of
    // the chunks and of making, whichever group it falls in.
    void merge(std::uint32_t first, std::uint32_t last, const std::vector<Ref>& refs, Bucket& bucket,
               const std::vector<Target>& targets, std::vector<ChunkOutput>& outputs, Scratch& w, std::vector<std::uint64_t>& created,
               std::vector<std::vector<GraphEdge>>& edges, bool keep_edges) {
        // Counted here and written once: the totals of neighbouring shards share cache lines.
        std::array<std::uint64_t, nr_shards> created_count{};
        for (ChunkOutput& out : outputs) {
            for (std::uint32_t s = first; s < last; s++) {
                std::uint32_t end = out.shard_begin[s + 1];
                for (std::uint32_t i = out.shard_begin[s]; i < end; i++) {
                    const Successor& successor = out.successors[i];
                    const Shard& parent_shard = bucket.shards[refs[successor.origin].shard];
                    std::uint32_t parent_index = refs[successor.origin].index;
                    const StoredState& parent = parent_shard.states[parent_index];
                    const std::uint64_t* parent_picks = last_picks_of(parent_shard, parent_index, words_per_mask);
                    std::uint32_t distance = parent.distance + 1;
                    std::uint32_t switches = parent.switches + (in_last_picks(parent_picks, successor.pick) ? 0 : 1);
                    Shard& shard = target_of(targets, successor.bucket)->shards[s];
                    bool made;
                    std::uint32_t index = find_or_add(shard, out.keys.data() + successor.key_offset,
                                                      successor.key_length, successor.hash, words_per_mask, made);
                    StoredState& child = shard.states[index];
                    if (made) {
                        created_count[s]++;
                        child.id = links.add_state(s, parent.id, successor.pick);
                    }
                    offer_path(links, child, last_picks_of(shard, index, words_per_mask), words_per_mask, made,
                               parent.id, successor.pick, distance, switches);
                    add_pick(shard, child, parent_shard, parent, factors.of(successor.nr_runnable), w.numbers, w.powers);
                    if (keep_edges) edges[s].push_back(GraphEdge{parent.id, child.id, successor.pick, false});
                }
            }
        }
        for (std::uint32_t s = first; s < last; s++) created[s] = created_count[s];
    }

    FoundOutcome& outcome_for(const Ending& ending, const StoredState& parent, const Shard& shard, RunState& state) {
        auto [place, added] = outcome_index.try_emplace(ending.identity, result.outcomes.size());
        if (added) {
            FoundOutcome outcome;
            outcome.identity = ending.identity;
            if (ending.pick < 0) {
                state_from_key(scenario, shard.keys.data() + parent.key_offset, state);
                outcome.facts = finished_facts(scenario, state);
            } else {
                outcome.facts = error_facts(ending.message);
            }
            outcome.distance = UINT32_MAX;
            outcome_bytes += sizeof(FoundOutcome) + 2 * ending.identity.size() + outcome.facts.message.size() + 64;
            for (const auto& variable : outcome.facts.variables) outcome_bytes += sizeof(variable) + variable.first.size();
            result.outcomes.push_back(std::move(outcome));
        }
        return result.outcomes[place->second];
    }

    // The bytes that an outcome's theory holds in numbers and witnesses to be made.
    std::uint64_t theory_bytes(const FoundOutcome& outcome) const {
        std::uint64_t bytes = number_bytes(outcome.conflict_serializable.numerator) +
                              number_bytes(outcome.view_serializable.numerator);
        for (const PhenomenonFound& p : outcome.phenomena)
            bytes += number_bytes(p.probability.numerator) + witness_bytes(p.distance);
        return bytes;
    }

    // Adds a final state of the outcome to its theory: its probability to each verdict and
    // phenomenon that holds, its best path to each phenomenon's witness.
    void add_theory(FoundOutcome& outcome, const Shard& shard, const StoredState& state, const SummaryVerdicts& verdicts,
                    Powers& powers) {
        if (verdicts.conflict_serializable) add_probability(outcome.conflict_serializable, shard, state, powers);
        if (verdicts.view == VIEW_SERIALIZABLE) add_probability(outcome.view_serializable, shard, state, powers);
        if (verdicts.view == VIEW_NOT_CHECKED) outcome.view_checked = false;
        for (int p = 0; p < PHENOMENON_COUNT; p++) {
            if (!shows(verdicts, p)) continue;
            PhenomenonFound& found = outcome.phenomena[static_cast<std::size_t>(p)];
            add_probability(found.probability, shard, state, powers);
            if (state.distance < found.distance || (state.distance == found.distance && state.switches < found.switches)) {
                found.distance = state.distance;
                found.switches = state.switches;
                found.end_state = state.id;
            }
        }
    }

    // The bytes of the witness that will be made for an outcome at this distance.
    std::uint64_t witness_bytes(std::uint32_t distance) const {
        if (distance == UINT32_MAX) return 0;
        return (std::uint64_t{distance} + 2) * (sizeof(int) + (options.keep_graph ? sizeof(std::uint32_t) : 0));
    }

    void record_endings(const std::vector<Ref>& refs, Bucket& bucket, std::vector<ChunkOutput>& outputs,
                        bool keep_edges) {
        RunState state;
        Powers& powers = scratch[0].powers;
        for (ChunkOutput& out : outputs) {
            result.edges += out.edges;
            for (const Ending& ending : out.endings) {
                const Shard& shard = bucket.shards[refs[ending.origin].shard];
                std::uint32_t index = refs[ending.origin].index;
                const StoredState& parent = shard.states[index];
                FoundOutcome& outcome = outcome_for(ending, parent, shard, state);
                std::uint64_t before = number_bytes(outcome.probability.numerator) + number_bytes(outcome.schedules) +
                                       witness_bytes(outcome.distance) + theory_bytes(outcome);
                std::uint32_t distance = parent.distance, switches = parent.switches;
                if (ending.pick < 0) {
                    add_probability(outcome.probability, shard, parent, powers);
                    if (theory) add_theory(outcome, shard, parent, ending.verdicts, powers);
                    mpz_t schedules;
                    mpz_add(outcome.schedules.get_mpz_t(), outcome.schedules.get_mpz_t(),
                            number_view(shard, parent.schedules, schedules));
                    if (!ending.waits.empty()) {
                        auto wait = std::find_if(outcome.waits.begin(), outcome.waits.end(),
                                                 [&](const WaitFor& w) { return w.text == ending.waits; });
                        if (wait == outcome.waits.end()) {
                            outcome.waits.push_back(WaitFor{ending.waits, {}});
                            wait = outcome.waits.end() - 1;
                            outcome_bytes += sizeof(WaitFor) + ending.waits.size();
                        }
                        outcome_bytes -= number_bytes(wait->probability.numerator);
                        add_probability(wait->probability, shard, parent, powers);
                        outcome_bytes += number_bytes(wait->probability.numerator);
                    }
                } else {
                    distance++;
                    const std::uint64_t* last_picks = last_picks_of(shard, index, words_per_mask);
                    if (!in_last_picks(last_picks, ending.pick)) switches++;
                    add_pick(outcome.probability, outcome.schedules, shard, parent, factors.of(ending.nr_runnable), powers);
                }
                if (distance < outcome.distance || (distance == outcome.distance && switches < outcome.switches)) {
                    outcome.distance = distance;
                    outcome.switches = switches;
                    outcome.end_state = parent.id;
                    outcome.last_pick = ending.pick;
                }
                outcome_bytes += number_bytes(outcome.probability.numerator) + number_bytes(outcome.schedules) +
                                 witness_bytes(outcome.distance) + theory_bytes(outcome);
                outcome_bytes -= before;
                if (keep_edges) {
                    result.graph.push_back(GraphEdge{parent.id, static_cast<std::uint32_t>(outcome_index[ending.identity]),
                                                     ending.pick, true});
                }
            }
        }
    }

    // The picks of the next round from the pick numbered next of total; 0 when a bound stops
    // the search, with result.end saying which.
    std::uint64_t round_size(std::uint64_t next, std::uint64_t total, std::uint32_t exponent) {
        if (options.on_round) options.on_round(result);
        if (options.interrupted != nullptr && stop_requested(*options.interrupted)) {
            result.end = SearchEnd::interrupted;
            return 0;
        }
        if (result.states >= options.max_states) {
            result.end = SearchEnd::max_states;
            return 0;
        }
        std::uint64_t picks = std::min(round_picks, std::max<std::uint64_t>(1, round_key_words / key_words));
        std::uint64_t states_left = options.max_states - result.states;
        picks = std::min(picks, std::max(states_left, (options.max_states + max_states_overshoot - 1) / max_states_overshoot));
        std::uint64_t used = used_bytes();
        std::uint64_t fit = used < result.max_memory ? (result.max_memory - used) / pick_bytes(exponent) : 0;
        if (fit == 0) {
            result.end = SearchEnd::max_memory;
            return 0;
        }
        return std::min({picks, fit, total - next});
    }

    // Expands the bucket's states, a round at a time; false when the search must stop.
    bool expand_bucket(Bucket& bucket) {
        std::vector<Ref> refs;
        std::uint32_t exponent = 0;
        for (std::uint32_t s = 0; s < nr_shards; s++) {
            const Shard& shard = bucket.shards[s];
            for (std::uint32_t i = 0; i < shard.states.size(); i++) {
                refs.push_back(Ref{s, i});
                exponent = std::max(exponent, shard.states[i].exponent);
            }
        }
        std::uint64_t total = refs.size() * width;
        std::uint64_t chunk_picks = chunk_states * width;
        for (std::uint64_t begin = 0; begin < total;) {
            std::uint64_t picks = round_size(begin, total, exponent);
            if (picks == 0) return false;
            std::uint64_t end = begin + picks;
            std::size_t nr_chunks = static_cast<std::size_t>((picks + chunk_picks - 1) / chunk_picks);
            std::vector<ChunkOutput> outputs(nr_chunks);
            pool.run(nr_chunks, [&](std::size_t c, std::size_t w) {
                std::uint64_t from = begin + c * chunk_picks;
                expand(refs, from, std::min(end, from + chunk_picks), bucket, outputs[c], scratch[w]);
            });
            std::vector<Target> targets;
            std::uint64_t nr_successors = 0;
            for (ChunkOutput& out : outputs) {
                nr_successors += out.successors.size();
                for (std::uint64_t b : out.buckets) {
                    auto& target = buckets[b];
                    if (!target) target = std::make_unique<Bucket>();
                    if (target_of(targets, b) == nullptr) targets.push_back(Target{b, target.get()});
                }
                for (int n : out.counts) factors.make(n);
            }
            bool keep_edges = options.keep_graph && result.states <= graph_limit;
            std::vector<std::uint64_t> created(nr_shards, 0);
            std::vector<std::vector<GraphEdge>> edges(nr_shards);
            // A few groups of shards per thread, so that one slow group does not hold the others.
            std::uint32_t nr_groups = nr_successors < parallel_work ? 1 : std::min<std::uint32_t>(nr_shards, 4 * static_cast<std::uint32_t>(pool.size()));
            pool.run(nr_groups, [&](std::size_t g, std::size_t w) {
                auto first = static_cast<std::uint32_t>(g * nr_shards / nr_groups);
                auto last = static_cast<std::uint32_t>((g + 1) * nr_shards / nr_groups);
                merge(first, last, refs, bucket, targets, outputs, scratch[w], created, edges, keep_edges);
            });
            for (std::uint32_t s = 0; s < nr_shards; s++) {
                result.states += created[s];
                if (keep_edges) result.graph.insert(result.graph.end(), edges[s].begin(), edges[s].end());
            }
            record_endings(refs, bucket, outputs, keep_edges);
            growth_reserve = 0;
            for (const Target& target : targets) {
                recount(*target.bucket);
                growth_reserve += target.bucket->bytes;
            }
            begin = end;
        }
        return true;
    }

    void run(const RunState& start) {
        add_initial(start);
        while (!buckets.empty()) {
            auto first = buckets.begin();
            if (!expand_bucket(*first->second)) break;
            store_bytes -= first->second->bytes;
            // Its many numbers are freed on every thread: freeing them is a good part of the work.
            std::uint64_t nr_states = 0;
            for (const Shard& shard : first->second->shards) nr_states += shard.states.size();
            for_each_shard(nr_states, [&](std::size_t shard, std::size_t) { first->second->shards[shard] = Shard{}; });
            buckets.erase(first);
        }
        for (FoundOutcome& outcome : result.outcomes) {
            rebuild_witness(links, result.initial_state, outcome.end_state, outcome.last_pick, outcome.witness,
                            outcome.witness_states);
            if (!options.keep_graph) outcome.witness_states = {};
            std::vector<std::uint32_t> states;
            for (PhenomenonFound& p : outcome.phenomena) {
                if (p.distance != UINT32_MAX) rebuild_witness(links, result.initial_state, p.end_state, -1, p.witness, states);
            }
        }
        result.graph_complete = options.keep_graph && result.end == SearchEnd::complete && result.states <= graph_limit;
        if (!result.graph_complete) result.graph.clear();
    }
};

}  // namespace

namespace {

// log2 of a positive number from its two top limbs: enough digits for a progress report.
double log2_of(mpz_srcptr number) {
    constexpr double limb_bits = 8 * sizeof(mp_limb_t);
    auto limbs = static_cast<mp_size_t>(mpz_size(number));
    double top = static_cast<double>(mpz_getlimbn(number, limbs - 1));
    if (limbs == 1) return std::log2(top);
    double next = static_cast<double>(mpz_getlimbn(number, limbs - 2));
    return std::log2(top * std::exp2(limb_bits) + next) + limb_bits * static_cast<double>(limbs - 2);
}

}  // namespace

double explored_share(const SearchResult& result) {
    // numerator / M^exponent as 2^(log2 numerator - exponent * log2 M): the exact fractions'
    // tens of thousands of digits would take longer than the report is worth.
    double log_base = log2_of(result.powers.base.get_mpz_t());
    double share = 0;
    for (const FoundOutcome& outcome : result.outcomes) {
        mpz_srcptr numerator = outcome.probability.numerator.get_mpz_t();
        if (mpz_sgn(numerator) > 0) share += std::exp2(log2_of(numerator) - outcome.probability.exponent * log_base);
    }
    return share;
}

SearchResult search(const CompiledScenario& scenario, const RunState& start, const SearchOptions& options) {
    Search s(scenario, options);
    s.run(start);
    return std::move(s.result);
}
