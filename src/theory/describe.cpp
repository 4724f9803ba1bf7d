#include "theory/describe.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>

namespace {

std::size_t at(int index) { return static_cast<std::size_t>(index); }

const std::string& transaction_name(const TheoryNames& names, int transaction) {
    return names.transactions[at(transaction)];
}

bool committed_in_step(const History& history, int transaction, int step) {
    return std::any_of(history.events.begin(), history.events.end(), [&](const Event& e) {
        return e.kind == COMMIT_EVENT && e.transaction == transaction && e.step == step;
    });
}

// A version is installed when its writer commits: a last write said so is committed in its step.
bool installed_write(const History& history, const Event& write) {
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
    return {};
}

std::string conclusion(const Finding& f, const TheoryNames& names) {
    auto name = [&](int t) { return t < 0 ? std::string() : transaction_name(names, t); };
    std::string variable = f.variable < 0 ? std::string() : names.variables[at(f.variable)];
    std::string cycle;
    for (std::size_t i = 0; i < f.cycle.size(); i++) cycle += (i ? " -> " : std::string()) + name(f.cycle[i]);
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
    case PHENOMENON_COUNT: break;
    }
    return {};
}

}  // namespace

std::string finding_sentence(const History& history, const Finding& finding, const TheoryNames& names) {
    std::string text;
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

std::string edge_text(const History& history, const Edge& edge, const TheoryNames& names) {
    static const char* const kinds[] = {"ww", "wr", "rw"};
    return fmt::format("{} -> {} {}({}), steps {} and {}", transaction_name(names, edge.from),
                       transaction_name(names, edge.to), kinds[edge.kind], names.variables[at(edge.variable)],
                       history.events[at(edge.from_event)].step, history.events[at(edge.to_event)].step);
}

std::string cycle_text(const std::vector<Edge>& edges, const std::vector<int>& cycle, const TheoryNames& names) {
    std::string text;
    for (int e : cycle) text += transaction_name(names, edges[at(e)].from) + " -> ";
    return cycle.empty() ? text : text + transaction_name(names, edges[at(cycle.front())].from);
}

namespace {

std::string dot_string(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::string conflict_graph_dot(const History& history, const Analysis& analysis, const TheoryNames& names) {
    static const char* const kinds[] = {"ww", "wr", "rw"};
    std::string text = "digraph conflicts {\n";
    for (int t = 0; t < history.transactions; t++)
        if (analysis.committed[at(t)]) text += "  " + dot_string(transaction_name(names, t)) + ";\n";
    for (std::size_t i = 0; i < analysis.conflicts.size(); i++) {
        const Edge& edge = analysis.conflicts[i];
        bool on_cycle = std::find(analysis.conflict_cycle.begin(), analysis.conflict_cycle.end(), static_cast<int>(i)) !=
                        analysis.conflict_cycle.end();
        std::string label = fmt::format("{} {} {},{}", names.variables[at(edge.variable)], kinds[edge.kind],
                                        history.events[at(edge.from_event)].step, history.events[at(edge.to_event)].step);
        text += fmt::format("  {} -> {} [label={}{}];\n", dot_string(transaction_name(names, edge.from)),
                            dot_string(transaction_name(names, edge.to)), dot_string(label),
                            on_cycle ? ", color=red, fontcolor=red" : "");
    }
    return text + "}\n";
}
