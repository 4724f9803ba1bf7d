/*
 * Turns the events, edges and findings of an analysed history into English sentences and Graphviz
 * text, reading its arguments and changing none of them. A finding becomes one clause per event
 * followed by a conclusion; a dependency becomes its edge text followed by the versions that make
 * it. For the gap between the two graphs, conflicts_without_dependency picks the conflict edges
 * and difference_reason explains one of them, relying on that selection having been made.
 * Transaction and variable numbers index the names, the write counts and the version orders alike,
 * so the history, analysis and names passed together must describe the same run.
 */
#include "theory/describe.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>

namespace {

// A negative index would wrap to a huge one, so callers test for -1 or the initial version before
// converting.
std::size_t at(int index) { return static_cast<std::size_t>(index); }

// The array is indexed by the enum value, so its order must stay that of DependencyKind: WW, WR,
// RW.
const char* kind_name(DependencyKind kind) {
    static const char* const kinds[] = {"ww", "wr", "rw"};
    return kinds[kind];
}

const std::string& transaction_name(const TheoryNames& names, int transaction) {
    return names.transactions[at(transaction)];
}

// Scans the whole history. The step has to match too, so a transaction that commits in a later
// step than the one asked about gives false.
bool committed_in_step(const History& history, int transaction, int step) {
    return std::any_of(history.events.begin(), history.events.end(), [&](const Event& e) {
        return e.kind == COMMIT_EVENT && e.transaction == transaction && e.step == step;
    });
}

// A version is installed when its writer commits: a last write said so is committed in its step.
bool installed_write(const History& history, const Event& write) {
    // write_counts is one flat table with a row of history.variables entries per transaction: with
    // 3 variables, transaction 2 and variable 1 are at 2 * 3 + 1 = 7. Write numbers start at 0, so
    // with a count of 2 the last write is number 1.
    return write.write_number ==
               history.write_counts[at(write.transaction * history.variables + write.variable)] - 1 &&
           committed_in_step(history, write.transaction, write.step);
}

std::string clause(const History& history, const Event& e, const TheoryNames& names) {
    const std::string& who = transaction_name(names, e.transaction);
    switch (e.kind) {
    case READ_EVENT:
        return fmt::format("{} read {} = {} at step {}", who, names.variables[at(e.variable)], e.value, e.step);
    case WRITE_EVENT:
        return fmt::format("{} {} {} = {} at step {}", who, installed_write(history, e) ? "installed" : "wrote",
                           names.variables[at(e.variable)], e.value, e.step);
    case COMMIT_EVENT: return fmt::format("{} committed at step {}", who, e.step);
    case ABORT_EVENT: return fmt::format("{} aborted at step {}", who, e.step);
    }
    // Reached only if the kind is none of the four above.
    return {};
}

// Words the end of a finding's sentence. Which of subject, other, variable and cycle get used
// depends on the phenomenon; all are prepared up front, so unset ones must turn into empty text
// here instead of being used as an index.
std::string conclusion(const Finding& f, const TheoryNames& names) {
    auto name = [&](int t) { return t < 0 ? std::string() : transaction_name(names, t); };
    std::string variable = f.variable < 0 ? std::string() : names.variables[at(f.variable)];
    std::string cycle = cycle_text(f.cycle, names);
    switch (f.phenomenon) {
    case G0: return fmt::format("their installed writes overwrite one another in a cycle, {}", cycle);
    case G1A: return fmt::format("{} read {}'s write of {}, and {} aborted", name(f.subject), name(f.other), variable,
                                 name(f.other));
    case G1B: return fmt::format("{} read an intermediate version of {} by {}", name(f.subject), variable, name(f.other));
    case G1C: return fmt::format("each saw or overwrote the next one's writes in a cycle, {}", cycle);
    case G_SINGLE: return fmt::format("a dependency cycle with one anti-dependency, {}", cycle);
    case G2_ITEM: return fmt::format("a dependency cycle with an anti-dependency, {}", cycle);
    case P0: return fmt::format("{} overwrote {}'s uncommitted write of {}", name(f.subject), name(f.other), variable);
    case P1: return fmt::format("{} read {}'s uncommitted write of {}", name(f.subject), name(f.other), variable);
    case P4: return fmt::format("{}'s update is lost", name(f.subject));
    case A2: return fmt::format("{} read {} twice and saw two versions", name(f.subject), variable);
    case A5A: return fmt::format("{} saw only part of {}'s writes", name(f.subject), name(f.other));
    case A5B: return fmt::format("{} and {} each wrote what the other read, unseen", name(f.subject), name(f.other));
    // The count is no phenomenon; listing it keeps the switch complete over the enum, and it falls
    // through to the empty text.
    case PHENOMENON_COUNT: break;
    }
    return {};
}

}  // namespace

// Joins the clauses with "; " and puts the conclusion after a colon. A write and commit both in
// step 4 give "T1 installed X = 5 at step 4 and committed"; with the commit in step 6 it is "T1
// wrote X = 5 at step 4 and committed at step 6".
std::string finding_sentence(const History& history, const Finding& finding, const TheoryNames& names) {
    std::string text;
    // The event before this one in the finding's list, which need not be its neighbour in the
    // history. It points into history.events, which stays unchanged throughout.
    const Event* previous = nullptr;
    for (int index : finding.events) {
        const Event& e = history.events[at(index)];
        // A commit right after the same transaction's clause joins it: "... and committed".
        if (e.kind == COMMIT_EVENT && previous != nullptr && previous->transaction == e.transaction)
            text += previous->step == e.step ? " and committed" : fmt::format(" and committed at step {}", e.step);
        else
            text += (text.empty() ? std::string() : "; ") + clause(history, e, names);
        previous = &e;
    }
    return text + ": " + conclusion(finding, names);
}

// The steps are looked up through the edge's event indices, since an index in the history is not a
// step number. An example is "T1 -> T2 ww(X), steps 1 and 4".
std::string edge_text(const History& history, const Edge& edge, const TheoryNames& names) {
    return fmt::format("{} -> {} {}({}), steps {} and {}", transaction_name(names, edge.from),
                       transaction_name(names, edge.to), kind_name(edge.kind), names.variables[at(edge.variable)],
                       history.events[at(edge.from_event)].step, history.events[at(edge.to_event)].step);
}

// Prints each edge's start only and closes with the first one's start, as in "T1 -ww(X)-> T2
// -rw(Y)-> T1". The edges must therefore follow one another round the cycle; a gap between them
// would not show. An empty cycle gives empty text, which conclusion relies on for findings without
// one.
std::string cycle_text(const std::vector<Edge>& cycle, const TheoryNames& names) {
    std::string text;
    for (const Edge& edge : cycle)
        text += fmt::format("{} -{}({})-> ", transaction_name(names, edge.from), kind_name(edge.kind),
                            names.variables[at(edge.variable)]);
    return cycle.empty() ? text : text + transaction_name(names, cycle.front().from);
}

namespace {

// Where a read's version stands: the reader's own write, or a version of another writer (or
// the initial one), which counts as its writer's installed version.
struct ReadVersion {
    // When set, the read makes no dependency, and callers test it before they use the other
    // fields.
    bool own;
    int writer;         // INITIAL_VERSION for the initial version
    bool intermediate;  // not its writer's last write of the variable
};

// The order of the tests matters: a read of one's own write is settled first, even if the reader
// overwrites it later, and the initial version must be sorted out before the lookup because it has
// no writer's row in write_counts. With 3 writes by the writer, numbers 0 and 1 are intermediate
// and 2 is not.
ReadVersion read_version(const History& history, const Event& read) {
    if (read.writer == read.transaction) return {true, read.writer, false};
    if (read.writer == INITIAL_VERSION) return {false, INITIAL_VERSION, false};
    int writes = history.write_counts[at(read.writer * history.variables + read.variable)];
    return {false, read.writer, read.write_number < writes - 1};
}

std::string version_name(const ReadVersion& version, const TheoryNames& names) {
    if (version.writer == INITIAL_VERSION) return "the initial version";
    return fmt::format("{}'s {}version", transaction_name(names, version.writer),
                       version.intermediate ? "intermediate " : "");
}

// The place of a committed writer's version in the variable's version order; -1 for the initial one.
int version_place(const Analysis& analysis, int variable, int writer) {
    // A writer missing from the order gets the order's size as its place, so callers must make
    // sure it committed and wrote the variable.
    const std::vector<int>& order = analysis.version_order[at(variable)];
    return writer == INITIAL_VERSION ? -1
                                     : static_cast<int>(std::find(order.begin(), order.end(), writer) - order.begin());
}

bool aborted(const History& history, int transaction) {
    return std::any_of(history.events.begin(), history.events.end(),
                       [&](const Event& e) { return e.kind == ABORT_EVENT && e.transaction == transaction; });
}

// An rw conflict from a read: the read makes no anti-dependency to the conflict's writer.
std::string read_without_anti_dependency(const History& history, const Analysis& analysis, const Edge& conflict,
                                         const TheoryNames& names) {
    const Event& read = history.events[at(conflict.from_event)];
    const std::string& reader = transaction_name(names, read.transaction);
    ReadVersion version = read_version(history, read);
    // The cases run from the strongest reason to the weakest. An own write ends the matter, and an
    // uncommitted writer must be caught before version_place, where its absence from the order
    // would pass for "no version follows".
    if (version.own) return fmt::format("{}'s read at step {} is of its own write", reader, read.step);
    std::string of = fmt::format("{}'s read at step {} is of {}", reader, read.step, version_name(version, names));
    if (version.writer != INITIAL_VERSION && !analysis.committed[at(version.writer)])
        return fmt::format("{}, and {} {}: a version in no version order", of, transaction_name(names, version.writer),
                           aborted(history, version.writer) ? "aborted" : "never committed");
    // Added to the text because the place looked up below is that of the writer's installed
    // version, not of the write that was read.
    if (version.intermediate)
        of += fmt::format(", counted as {}'s installed one", transaction_name(names, version.writer));
    const std::vector<int>& order = analysis.version_order[at(read.variable)];
    // The initial version's place of -1 makes this 0, the first installed version. With the order
    // {2, 0, 1}, a read of transaction 0's version has place 1, so the next one is at 2 and
    // belongs to transaction 1.
    auto next = at(version_place(analysis, read.variable, version.writer) + 1);
    const std::string& variable = names.variables[at(read.variable)];
    if (next >= order.size()) return fmt::format("{}, and no version of {} follows it", of, variable);
    // A dependency joins two different transactions, so a reader that installs the next version
    // itself gets no rw edge from this read.
    if (order[next] == read.transaction) return fmt::format("{}, and the next version of {} is its own", of, variable);
    return fmt::format("{}, and the next version of {} is {}'s", of, variable, transaction_name(names, order[next]));
}

}  // namespace

// The read sits at opposite ends of the two kinds: in a wr edge the reader is the target, so its
// event is to_event; in an rw edge the reader is the source, so it is from_event.
std::string dependency_versions(const History& history, const Edge& edge, const TheoryNames& names) {
    const std::string& from = transaction_name(names, edge.from);
    const std::string& to = transaction_name(names, edge.to);
    switch (edge.kind) {
    case WW: return fmt::format("{} installed the version after {}'s", to, from);
    case WR:
        return fmt::format("{} read {}", to,
                           version_name(read_version(history, history.events[at(edge.to_event)]), names));
    case RW:
        return fmt::format("{} read {}, {} installed the next", from,
                           version_name(read_version(history, history.events[at(edge.from_event)]), names), to);
    }
    return {};
}

std::string dependency_text(const History& history, const Edge& edge, const TheoryNames& names) {
    return edge_text(history, edge, names) + ": " + dependency_versions(history, edge, names);
}

// Edges match on both ends, variable and kind but not on their events, since the two graphs may
// show the same relation by different operations. The result holds indices into
// analysis.conflicts, in ascending order.
std::vector<int> conflicts_without_dependency(const Analysis& analysis) {
    std::vector<int> missing;
    for (std::size_t i = 0; i < analysis.conflicts.size(); i++) {
        const Edge& c = analysis.conflicts[i];
        if (std::none_of(analysis.dependencies.begin(), analysis.dependencies.end(), [&](const Edge& d) {
                return d.from == c.from && d.to == c.to && d.variable == c.variable && d.kind == c.kind;
            }))
            missing.push_back(static_cast<int>(i));
    }
    return missing;
}

// Expects a conflict that has no matching dependency, as conflicts_without_dependency returns
// them; the reasons given below are wrong for any other.
std::string difference_reason(const History& history, const Analysis& analysis, const Edge& conflict,
                              const TheoryNames& names) {
    const std::string& from = transaction_name(names, conflict.from);
    const std::string& to = transaction_name(names, conflict.to);
    const std::string& variable = names.variables[at(conflict.variable)];
    switch (conflict.kind) {
    case WW: {
        int from_place = version_place(analysis, conflict.variable, conflict.from);
        int to_place = version_place(analysis, conflict.variable, conflict.to);
        // The conflict says that from wrote before to did, yet from's installed version is the
        // later one, so the write shown was not its last. If T1, T2 and T1 again write X, the
        // order is T2, T1, and the conflict T1 -> T2 has places 1 and 0.
        if (from_place > to_place)
            return fmt::format(
                "{}'s write at step {} is intermediate, and its installed version of {} comes after {}'s", from,
                history.events[at(conflict.from_event)].step, variable, to);
        // Here from's version is the earlier one, and two adjacent versions would have made a ww
        // dependency, so at least one lies between them. With the order {1, 3, 2} and the conflict
        // 1 -> 2, the places are 0 and 2 and the entry at 1 names transaction 3.
        int between = analysis.version_order[at(conflict.variable)][at(from_place + 1)];
        return fmt::format("{}'s version of {} comes between {}'s and {}'s", transaction_name(names, between), variable,
                           from, to);
    }
    case WR: {
        // The conflict rests on order alone: the read came after from's write but returned another
        // version, which is named here.
        const Event& read = history.events[at(conflict.to_event)];
        ReadVersion version = read_version(history, read);
        if (version.own) return fmt::format("{}'s read at step {} is of its own write", to, read.step);
        return fmt::format("{}'s read at step {} is of {}, not {}'s", to, read.step, version_name(version, names),
                           from);
    }
    case RW: return read_without_anti_dependency(history, analysis, conflict, names);
    }
    return {};
}

// An edge lies on a cycle exactly when its target can reach its source, so reachability is worked
// out from every transaction first. For the edges 0 -> 1, 1 -> 0 and 1 -> 2, the first two are
// marked and the third is not, because 2 does not reach 1. The result runs parallel to edges.
std::vector<bool> edges_on_a_cycle(const std::vector<Edge>& edges, int nr_transactions) {
    std::size_t n = at(nr_transactions);
    std::vector<std::vector<bool>> reaches(n, std::vector<bool>(n));
    for (std::size_t source = 0; source < n; source++) {
        // The source is queued without being marked as reached, so reaches[s][s] becomes true only
        // through a real cycle. It may then be queued a second time, which adds nothing.
        std::vector<std::size_t> queue{source};
        // The queue grows while it is walked, hence an index and a size read afresh each round;
        // push_back may move the elements.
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

namespace {

// Quotes and backslashes in a name would end or alter a DOT string, so each gets a backslash in
// front: a"b becomes "a\"b".
std::string dot_string(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// One graph's nodes and edges, each line indented; node names get the prefix, which keeps the
// two clusters of one digraph apart, and then show the transaction's name as their label.
std::string dot_lines(const History& history, const Analysis& analysis, const std::vector<Edge>& edges,
                      const std::vector<bool>& marked, const TheoryNames& names, const std::string& indent,
                      const std::string& prefix) {
    // Nodes and edges both build their identifiers here, which must agree, or Graphviz would
    // create a new node for an edge's end.
    auto node = [&](int t) { return dot_string(prefix + transaction_name(names, t)); };
    std::string text;
    // Nodes are listed on their own so that a committed transaction without any edge still
    // appears; uncommitted ones are left out.
    for (int t = 0; t < history.transactions; t++)
        if (analysis.committed[at(t)])
            text += indent + node(t) +
                    (prefix.empty() ? std::string() : " [label=" + dot_string(transaction_name(names, t)) + "]") +
                    ";\n";
    // marked is read at the same index as edges, so the two must have equal length and order.
    for (std::size_t i = 0; i < edges.size(); i++) {
        const Edge& edge = edges[i];
        std::string label =
            fmt::format("{} {} {},{}", names.variables[at(edge.variable)], kind_name(edge.kind),
                        history.events[at(edge.from_event)].step, history.events[at(edge.to_event)].step);
        text += fmt::format("{}{} -> {} [label={}{}];\n", indent, node(edge.from), node(edge.to), dot_string(label),
                            marked[i] ? ", color=red, fontcolor=red" : "");
    }
    return text;
}

}  // namespace

// Red means something different in each graph: in the conflict graph it marks the one cycle the
// analysis recorded, in the dependency graph every edge that lies on some cycle.
std::string graphs_dot(const History& history, const Analysis& analysis, const TheoryNames& names, GraphKinds kinds) {
    std::vector<bool> conflict_cycle(analysis.conflicts.size());
    // conflict_cycle holds indices into analysis.conflicts. It is empty for a
    // conflict-serializable history, and then no conflict edge is red.
    for (int e : analysis.conflict_cycle) conflict_cycle[at(e)] = true;
    std::vector<bool> dependency_cycles = edges_on_a_cycle(analysis.dependencies, history.transactions);
    switch (kinds) {
    case CONFLICT_GRAPH:
        return "digraph conflicts {\n" +
               dot_lines(history, analysis, analysis.conflicts, conflict_cycle, names, "  ", "") + "}\n";
    case DEPENDENCY_GRAPH:
        return "digraph dependencies {\n" +
               dot_lines(history, analysis, analysis.dependencies, dependency_cycles, names, "  ", "") + "}\n";
    case BOTH_GRAPHS: break;
    }
    // Graphviz draws a subgraph as a labelled box only if its name starts with "cluster". Equal
    // node identifiers would be one node across both boxes, so each call passes its own prefix.
    return "digraph schedule {\n"
           "  subgraph cluster_conflicts {\n"
           "    label=\"Conflict graph\";\n" +
           dot_lines(history, analysis, analysis.conflicts, conflict_cycle, names, "    ", "conflicts: ") +
           "  }\n"
           "  subgraph cluster_dependencies {\n"
           "    label=\"Dependency graph\";\n" +
           dot_lines(history, analysis, analysis.dependencies, dependency_cycles, names, "    ", "dependencies: ") +
           "  }\n"
           "}\n";
}
