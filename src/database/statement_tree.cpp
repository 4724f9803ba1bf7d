#include "database/statement_tree.hpp"

#include <algorithm>
#include <cstddef>

#include "engine/evaluate.hpp"

namespace {

std::size_t at(int index) { return static_cast<std::size_t>(index); }

// Transactions blocked by a wait may move again: a commit or an abort has released something.
void wake_all(StatementNode& node) {
    for (TransactionAtDatabase& x : node.transactions)
        if (x.status == TransactionStatus::blocked) x.status = TransactionStatus::ready;
}

void end_transaction(const StatementTree& tree, StatementNode& node, int t, TransactionStatus status, EventKind kind) {
    node.transactions[at(t)].status = status;
    node.events.push_back(DatabaseEvent{kind, t, -1, {}});
    if (!tree.database->completes_waits()) wake_all(node);
}

void abort_transaction(const StatementTree& tree, StatementNode& node, int t, const std::string& text) {
    node.aborts.emplace_back(t, text);
    end_transaction(tree, node, t, TransactionStatus::aborted, ABORT_EVENT);
}

// Whether the statement ran; a wait blocks t (and, when nobody else can move, rolls t back),
// an abort ends it.
bool settle(StatementTree& tree, StatementNode& node, int t, const StatementResult& result) {
    if (result.reply == Reply::done) return true;
    TransactionAtDatabase& x = node.transactions[at(t)];
    if (result.reply == Reply::abort) {
        node.end = StepEnd::aborted;
        node.message = result.error;
        abort_transaction(tree, node, t, result.error);
        return false;
    }
    x.status = TransactionStatus::blocked;
    x.blocked_once = true;
    node.end = StepEnd::waited;
    if (tree.database->completes_waits()) return false;
    for (const TransactionAtDatabase& other : node.transactions)
        if (other.status == TransactionStatus::ready) return false;
    tree.sessions[at(t)]->rollback();
    node.end = StepEnd::aborted;
    node.message = result.error + "; every other transaction waits too, so the one that asked last rolls back";
    abort_transaction(tree, node, t, node.message);
    return false;
}

bool failed(StatementNode& node, const std::string& message) {
    node.end = StepEnd::failed;
    node.message = message;
    return false;
}

bool assign(const CompiledScenario& scenario, StatementNode& node, int t, const Instruction& i, int& value) {
    const CompiledTransaction& compiled = scenario.transactions[at(t)];
    std::string error;
    if (!evaluate(compiled.code.data() + i.code_begin, compiled.code.data() + i.code_end, node.locals.data(),
                  node.local_set.data(), scenario.local_names, value, error))
        return failed(node, error);
    return true;
}

// The step's own instruction, after the begin.
bool run_instruction(StatementTree& tree, StatementNode& node, int t, const Instruction& i, int assigned) {
    const CompiledScenario& scenario = *tree.scenario;
    Session& session = *tree.sessions[at(t)];
    auto variables = static_cast<int>(scenario.variable_names.size());
    switch (i.op) {
    case Op::assign:
        node.locals[at(i.local)] = assigned;
        node.local_set[at(i.local)] = 1;
        return true;
    case Op::read: {
        RowVersion row;
        if (!settle(tree, node, t, session.read_row(i.variable, row))) return false;
        std::string error;
        if (!row.present) return failed(node, (no_such_variable(scenario.variable_names[at(i.variable)], error), error));
        node.locals[at(i.local)] = row.value;
        node.local_set[at(i.local)] = 1;
        node.events.push_back(DatabaseEvent{READ_EVENT, t, i.variable, row});
        return true;
    }
    case Op::write: {
        int& count = node.write_counts[at(t * variables + i.variable)];
        RowVersion row{true, node.locals[at(i.local)], t, count};
        if (!settle(tree, node, t, session.upsert_row(i.variable, row))) return false;
        count++;
        node.events.push_back(DatabaseEvent{WRITE_EVENT, t, i.variable, row});
        return true;
    }
    case Op::lock_exclusive:
    case Op::lock_shared:
    case Op::unlock: break;
    }
    return settle(tree, node, t, session.lock_row(i.variable, i.op == Op::lock_exclusive));
}

// The assignments before the step (the schedule ran them as steps of their own), the checks
// that need no database, the begin, the instruction and, after the last, the commit.
void run_step(StatementTree& tree, StatementNode& node, int t) {
    const CompiledScenario& scenario = *tree.scenario;
    const std::vector<Instruction>& instructions = scenario.transactions[at(t)].instructions;
    auto count = static_cast<int>(instructions.size());
    TransactionAtDatabase& x = node.transactions[at(t)];
    int value = 0;
    for (; x.next < count && local_step(scenario, t, x.next); x.next++) {
        if (!assign(scenario, node, t, instructions[at(x.next)], value)) return;
        node.locals[at(instructions[at(x.next)].local)] = value;
        node.local_set[at(instructions[at(x.next)].local)] = 1;
    }
    if (x.next < count) {
        const Instruction& i = instructions[at(x.next)];
        if (i.op == Op::assign && !assign(scenario, node, t, i, value)) return;
        std::string error;
        if (i.op == Op::write && !node.local_set[at(i.local)])
            return (void)failed(node, (no_such_variable(scenario.local_names[at(i.local)], error), error));
    }
    Session& session = *tree.sessions[at(t)];
    if (!x.begun) {
        if (!settle(tree, node, t, session.begin())) return;
        x.begun = true;
    }
    if (x.next < count) {
        if (!run_instruction(tree, node, t, instructions[at(x.next)], value)) return;
        x.next++;
    }
    if (x.next == count && settle(tree, node, t, session.commit())) {
        end_transaction(tree, node, t, TransactionStatus::finished, COMMIT_EVENT);
    }
}

void finish_if_final(StatementTree& tree, StatementNode& node) {
    for (const TransactionAtDatabase& x : node.transactions)
        if (x.status == TransactionStatus::ready || x.status == TransactionStatus::blocked) return;
    node.final = true;
    const CompiledScenario& scenario = *tree.scenario;
    std::vector<RowVersion> rows = tree.database->committed_rows(static_cast<int>(scenario.variable_names.size()));
    for (std::size_t v = 0; v < rows.size(); v++)
        if (rows[v].present) node.facts.variables.emplace_back(scenario.variable_names[v], rows[v].value);
    for (std::size_t t = 0; t < node.transactions.size(); t++)
        if (node.transactions[t].status == TransactionStatus::aborted)
            node.facts.aborted.push_back(scenario.transactions[t].name);
}

// A waiting statement that the step released: its instruction done (or, at the end, its
// commit), or its transaction aborted.
void complete_waiting(StatementTree& tree, StatementNode& node, int u, const StatementResult& result, const RowVersion& row) {
    TransactionAtDatabase& x = node.transactions[at(u)];
    if (result.reply == Reply::abort) {
        x.status = TransactionStatus::blocked;  // as it was: the abort ends it
        abort_transaction(tree, node, u, result.error);
        return;
    }
    const std::vector<Instruction>& instructions = tree.scenario->transactions[at(u)].instructions;
    x.status = TransactionStatus::ready;
    if (x.next == static_cast<int>(instructions.size())) {
        end_transaction(tree, node, u, TransactionStatus::finished, COMMIT_EVENT);
        return;
    }
    const Instruction& i = instructions[at(x.next)];
    auto variables = static_cast<int>(tree.scenario->variable_names.size());
    if (i.op == Op::read) {
        node.locals[at(i.local)] = row.value;
        node.local_set[at(i.local)] = 1;
        node.events.push_back(DatabaseEvent{READ_EVENT, u, i.variable, row});
    } else if (i.op == Op::write) {
        int& count = node.write_counts[at(u * variables + i.variable)];
        node.events.push_back(DatabaseEvent{WRITE_EVENT, u, i.variable, RowVersion{true, node.locals[at(i.local)], u, count}});
        count++;
    }
    x.next++;
}

// After a step at a database whose waits complete at the release: every waiting statement
// that the step let go.
void resume_waiting(StatementTree& tree, StatementNode& node) {
    for (std::size_t u = 0; u < node.transactions.size(); u++) {
        bool blocked = node.transactions[u].status == TransactionStatus::blocked;
        if (blocked != tree.sessions[u]->is_blocked())
            throw DatabaseError("A session's wait and the schedule's disagree: the database answered out of turn.");
        if (!blocked) continue;
        RowVersion row;
        StatementResult result = tree.sessions[u]->resume(row);
        if (result.reply != Reply::wait) complete_waiting(tree, node, static_cast<int>(u), result, row);
    }
    auto any = [&](TransactionStatus status) {
        return std::any_of(node.transactions.begin(), node.transactions.end(),
                           [&](const TransactionAtDatabase& x) { return x.status == status; });
    };
    if (any(TransactionStatus::blocked) && !any(TransactionStatus::ready))
        throw DatabaseError("Every transaction waits, and the database settled no deadlock.");
}

StatementNode step_from(StatementTree& tree, int parent, int t) {
    const StatementNode& from = tree.nodes[at(parent)];
    StatementNode node;
    node.parent = parent;
    node.mover = t;
    node.depth = from.depth + 1;
    node.transactions = from.transactions;
    node.locals = from.locals;
    node.local_set = from.local_set;
    node.write_counts = from.write_counts;
    node.children.assign(from.children.size(), -1);
    tree.statements++;
    run_step(tree, node, t);
    if (node.end != StepEnd::failed && tree.database->completes_waits()) resume_waiting(tree, node);
    if (node.end != StepEnd::failed) finish_if_final(tree, node);
    return node;
}

void reset_database(StatementTree& tree) {
    close_statement_tree(tree);
    tree.database->reset_rows(tree.initial_rows);
    tree.live = 0;
}

// Makes the node live: its steps run again from the root, each answered as before.
void bring_live(StatementTree& tree, int node) {
    if (tree.live == node) return;
    std::vector<int> path;
    for (int n = node; n > 0; n = tree.nodes[at(n)].parent) path.push_back(n);
    reset_database(tree);
    for (auto p = path.rbegin(); p != path.rend(); ++p) {
        const StatementNode& known = tree.nodes[at(*p)];
        StatementNode again = step_from(tree, known.parent, known.mover);
        const StatementNode& before = tree.nodes[at(*p)];
        if (again.end != before.end || again.message != before.message || again.aborts != before.aborts ||
            again.events.size() != before.events.size()) {
            throw DatabaseError("The database answered differently when the same statements ran again.");
        }
        for (std::size_t e = 0; e < again.events.size(); e++)
            if (again.events[e].kind != before.events[e].kind || !(again.events[e].row == before.events[e].row))
                throw DatabaseError("The database answered differently when the same statements ran again.");
        tree.live = *p;
    }
}

}  // namespace

bool local_step(const CompiledScenario& scenario, int t, int index) {
    const std::vector<Instruction>& instructions = scenario.transactions[at(t)].instructions;
    return index > 0 && index + 1 < static_cast<int>(instructions.size()) && instructions[at(index)].op == Op::assign;
}

StatementTree new_statement_tree(const CompiledScenario& scenario, const RunState& start, Database& database) {
    StatementTree tree;
    tree.scenario = &scenario;
    tree.database = &database;
    std::size_t transactions = scenario.transactions.size();
    for (std::size_t t = 0; t < transactions; t++) tree.sessions.push_back(database.open_session());
    tree.initial_rows.resize(scenario.variable_names.size());
    for (std::size_t v = 0; v < tree.initial_rows.size(); v++)
        if (start.present[v]) tree.initial_rows[v] = RowVersion{true, start.values[v], INITIAL_VERSION, 0};
    StatementNode root;
    root.transactions.resize(transactions);
    root.locals.assign(scenario.local_names.size(), 0);
    root.local_set.assign(scenario.local_names.size(), 0);
    root.write_counts.assign(transactions * scenario.variable_names.size(), 0);
    root.children.assign(transactions, -1);
    tree.nodes.push_back(std::move(root));
    reset_database(tree);
    if (transactions == 0) finish_if_final(tree, tree.nodes[0]);
    return tree;
}

int child_node(StatementTree& tree, int node, int t) {
    int known = tree.nodes[at(node)].children[at(t)];
    if (known >= 0) return known;
    bring_live(tree, node);
    StatementNode child = step_from(tree, node, t);
    bool failed_step = child.end == StepEnd::failed;
    tree.nodes.push_back(std::move(child));
    int made = static_cast<int>(tree.nodes.size()) - 1;
    tree.nodes[at(node)].children[at(t)] = made;
    // A failed step left its statements half done: the next child is made from a fresh replay.
    tree.live = failed_step ? -1 : made;
    return made;
}

void take_moves(const CompiledScenario& scenario, const StatementNode& parent, const StatementNode& node, int t,
                std::vector<int>& progress, std::vector<int>& locals, std::vector<int>& local_set) {
    for (std::size_t u = 0; u < node.transactions.size(); u++) {
        if (static_cast<int>(u) != t && node.transactions[u].next == parent.transactions[u].next) continue;
        progress[u] = node.transactions[u].next;
        const CompiledTransaction& compiled = scenario.transactions[u];
        for (int l = compiled.first_local; l < compiled.first_local + compiled.nr_locals; l++) {
            locals[at(l)] = node.locals[at(l)];
            local_set[at(l)] = node.local_set[at(l)];
        }
    }
}

History node_history(const StatementTree& tree, int node) {
    std::vector<int> path;
    for (int n = node; n > 0; n = tree.nodes[at(n)].parent) path.push_back(n);
    auto transactions = static_cast<int>(tree.scenario->transactions.size());
    auto variables = static_cast<int>(tree.scenario->variable_names.size());
    History history = new_history(transactions, variables, ORDER_BY_VERSION);
    std::vector<std::vector<DatabaseEvent>> buffered(at(transactions));
    std::vector<int> own(at(transactions * variables), 0);
    int step = 0;
    auto unknown = [] { return DatabaseError("The database showed a version that no commit installed."); };
    for (auto p = path.rbegin(); p != path.rend(); ++p) {
        step++;
        for (const DatabaseEvent& e : tree.nodes[at(*p)].events) {
            std::size_t place = at(e.transaction * variables + e.variable);
            switch (e.kind) {
            case READ_EVENT: {
                const RowVersion& row = e.row;
                if (row.writer == e.transaction ? row.write_number >= own[place]
                    : row.writer != INITIAL_VERSION &&
                          (row.writer < 0 || row.writer >= transactions ||
                           row.write_number >= history.write_counts[at(row.writer * variables + e.variable)]))
                    throw unknown();
                record_event(history, {READ_EVENT, step, e.transaction, e.variable, row.writer, row.write_number, row.value});
                break;
            }
            case WRITE_EVENT:
                own[place]++;
                buffered[at(e.transaction)].push_back(e);
                break;
            case COMMIT_EVENT:
                for (const DatabaseEvent& w : buffered[at(e.transaction)])
                    record_event(history, {WRITE_EVENT, step, w.transaction, w.variable, INITIAL_VERSION, 0, w.row.value});
                record_event(history, {COMMIT_EVENT, step, e.transaction});
                break;
            case ABORT_EVENT: record_event(history, {ABORT_EVENT, step, e.transaction}); break;
            }
        }
    }
    return history;
}

void close_statement_tree(StatementTree& tree) {
    for (std::unique_ptr<Session>& session : tree.sessions) session->rollback();
    tree.live = -1;
}
