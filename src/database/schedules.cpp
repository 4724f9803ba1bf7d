/*
 * Walks the graph of schedule states in order of their measure and adds up exact probabilities,
 * schedule counts and shortest witnesses for the outcomes it reaches. search_database seeds the
 * root and takes one bucket of by_measure at a time; for a chunk of states it first asks the tree
 * for the database steps they need, then expands them. expand either records a finished state or
 * sends each ready transaction through a local or a database step, which ends in offer (a new or
 * merged child) or in record_error. The functions share one Search, whose states refer to one
 * another by index. A state's mass must be complete before it is expanded, so a child has to land
 * in a later bucket than its parent.
 */
#include "database/schedules.hpp"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstddef>
#include <deque>
#include <map>
#include <numeric>
#include <unordered_map>

#include "engine/evaluate.hpp"
#include "theory/analysis.hpp"

namespace {

// The states expanded between two checks for a stop: their database steps are made together,
// side by side on the tree's lanes.
constexpr std::size_t chunk = 64;

// The index must not be negative: the cast would turn -1 into a huge subscript.
std::size_t at(int index) { return static_cast<std::size_t>(index); }

// One merged state. mass, schedules and distance gather over the parents that reach it, while
// parent and pick keep only the first shortest way in, for the witness.
struct ScheduleState {
    int node = 0;
    std::vector<int> progress;  // by transaction: its next instruction
    // Shared by the transactions and indexed by an instruction's local; local_set holds 1 where a
    // value has been assigned. Neither is part of the key in ids.
    std::vector<int> locals, local_set;
    Scaled mass;
    mpz_class schedules;
    std::uint32_t distance = 0;
    // UINT32_MAX marks the root, where path_of stops.
    std::uint32_t parent = UINT32_MAX;
    int pick = -1;
};

// What the theory says of one final node's history.
struct NodeTheory {
    bool conflict_serializable = false;
    ViewVerdict view = VIEW_NOT_CHECKED;
    std::array<bool, PHENOMENON_COUNT> phenomena{};
};

struct Search {
    StatementTree& tree;
    const ScheduleOptions& options;
    DatabaseSearch result;
    // A deque because push_back leaves references to its elements valid: offer and step_local
    // still hold the parent while a child is appended.
    std::deque<ScheduleState> states;
    std::map<std::vector<int>, std::uint32_t> ids;           // (node, progress...) -> state
    // Ordered, so begin() is the lowest measure still waiting.
    std::map<int, std::vector<std::uint32_t>> by_measure;   // states not yet expanded
    // With three transactions M is 6 and the factors are 0, 6, 3, 2; multiplying by M / n and
    // raising the exponent by one divides a mass by n without a fraction.
    std::vector<mpz_class> factors;                          // by n: M / n
    std::unordered_map<int, NodeTheory> theories;            // by final node
    // Parallel to result.search.outcomes: the length of each outcome's present witness.
    std::vector<std::uint32_t> outcome_distance;
};

std::vector<int> path_of(const Search& s, std::uint32_t id) {
    std::vector<int> picks;
    for (std::uint32_t at_state = id; s.states[at_state].parent != UINT32_MAX; at_state = s.states[at_state].parent)
        picks.push_back(s.states[at_state].pick);
    // The walk goes from the state back to the root, so the picks come out last first.
    std::reverse(picks.begin(), picks.end());
    return picks;
}

// The outcome of the identity, made when first met.
std::size_t outcome_of(Search& s, const OutcomeFacts& facts) {
    std::string identity = outcome_text(facts);
    std::vector<FoundOutcome>& outcomes = s.result.search.outcomes;
    for (std::size_t o = 0; o < outcomes.size(); o++)
        if (outcomes[o].identity == identity) return o;
    FoundOutcome found;
    found.identity = identity;
    found.facts = facts;
    outcomes.push_back(std::move(found));
    // Grows together with outcomes, and starts at the maximum so that the first schedule added
    // supplies a witness.
    s.outcome_distance.push_back(UINT32_MAX);
    return outcomes.size() - 1;
}

// Adds the schedules of a state (and, for a failing step, the pick that fails) to an outcome.
void add_to_outcome(Search& s, std::size_t o, const Scaled& mass, const mpz_class& schedules, std::uint32_t distance,
                    std::uint32_t state, int last_pick) {
    FoundOutcome& outcome = s.result.search.outcomes[o];
    add_scaled(outcome.probability, mass, s.result.search.powers);
    outcome.schedules += schedules;
    // Strictly shorter, so among witnesses of equal length the first one met stays.
    if (distance < s.outcome_distance[o]) {
        s.outcome_distance[o] = distance;
        outcome.witness = path_of(s, state);
        // A failing step makes no state of its own, so its pick is appended to the path of the
        // state before it; a final state passes -1 and adds nothing.
        if (last_pick >= 0) outcome.witness.push_back(last_pick);
    }
}

// Called once for each final state or failing step, with the mass that ends there, so no schedule
// is weighed twice.
void add_figures(Search& s, const StatementNode& node, const Scaled& mass) {
    for (std::size_t t = 0; t < node.transactions.size(); t++) {
        if (node.transactions[t].blocked_once) add_scaled(s.result.transactions[t].blocked, mass, s.result.search.powers);
        if (node.transactions[t].status == TransactionStatus::aborted)
            add_scaled(s.result.transactions[t].aborted, mass, s.result.search.powers);
        // Adds the mass once per retry, which makes the sum a mean: a mass of 1/4 with two retries
        // contributes 1/2.
        for (int retry = 0; retry < node.transactions[t].attempt; retry++)
            add_scaled(s.result.transactions[t].retries, mass, s.result.search.powers);
    }
}

// Kept per node because several states can end on one node with different progress, and the
// history depends on the node alone. The returned reference stays valid when the map grows.
const NodeTheory& theory_of(Search& s, int node) {
    auto found = s.theories.find(node);
    if (found != s.theories.end()) return found->second;
    Analysis analysis = analyse_history(node_history(s.tree, node), 1);
    NodeTheory theory;
    theory.conflict_serializable = analysis.conflict_serializable;
    theory.view = analysis.view;
    for (const Finding& f : analysis.findings) theory.phenomena[f.phenomenon] = true;
    return s.theories.emplace(node, theory).first->second;
}

void add_theory(Search& s, std::size_t o, int node, std::uint32_t state) {
    const NodeTheory& theory = theory_of(s, node);
    FoundOutcome& outcome = s.result.search.outcomes[o];
    const ScheduleState& from = s.states[state];
    Powers& powers = s.result.search.powers;
    if (theory.conflict_serializable) add_scaled(outcome.conflict_serializable, from.mass, powers);
    if (theory.view == VIEW_SERIALIZABLE) add_scaled(outcome.view_serializable, from.mass, powers);
    // One unchecked history clears the flag for the whole outcome, since view_serializable then
    // lacks a verdict for part of its mass.
    if (theory.view == VIEW_NOT_CHECKED) outcome.view_checked = false;
    for (std::size_t p = 0; p < PHENOMENON_COUNT; p++) {
        if (!theory.phenomena[p]) continue;
        PhenomenonFound& found = outcome.phenomena[p];
        add_scaled(found.probability, from.mass, powers);
        if (from.distance < found.distance) {
            found.distance = from.distance;
            found.witness = path_of(s, state);
        }
    }
}

void record_final(Search& s, std::uint32_t state) {
    const StatementNode& node = s.tree.nodes[at(s.states[state].node)];
    std::size_t o = outcome_of(s, node.facts);
    const ScheduleState& from = s.states[state];
    add_to_outcome(s, o, from.mass, from.schedules, from.distance, state, -1);
    add_figures(s, node, from.mass);
    if (s.options.phenomena) add_theory(s, o, from.node, state);
}

// A step that ends the run in an error: its schedules, one pick further, reach the error.
void record_error(Search& s, std::uint32_t state, int t, std::size_t n, const std::string& message) {
    const ScheduleState& from = s.states[state];
    Scaled mass;
    // The failing pick has probability 1/n: with M = 6 and two ready transactions the factor is 3,
    // and 3/6 halves the state's mass.
    add_scaled(mass, from.mass.numerator.get_mpz_t(), from.mass.exponent + 1, s.factors[n].get_mpz_t(),
               s.result.search.powers);
    std::size_t o = outcome_of(s, error_facts(message));
    add_to_outcome(s, o, mass, from.schedules, from.distance + 1, state, t);
    // The figures come from the node before the failing step.
    add_figures(s, s.tree.nodes[at(from.node)], mass);
}

// Takes the key built by offer, the node first and then the progress: depth 3 with progress 2, 0,
// 1 gives 6.
int measure(const StatementTree& tree, const std::vector<int>& key) {
    return tree.nodes[at(key[0])].depth + std::accumulate(key.begin() + 1, key.end(), 0);
}

// The child state of a pick, merged with an equal one when there is one.
void offer(Search& s, std::uint32_t parent, int t, std::size_t n, ScheduleState child) {
    std::vector<int> key{child.node};
    key.insert(key.end(), child.progress.begin(), child.progress.end());
    const ScheduleState& from = s.states[parent];
    // The new id is the index the child will get, so it must be taken before the push_back below;
    // for a known key it is ignored.
    auto [place, created] = s.ids.emplace(key, static_cast<std::uint32_t>(s.states.size()));
    if (created) {
        // The child arrives as a copy of its parent; without this reset the parent's whole mass
        // and schedules would be counted on top of the share added below.
        child.mass = Scaled{};
        child.schedules = 0;
        child.distance = UINT32_MAX;
        s.states.push_back(std::move(child));
        s.by_measure[measure(s.tree, key)].push_back(place->second);
        s.result.search.states++;
    }
    ScheduleState& target = s.states[place->second];
    add_scaled(target.mass, from.mass.numerator.get_mpz_t(), from.mass.exponent + 1, s.factors[n].get_mpz_t(),
               s.result.search.powers);
    target.schedules += from.schedules;
    // Holds for a new state, whose distance is the maximum, so parent and pick are set before
    // anything can follow them.
    if (from.distance + 1 < target.distance) {
        target.distance = from.distance + 1;
        target.parent = parent;
        target.pick = t;
    }
}

// Runs an assignment without the database: the node stays, one progress entry rises by one, and so
// the measure does too. An expression that cannot be evaluated ends the run as an error outcome.
void step_local(Search& s, std::uint32_t state, int t, std::size_t n) {
    const ScheduleState& from = s.states[state];
    const CompiledScenario& scenario = *s.tree.scenario;
    const CompiledTransaction& compiled = scenario.transactions[at(t)];
    const Instruction& i = compiled.instructions[at(from.progress[at(t)])];
    int value = 0;
    std::string error;
    if (!evaluate(compiled.code.data() + i.code_begin, compiled.code.data() + i.code_end, from.locals.data(),
                  from.local_set.data(), scenario.local_names, value, error)) {
        record_error(s, state, t, n, error);
        return;
    }
    ScheduleState child = from;
    child.locals[at(i.local)] = value;
    child.local_set[at(i.local)] = 1;
    child.progress[at(t)]++;
    offer(s, state, t, n, std::move(child));
}

// Follows the tree to the child node for this pick. A failed step becomes an error outcome and
// offers no child.
void step_database(Search& s, std::uint32_t state, int t, std::size_t n) {
    int made = child_node(s.tree, s.states[state].node, t);
    const StatementNode& node = s.tree.nodes[at(made)];
    if (node.end == StepEnd::failed) {
        record_error(s, state, t, n, node.message);
        return;
    }
    for (const auto& [aborted, text] : node.aborts) {
        // Several states can take the same database step, so a text already listed is not added
        // again.
        std::vector<std::string>& texts = s.result.transactions[at(aborted)].abort_texts;
        if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(text);
    }
    ScheduleState child = s.states[state];
    child.node = made;
    // Must come before offer, which builds the merge key from child.progress.
    take_moves(*s.tree.scenario, s.tree.nodes[at(s.states[state].node)], node, t, child.progress, child.locals,
               child.local_set);
    offer(s, state, t, n, std::move(child));
}

void expand(Search& s, std::uint32_t state) {
    std::vector<int> ready;
    const StatementNode& node = s.tree.nodes[at(s.states[state].node)];
    for (std::size_t t = 0; t < node.transactions.size(); t++)
        if (node.transactions[t].status == TransactionStatus::ready) ready.push_back(static_cast<int>(t));
    if (ready.empty()) {
        assert(node.final);  // a wait that leaves nobody to move rolls its transaction back
        record_final(s, state);
        return;
    }
    // ready is complete before the first step, so each pick is weighed with the same n.
    for (int t : ready) {
        s.result.search.edges++;
        if (local_step(*s.tree.scenario, t, s.states[state].progress[at(t)])) {
            step_local(s, state, t, ready.size());
        } else {
            step_database(s, state, t, ready.size());
        }
    }
}

// The database steps that expanding the states bucket[begin .. end) takes.
std::vector<std::pair<int, int>> wanted_children(const Search& s, const std::vector<std::uint32_t>& bucket,
                                                 std::size_t begin, std::size_t end) {
    // Pairs may repeat: two states on one node with progress 1, 0, 0 and 0, 1, 0 can both ask for
    // the third transaction's step.
    std::vector<std::pair<int, int>> wanted;
    for (std::size_t b = begin; b < end; b++) {
        const ScheduleState& state = s.states[bucket[b]];
        const StatementNode& node = s.tree.nodes[at(state.node)];
        for (std::size_t t = 0; t < node.transactions.size(); t++)
            if (node.transactions[t].status == TransactionStatus::ready &&
                !local_step(*s.tree.scenario, static_cast<int>(t), state.progress[t]))
                wanted.emplace_back(state.node, static_cast<int>(t));
    }
    return wanted;
}

void report_progress(Search& s, std::chrono::steady_clock::time_point started, std::chrono::steady_clock::time_point& last) {
    auto now = std::chrono::steady_clock::now();
    // Both times start equal, so the first report waits a full second and later ones are at least
    // a second apart.
    if (s.options.progress_name.empty() || now - started < std::chrono::seconds(1) || now - last < std::chrono::seconds(1))
        return;
    last = now;
    Scaled reached;
    // Outcomes gain mass only where schedules end, errors included, so their sum is the share of
    // runs finished so far.
    for (const FoundOutcome& o : s.result.search.outcomes) add_scaled(reached, o.probability, s.result.search.powers);
    std::fprintf(stderr, "quorvel-explore: %s: %llu states, %llu database steps, %s%% of the runs ended\n",
                 s.options.progress_name.c_str(), static_cast<unsigned long long>(s.result.search.states),
                 static_cast<unsigned long long>(statements_run(s.tree)),
                 percent_text(to_fraction(reached, s.result.search.powers)).c_str());
}

bool stop_here(Search& s) {
    if (s.options.interrupted != nullptr && s.options.interrupted->load()) {
        s.result.search.end = SearchEnd::interrupted;
        return true;
    }
    // Exactly max_states is still allowed. The test falls between chunks, so the children of a
    // whole chunk can carry the count past the limit.
    if (s.result.search.states > s.options.max_states) {
        s.result.search.end = SearchEnd::max_states;
        return true;
    }
    return false;
}

}  // namespace

DatabaseSearch search_database(StatementTree& tree, const ScheduleOptions& options) {
    Search s{tree, options, {}, {}, {}, {}, {}, {}, {}};
    std::size_t transactions = tree.scenario->transactions.size();
    s.result.transactions.resize(transactions);
    s.result.search.phenomena = options.phenomena;
    s.result.search.powers.base = lcm_up_to(static_cast<int>(transactions));
    // The division is exact because the base is a multiple of each n up to the number of
    // transactions. Entry 0 is a filler that lets n index directly.
    for (std::size_t n = 0; n <= transactions; n++)
        s.factors.push_back(n == 0 ? mpz_class(0) : mpz_class(s.result.search.powers.base / static_cast<unsigned long>(n)));
    ScheduleState start;
    start.progress.assign(transactions, 0);
    start.locals = tree.nodes[0].locals;
    start.local_set = tree.nodes[0].local_set;
    start.mass.numerator = 1;
    start.schedules = 1;
    s.states.push_back(std::move(start));
    // The root's key is node 0 followed by a zero per transaction, the same layout offer uses.
    s.ids.emplace(std::vector<int>(transactions + 1, 0), 0);
    s.by_measure[0].push_back(0);
    s.result.search.states = 1;
    auto started = std::chrono::steady_clock::now(), reported = started;
    // Emptiness is tested first, so an interrupt that arrives after the last expansion does not
    // mark a complete search as interrupted.
    while (!s.by_measure.empty() && !stop_here(s)) {
        // Moved out and erased before expansion, because offer adds to by_measure while this
        // bucket is being worked through.
        std::vector<std::uint32_t> bucket = std::move(s.by_measure.begin()->second);
        s.by_measure.erase(s.by_measure.begin());
        for (std::size_t b = 0; b < bucket.size(); b += chunk) {
            if (stop_here(s)) break;
            report_progress(s, started, reported);
            std::size_t end = std::min(bucket.size(), b + chunk);
            make_children(tree, wanted_children(s, bucket, b, end), options.interrupted);
            // An interrupt raised during make_children is seen here, before any state of the chunk
            // is expanded. The break leaves only the inner loop; the outer condition then ends the
            // search, and outcomes recorded so far are kept.
            if (stop_here(s)) break;
            for (std::size_t c = b; c < end; c++) expand(s, bucket[c]);
        }
    }
    close_statement_tree(tree);
    s.result.statements = tree.nodes.size() - 1;
    // A member of a local is not moved implicitly on return; std::move avoids copying the whole
    // result.
    return std::move(s.result);
}
