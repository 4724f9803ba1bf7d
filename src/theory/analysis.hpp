// What a history says about its schedule: the installed versions and their order, the direct
// serialization graph (Adya's dependencies) and the conflict graph, the two serializability
// verdicts, and every phenomenon whose definition holds, each with the events that show it.
//
// The model. A transaction commits at its commit event and ends at its commit or abort event;
// one without a commit (aborted, or unfinished in a deadlocked run) never commits. Its installed
// version of a variable is its last write of it, once it commits; earlier writes are
// intermediate. The version order of a variable is the order in the history of the committed
// transactions' installed writes. A time is an event's position in the history (under a
// snapshot level a write stands at its install, just before the commit). Where versions are
// compared a read counts as a read of its writer's last write of the variable (the installed
// version when the writer commits), and its rank is the place of that write in the history (the
// initial version comes first). A read of one's own write adds no dependency and is neither of
// the two reads of A2 or A5A.
// - Dependencies, between committed Ti != Tj: ww(X) when Tj's installed version of X comes right
//   after Ti's in the version order; wr(X) when Tj reads Ti's version of X; rw(X) when Ti reads a
//   version of X in the version order (the initial one or a committed writer's) and Tj installs
//   the next one.
// - The conflict graph, over every operation of the committed transactions: Ti -> Tj when an
//   operation of Ti precedes a conflicting one of Tj (same variable, at least one a write), in the
//   history's conflict order. One edge per (Ti, Tj, variable, kind), with Ti's first such
//   operation and Tj's first conflicting one after it.
// - Conflict-serializable: the conflict graph has no cycle; its conflict-equivalent serial orders
//   are its topological orders. View-serializable: the committed transactions' own operations,
//   run in some serial order, give the same reads-from (a read of another transaction reads its
//   installed version, a read of one's own write stays one) and the same final writes.
// - The phenomena, each at most once, with one witness: see the Phenomenon list.
//
// For the explorer: none of this depends on the steps' numbers or on the values; they only show
// in the witnesses' sentences. What a state must carry so that merging equal states keeps every
// verdict and phenomenon exact is set out in summary.hpp.
#pragma once
#include <cstdint>
#include <vector>

#include "theory/history.hpp"

enum DependencyKind : std::uint8_t { WW, WR, RW };

struct Edge {
    int from;
    int to;
    int variable;
    DependencyKind kind;
    int from_event;  // index in the history of the operation of from that makes it
    int to_event;    // the same for to
};

enum Phenomenon : std::uint8_t {
    G0,        // write cycle: a cycle of ww dependencies
    G1A,       // aborted read: a committed transaction read a version whose writer aborted
    G1B,       // intermediate read: a committed transaction read an intermediate version of a committed writer
    G1C,       // circular information flow: a cycle of ww and wr dependencies
    G_SINGLE,  // a dependency cycle with exactly one rw edge
    G2_ITEM,   // a dependency cycle with at least one rw edge
    P0,        // dirty write, w1[x]...w2[x]: Tj writes X after Ti wrote X and before Ti ends (or Ti never ends)
    P1,        // dirty read, w1[x]...r2[x]: Tj reads a version of Ti before Ti ends (or Ti never ends)
    P4,        // lost update, r1[x]...w2[x]...w1[x]...c1: committed Ti writes X; its last read of X before
               // that write ranks below a version another committed transaction installed between them
    A2,        // non-repeatable read, r1[x]...w2[x]...c2...r1[x]...c1: committed Ti reads X ranked below
               // Tj's installed X; Tj commits; after that commit Ti reads X again ranked at or above it,
               // with no write of X by Ti between the two reads
    A5A,       // read skew, r1[x]...w2[x]...w2[y]...c2...r1[y]...(c1 or a1): Ti ends; committed Tj
               // installed X and Y; Ti read X ranked below Tj's X, with no installed version of Ti's own
               // ranked between them, and after Tj's commit read Y ranked at or above Tj's Y
    A5B,       // write skew, r1[x]...r2[y]...w1[y]...w2[x]...(c1 and c2): committed Ti reads X, installs
               // Y not X; committed Tj reads Y, installs X not Y; each read ranks below the other's install
    PHENOMENON_COUNT
};

const char* phenomenon_name(Phenomenon phenomenon);        // "G0", "G1a", ... "A5B"
const char* phenomenon_plain_name(Phenomenon phenomenon);  // "write cycle", ... "write skew"

struct Finding {
    Phenomenon phenomenon;
    std::vector<int> events;       // the events that show it, in history order
    std::vector<Edge> cycle;       // dependency cycles: its edges round it, from its smallest transaction
    int subject = -1;              // the transaction it happens to (the reader, the one whose update is lost ...)
    int other = -1;                // the second transaction the sentence names, if any
    int variable = -1;             // the variable it happens on, if one
};

enum ViewVerdict : std::uint8_t { VIEW_SERIALIZABLE, VIEW_NOT_SERIALIZABLE, VIEW_NOT_CHECKED };

constexpr int max_view_transactions = 8;  // committed transactions; above this the view check is "not checked"

struct Analysis {
    std::vector<bool> committed;                  // transaction -> it has a commit event
    std::vector<std::vector<int>> version_order;  // variable -> committed installers, oldest first
    std::vector<Edge> dependencies;               // the direct serialization graph
    std::vector<Edge> conflicts;                  // the conflict graph
    bool conflict_serializable = true;
    std::vector<std::vector<int>> serial_orders;  // the first max_orders topological orders
    bool more_orders = false;                     // there are orders beyond those
    std::vector<int> conflict_cycle;              // not serializable: indices into conflicts making a cycle
    ViewVerdict view = VIEW_NOT_CHECKED;
    std::vector<int> view_order;                  // a view-equivalent serial order, when serializable
    std::vector<Finding> findings;                // in Phenomenon order, one per phenomenon that holds
};

// Everything above for one complete history; at most max_orders serial orders are listed.
Analysis analyse_history(const History& history, int max_orders);

bool has_phenomenon(const Analysis& analysis, Phenomenon phenomenon);
