#include "explore/search.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "console/fatal.hpp"
#include "engine/step.hpp"

namespace {

// States are spread over a fixed number of shards by hash, whatever the number of threads, so
// the merge order, and with it every tie broken by first arrival, never depends on the threads.
constexpr int shard_bits = 6;
constexpr std::uint32_t nr_shards = 1u << shard_bits;
constexpr std::uint32_t no_link = UINT32_MAX;
constexpr std::size_t chunk_size = 256;

// The witness. For each state the search keeps its best (distance, switches), lexicographically,
// over all paths from the initial state, and the set L of the last picks of the paths that reach
// that best. A pick x from a state P then costs (distance + 1, switches + (x not in L)): a path
// to P that is worse than the best cannot do better even if it ends in x, since it loses at
// least one switch or one step already. The initial state has no last pick: its L holds every
// transaction, so the first pick is never a switch.
//
// To rebuild a path, each state keeps one link (parent, pick) for every pick in L: the link for x
// names a parent Q from which x reached the best, so the path is the one to Q that ends in x when
// x is in L(Q) (Q has a link for x then) and any best path to Q otherwise. Following the links
// back gives a path of exactly the best cost; L(Q) is final when Q's children are made, since Q
// is expanded only when all its predecessors are.
struct Link {
    std::uint32_t parent;
    int pick;
    std::uint32_t next;  // the next extra link of the same state, or no_link
};

struct Permanent {              // per shard, for the life of the search
    std::vector<Link> primary;  // by the state's index in the shard
    std::vector<std::uint32_t> first_extra;
    std::vector<Link> extras;
};

struct Pending {  // a state not yet expanded
    std::uint64_t hash;
    std::uint32_t key_offset, key_length;
    std::uint32_t id;
    std::uint32_t distance, switches;
    Scaled probability;
    mpz_class schedules;
};

struct Shard {
    std::vector<std::uint32_t> keys;
    std::vector<Pending> states;
    std::vector<std::uint64_t> masks;  // L, words_per_mask per state
    std::vector<std::uint32_t> table;  // open addressing: index + 1, 0 for empty
};

struct Bucket {
    std::array<Shard, nr_shards> shards;
};

struct Successor {
    std::uint64_t hash;
    std::uint64_t bucket;
    std::uint32_t key_offset, key_length;
    std::uint32_t parent;  // the place in the round's list
    int pick;
    int nr_runnable;
};

struct Ending {  // a final state, or a pick that fails
    std::uint32_t parent;
    int pick;  // -1 for a final state
    int nr_runnable;
    std::string identity;
    std::string waits;    // final deadlocked states
    std::string message;  // failing picks
};

struct ChunkOutput {
    std::vector<std::uint32_t> keys;
    std::vector<Successor> successors;  // sorted by shard
    std::array<std::uint32_t, nr_shards + 1> shard_begin{};
    std::vector<Ending> endings;
    std::vector<std::uint64_t> buckets;
    std::uint64_t edges = 0;
};

struct Ref {
    std::uint32_t shard, index;
};

std::uint32_t shard_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash) & (nr_shards - 1); }
std::uint32_t make_id(std::uint32_t shard, std::uint32_t index) { return index << shard_bits | shard; }
std::uint32_t id_shard(std::uint32_t id) { return id & (nr_shards - 1); }
std::uint32_t id_index(std::uint32_t id) { return id >> shard_bits; }

// Which locals of a transaction are still to be read before they are next assigned, at each
// position: live[t][next * nr_locals + i] for local first_local + i. A dead local's value and
// whether it is set can change no future step (it is assigned again, or never used, before any
// use), nor any outcome, which holds database variables only; forgetting them lets states that
// differ only there merge.
std::vector<std::vector<std::uint8_t>> live_locals(const CompiledScenario& scenario) {
    std::vector<std::vector<std::uint8_t>> live;
    for (const CompiledTransaction& t : scenario.transactions) {
        auto n = static_cast<std::size_t>(t.nr_locals);
        std::size_t size = t.instructions.size();
        std::vector<std::uint8_t> table((size + 1) * n, 0);
        for (std::size_t p = size; p-- > 0;) {
            const Instruction& i = t.instructions[p];
            std::copy_n(table.begin() + static_cast<std::ptrdiff_t>((p + 1) * n), n,
                        table.begin() + static_cast<std::ptrdiff_t>(p * n));
            auto at = [&](int slot) -> std::uint8_t& { return table[p * n + static_cast<std::size_t>(slot - t.first_local)]; };
            if (i.op == Op::assign) {
                at(i.local) = 0;
                for (int c = i.code_begin; c < i.code_end; c++) {
                    const Code& code = t.code[static_cast<std::size_t>(c)];
                    if (code.kind == Code::variable) at(code.operand) = 1;
                }
            } else if (i.op == Op::read) {
                at(i.local) = 0;
            } else if (i.op == Op::write) {
                at(i.local) = 1;
            }
        }
        live.push_back(std::move(table));
    }
    return live;
}

void forget_dead_locals(const CompiledScenario& scenario, const std::vector<std::vector<std::uint8_t>>& live,
                        RunState& state, std::size_t t) {
    const CompiledTransaction& transaction = scenario.transactions[t];
    auto n = static_cast<std::size_t>(transaction.nr_locals);
    const std::uint8_t* row = live[t].data() + static_cast<std::size_t>(state.transactions[t].next) * n;
    for (std::size_t i = 0; i < n; i++) {
        if (row[i]) continue;
        auto slot = static_cast<std::size_t>(transaction.first_local) + i;
        state.locals[slot] = 0;
        state.local_set[slot] = 0;
    }
}

std::uint64_t bucket_of(const RunState& state) {
    std::uint64_t progress = 0;
    for (const TransactionProgress& t : state.transactions) {
        progress += static_cast<std::uint64_t>(t.next) + (t.state == FINISHED ? 1 : 0);
    }
    return progress * (state.transactions.size() + 1) + state.blocked.size();
}

// Worker threads that live as long as the search. A thread made anew for every parallel step
// starts with an empty allocation cache and frees into another arena what an earlier thread
// allocated; that cost more than a second thread gained.
class Pool {
public:
    explicit Pool(int threads) {
        for (int w = 1; w < threads; w++) workers_.emplace_back([this, w] { work(static_cast<std::size_t>(w)); });
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Runs body(i, w) for i in [0, count), w the number of the thread (0: the caller's).
    template <typename Body>
    void run(std::size_t count, const Body& body) {
        if (workers_.empty() || count <= 1) {
            for (std::size_t i = 0; i < count; i++) body(i, 0);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = [&body](std::size_t i, std::size_t w) { body(i, w); };
            count_ = count;
            next_.store(0);
            busy_ = workers_.size();
            generation_++;
        }
        wake_.notify_all();
        drain(0);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return busy_ == 0; });
        job_ = nullptr;
    }

private:
    void drain(std::size_t w) {
        for (std::size_t i; (i = next_.fetch_add(1)) < count_;) job_(i, w);
    }
    void work(std::size_t w) {
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
                if (stopping_) return;
                seen = generation_;
            }
            drain(w);
            std::lock_guard<std::mutex> lock(mutex_);
            if (--busy_ == 0) done_.notify_one();
        }
    }

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::function<void(std::size_t, std::size_t)> job_;
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_{0};
    std::size_t busy_ = 0;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
};

struct Search {
    const CompiledScenario& scenario;
    const SearchOptions& options;
    std::size_t nr_transactions;
    std::size_t words_per_mask;
    std::vector<mpz_class> factors;  // factors[n] = M / n
    std::vector<std::vector<std::uint8_t>> live;
    std::map<std::uint64_t, std::unique_ptr<Bucket>> buckets;
    std::array<Permanent, nr_shards> permanent;
    std::vector<Powers> powers;  // one per thread
    SearchResult result;
    std::unordered_map<std::string, std::size_t> outcome_index;
    std::size_t key_words = 1;  // the length of the initial state's key, for the size of a round
    Pool pool;

    Search(const CompiledScenario& s, const SearchOptions& o)
        : scenario(s), options(o), nr_transactions(s.transactions.size()),
          words_per_mask(std::max<std::size_t>(1, (s.transactions.size() + 63) / 64)), live(live_locals(s)),
          pool(std::max(o.threads, 1)) {
        mpz_class base = lcm_up_to(static_cast<int>(nr_transactions));
        factors.resize(nr_transactions + 1);
        for (std::size_t n = 1; n <= nr_transactions; n++) factors[n] = base / static_cast<unsigned long>(n);
        powers.resize(static_cast<std::size_t>(std::max(options.threads, 1)));
        for (Powers& p : powers) p.base = base;
        result.powers.base = base;
    }

    bool in_mask(const Shard& shard, std::uint32_t index, int pick) const {
        std::uint64_t word = shard.masks[index * words_per_mask + static_cast<std::size_t>(pick) / 64];
        return (word >> (static_cast<unsigned>(pick) % 64) & 1) != 0;
    }

    // The index of the state with the key in the shard, made when new (created tells).
    std::uint32_t find_or_add(Shard& shard, const std::uint32_t* key, std::uint32_t length, std::uint64_t hash,
                              bool& created) {
        if ((shard.states.size() + 1) * 2 > shard.table.size()) {
            std::size_t size = std::max<std::size_t>(16, shard.table.size() * 2);
            shard.table.assign(size, 0);
            for (std::uint32_t i = 0; i < shard.states.size(); i++) {
                std::size_t slot = (shard.states[i].hash >> shard_bits) & (size - 1);
                while (shard.table[slot] != 0) slot = (slot + 1) & (size - 1);
                shard.table[slot] = i + 1;
            }
        }
        std::size_t mask = shard.table.size() - 1;
        for (std::size_t slot = (hash >> shard_bits) & mask;; slot = (slot + 1) & mask) {
            std::uint32_t entry = shard.table[slot];
            if (entry == 0) {
                created = true;
                auto index = static_cast<std::uint32_t>(shard.states.size());
                shard.table[slot] = index + 1;
                Pending pending{};
                pending.hash = hash;
                pending.key_offset = static_cast<std::uint32_t>(shard.keys.size());
                pending.key_length = length;
                shard.keys.insert(shard.keys.end(), key, key + length);
                shard.states.push_back(std::move(pending));
                shard.masks.resize(shard.masks.size() + words_per_mask, 0);
                return index;
            }
            const Pending& known = shard.states[entry - 1];
            if (known.hash == hash && known.key_length == length &&
                std::memcmp(shard.keys.data() + known.key_offset, key, length * sizeof(std::uint32_t)) == 0) {
                created = false;
                return entry - 1;
            }
        }
    }

    std::uint32_t new_id(std::uint32_t shard_number, std::uint32_t parent, int pick) {
        Permanent& p = permanent[shard_number];
        // An id is 32 bits, the shard in its low bits; far more states than memory holds.
        if (p.primary.size() >= (no_link >> shard_bits)) fatal_error("Memory full.");
        auto index = static_cast<std::uint32_t>(p.primary.size());
        p.primary.push_back(Link{parent, pick, no_link});
        p.first_extra.push_back(no_link);
        return make_id(shard_number, index);
    }

    void add_initial(const RunState& initial) {
        RunState start = initial;
        for (std::size_t t = 0; t < nr_transactions; t++) forget_dead_locals(scenario, live, start, t);
        std::vector<std::uint32_t> key;
        canonical_key(start, key);
        key_words = std::max<std::size_t>(1, key.size());
        std::uint64_t hash = hash_key(key.data(), key.size());
        std::uint32_t s = shard_of(hash);
        auto& bucket = buckets[bucket_of(start)];
        bucket = std::make_unique<Bucket>();
        Shard& shard = bucket->shards[s];
        bool created;
        std::uint32_t index = find_or_add(shard, key.data(), static_cast<std::uint32_t>(key.size()), hash, created);
        Pending& pending = shard.states[index];
        pending.id = new_id(s, no_link, -1);
        pending.probability.numerator = 1;
        pending.schedules = 1;
        std::fill_n(shard.masks.begin() + static_cast<std::ptrdiff_t>(index * words_per_mask), words_per_mask,
                    ~std::uint64_t{0});
        result.initial_state = pending.id;
        result.states = 1;
    }

    void expand(const std::vector<Ref>& refs, std::size_t begin, std::size_t end, Bucket& bucket, ChunkOutput& out,
                RunState& state, RunState& child, std::vector<std::uint32_t>& key, std::vector<int>& runnable) {
        std::string error;
        // Room for a few successors each, so that the arrays seldom move while they fill.
        std::size_t expected = (end - begin) * std::min<std::size_t>(nr_transactions, 4);
        out.successors.reserve(expected);
        out.keys.reserve(expected * key_words);
        for (std::size_t r = begin; r < end; r++) {
            const Shard& shard = bucket.shards[refs[r].shard];
            const Pending& pending = shard.states[refs[r].index];
            state_from_key(scenario, shard.keys.data() + pending.key_offset, state);
            auto parent = static_cast<std::uint32_t>(r);
            if (!any_runnable(state)) {
                out.endings.push_back(Ending{parent, -1, 0, outcome_identity(state, key),
                                             deadlocked(state) ? wait_for_text(scenario, state) : "", ""});
                continue;
            }
            runnable = state.runnable;
            std::sort(runnable.begin(), runnable.end());
            int n = static_cast<int>(runnable.size());
            out.edges += runnable.size();
            for (int pick : runnable) {
                child = state;
                if (!step_transaction(scenario, child, pick, Trace{}, error)) {
                    out.endings.push_back(Ending{parent, pick, n, error_identity(error), "", error});
                    continue;
                }
                forget_dead_locals(scenario, live, child, static_cast<std::size_t>(pick));
                canonical_key(child, key);
                Successor successor{};
                successor.hash = hash_key(key.data(), key.size());
                successor.bucket = bucket_of(child);
                successor.key_offset = static_cast<std::uint32_t>(out.keys.size());
                successor.key_length = static_cast<std::uint32_t>(key.size());
                successor.parent = parent;
                successor.pick = pick;
                successor.nr_runnable = n;
                out.keys.insert(out.keys.end(), key.begin(), key.end());
                out.successors.push_back(successor);
                if (std::find(out.buckets.begin(), out.buckets.end(), successor.bucket) == out.buckets.end()) {
                    out.buckets.push_back(successor.bucket);
                }
            }
        }
        // Grouped by shard, in order of making within each, so that merging stays deterministic.
        std::array<std::uint32_t, nr_shards + 1> counts{};
        for (const Successor& s : out.successors) counts[shard_of(s.hash) + 1]++;
        for (std::uint32_t s = 0; s < nr_shards; s++) counts[s + 1] += counts[s];
        out.shard_begin = counts;
        std::vector<Successor> sorted(out.successors.size());
        for (const Successor& s : out.successors) sorted[counts[shard_of(s.hash)]++] = s;
        out.successors.swap(sorted);
    }

    void merge(std::uint32_t s, const std::vector<Ref>& refs, Bucket& bucket, std::vector<ChunkOutput>& outputs,
               Powers& p, std::uint64_t& created_total, std::vector<GraphEdge>& edges, bool keep_edges) {
        std::uint64_t created_count = 0;  // counted here: the totals of the shards share cache lines
        for (ChunkOutput& out : outputs) {
            for (std::uint32_t i = out.shard_begin[s]; i < out.shard_begin[s + 1]; i++) {
                const Successor& successor = out.successors[i];
                const Shard& parent_shard = bucket.shards[refs[successor.parent].shard];
                std::uint32_t parent_index = refs[successor.parent].index;
                const Pending& parent = parent_shard.states[parent_index];
                std::uint32_t distance = parent.distance + 1;
                std::uint32_t switches = parent.switches + (in_mask(parent_shard, parent_index, successor.pick) ? 0 : 1);
                Shard& shard = buckets.find(successor.bucket)->second->shards[s];
                bool created;
                std::uint32_t index = find_or_add(shard, out.keys.data() + successor.key_offset,
                                                  successor.key_length, successor.hash, created);
                Pending& child = shard.states[index];
                std::uint64_t* mask = shard.masks.data() + index * words_per_mask;
                std::uint64_t bit = std::uint64_t{1} << (static_cast<unsigned>(successor.pick) % 64);
                std::size_t word = static_cast<std::size_t>(successor.pick) / 64;
                if (created) {
                    created_count++;
                    child.id = new_id(s, parent.id, successor.pick);
                    child.distance = distance;
                    child.switches = switches;
                    mask[word] = bit;
                } else if (distance < child.distance || (distance == child.distance && switches < child.switches)) {
                    child.distance = distance;
                    child.switches = switches;
                    std::fill_n(mask, words_per_mask, 0);
                    mask[word] = bit;
                    Permanent& perm = permanent[s];
                    perm.primary[id_index(child.id)] = Link{parent.id, successor.pick, no_link};
                    perm.first_extra[id_index(child.id)] = no_link;
                } else if (distance == child.distance && switches == child.switches && (mask[word] & bit) == 0) {
                    mask[word] |= bit;
                    Permanent& perm = permanent[s];
                    std::uint32_t& first = perm.first_extra[id_index(child.id)];
                    perm.extras.push_back(Link{parent.id, successor.pick, first});
                    first = static_cast<std::uint32_t>(perm.extras.size() - 1);
                }
                add_scaled(child.probability, parent.probability.numerator, parent.probability.exponent + 1,
                           factors[static_cast<std::size_t>(successor.nr_runnable)], p);
                child.schedules += parent.schedules;
                if (keep_edges) edges.push_back(GraphEdge{parent.id, child.id, successor.pick, false});
            }
        }
        created_total = created_count;
    }

    FoundOutcome& outcome_for(const Ending& ending, const Pending& parent, const Shard& shard, RunState& state) {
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
            result.outcomes.push_back(std::move(outcome));
        }
        return result.outcomes[place->second];
    }

    void record_endings(const std::vector<Ref>& refs, Bucket& bucket, std::vector<ChunkOutput>& outputs,
                        bool keep_edges) {
        RunState state;
        Powers& p = powers[0];
        for (ChunkOutput& out : outputs) {
            result.edges += out.edges;
            for (const Ending& ending : out.endings) {
                const Shard& shard = bucket.shards[refs[ending.parent].shard];
                std::uint32_t index = refs[ending.parent].index;
                const Pending& parent = shard.states[index];
                FoundOutcome& outcome = outcome_for(ending, parent, shard, state);
                std::uint32_t distance = parent.distance, switches = parent.switches;
                if (ending.pick < 0) {
                    add_scaled(outcome.probability, parent.probability, p);
                    if (!ending.waits.empty()) {
                        auto wait = std::find_if(outcome.waits.begin(), outcome.waits.end(),
                                                 [&](const WaitFor& w) { return w.text == ending.waits; });
                        if (wait == outcome.waits.end()) {
                            outcome.waits.push_back(WaitFor{ending.waits, {}});
                            wait = outcome.waits.end() - 1;
                        }
                        add_scaled(wait->probability, parent.probability, p);
                    }
                } else {
                    distance++;
                    if (!in_mask(shard, index, ending.pick)) switches++;
                    add_scaled(outcome.probability, parent.probability.numerator, parent.probability.exponent + 1,
                               factors[static_cast<std::size_t>(ending.nr_runnable)], p);
                }
                outcome.schedules += parent.schedules;
                if (distance < outcome.distance || (distance == outcome.distance && switches < outcome.switches)) {
                    outcome.distance = distance;
                    outcome.switches = switches;
                    outcome.end_state = parent.id;
                    outcome.last_pick = ending.pick;
                }
                if (keep_edges) {
                    result.graph.push_back(GraphEdge{parent.id, static_cast<std::uint32_t>(outcome_index[ending.identity]),
                                                     ending.pick, true});
                }
            }
        }
    }

    // Expands the bucket's states, a round at a time; false when the search must stop.
    bool expand_bucket(Bucket& bucket) {
        std::vector<Ref> refs;
        for (std::uint32_t s = 0; s < nr_shards; s++) {
            for (std::uint32_t i = 0; i < bucket.shards[s].states.size(); i++) refs.push_back(Ref{s, i});
        }
        // A round makes at most about a million successors and 64 MB of their keys, so that the
        // bound on states is kept closely even where one bucket is very wide or keys are long.
        std::size_t width = std::max<std::size_t>(nr_transactions, 1);
        std::size_t round = std::max<std::size_t>(
            1, std::min((std::size_t{1} << 20) / width, (std::size_t{1} << 24) / (width * key_words)));
        int threads = std::max(options.threads, 1);
        std::vector<RunState> states(static_cast<std::size_t>(threads)), children(static_cast<std::size_t>(threads));
        std::vector<std::vector<std::uint32_t>> keys(static_cast<std::size_t>(threads));
        std::vector<std::vector<int>> runnables(static_cast<std::size_t>(threads));
        for (std::size_t begin = 0; begin < refs.size(); begin += round) {
            if (options.interrupted != nullptr && options.interrupted->load()) {
                result.end = SearchEnd::interrupted;
                return false;
            }
            if (result.states >= options.max_states) {
                result.end = SearchEnd::max_states;
                return false;
            }
            std::size_t end = std::min(refs.size(), begin + round);
            std::size_t nr_chunks = (end - begin + chunk_size - 1) / chunk_size;
            std::vector<ChunkOutput> outputs(nr_chunks);
            pool.run(nr_chunks, [&](std::size_t c, std::size_t w) {
                std::size_t from = begin + c * chunk_size;
                expand(refs, from, std::min(end, from + chunk_size), bucket, outputs[c], states[w], children[w], keys[w],
                       runnables[w]);
            });
            for (ChunkOutput& out : outputs) {
                for (std::uint64_t b : out.buckets) {
                    auto& target = buckets[b];
                    if (!target) target = std::make_unique<Bucket>();
                }
            }
            bool keep_edges = options.keep_graph && result.states <= graph_limit;
            std::vector<std::uint64_t> created(nr_shards, 0);
            std::vector<std::vector<GraphEdge>> edges(nr_shards);
            pool.run(nr_shards, [&](std::size_t s, std::size_t w) {
                merge(static_cast<std::uint32_t>(s), refs, bucket, outputs, powers[w], created[s], edges[s], keep_edges);
            });
            for (std::uint32_t s = 0; s < nr_shards; s++) {
                result.states += created[s];
                if (keep_edges) result.graph.insert(result.graph.end(), edges[s].begin(), edges[s].end());
            }
            record_endings(refs, bucket, outputs, keep_edges);
        }
        return true;
    }

    bool has_link(std::uint32_t id, int pick) const {
        const Permanent& p = permanent[id_shard(id)];
        std::uint32_t index = id_index(id);
        if (p.primary[index].pick == pick) return true;
        for (std::uint32_t e = p.first_extra[index]; e != no_link; e = p.extras[e].next) {
            if (p.extras[e].pick == pick) return true;
        }
        return false;
    }

    const Link& link(std::uint32_t id, int pick) const {
        const Permanent& p = permanent[id_shard(id)];
        std::uint32_t index = id_index(id);
        if (pick < 0 || p.primary[index].pick == pick) return p.primary[index];
        for (std::uint32_t e = p.first_extra[index]; e != no_link; e = p.extras[e].next) {
            if (p.extras[e].pick == pick) return p.extras[e];
        }
        return p.primary[index];  // unreachable: the caller asks only for a pick the state has a link for
    }

    // The best path to the state; when last is not -1, the best one ending with that pick.
    void witness(FoundOutcome& outcome) const {
        std::uint32_t id = outcome.end_state;
        int last = outcome.last_pick;
        std::vector<int> picks;
        std::vector<std::uint32_t> states;
        if (last >= 0) picks.push_back(last);
        int constraint = last >= 0 && id != result.initial_state && has_link(id, last) ? last : -1;
        while (id != result.initial_state) {
            states.push_back(id);
            const Link& l = link(id, constraint);
            picks.push_back(l.pick);
            constraint = l.parent != result.initial_state && has_link(l.parent, l.pick) ? l.pick : -1;
            id = l.parent;
        }
        states.push_back(id);
        std::reverse(picks.begin(), picks.end());
        std::reverse(states.begin(), states.end());
        outcome.witness = std::move(picks);
        outcome.witness_states = std::move(states);
    }

    void run(const RunState& start) {
        add_initial(start);
        while (!buckets.empty()) {
            auto first = buckets.begin();
            if (!expand_bucket(*first->second)) break;
            // Its many numbers are freed on every thread: freeing them is a good part of the work.
            pool.run(nr_shards, [&](std::size_t shard, std::size_t) { first->second->shards[shard] = Shard{}; });
            buckets.erase(first);
        }
        for (FoundOutcome& outcome : result.outcomes) witness(outcome);
        result.graph_complete = options.keep_graph && result.end == SearchEnd::complete && result.states <= graph_limit;
        if (!result.graph_complete) result.graph.clear();
    }
};

}  // namespace

SearchResult search(const CompiledScenario& scenario, const RunState& start, const SearchOptions& options) {
    Search s(scenario, options);
    s.run(start);
    return std::move(s.result);
}
