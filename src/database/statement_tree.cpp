#include "database/statement_tree.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <iterator>
#include <optional>
#include <set>
#include <thread>

#include "engine/evaluate.hpp"
#include "explore/phenomena.hpp"
#include "theory/summary.hpp"

namespace {

std::size_t at(int index) { return static_cast<std::size_t>(index); }

// Transactions blocked by a wait may move again: a commit or an abort has released something.
void wake_all(StatementNode& node) {
    for (TransactionAtDatabase& x : node.transactions)
        if (x.status == TransactionStatus::blocked) x.status = TransactionStatus::ready;
}

bool completes_waits(const DatabaseLane& lane) { return lane.database->completes_waits(); }

void end_transaction(const DatabaseLane& lane, StatementNode& node, int t, TransactionStatus status, EventKind kind) {
    node.transactions[at(t)].status = status;
    node.events.push_back(DatabaseEvent{kind, t, -1, {}, node.transactions[at(t)].attempt});
    if (!completes_waits(lane)) wake_all(node);
}

// The number of the transaction's current attempt, as its rows and the history name it.
int attempt_id(const StatementTree& tree, const StatementNode& node, int t) {
    return node.transactions[at(t)].attempt * static_cast<int>(tree.scenario->transactions.size()) + t;
}

// An abort ends the transaction or, with retries left, starts it again at once.
void abort_transaction(const StatementTree& tree, DatabaseLane& lane, StatementNode& node, int t, const std::string& text) {
    node.aborts.emplace_back(t, text);
    TransactionAtDatabase& x = node.transactions[at(t)];
    if (x.attempt >= tree.scenario->retries) {
        end_transaction(lane, node, t, TransactionStatus::aborted, ABORT_EVENT);
        return;
    }
    node.events.push_back(DatabaseEvent{ABORT_EVENT, t, -1, {}, x.attempt});
    lane.sessions[at(t)]->rollback();
    x = TransactionAtDatabase{TransactionStatus::ready, false, 0, x.blocked_once, x.attempt + 1};
    const CompiledTransaction& compiled = tree.scenario->transactions[at(t)];
    std::fill_n(node.local_set.begin() + compiled.first_local, compiled.nr_locals, 0);
    std::fill_n(node.locals.begin() + compiled.first_local, compiled.nr_locals, 0);
    auto variables = static_cast<std::ptrdiff_t>(tree.scenario->variable_names.size());
    std::fill_n(node.write_counts.begin() + t * variables, variables, 0);
    node.restarted.push_back(t);
    if (!completes_waits(lane)) wake_all(node);
}

// Whether the statement ran; a wait blocks t (and, when nobody else can move, rolls t back),
// an abort ends it.
bool settle(const StatementTree& tree, DatabaseLane& lane, StatementNode& node, int t, const StatementResult& result) {
    if (result.reply == Reply::done) return true;
    TransactionAtDatabase& x = node.transactions[at(t)];
    if (result.reply == Reply::abort) {
        node.end = StepEnd::aborted;
        node.message = result.error;
        abort_transaction(tree, lane, node, t, result.error);
        return false;
    }
    x.status = TransactionStatus::blocked;
    x.blocked_once = true;
    node.end = StepEnd::waited;
    if (completes_waits(lane)) return false;
    for (const TransactionAtDatabase& other : node.transactions)
        if (other.status == TransactionStatus::ready) return false;
    lane.sessions[at(t)]->rollback();
    node.end = StepEnd::aborted;
    node.message = result.error + "; every other transaction waits too, so the one that asked last rolls back";
    abort_transaction(tree, lane, node, t, node.message);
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
bool run_instruction(const StatementTree& tree, DatabaseLane& lane, StatementNode& node, int t, const Instruction& i,
                     int assigned) {
    const CompiledScenario& scenario = *tree.scenario;
    Session& session = *lane.sessions[at(t)];
    auto variables = static_cast<int>(scenario.variable_names.size());
    switch (i.op) {
    case Op::assign:
        node.locals[at(i.local)] = assigned;
        node.local_set[at(i.local)] = 1;
        return true;
    case Op::read: {
        RowVersion row;
        if (!settle(tree, lane, node, t, session.read_row(i.variable, row))) return false;
        std::string error;
        if (!row.present) return failed(node, (no_such_variable(scenario.variable_names[at(i.variable)], error), error));
        node.locals[at(i.local)] = row.value;
        node.local_set[at(i.local)] = 1;
        node.events.push_back(DatabaseEvent{READ_EVENT, t, i.variable, row, node.transactions[at(t)].attempt});
        return true;
    }
    case Op::write: {
        int& count = node.write_counts[at(t * variables + i.variable)];
        RowVersion row{true, node.locals[at(i.local)], attempt_id(tree, node, t), count};
        if (!settle(tree, lane, node, t, session.upsert_row(i.variable, row))) return false;
        count++;
        node.events.push_back(DatabaseEvent{WRITE_EVENT, t, i.variable, row, node.transactions[at(t)].attempt});
        return true;
    }
    case Op::lock_exclusive:
    case Op::lock_shared:
    case Op::unlock: break;
    }
    return settle(tree, lane, node, t, session.lock_row(i.variable, i.op == Op::lock_exclusive));
}

// The assignments before the step (the schedule ran them as steps of their own), the checks
// that need no database, the begin, the instruction and, after the last, the commit.
void run_step(const StatementTree& tree, DatabaseLane& lane, StatementNode& node, int t) {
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
    Session& session = *lane.sessions[at(t)];
    if (!x.begun) {
        if (!settle(tree, lane, node, t, session.begin())) return;
        x.begun = true;
    }
    if (x.next < count) {
        if (!run_instruction(tree, lane, node, t, instructions[at(x.next)], value)) return;
        x.next++;
    }
    if (x.next == count && settle(tree, lane, node, t, session.commit())) {
        end_transaction(lane, node, t, TransactionStatus::finished, COMMIT_EVENT);
    }
}

// Where the rows are the state: whether no transaction is open, and none has started again,
// and then the committed rows, as the database has them (checked against those the client
// followed). (A restart takes its transaction back to its first instruction, so the schedules'
// order of expansion, which counts instructions, does not grow along such a path: a node
// reached by two of them could be expanded before the second arrives.)
void mark_quiescent(const StatementTree& tree, DatabaseLane& lane, StatementNode& node) {
    if (!tree.merge_quiescent) return;
    for (const TransactionAtDatabase& x : node.transactions)
        if (x.status == TransactionStatus::blocked || (x.status == TransactionStatus::ready && x.begun) || x.attempt > 0)
            return;
    node.quiescent = true;
    if (lane.database->committed_rows(static_cast<int>(tree.scenario->variable_names.size())) != node.rows)
        throw DatabaseError("The database's committed rows are not the ones its commits wrote.");
}

// A node merges with an equal one where what follows it is decided by its merge key: at a
// quiescent node, and, at the levels where the client knows all that the database keeps of an
// open transaction, at every node before the first restart (for the reason above).
void mark_mergeable(const StatementTree& tree, StatementNode& node) {
    if (!tree.merge_quiescent) return;
    for (const TransactionAtDatabase& x : node.transactions)
        if (x.attempt > 0) return;
    node.mergeable = node.quiescent || tree.merge_open != OpenTransactionState::hidden;
}

// What the step did to the rows, followed from the client's side: a commit installs its
// transaction's uncommitted writes in the order they ran, an abort drops them. A begin that
// fixes a snapshot fixes it at the rows committed before the step, as the begin is the step's
// first statement; the one transaction that can start to wait is the one that moved.
void follow_rows(const StatementTree& tree, const StatementNode& from, StatementNode& node) {
    if (!tree.merge_quiescent) return;
    node.rows = from.rows;
    node.uncommitted = from.uncommitted;
    node.snapshots = from.snapshots;
    if (tree.merge_open == OpenTransactionState::own_writes_and_snapshot)
        for (std::size_t t = 0; t < node.transactions.size(); t++)
            if (node.transactions[t].begun && !from.transactions[t].begun) node.snapshots[t] = from.rows;
    for (const DatabaseEvent& e : node.events) {
        if (e.kind == WRITE_EVENT || e.kind == READ_EVENT) {
            if (e.kind == WRITE_EVENT) node.uncommitted.push_back(e);
            continue;
        }
        auto own = [&](const DatabaseEvent& w) { return w.transaction == e.transaction; };
        if (e.kind == COMMIT_EVENT)
            for (const DatabaseEvent& w : node.uncommitted)
                if (own(w)) node.rows[at(w.variable)] = w.row;
        std::erase_if(node.uncommitted, own);
        node.snapshots[at(e.transaction)].clear();
    }
    auto blocked = [&](int t) { return node.transactions[at(t)].status == TransactionStatus::blocked; };
    std::copy_if(from.waiting.begin(), from.waiting.end(), std::back_inserter(node.waiting), blocked);
    if (blocked(node.mover)) node.waiting.push_back(node.mover);
}

void finish_if_final(const StatementTree& tree, DatabaseLane& lane, StatementNode& node) {
    for (const TransactionAtDatabase& x : node.transactions)
        if (x.status == TransactionStatus::ready || x.status == TransactionStatus::blocked) return;
    node.final = true;
    const CompiledScenario& scenario = *tree.scenario;
    std::vector<RowVersion> rows =
        node.quiescent ? node.rows : lane.database->committed_rows(static_cast<int>(scenario.variable_names.size()));
    for (std::size_t v = 0; v < rows.size(); v++)
        if (rows[v].present) node.facts.variables.emplace_back(scenario.variable_names[v], rows[v].value);
    for (std::size_t t = 0; t < node.transactions.size(); t++) {
        if (node.transactions[t].status == TransactionStatus::aborted)
            node.facts.aborted.push_back(scenario.transactions[t].name);
        if (node.transactions[t].attempt > 0)
            node.facts.retried.emplace_back(scenario.transactions[t].name, node.transactions[t].attempt);
    }
}

// A waiting statement that the step released: its instruction done (or, at the end, its
// commit), or its transaction aborted.
void complete_waiting(const StatementTree& tree, DatabaseLane& lane, StatementNode& node, int u,
                      const StatementResult& result, const RowVersion& row) {
    TransactionAtDatabase& x = node.transactions[at(u)];
    if (result.reply == Reply::abort) {
        x.status = TransactionStatus::blocked;  // as it was: the abort ends it
        abort_transaction(tree, lane, node, u, result.error);
        return;
    }
    const std::vector<Instruction>& instructions = tree.scenario->transactions[at(u)].instructions;
    x.status = TransactionStatus::ready;
    if (x.next == static_cast<int>(instructions.size())) {
        end_transaction(lane, node, u, TransactionStatus::finished, COMMIT_EVENT);
        return;
    }
    const Instruction& i = instructions[at(x.next)];
    auto variables = static_cast<int>(tree.scenario->variable_names.size());
    if (i.op == Op::read) {
        node.locals[at(i.local)] = row.value;
        node.local_set[at(i.local)] = 1;
        node.events.push_back(DatabaseEvent{READ_EVENT, u, i.variable, row, x.attempt});
    } else if (i.op == Op::write) {
        int& count = node.write_counts[at(u * variables + i.variable)];
        node.events.push_back(DatabaseEvent{WRITE_EVENT, u, i.variable,
                                            RowVersion{true, node.locals[at(i.local)], attempt_id(tree, node, u), count},
                                            x.attempt});
        count++;
    }
    x.next++;
}

// After a step at a database whose waits complete at the release: every waiting statement
// that the step let go.
void resume_waiting(const StatementTree& tree, DatabaseLane& lane, StatementNode& node) {
    for (std::size_t u = 0; u < node.transactions.size(); u++) {
        bool blocked = node.transactions[u].status == TransactionStatus::blocked;
        if (blocked != lane.sessions[u]->is_blocked())
            throw DatabaseError("A session's wait and the schedule's disagree: the database answered out of turn.");
        if (!blocked) continue;
        RowVersion row;
        StatementResult result = lane.sessions[u]->resume(row);
        if (result.reply != Reply::wait) complete_waiting(tree, lane, node, static_cast<int>(u), result, row);
    }
    auto any = [&](TransactionStatus status) {
        return std::any_of(node.transactions.begin(), node.transactions.end(),
                           [&](const TransactionAtDatabase& x) { return x.status == status; });
    };
    if (any(TransactionStatus::blocked) && !any(TransactionStatus::ready))
        throw DatabaseError("Every transaction waits, and the database settled no deadlock.");
}

StatementNode step_from(const StatementTree& tree, DatabaseLane& lane, int parent, int t) {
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
    lane.statements++;
    run_step(tree, lane, node, t);
    if (node.end != StepEnd::failed && completes_waits(lane)) resume_waiting(tree, lane, node);
    if (node.end != StepEnd::failed) {
        follow_rows(tree, from, node);
        mark_quiescent(tree, lane, node);
        mark_mergeable(tree, node);
        finish_if_final(tree, lane, node);
    }
    return node;
}

void close_lane(DatabaseLane& lane) {
    for (std::unique_ptr<Session>& session : lane.sessions) session->rollback();
    lane.live = -1;
}

// The lane at the quiescent node (the root among them): its rows set, nothing open.
void reset_database(const StatementTree& tree, DatabaseLane& lane, int quiescent) {
    close_lane(lane);
    lane.database->reset_rows(quiescent == 0 ? tree.initial_rows : tree.nodes[at(quiescent)].rows);
    lane.live = quiescent;
}

// Makes the node live on the lane: its steps run again from its nearest quiescent ancestor (or
// the root), each answered as before.
void bring_live(const StatementTree& tree, DatabaseLane& lane, int node) {
    if (lane.live == node) return;
    std::vector<int> path;
    int n = node;
    for (; n > 0 && !tree.nodes[at(n)].quiescent; n = tree.nodes[at(n)].parent) path.push_back(n);
    reset_database(tree, lane, n);
    for (auto p = path.rbegin(); p != path.rend(); ++p) {
        const StatementNode& known = tree.nodes[at(*p)];
        StatementNode again = step_from(tree, lane, known.parent, known.mover);
        const StatementNode& before = tree.nodes[at(*p)];
        if (again.end != before.end || again.message != before.message || again.aborts != before.aborts ||
            again.events.size() != before.events.size()) {
            throw DatabaseError("The database answered differently when the same statements ran again.");
        }
        for (std::size_t e = 0; e < again.events.size(); e++)
            if (again.events[e].kind != before.events[e].kind || !(again.events[e].row == before.events[e].row))
                throw DatabaseError("The database answered differently when the same statements ran again.");
        lane.live = *p;
    }
}

DatabaseLane new_lane(const CompiledScenario& scenario, Database& database) {
    DatabaseLane lane;
    lane.database = &database;
    for (std::size_t t = 0; t < scenario.transactions.size(); t++) lane.sessions.push_back(database.open_session());
    return lane;
}

// The child of node for t, made on the lane (left at the child, not yet numbered, or at no node
// after a failed step, whose statements were left half done).
StatementNode make_on_lane(const StatementTree& tree, DatabaseLane& lane, int node, int t) {
    bring_live(tree, lane, node);
    StatementNode child = step_from(tree, lane, node, t);
    lane.live = -1;
    return child;
}

bool open_at(const TransactionAtDatabase& x) {
    return x.begun && (x.status == TransactionStatus::ready || x.status == TransactionStatus::blocked);
}

// What an open transaction carries to its next steps: its locals, its writes' count of each
// variable (the marks of its next writes) and its snapshot, where the level keeps one.
void add_open_transaction(const StatementTree& tree, const StatementNode& n, std::size_t t, std::vector<int>& key) {
    const CompiledTransaction& compiled = tree.scenario->transactions[t];
    auto locals = n.locals.begin() + compiled.first_local, set = n.local_set.begin() + compiled.first_local;
    key.insert(key.end(), locals, locals + compiled.nr_locals);
    key.insert(key.end(), set, set + compiled.nr_locals);
    auto variables = static_cast<std::ptrdiff_t>(tree.scenario->variable_names.size());
    auto counts = n.write_counts.begin() + static_cast<std::ptrdiff_t>(t) * variables;
    key.insert(key.end(), counts, counts + variables);
    for (const RowVersion& row : n.snapshots[t]) key.insert(key.end(), {row.present, row.value, row.writer, row.write_number});
}

// What two mergeable nodes share when they are one: the depth; where each transaction stands,
// and its place among the waiting; the committed rows; what each open transaction carries and
// their uncommitted writes in order; and the summary of the history so far (each part of a
// size fixed by the scenario and the parts before it, so the parts cannot run into each other).
std::vector<int> merge_key(const StatementTree& tree, int node) {
    const StatementNode& n = tree.nodes[at(node)];
    std::vector<int> key{n.depth};
    for (std::size_t t = 0; t < n.transactions.size(); t++) {
        const TransactionAtDatabase& x = n.transactions[t];
        auto waits = static_cast<int>(std::find(n.waiting.begin(), n.waiting.end(), static_cast<int>(t)) - n.waiting.begin());
        key.insert(key.end(), {static_cast<int>(x.status), x.begun, x.next, x.blocked_once, waits});
    }
    for (const RowVersion& row : n.rows) key.insert(key.end(), {row.present, row.value, row.writer, row.write_number});
    for (std::size_t t = 0; t < n.transactions.size(); t++)
        if (open_at(n.transactions[t])) add_open_transaction(tree, n, t, key);
    key.push_back(static_cast<int>(n.uncommitted.size()));
    for (const DatabaseEvent& w : n.uncommitted)
        key.insert(key.end(), {w.transaction, w.variable, w.row.value, w.row.writer, w.row.write_number});
    History history = node_history(tree, node);
    HistorySummary summary = new_summary(history.transactions, history.variables, history.order);
    for (const Event& event : history.events) fold_event(summary, event);
    for (const std::vector<std::uint8_t>* part :
         {&summary.status, &summary.accessed, &summary.write_rank, &summary.reads_from, &summary.conflict,
          &summary.intermediate, &summary.a2_seen, &summary.a2_pending, &summary.newer_read, &summary.p4_last,
          &summary.since_read, &summary.p4_pending, &summary.view_broken})
        key.insert(key.end(), part->begin(), part->end());
    key.insert(key.end(), {summary.dirty_write, summary.dirty_read});
    return key;
}

// Numbers the child, or finds the equal node made before that it is.
int add_child(StatementTree& tree, int node, int t, StatementNode child) {
    bool mergeable = child.mergeable;
    tree.nodes.push_back(std::move(child));
    int made = static_cast<int>(tree.nodes.size()) - 1;
    if (mergeable) {
        auto [known, created] = tree.merged_nodes.emplace(merge_key(tree, made), made);
        if (!created) {
            tree.nodes.pop_back();
            made = known->second;
        }
    }
    tree.nodes[at(node)].children[at(t)] = made;
    return made;
}

// Where a lane stands once its last child is numbered.
int live_at(const StatementTree& tree, int made) { return tree.nodes[at(made)].end == StepEnd::failed ? -1 : made; }

// The children each made on a lane of its own thread, the first lane on this one.
struct LaneWork {
    const std::vector<std::pair<int, int>>& missing;
    std::vector<std::optional<StatementNode>> made;
    std::vector<std::exception_ptr> errors;
    std::vector<std::size_t> last;  // by lane: the last child it made; missing.size() for none
    std::atomic<std::size_t> next{0};
};

void work_lane(const StatementTree& tree, DatabaseLane& lane, std::size_t l, LaneWork& work,
               const std::atomic<bool>* interrupted) {
    for (std::size_t i = work.next++; i < work.missing.size(); i = work.next++) {
        if (interrupted != nullptr && interrupted->load()) return;
        try {
            work.made[i] = make_on_lane(tree, lane, work.missing[i].first, work.missing[i].second);
            work.last[l] = i;
        } catch (...) {
            work.errors[i] = std::current_exception();
            return;
        }
    }
}

}  // namespace

bool local_step(const CompiledScenario& scenario, int t, int index) {
    const std::vector<Instruction>& instructions = scenario.transactions[at(t)].instructions;
    return index > 0 && index + 1 < static_cast<int>(instructions.size()) && instructions[at(index)].op == Op::assign;
}

StatementTree new_statement_tree(const CompiledScenario& scenario, const RunState& start, Database& database,
                                 LaneOpener open_lane, std::size_t max_lanes) {
    StatementTree tree;
    tree.scenario = &scenario;
    tree.lanes.push_back(new_lane(scenario, database));
    tree.open_lane = std::move(open_lane);
    tree.max_lanes = tree.open_lane ? std::max<std::size_t>(max_lanes, 1) : 1;
    tree.merge_quiescent = database.rows_are_the_state() && summary_fits(scenario);
    if (tree.merge_quiescent) tree.merge_open = database.open_transaction_state();
    std::size_t transactions = scenario.transactions.size();
    tree.initial_rows.resize(scenario.variable_names.size());
    for (std::size_t v = 0; v < tree.initial_rows.size(); v++)
        if (start.present[v]) tree.initial_rows[v] = RowVersion{true, start.values[v], INITIAL_VERSION, 0};
    StatementNode root;
    root.transactions.resize(transactions);
    root.locals.assign(scenario.local_names.size(), 0);
    root.local_set.assign(scenario.local_names.size(), 0);
    root.write_counts.assign(transactions * scenario.variable_names.size(), 0);
    root.children.assign(transactions, -1);
    root.quiescent = tree.merge_quiescent;
    root.rows = tree.initial_rows;
    root.snapshots.resize(transactions);
    tree.nodes.push_back(std::move(root));
    reset_database(tree, tree.lanes[0], 0);
    if (transactions == 0) finish_if_final(tree, tree.lanes[0], tree.nodes[0]);
    return tree;
}

int child_node(StatementTree& tree, int node, int t) {
    int known = tree.nodes[at(node)].children[at(t)];
    if (known >= 0) return known;
    DatabaseLane& lane = tree.lanes[0];
    int made = add_child(tree, node, t, make_on_lane(tree, lane, node, t));
    lane.live = live_at(tree, made);
    return made;
}

void make_children(StatementTree& tree, const std::vector<std::pair<int, int>>& wanted,
                   const std::atomic<bool>* interrupted) {
    std::vector<std::pair<int, int>> missing;
    std::set<std::pair<int, int>> seen;
    for (const auto& [node, t] : wanted)
        if (tree.nodes[at(node)].children[at(t)] < 0 && seen.emplace(node, t).second) missing.emplace_back(node, t);
    std::size_t lanes = std::min(tree.max_lanes, missing.size());
    if (lanes <= 1) {
        for (const auto& [node, t] : missing) {
            if (interrupted != nullptr && interrupted->load()) return;
            child_node(tree, node, t);
        }
        return;
    }
    while (tree.lanes.size() < lanes) {
        std::unique_ptr<Database> database = tree.open_lane();
        DatabaseLane lane = new_lane(*tree.scenario, *database);
        lane.owned = std::move(database);
        tree.lanes.push_back(std::move(lane));
    }
    LaneWork work{missing, std::vector<std::optional<StatementNode>>(missing.size()),
                  std::vector<std::exception_ptr>(missing.size()), std::vector<std::size_t>(lanes, missing.size()), {}};
    {
        std::vector<std::jthread> threads;
        for (std::size_t l = 1; l < lanes; l++)
            threads.emplace_back([&tree, l, &work, interrupted] { work_lane(tree, tree.lanes[l], l, work, interrupted); });
        work_lane(tree, tree.lanes[0], 0, work, interrupted);
    }
    std::vector<int> numbers(missing.size(), -1);
    for (std::size_t i = 0; i < missing.size() && !work.errors[i] && work.made[i]; i++)
        numbers[i] = add_child(tree, missing[i].first, missing[i].second, std::move(*work.made[i]));
    for (std::size_t l = 0; l < lanes; l++)
        tree.lanes[l].live = work.last[l] < missing.size() && numbers[work.last[l]] >= 0 ? live_at(tree, numbers[work.last[l]]) : -1;
    for (const std::exception_ptr& error : work.errors)
        if (error) std::rethrow_exception(error);
}

std::uint64_t statements_run(const StatementTree& tree) {
    std::uint64_t statements = 0;
    for (const DatabaseLane& lane : tree.lanes) statements += lane.statements;
    return statements;
}

void take_moves(const CompiledScenario& scenario, const StatementNode& parent, const StatementNode& node, int t,
                std::vector<int>& progress, std::vector<int>& locals, std::vector<int>& local_set) {
    for (std::size_t u = 0; u < node.transactions.size(); u++) {
        if (static_cast<int>(u) != t && node.transactions[u].next == parent.transactions[u].next &&
            node.transactions[u].attempt == parent.transactions[u].attempt)
            continue;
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
    auto scenario_transactions = static_cast<int>(tree.scenario->transactions.size());
    int transactions = scenario_transactions * (tree.scenario->retries + 1);  // every attempt of each
    auto variables = static_cast<int>(tree.scenario->variable_names.size());
    History history = new_history(transactions, variables, ORDER_BY_VERSION);
    history.attempts = tree.scenario->retries + 1;
    std::vector<std::vector<DatabaseEvent>> buffered(at(transactions));
    std::vector<int> own(at(transactions * variables), 0);
    int step = 0;
    auto unknown = [] { return DatabaseError("The database showed a version that no commit installed."); };
    for (auto p = path.rbegin(); p != path.rend(); ++p) {
        step++;
        for (const DatabaseEvent& e : tree.nodes[at(*p)].events) {
            int who = e.attempt * scenario_transactions + e.transaction;
            std::size_t place = at(who * variables + e.variable);
            switch (e.kind) {
            case READ_EVENT: {
                const RowVersion& row = e.row;
                if (row.writer == who ? row.write_number >= own[place]
                    : row.writer != INITIAL_VERSION &&
                          (row.writer < 0 || row.writer >= transactions ||
                           row.write_number >= history.write_counts[at(row.writer * variables + e.variable)]))
                    throw unknown();
                record_event(history, {READ_EVENT, step, who, e.variable, row.writer, row.write_number, row.value});
                break;
            }
            case WRITE_EVENT:
                own[place]++;
                buffered[at(who)].push_back(e);
                break;
            case COMMIT_EVENT:
                for (const DatabaseEvent& w : buffered[at(who)])
                    record_event(history, {WRITE_EVENT, step, who, w.variable, INITIAL_VERSION, 0, w.row.value});
                record_event(history, {COMMIT_EVENT, step, who});
                break;
            case ABORT_EVENT: record_event(history, {ABORT_EVENT, step, who}); break;
            }
        }
    }
    return history;
}

void close_statement_tree(StatementTree& tree) {
    for (DatabaseLane& lane : tree.lanes) close_lane(lane);
}
