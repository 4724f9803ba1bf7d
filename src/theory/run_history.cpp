#include "theory/run_history.hpp"

#include <cassert>
#include <cstddef>

History new_run_history(const CompiledScenario& scenario) {
    return new_history(static_cast<int>(scenario.transactions.size()), static_cast<int>(scenario.variable_names.size()),
                       ORDER_BY_STEP);
}

void record_step(History& history, int step, const std::vector<StepEvent>& events) {
    for (const StepEvent& e : events) {
        switch (e.kind) {
        case StepEvent::Kind::read: {
            // The step names the writer only; the version is that writer's latest write of the
            // variable, as the read saw the current database.
            Event read{READ_EVENT, step, e.transaction, e.variable, e.writer, 0, e.value};
            if (e.writer != INITIAL_VERSION) {
                int writes = history.write_counts[static_cast<std::size_t>(e.writer * history.variables + e.variable)];
                assert(writes > 0);
                read.write_number = writes - 1;
            }
            assert(current_version(history, e.variable).writer == e.writer);
            record_event(history, read);
            break;
        }
        case StepEvent::Kind::write:
            record_event(history, {WRITE_EVENT, step, e.transaction, e.variable, INITIAL_VERSION, 0, e.value});
            break;
        case StepEvent::Kind::finish: record_event(history, {COMMIT_EVENT, step, e.transaction}); break;
        default: break;
        }
    }
}

History as_if_committed(const History& history, int step) {
    History whole = history;
    std::vector<bool> finished(static_cast<std::size_t>(history.transactions));
    for (const Event& e : history.events)
        if (e.kind == COMMIT_EVENT || e.kind == ABORT_EVENT) finished[static_cast<std::size_t>(e.transaction)] = true;
    for (int t = 0; t < history.transactions; t++)
        if (!finished[static_cast<std::size_t>(t)]) record_event(whole, {COMMIT_EVENT, step, t});
    return whole;
}

GraphSoFar graph_so_far(const History& history) {
    std::vector<Edge> edges = conflict_graph_of(as_if_committed(history, 0));
    // Kahn's algorithm: a cycle is what is left once no transaction without a predecessor remains.
    auto n = static_cast<std::size_t>(history.transactions);
    std::vector<int> indegree(n, 0);
    for (const Edge& edge : edges) indegree[static_cast<std::size_t>(edge.to)]++;
    std::vector<int> free;
    for (std::size_t t = 0; t < n; t++)
        if (indegree[t] == 0) free.push_back(static_cast<int>(t));
    std::size_t removed = 0;
    while (!free.empty()) {
        int t = free.back();
        free.pop_back();
        removed++;
        for (const Edge& edge : edges)
            if (edge.from == t && --indegree[static_cast<std::size_t>(edge.to)] == 0) free.push_back(edge.to);
    }
    return GraphSoFar{static_cast<int>(edges.size()), removed < n};
}

Analysis analyse_run(const History& history) { return analyse_history(history, listed_serial_orders); }

TheoryNames theory_names(const CompiledScenario& scenario) {
    TheoryNames names;
    for (const CompiledTransaction& transaction : scenario.transactions) names.transactions.push_back(transaction.name);
    names.variables = scenario.variable_names;
    return names;
}
