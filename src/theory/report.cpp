#include "theory/report.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include <fmt/format.h>

namespace {

std::size_t at(int index) { return static_cast<std::size_t>(index); }

const char* kind_name(DependencyKind kind) {
    static const char* const names[] = {"ww", "wr", "rw"};
    return names[kind];
}

int step_of(const History& history, int event) { return history.events[at(event)].step; }

// The edges' indices by the steps that make them.
std::vector<int> step_order(const std::vector<Edge>& edges) {
    std::vector<int> order(edges.size());
    for (std::size_t i = 0; i < order.size(); i++) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Edge& x = edges[at(a)];
        const Edge& y = edges[at(b)];
        return x.to_event != y.to_event ? x.to_event < y.to_event : x.from_event < y.from_event;
    });
    return order;
}

std::vector<int> commit_order(const History& history) {
    std::vector<int> order;
    for (const Event& e : history.events)
        if (e.kind == COMMIT_EVENT) order.push_back(e.transaction);
    return order;
}

std::string names_text(const std::vector<int>& transactions, const TheoryNames& names, const char* separator) {
    std::string text;
    for (std::size_t i = 0; i < transactions.size(); i++)
        text += (i ? separator : "") + names.transactions[at(transactions[i])];
    return text;
}

std::vector<bool> on_conflict_cycle(const Analysis& analysis) {
    std::vector<bool> marked(analysis.conflicts.size());
    for (int e : analysis.conflict_cycle) marked[at(e)] = true;
    return marked;
}

// An edge u -> v lies on a cycle exactly when v reaches u.
std::vector<bool> on_some_cycle(const std::vector<Edge>& edges, int nr_transactions) {
    std::size_t n = at(nr_transactions);
    std::vector<std::vector<bool>> reaches(n, std::vector<bool>(n));
    for (std::size_t source = 0; source < n; source++) {
        std::vector<std::size_t> queue{source};
        for (std::size_t head = 0; head < queue.size(); head++)
            for (const Edge& edge : edges)
                if (at(edge.from) == queue[head] && !reaches[source][at(edge.to)]) {
                    reaches[source][at(edge.to)] = true;
                    queue.push_back(at(edge.to));
                }
    }
    std::vector<bool> marked(edges.size());
    for (std::size_t i = 0; i < edges.size(); i++) marked[i] = reaches[at(edges[i].to)][at(edges[i].from)];
    return marked;
}

void edges_json(JsonWriter& json, const History& history, const std::vector<Edge>& edges,
                const std::vector<bool>& in_cycle, const TheoryNames& names) {
    json.begin_array();
    for (int i : step_order(edges)) {
        const Edge& edge = edges[at(i)];
        json.begin_object();
        json.key("from");
        json.integer(edge.from);
        json.key("to");
        json.integer(edge.to);
        json.key("variable");
        json.string(names.variables[at(edge.variable)]);
        json.key("kind");
        json.string(kind_name(edge.kind));
        json.key("from_step");
        json.integer(step_of(history, edge.from_event));
        json.key("to_step");
        json.integer(step_of(history, edge.to_event));
        json.key("in_cycle");
        json.boolean(in_cycle[at(i)]);
        json.end_object();
    }
    json.end_array();
}

void names_json(JsonWriter& json, const std::vector<int>& transactions, const TheoryNames& names) {
    json.begin_array();
    for (int t : transactions) json.string(names.transactions[at(t)]);
    json.end_array();
}

// The steps of a finding's events, each once, in history order.
std::vector<int> finding_steps(const History& history, const Finding& finding) {
    std::vector<int> steps;
    for (int e : finding.events)
        if (steps.empty() || steps.back() != step_of(history, e)) steps.push_back(step_of(history, e));
    return steps;
}

// The transactions round the conflict cycle, from its smallest.
std::vector<int> cycle_transactions(const Analysis& analysis) {
    std::vector<int> cycle;
    for (int e : analysis.conflict_cycle) cycle.push_back(analysis.conflicts[at(e)].from);
    return cycle;
}

}  // namespace

std::string theory_text(const History& history, const Analysis& analysis, const TheoryNames& names) {
    std::vector<int> committed = commit_order(history);
    // A retry that never began is no transaction of the run.
    std::vector<bool> begun(at(history.transactions));
    for (int t = 0; t < history.transactions / history.attempts; t++) begun[at(t)] = true;
    for (const Event& e : history.events) begun[at(e.transaction)] = true;
    std::vector<int> uncommitted;
    for (int t = 0; t < history.transactions; t++)
        if (!analysis.committed[at(t)] && begun[at(t)]) uncommitted.push_back(t);
    std::string text = committed.empty() ? "Committed: none\n"
                                         : "Committed: " + names_text(committed, names, ", ") + " (in commit order)\n";
    if (!uncommitted.empty()) text += "Not committed: " + names_text(uncommitted, names, ", ") + "\n";

    if (analysis.conflicts.empty()) {
        text += "Conflict graph: no edges\n";
    } else {
        text += "Conflict graph:\n";
        for (int i : step_order(analysis.conflicts))
            text += "  " + edge_text(history, analysis.conflicts[at(i)], names) + "\n";
    }

    if (!analysis.conflict_serializable) {
        text += "Conflict-serializable: no, cycle " + cycle_text(analysis.conflicts, analysis.conflict_cycle, names) + "\n";
    } else if (committed.empty()) {
        text += "Conflict-serializable: yes (nothing committed)\n";
    } else {
        std::string orders;
        for (const std::vector<int>& order : analysis.serial_orders)
            orders += (orders.empty() ? "" : "; ") + names_text(order, names, " ");
        text += fmt::format("Conflict-serializable: yes, serial order{} {}{}\n",
                            analysis.serial_orders.size() == 1 ? "" : "s", orders,
                            analysis.more_orders ? "; and more" : "");
    }

    switch (analysis.view) {
    case VIEW_SERIALIZABLE:
        text += committed.empty() ? "View-serializable: yes (nothing committed)\n"
                                  : "View-serializable: yes, serial order " + names_text(analysis.view_order, names, " ") + "\n";
        break;
    case VIEW_NOT_SERIALIZABLE: text += "View-serializable: no\n"; break;
    case VIEW_NOT_CHECKED:
        text += fmt::format("View-serializable: not checked (more than {} committed transactions)\n", max_view_transactions);
        break;
    }

    if (analysis.findings.empty()) return text + "Phenomena: none\n";
    text += "Phenomena:\n";
    for (const Finding& finding : analysis.findings)
        text += fmt::format("  {}, {}: {}\n", phenomenon_name(finding.phenomenon), phenomenon_plain_name(finding.phenomenon),
                            finding_sentence(history, finding, names));
    return text;
}

void conflict_graph_json(JsonWriter& json, const History& history, const Analysis& analysis, const TheoryNames& names) {
    edges_json(json, history, analysis.conflicts, on_conflict_cycle(analysis), names);
}

void theory_json(JsonWriter& json, const History& history, const Analysis& analysis, const TheoryNames& names) {
    json.begin_object();
    json.key("committed");
    names_json(json, commit_order(history), names);
    json.key("conflict_graph");
    conflict_graph_json(json, history, analysis, names);
    json.key("dependencies");
    edges_json(json, history, analysis.dependencies, on_some_cycle(analysis.dependencies, history.transactions), names);
    json.key("conflict_serializable");
    json.boolean(analysis.conflict_serializable);
    json.key("serial_orders");
    json.begin_array();
    for (const std::vector<int>& order : analysis.serial_orders) names_json(json, order, names);
    json.end_array();
    json.key("serial_orders_complete");
    json.boolean(!analysis.more_orders);
    json.key("cycle");
    if (analysis.conflict_serializable)
        json.null();
    else
        names_json(json, cycle_transactions(analysis), names);
    json.key("view_serializable");
    if (analysis.view == VIEW_NOT_CHECKED)
        json.null();
    else
        json.boolean(analysis.view == VIEW_SERIALIZABLE);
    json.key("phenomena");
    json.begin_array();
    for (const Finding& finding : analysis.findings) {
        json.begin_object();
        json.key("name");
        json.string(phenomenon_name(finding.phenomenon));
        json.key("plain");
        json.string(phenomenon_plain_name(finding.phenomenon));
        json.key("steps");
        json.begin_array();
        for (int step : finding_steps(history, finding)) json.integer(step);
        json.end_array();
        json.key("sentence");
        json.string(finding_sentence(history, finding, names));
        json.end_object();
    }
    json.end_array();
    json.end_object();
}
