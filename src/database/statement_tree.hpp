// The runs on the database, one per order of its statements. A step that touches no database
// (an assignment that is neither a transaction's first instruction, which begins it, nor its
// last, which commits it) commutes with every other transaction's step: what the database
// answers depends only on the order of the steps that reach it. So those orders make a tree,
// each node one database step of one transaction after its parent's, holding what the
// database answered and where every transaction stands; schedules that differ only in where
// their assignments fall share a node, and the database runs each node's step once.
//
// The tree runs on one or more lanes, each a database of its own (a PostgreSQL schema, an
// SQLite file) with a session per transaction. A lane is live at one node at a time. A node's
// child is made from the live node; when another node is live, every session of the lane rolls
// back, the rows are reset and the steps from the root are run again, each checked to answer
// as it did the first time. Lanes make children side by side, each on its own thread; what a
// node holds does not depend on the lane that made it, so the tree is the same on any number.
//
// The rules of a wait. SQLite's busy answer: the transaction is blocked until the next commit
// or abort of any transaction, and then retries its statement when it is next picked; when a
// wait leaves no transaction that can move, the transactions wait for each other and the one
// that asked last rolls back, an abort with the database's text. PostgreSQL: the statement
// waits in the database and completes, or aborts, when the database lets it, in the step that
// released what it waited for; the transaction's next pick runs its next instruction, and the
// database itself settles a deadlock.
//
// A quiescent node is one where every transaction has either not begun or ended, and none has
// started again after an abort (see mark_quiescent). Where the database keeps nothing of a
// transaction past its end but the rows it committed (rows_are_the_state), what follows such a
// node depends only on the committed rows (with their writers' marks) and where each
// transaction stands. Two quiescent nodes alike in those are one node, reached by two paths,
// when their histories also fold to the same summary (theory/summary.hpp): the verdicts and
// phenomena of every history through them are then the same whichever path came first, and so
// the node keeps the first path as its parent, for the history and the replays. The key also
// holds the node's depth, which orders the schedules' visits, and which transactions waited,
// which the block figures count. A node is made live again from its nearest quiescent
// ancestor: the rows set to that node's, and the steps from there run again.
//
// Nodes with open transactions merge the same way at the levels where all that the database
// keeps of an open transaction is known from the client's side (open_transaction_state):
// PostgreSQL's read committed and repeatable read. There an open transaction holds the row
// locks of its uncommitted writes, a write waits for the one that holds its row, and every
// statement reads the latest committed rows (read committed) or the rows committed at
// the transaction's begin, its snapshot (repeatable read: a write then aborts when the row's
// latest committed version is not the snapshot's). So what follows a node depends only on the
// committed rows, each open transaction's uncommitted writes in order, its locals, its
// writes' counts and its snapshot, the order of the waiting, where each transaction stands
// and the summary of the history, and two nodes alike in those are one. Such a node is
// made live again as any other: its kept path run again from the nearest quiescent node.
//
// With retries (the scenario's), a transaction that aborts with retries left rolls back and
// starts again at once, in the same step, as a new database transaction: its locals unset, its
// first instruction next, its begin still to come. Each attempt is a transaction of its own in
// the history, and the rows its writes leave name that attempt (attempt k of transaction t of
// T is k * T + t), as the model's histories number them.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "database/session.hpp"
#include "engine/compiled.hpp"
#include "engine/run_state.hpp"
#include "explore/outcome.hpp"
#include "theory/history.hpp"

enum class TransactionStatus : std::uint8_t { ready, blocked, finished, aborted };

struct TransactionAtDatabase {
    TransactionStatus status = TransactionStatus::ready;
    bool begun = false;  // its BEGIN ran
    int next = 0;        // its next instruction not yet run by the tree; the count when all have
    bool blocked_once = false;
    int attempt = 0;     // the retries it has taken
};

// What one database step did, for the history: a read (with the version it saw), a write
// (buffered: it counts where the commit installs it), a commit or an abort.
struct DatabaseEvent {
    EventKind kind;
    int transaction;
    int variable = -1;
    RowVersion row;  // the version read, or the one written
    int attempt = 0;  // the transaction's attempt that did it
};

enum class StepEnd : std::uint8_t { moved, waited, aborted, failed };

struct StatementNode {
    int parent = -1;
    int mover = -1;  // the transaction whose step this is; -1 at the root
    int depth = 0;   // database steps from the root
    StepEnd end = StepEnd::moved;
    std::string message;  // aborted: the database's text; failed: the run's error
    std::vector<TransactionAtDatabase> transactions;
    std::vector<int> locals, local_set;  // as the tree's steps left them
    std::vector<int> write_counts;       // transaction * variables + variable: its writes so far
    std::vector<DatabaseEvent> events;
    std::vector<std::pair<int, std::string>> aborts;  // the transactions this step aborted, with the database's texts
    std::vector<int> restarted;  // those of them that start again
    std::vector<int> children;  // by transaction; -1 not made yet
    bool final = false;          // every transaction finished or aborted
    bool quiescent = false;      // rows_are_the_state, no transaction open, none started again
    bool mergeable = false;      // its merge key decides what follows it (see mark_mergeable)
    // Where the tree merges: the committed rows as the steps wrote them (checked against the
    // database's own at every quiescent node), the uncommitted writes of the open transactions
    // in the order they ran, each open transaction's snapshot where the level fixes one at the
    // begin (by transaction: the rows committed then; empty while it has none), and the waiting
    // transactions in the order they began to wait (which may decide who takes a row first).
    std::vector<RowVersion> rows;
    std::vector<DatabaseEvent> uncommitted;
    std::vector<std::vector<RowVersion>> snapshots;
    std::vector<int> waiting;
    OutcomeFacts facts;          // final: the committed rows, the aborted transactions
};

// One database the tree runs on, and its sessions.
struct DatabaseLane {
    std::unique_ptr<Database> owned;  // empty for the caller's database
    Database* database = nullptr;
    std::vector<std::unique_ptr<Session>> sessions;  // by transaction
    int live = -1;                                   // the node the lane is at; -1 for none
    std::uint64_t statements = 0;                    // database steps run, replays included
};

// Opens the database of one more lane; a DatabaseError when it cannot.
using LaneOpener = std::function<std::unique_ptr<Database>()>;

struct StatementTree {
    const CompiledScenario* scenario = nullptr;
    std::vector<DatabaseLane> lanes;  // the first on the caller's database; the others opened when needed
    LaneOpener open_lane;
    std::size_t max_lanes = 1;
    std::vector<RowVersion> initial_rows;
    std::vector<StatementNode> nodes;  // the root first
    bool merge_quiescent = false;      // the database's rows_are_the_state
    OpenTransactionState merge_open = OpenTransactionState::hidden;  // hidden unless merge_quiescent
    std::map<std::vector<int>, int> merged_nodes;  // by merge key: the first node made with it
};

// The tree of a scenario (no lock statements) starting from the start state's database, with
// a session per transaction on the database; its root made and live. With an opener, up to
// max_lanes lanes in all make children side by side.
StatementTree new_statement_tree(const CompiledScenario& scenario, const RunState& start, Database& database,
                                 LaneOpener open_lane = {}, std::size_t max_lanes = 1);

// Whether transaction t's step at instruction index is an assignment that reaches no database.
bool local_step(const CompiledScenario& scenario, int t, int index);

// The child of node for transaction t's next database step, made when not made yet (or an equal
// node made before). The transaction must be ready at the node.
int child_node(StatementTree& tree, int node, int t);

// The children of every (node, transaction) wanted, made when not made yet, on as many lanes
// as there are children to make (up to the tree's). Numbered in the order wanted, as child_node
// one after the other would number them. Stops early once interrupted is set; the children not
// made are then made by child_node when asked for. A lane's DatabaseError is thrown here, the
// first in the order wanted.
void make_children(StatementTree& tree, const std::vector<std::pair<int, int>>& wanted,
                   const std::atomic<bool>* interrupted);

// The database steps that every lane ran, replays included.
std::uint64_t statements_run(const StatementTree& tree);

// What a schedule keeps of its transactions (their next instructions and locals) after the
// database step of t from parent to node: t's own, and those of the waiting statements that the
// step completed, as the tree's steps left them.
void take_moves(const CompiledScenario& scenario, const StatementNode& parent, const StatementNode& node, int t,
                std::vector<int>& progress, std::vector<int>& locals, std::vector<int>& local_set);

// The history of the path from the root to the node: reads where they ran, each naming its
// version; a transaction's writes where its commit installs them, just before the commit.
// Versions are ordered by installation. A DatabaseError when a read names a version that no
// commit installed (the database showed an uncommitted write).
History node_history(const StatementTree& tree, int node);

// Rolls every session of every lane back: the tree's databases left with nothing open.
void close_statement_tree(StatementTree& tree);
