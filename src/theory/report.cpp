/*
 * Renders a history and its analysis twice, as plain text for a reader (theory_text) and as JSON
 * (theory_json). Both take their edges through step_order, which yields indices rather than edges,
 * so flags computed per edge in the analysis's own order can still be looked up. Edges and
 * findings point to events by index, so the history passed in must be the one the analysis was
 * made from. The wording of single edges, reasons and findings comes from the functions of
 * describe.hpp, while the order, grouping and headings are decided here.
 */
#include "theory/report.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include <fmt/format.h>

namespace {

std::size_t at(int index) { return static_cast<std::size_t>(index); }

// The enum value is the index, so the table must keep the order of DependencyKind's values and
// grow with them.
const char* kind_name(DependencyKind kind) {
    static const char* const names[] = {"ww", "wr", "rw"};
    return names[kind];
}

int step_of(const History& history, int event) { return history.events[at(event)].step; }

// The edges' indices by the steps that make them.
std::vector<int> step_order(const std::vector<Edge>& edges) {
    std::vector<int> order(edges.size());
    for (std::size_t i = 0; i < order.size(); i++) order[i] = static_cast<int>(i);
    // The later key is to_event, so an edge appears where its target operation stands in the
    // history, and from_event breaks ties. Edges with (from_event, to_event) of (1,6), (4,6) and
    // (1,4) come out as indices 2, 0, 1. Being stable, the sort leaves edges with equal events in
    // the analysis's order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Edge& x = edges[at(a)];
        const Edge& y = edges[at(b)];
        return x.to_event != y.to_event ? x.to_event < y.to_event : x.from_event < y.from_event;
    });
    return order;
}

// Events stand in history order, so collecting the commits as they come gives the commit order; it
// is empty when nothing committed.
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

// Writes keys into an object the caller has already begun and leaves it open, so that each caller
// can add its own keys. Transactions go out as indices, the variable as its name.
void edge_fields(JsonWriter& json, const History& history, const Edge& edge, const TheoryNames& names) {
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
}

// The version a dependency's read saw: {writer (null for the initial version), intermediate};
// null for a ww dependency, which joins two installed versions.
void read_json(JsonWriter& json, const History& history, const Edge& edge) {
    if (edge.kind == WW) {
        json.null();
        return;
    }
    // The read is the target of a wr dependency and the source of an rw one.
    const Event& read = history.events[at(edge.kind == WR ? edge.to_event : edge.from_event)];
    json.begin_object();
    json.key("writer");
    if (read.writer == INITIAL_VERSION)
        json.null();
    else
        json.integer(read.writer);
    json.key("intermediate");
    // Intermediate means that the writer wrote the variable again after the version read. With two
    // writes the count is 2, so reading number 0 gives 0 < 1, true, and reading number 1 gives
    // false. The test for the initial version must come first, since its writer of -1 would make a
    // wrong index.
    json.boolean(read.writer != INITIAL_VERSION &&
                 read.write_number < history.write_counts[at(read.writer * history.variables + read.variable)] - 1);
    json.end_object();
}

void conflicts_json(JsonWriter& json, const History& history, const Analysis& analysis, const TheoryNames& names) {
    // Flags are kept by the edge's index in analysis.conflicts, which is also what step_order
    // returns. Only the one cycle held in conflict_cycle is marked, unlike the dependencies, where
    // an edge on any cycle is.
    std::vector<bool> in_cycle(analysis.conflicts.size());
    for (int e : analysis.conflict_cycle) in_cycle[at(e)] = true;
    json.begin_array();
    for (int i : step_order(analysis.conflicts)) {
        json.begin_object();
        edge_fields(json, history, analysis.conflicts[at(i)], names);
        json.key("in_cycle");
        json.boolean(in_cycle[at(i)]);
        json.end_object();
    }
    json.end_array();
}

void dependencies_json(JsonWriter& json, const History& history, const Analysis& analysis, const TheoryNames& names) {
    std::vector<bool> in_cycle = edges_on_a_cycle(analysis.dependencies, history.transactions);
    json.begin_array();
    for (int i : step_order(analysis.dependencies)) {
        const Edge& edge = analysis.dependencies[at(i)];
        json.begin_object();
        edge_fields(json, history, edge, names);
        json.key("in_cycle");
        json.boolean(in_cycle[at(i)]);
        json.key("read");
        read_json(json, history, edge);
        json.key("versions");
        json.string(dependency_versions(history, edge, names));
        json.end_object();
    }
    json.end_array();
}

// The conflicts that are no dependency, each with why, in the conflict graph's order.
void differences_json(JsonWriter& json, const History& history, const Analysis& analysis, const TheoryNames& names) {
    std::vector<int> missing = conflicts_without_dependency(analysis);
    json.begin_array();
    for (int i : step_order(analysis.conflicts)) {
        // Both lists hold indices into analysis.conflicts, so filtering the sorted one keeps the
        // same order as the conflict graph's array.
        if (std::find(missing.begin(), missing.end(), i) == missing.end()) continue;
        const Edge& edge = analysis.conflicts[at(i)];
        json.begin_object();
        edge_fields(json, history, edge, names);
        json.key("why");
        json.string(difference_reason(history, analysis, edge, names));
        json.end_object();
    }
    json.end_array();
}

// A finding's cycle as indices into the dependencies as theory_json lists them.
std::vector<int> listed_cycle(const Analysis& analysis, const Finding& finding) {
    // Must use the same ordering as dependencies_json, because the numbers returned are positions
    // in that array. If the order is 2, 0, 1, a cycle edge equal to dependency 0 is listed as 1.
    std::vector<int> order = step_order(analysis.dependencies);
    std::vector<int> listed;
    for (const Edge& c : finding.cycle)
        for (std::size_t k = 0; k < order.size(); k++) {
            const Edge& d = analysis.dependencies[at(order[k])];
            // Events are not compared, so these four fields have to identify a dependency: every
            // match adds a position.
            if (d.from == c.from && d.to == c.to && d.variable == c.variable && d.kind == c.kind)
                listed.push_back(static_cast<int>(k));
        }
    return listed;
}

void names_json(JsonWriter& json, const std::vector<int>& transactions, const TheoryNames& names) {
    json.begin_array();
    for (int t : transactions) json.string(names.transactions[at(t)]);
    json.end_array();
}

// The steps of a finding's events, each once, in history order.
std::vector<int> finding_steps(const History& history, const Finding& finding) {
    std::vector<int> steps;
    // Comparing with the last step alone is enough because events of one step are adjacent in
    // history order, as when a snapshot commit installs several writes. Steps 1, 4, 4, 6 become 1,
    // 4, 6.
    for (int e : finding.events)
        if (steps.empty() || steps.back() != step_of(history, e)) steps.push_back(step_of(history, e));
    return steps;
}

// Resolves the cycle's indices to edges, keeping their order, since cycle_text takes the edges
// themselves.
std::vector<Edge> conflict_cycle_edges(const Analysis& analysis) {
    std::vector<Edge> cycle;
    for (int e : analysis.conflict_cycle) cycle.push_back(analysis.conflicts[at(e)]);
    return cycle;
}

using EdgeLine = std::string (*)(const History&, const Edge&, const TheoryNames&);

// "Title:" and one line per edge in step order, or "Title: no edges".
std::string edge_list(const char* title, const std::vector<Edge>& edges, EdgeLine line, const History& history,
                      const TheoryNames& names) {
    // The line function decides how much each edge tells: graphs_text passes edge_text for
    // conflicts and dependency_text, which adds the versions, for dependencies.
    if (edges.empty()) return fmt::format("{}: no edges\n", title);
    std::string text = fmt::format("{}:\n", title);
    for (int i : step_order(edges)) text += "  " + line(history, edges[at(i)], names) + "\n";
    return text;
}

// Both graphs edge by edge, then whether they differ and why.
std::string graphs_text(const History& history, const Analysis& analysis, const TheoryNames& names) {
    std::string text = edge_list("Conflict graph", analysis.conflicts, edge_text, history, names) +
                       edge_list("Dependency graph", analysis.dependencies, dependency_text, history, names);
    // Without conflicts there are no dependencies either, so a remark on agreement would say
    // nothing.
    if (analysis.conflicts.empty()) return text;
    std::vector<int> missing = conflicts_without_dependency(analysis);
    if (missing.empty()) return text + "The graphs agree: every conflict is a dependency.\n";
    std::vector<bool> dependency_cycles = edges_on_a_cycle(analysis.dependencies, history.transactions);
    // True when the conflict graph has a cycle but no dependency lies on one, the case where the
    // difference between the graphs changes the verdict.
    bool only_conflict_cycle =
        !analysis.conflict_serializable &&
        std::find(dependency_cycles.begin(), dependency_cycles.end(), true) == dependency_cycles.end();
    // The number picks the verb: "1 conflict is no dependency", "2 conflicts are no dependency".
    text += fmt::format("The graphs differ: {} conflict{} no dependency{}:\n", missing.size(),
                        missing.size() == 1 ? " is" : "s are",
                        only_conflict_cycle ? ", and only the conflict graph has a cycle" : "");
    for (int i : step_order(analysis.conflicts))
        if (std::find(missing.begin(), missing.end(), i) != missing.end())
            text += "  " + edge_text(history, analysis.conflicts[at(i)], names) + ": " +
                    difference_reason(history, analysis, analysis.conflicts[at(i)], names) + "\n";
    return text;
}

// The transactions round the conflict cycle, from its smallest.
std::vector<int> cycle_transactions(const Analysis& analysis) {
    std::vector<int> cycle;
    // Taking each edge's source names every transaction once; the return to the first is left
    // implicit, so T1 -> T2 -> T1 gives T1, T2.
    for (int e : analysis.conflict_cycle) cycle.push_back(analysis.conflicts[at(e)].from);
    return cycle;
}

}  // namespace

std::string theory_text(const History& history, const Analysis& analysis, const TheoryNames& names) {
    std::vector<int> committed = commit_order(history);
    // A retry that never began is no transaction of the run.
    std::vector<bool> begun(at(history.transactions));
    // First attempts have the lowest numbers and count as begun even without an event. With 6
    // transactions and 3 attempts, 0 and 1 are marked here, and 2 to 5 only if the loop below
    // finds an event of theirs. The division needs attempts to be at least 1.
    for (int t = 0; t < history.transactions / history.attempts; t++) begun[at(t)] = true;
    for (const Event& e : history.events) begun[at(e.transaction)] = true;
    std::vector<int> uncommitted;
    for (int t = 0; t < history.transactions; t++)
        if (!analysis.committed[at(t)] && begun[at(t)]) uncommitted.push_back(t);
    std::string text = committed.empty() ? "Committed: none\n"
                                         : "Committed: " + names_text(committed, names, ", ") + " (in commit order)\n";
    if (!uncommitted.empty()) text += "Not committed: " + names_text(uncommitted, names, ", ") + "\n";

    text += graphs_text(history, analysis, names);
    if (!analysis.conflict_serializable) {
        // A cycle rules out every serial order, so it is shown in place of the orders.
        text += "Conflict-serializable: no, cycle " + cycle_text(conflict_cycle_edges(analysis), names) +
                " in the conflict graph\n";
    } else if (committed.empty()) {
        text += "Conflict-serializable: yes (nothing committed)\n";
    } else {
        std::string orders;
        for (const std::vector<int>& order : analysis.serial_orders)
            orders += (orders.empty() ? "" : "; ") + names_text(order, names, " ");
        // more_orders means that the list was cut short, which the text admits with "and more".
        text += fmt::format("Conflict-serializable: yes, serial order{} {}{}\n",
                            analysis.serial_orders.size() == 1 ? "" : "s", orders,
                            analysis.more_orders ? "; and more" : "");
    }

    switch (analysis.view) {
    case VIEW_SERIALIZABLE:
        // With nothing committed view_order has no names to show, so the verdict gets its own
        // wording.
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

// Writes exactly one array value, so it can follow a key, as in theory_json, without further
// wrapping.
void conflict_graph_json(JsonWriter& json, const History& history, const Analysis& analysis, const TheoryNames& names) {
    conflicts_json(json, history, analysis, names);
}

void theory_json(JsonWriter& json, const History& history, const Analysis& analysis, const TheoryNames& names) {
    json.begin_object();
    json.key("committed");
    names_json(json, commit_order(history), names);
    json.key("conflict_graph");
    conflict_graph_json(json, history, analysis, names);
    json.key("dependencies");
    dependencies_json(json, history, analysis, names);
    json.key("graphs_agree");
    // Testing for missing conflicts suffices, since every dependency has its conflict and the
    // graphs can differ in one direction only.
    json.boolean(conflicts_without_dependency(analysis).empty());
    json.key("conflicts_without_dependency");
    differences_json(json, history, analysis, names);
    json.key("conflict_serializable");
    json.boolean(analysis.conflict_serializable);
    json.key("serial_orders");
    json.begin_array();
    for (const std::vector<int>& order : analysis.serial_orders) names_json(json, order, names);
    json.end_array();
    json.key("serial_orders_complete");
    json.boolean(!analysis.more_orders);
    json.key("cycle");
    // null stands for the absence of a cycle, so a reader need not tell it from an empty list.
    if (analysis.conflict_serializable)
        json.null();
    else
        names_json(json, cycle_transactions(analysis), names);
    json.key("view_serializable");
    // Three outcomes share one key: true, false, and null when the check was not made, which must
    // not be read as a no.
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
        json.key("dependency_cycle");
        if (finding.cycle.empty()) {
            json.null();
        } else {
            json.begin_array();
            // These integers index the "dependencies" array written above, not
            // analysis.dependencies, so the two orders must change together.
            for (int k : listed_cycle(analysis, finding)) json.integer(k);
            json.end_array();
        }
        json.end_object();
    }
    json.end_array();
    json.end_object();
}
