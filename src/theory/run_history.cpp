/*
 * Turns a scenario's run into a history of reads, writes, commits and aborts, one step at a time,
 * and can keep a growing conflict graph beside it. new_run_history sizes the history for all
 * attempts; record_step then translates each step's events through history_event, fills in the
 * step and the write that a read saw, and appends them. From the same history grow_graph adds the
 * edges of events it has not yet taken in, while analyse_run judges the history as a whole. An
 * attempt counts as a transaction of its own throughout, so indices here run over attempts.
 */
#include "theory/run_history.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>

#include "engine/isolation.hpp"

// The first try is an attempt too: 3 transactions with 2 retries give 3 * 3 = 9.
int history_transactions(const CompiledScenario& scenario) {
    return static_cast<int>(scenario.transactions.size()) * (scenario.retries + 1);
}

History new_run_history(const CompiledScenario& scenario) {
    History history = new_history(history_transactions(scenario), static_cast<int>(scenario.variable_names.size()),
                                  orders_by_version(level_properties(scenario.isolation)) ? ORDER_BY_VERSION : ORDER_BY_STEP);
    // record_step divides by this to get back the scenario's own number of transactions, so it
    // must match the factor in history_transactions.
    history.attempts = scenario.retries + 1;
    return history;
}

bool history_event(const StepEvent& e, int nr_transactions, Event& event) {
    // A negative number names no transaction and passes through unchanged. Otherwise, with 3
    // transactions, attempt 1 of transaction 2 becomes 1 * 3 + 2 = 5.
    auto attempt = [&](int t, int k) { return t < 0 ? t : k * nr_transactions + t; };
    int transaction = attempt(e.transaction, e.attempt);
    switch (e.kind) {
    case StepEvent::Kind::read:
        event = {READ_EVENT, 0, transaction, e.variable, attempt(e.writer, e.writer_attempt), 0, e.value};
        return true;
    case StepEvent::Kind::write: event = {WRITE_EVENT, 0, transaction, e.variable, INITIAL_VERSION, 0, e.value}; return true;
    case StepEvent::Kind::finish: event = {COMMIT_EVENT, 0, transaction}; return true;
    case StepEvent::Kind::abort: event = {ABORT_EVENT, 0, transaction}; return true;
    // The output keeps its old contents here, so a caller may use it only after a true result.
    default: return false;
    }
}

// Steps, and the events within one, must arrive in the order they happened, because a read is
// matched against the write counts as they stand at that moment.
void record_step(History& history, int step, const std::vector<StepEvent>& steps) {
    Event event{};
    for (const StepEvent& e : steps) {
        if (!history_event(e, history.transactions / history.attempts, event)) continue;
        event.step = step;
        if (event.kind == READ_EVENT && event.writer != INITIAL_VERSION) {
            // The step names the writer only; the version is that writer's latest write of the
            // variable, as the read saw the current database (or, under a snapshot level, its
            // snapshot, where each writer installs a variable once). A read of one's own
            // buffered write names a write that its install records later.
            int writes = history.write_counts[static_cast<std::size_t>(event.writer * history.variables + event.variable)];
            assert(writes > 0 || (history.order == ORDER_BY_VERSION && event.writer == event.transaction));
            // Writes are numbered from 0, so after three writes by the writer the read names
            // number 2.
            event.write_number = writes > 0 ? writes - 1 : 0;
        }
        assert(event.kind != READ_EVENT || history.order == ORDER_BY_VERSION ||
               current_version(history, event.variable).writer == event.writer);
        record_event(history, event);
    }
}

// Works on a copy, so the running history can still take further steps. The added commits come
// after all recorded events, in index order; an aborted transaction counts as finished and gets
// none.
History as_if_committed(const History& history, int step) {
    History whole = history;
    std::vector<bool> finished(static_cast<std::size_t>(history.transactions));
    for (const Event& e : history.events)
        if (e.kind == COMMIT_EVENT || e.kind == ABORT_EVENT) finished[static_cast<std::size_t>(e.transaction)] = true;
    for (int t = 0; t < history.transactions; t++)
        if (!finished[static_cast<std::size_t>(t)]) record_event(whole, {COMMIT_EVENT, step, t});
    return whole;
}

// Starts at event 0 even if the history already holds events, so the first grow_graph call catches
// up on them.
GraphSoFar new_graph_so_far(const History& history) {
    GraphSoFar graph;
    graph.transactions = history.transactions;
    graph.accessed.assign(static_cast<std::size_t>(history.transactions) * static_cast<std::size_t>(history.variables), 0);
    graph.after.resize(static_cast<std::size_t>(history.transactions));
    return graph;
}

namespace {

// Whether a chain of edges leads from one transaction to another: breadth first.
bool reaches(const GraphSoFar& graph, int from, int to) {
    std::vector<bool> visited(static_cast<std::size_t>(graph.transactions));
    std::vector<int> queue{from};
    visited[static_cast<std::size_t>(from)] = true;
    for (std::size_t head = 0; head < queue.size(); head++) {
        if (queue[head] == to) return true;
        for (int next : graph.after[static_cast<std::size_t>(queue[head])])
            if (!visited[static_cast<std::size_t>(next)]) {
                // Marked when queued, not when taken out, so a transaction enters the queue at
                // most once and the search ends even on a graph with a cycle.
                visited[static_cast<std::size_t>(next)] = true;
                queue.push_back(next);
            }
    }
    return false;
}

void add_edge(GraphSoFar& graph, int from, int to, int variable, DependencyKind kind) {
    auto t = static_cast<std::uint64_t>(graph.transactions);
    // Packs variable, from, to and kind as the digits of one number, distinct while kind stays
    // below 3. With 4 transactions, variable 1 and edge 2 to 3 give ((1 * 4 + 2) * 4 + 3) * 3 =
    // 81, plus the kind.
    std::uint64_t key = ((static_cast<std::uint64_t>(variable) * t + static_cast<std::uint64_t>(from)) * t +
                         static_cast<std::uint64_t>(to)) * 3 + kind;
    if (!graph.seen.insert(key).second) return;
    graph.edges++;
    std::vector<int>& after = graph.after[static_cast<std::size_t>(from)];
    // An edge of another variable or kind between the same pair counts in edges but opens no new
    // path, so the search can be skipped.
    if (std::find(after.begin(), after.end(), to) != after.end()) return;
    // A new pair closes a cycle when the way back is already there; once closed, it stays.
    if (!graph.cycle && reaches(graph, to, from)) graph.cycle = true;
    after.push_back(to);
}

}  // namespace

void grow_graph(GraphSoFar& graph, const History& history) {
    // As the conflict graph orders them: each operation after every earlier conflicting one.
    for (; graph.next_event < history.events.size(); graph.next_event++) {
        const Event& e = history.events[graph.next_event];
        if (e.kind != READ_EVENT && e.kind != WRITE_EVENT) continue;
        bool write = e.kind == WRITE_EVENT;
        std::size_t row = static_cast<std::size_t>(e.variable) * static_cast<std::size_t>(graph.transactions);
        for (int u = 0; u < graph.transactions; u++) {
            std::uint8_t bits = graph.accessed[row + static_cast<std::size_t>(u)];
            if (u == e.transaction || bits == 0) continue;
            // One write can make two edges from the same transaction: if u both read and wrote the
            // variable, it gets a WW and an RW edge.
            if (bits & 2) add_edge(graph, u, e.transaction, e.variable, write ? WW : WR);
            if (write && (bits & 1)) add_edge(graph, u, e.transaction, e.variable, RW);
        }
        // Bits are added and not cleared, so a finished transaction still yields edges to later
        // operations.
        graph.accessed[row + static_cast<std::size_t>(e.transaction)] |= write ? 2 : 1;
    }
}

Analysis analyse_run(const History& history) { return analyse_history(history, listed_serial_orders); }

// Names are pushed attempt by attempt, which puts the name of attempt k of transaction t at k * T
// + t, the index history_event gives it.
TheoryNames theory_names(const CompiledScenario& scenario) {
    TheoryNames names;
    for (int k = 0; k <= scenario.retries; k++) {
        for (const CompiledTransaction& transaction : scenario.transactions)
            names.transactions.push_back(k == 0 ? transaction.name : transaction.name + " (retry " + std::to_string(k) + ")");
    }
    names.variables = scenario.variable_names;
    return names;
}
