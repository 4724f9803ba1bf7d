/*
 * Follows one given schedule on a real database and prints what each step did, the outcome and the
 * theory's judgement, as text or as JSON. replay_on_database walks a statement tree from its root,
 * one pick at a time, and keeps the progress and the local variables beside the current node. A
 * pick is either an assignment evaluated here or a move to a child node, which runs on the
 * database. Results are printed only when the schedule ends exactly where the run does; otherwise
 * the caller gets false and a message, and nothing has been printed.
 */
#include "database/database_replay.hpp"

#include <algorithm>
#include <cstddef>

#include "console/json.hpp"
#include "console/output.hpp"
#include "database/statement_tree.hpp"
#include "engine/evaluate.hpp"
#include "explore/outcome.hpp"
#include "theory/report.hpp"
#include "theory/run_history.hpp"

namespace {

// Indexes are int because -1 marks "none" in events and rows. Test for it before calling this: a
// negative index would turn into a huge one.
std::size_t at(int index) { return static_cast<std::size_t>(index); }

struct Step {
    std::string transaction, instruction, answer;
};

// The words fit the refusal in replay_on_database, "which is waiting then". The switch has no
// default, so a compiler can warn when a status is added.
const char* status_name(TransactionStatus status) {
    switch (status) {
    case TransactionStatus::ready: return "ready";
    case TransactionStatus::blocked: return "waiting";
    case TransactionStatus::finished: return "finished";
    case TransactionStatus::aborted: return "aborted";
    }
    return "";
}

// A row names the attempt that wrote it: "Deposit (retry 1)'s version" after a retry.
std::string version_text(const CompiledScenario& program, const DatabaseEvent& e) {
    if (e.row.writer == -1) return "the initial version";
    // Writers are numbered through all transactions once per attempt. With 3 transactions,
    // transaction 1 on its attempt 2 is writer 2 * 3 + 1 = 7. The names from theory_names are
    // indexed by the same number.
    auto transactions = static_cast<int>(program.transactions.size());
    if (e.row.writer == e.attempt * transactions + e.transaction) return "its own write";
    return theory_names(program).transactions[at(e.row.writer)] + "'s version";
}

// What the database did in the node's step, in order; another transaction's events are those
// of a waiting statement that the step completed.
std::string answer_text(const CompiledScenario& program, const StatementNode& parent, const StatementNode& node) {
    std::vector<std::string> parts;
    // Beginning is no event of its own here; it shows only as a flag that differs between the
    // parent and the node.
    if (!parent.transactions[at(node.mover)].begun && node.transactions[at(node.mover)].begun) parts.push_back("began");
    for (const DatabaseEvent& e : node.events) {
        std::string who = e.transaction == node.mover ? "" : program.transactions[at(e.transaction)].name + ", woken, ";
        // Events such as a commit carry no variable and have a negative index. The conditional
        // makes a temporary string, which the reference keeps alive to the end of the loop's body.
        const std::string& variable = e.variable >= 0 ? program.variable_names[at(e.variable)] : "";
        switch (e.kind) {
        case READ_EVENT:
            parts.push_back(who + "read " + variable + " = " + std::to_string(e.row.value) + " (" + version_text(program, e) + ")");
            break;
        case WRITE_EVENT: parts.push_back(who + "wrote " + variable + " = " + std::to_string(e.row.value)); break;
        case COMMIT_EVENT: parts.push_back(who + "committed"); break;
        case ABORT_EVENT:
            // The event says only that the transaction aborted. The reason is in the node's own
            // list, matched by transaction, and a restart is recorded in yet another list.
            for (const auto& [t, text] : node.aborts)
                if (t == e.transaction) parts.push_back(who + "aborted: " + text);
            if (std::find(node.restarted.begin(), node.restarted.end(), e.transaction) != node.restarted.end())
                parts.push_back(who + "starts again");
            break;
        }
    }
    // The end of the step comes after its events, so a step can read as "began; waits".
    if (node.end == StepEnd::waited) parts.push_back("waits");
    if (node.end == StepEnd::failed) parts.push_back("error: " + node.message);
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += "; ";
        text += part;
    }
    return text;
}

// What the replay has gathered for printing. The history is filled only when judged is true; a run
// that ended in an error leaves it empty, so both printers test the flag first.
struct Followed {
    std::vector<Step> steps;
    std::string outcome;
    bool judged = false;
    History history;
};

void print_text(const CompiledScenario& program, const DatabaseReplayRequest& request, Followed& followed) {
    output("Database: {}, {} ({}).\n\n", database_level_name(request.level), request.version,
           database_level_setup(request.level));
    for (std::size_t s = 0; s < followed.steps.size(); s++) {
        const Step& step = followed.steps[s];
        output("Step {}, {}: {}: {}\n", s + 1, step.transaction, step.instruction, step.answer);
    }
    output("\nOutcome: {}\n\n", followed.outcome);
    // Only a runtime error leads here without a judgement, since every other failure returns
    // before anything is printed.
    if (!followed.judged) {
        output("No history to judge: the run ended in a runtime error.\n");
        return;
    }
    output_text(theory_text(followed.history, analyse_run(followed.history), theory_names(program)));
}

void print_json(const CompiledScenario& program, const DatabaseReplayRequest& request, Followed& followed) {
    JsonWriter json;
    json.begin_object();
    json.key("engine");
    json.string(engine_name(level_engine(request.level)));
    json.key("level");
    json.string(database_level_name(request.level));
    json.key("version");
    json.string(request.version);
    json.key("steps");
    json.begin_array();
    for (const Step& step : followed.steps) {
        json.begin_object();
        json.key("transaction");
        json.string(step.transaction);
        json.key("instruction");
        json.string(step.instruction);
        json.key("database");
        json.string(step.answer);
        json.end_object();
    }
    json.end_array();
    json.key("outcome");
    json.string(followed.outcome);
    // The key is written in both cases, with null for a run that ended in an error, so a reader
    // can rely on its presence.
    json.key("theory");
    if (followed.judged) {
        theory_json(json, followed.history, analyse_run(followed.history), theory_names(program));
    } else {
        json.null();
    }
    json.end_object();
    json.text += '\n';
    output_text(json.text);
}

// One pick: a step of its own for an assignment that reaches no database, else the tree's.
// False with the error when the step fails.
bool follow_pick(StatementTree& tree, int& node, std::vector<int>& progress, std::vector<int>& locals,
                 std::vector<int>& local_set, int t, Step& step, std::string& error) {
    const CompiledScenario& program = *tree.scenario;
    const CompiledTransaction& compiled = program.transactions[at(t)];
    // Counts the instructions this transaction has passed. One past the last stands for the
    // commit, which has no text of its own.
    int index = progress[at(t)];
    step.transaction = compiled.name;
    step.instruction = index < static_cast<int>(compiled.instructions.size()) ? std::string(compiled.texts[at(index)].form)
                                                                              : "(the commit)";
    // The tree has no node for such a step: the current node stays, and only the progress and the
    // locals change.
    if (local_step(program, t, index)) {
        const Instruction& i = compiled.instructions[at(index)];
        int value = 0;
        // Evaluates this instruction's slice of the transaction's code. On failure the locals and
        // the progress stay as they were, and error holds the reason.
        if (!evaluate(compiled.code.data() + i.code_begin, compiled.code.data() + i.code_end, locals.data(),
                      local_set.data(), program.local_names, value, error))
            return false;
        locals[at(i.local)] = value;
        local_set[at(i.local)] = 1;
        progress[at(t)]++;
        step.answer = "no database";
        return true;
    }
    // Kept as an index, with references taken only after child_node: the tree may grow there, and
    // a reference from before could then dangle.
    int parent = node;
    node = child_node(tree, node, t);
    const StatementNode& made = tree.nodes[at(node)];
    step.answer = answer_text(program, tree.nodes[at(parent)], made);
    // The step's text is already set, so the failing step is still printed with its error.
    if (made.end == StepEnd::failed) {
        error = made.message;
        return false;
    }
    // Brings the progress and the locals up to the new node, so the progress is not raised by hand
    // here as it is for an assignment.
    take_moves(program, tree.nodes[at(parent)], made, t, progress, locals, local_set);
    return true;
}

// Lists the transactions that could be picked next, such as "A, B". An empty result tells the
// caller that the run is over.
std::string ready_names(const CompiledScenario& program, const StatementNode& node) {
    std::string names;
    for (std::size_t t = 0; t < node.transactions.size(); t++)
        if (node.transactions[t].status == TransactionStatus::ready) {
            if (!names.empty()) names += ", ";
            names += program.transactions[t].name;
        }
    return names;
}

}  // namespace

bool replay_on_database(const CompiledScenario& program, const RunState& start, Database& database,
                        const std::vector<int>& schedule, const DatabaseReplayRequest& request, std::string& message) {
    StatementTree tree = new_statement_tree(program, start, database);
    int node = 0;
    std::vector<int> progress(program.transactions.size(), 0);
    // Copies of the root's values, because assignments change them without making a node.
    std::vector<int> locals = tree.nodes[0].locals, local_set = tree.nodes[0].local_set;
    Followed followed;
    for (std::size_t s = 0; s < schedule.size(); s++) {
        int t = schedule[s];
        TransactionStatus status = tree.nodes[at(node)].transactions[at(t)].status;
        // Refuses a pick that cannot move, for example "Step 3 of the schedule picks B, which is
        // waiting then; it could pick A."
        if (status != TransactionStatus::ready) {
            std::string others = ready_names(program, tree.nodes[at(node)]);
            message = "Step " + std::to_string(s + 1) + " of the schedule picks " + program.transactions[at(t)].name +
                      ", which is " + status_name(status) + " then" +
                      (others.empty() ? "; the run is over." : "; it could pick " + others + ".");
            return false;
        }
        // Added before the step runs, so that a failing step has its row too.
        followed.steps.emplace_back();
        std::string error;
        if (!follow_pick(tree, node, progress, locals, local_set, t, followed.steps.back(), error)) {
            // An error is a proper end only at the schedule's last step. With five steps, an error
            // at step 2 is refused, while one at step 5 becomes the outcome.
            if (s + 1 < schedule.size()) {
                message = "The run ends at step " + std::to_string(s + 1) + " with the error \"" + error +
                          "\", before the schedule does.";
                return false;
            }
            followed.outcome = outcome_text(error_facts(error));
            request.json ? print_json(program, request, followed) : print_text(program, request, followed);
            return true;
        }
    }
    const StatementNode& last = tree.nodes[at(node)];
    // Every pick worked, but transactions are still unfinished: without an outcome there is
    // nothing to judge, so the message names what could come next.
    if (!last.final) {
        message = "The schedule ends after " + std::to_string(schedule.size()) + " step" +
                  plural(static_cast<int>(schedule.size())) + ", but the run goes on: it could pick " +
                  ready_names(program, last) + ".";
        return false;
    }
    followed.outcome = outcome_text(last.facts);
    // Read from the tree while it is still open; the printers below work on this history alone.
    followed.history = node_history(tree, node);
    followed.judged = true;
    request.json ? print_json(program, request, followed) : print_text(program, request, followed);
    close_statement_tree(tree);
    return true;
}
