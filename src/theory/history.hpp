// The history of one schedule: the reads, writes, commits and aborts of transactions 0..T-1 on
// variables 0..V-1, one event at a time as the steps produce them. Names belong to the caller.
//
// The events stand in the order in which they count. Under locking a write counts where it is
// executed, so that order is the order of the steps; under a snapshot level a transaction's
// writes are buffered and count where they are installed, so the stepper records them at that
// step, just before the commit. A read names the version it saw (its writer and which of the
// writer's writes of the variable, or the initial version), so a snapshot read of an older
// version needs no other mechanism; and a read of one's own buffered write names a write that
// will be recorded when it is installed (or never, when the transaction aborts). Under locking
// an abort undoes the transaction's writes: a later read sees the version they replaced.
#pragma once
#include <cstdint>
#include <vector>

enum EventKind : std::uint8_t { READ_EVENT, WRITE_EVENT, COMMIT_EVENT, ABORT_EVENT };

// How the conflict graph orders a read against a write of the same variable: by the position of
// the read in the history (locking), or by the version the read saw (snapshots: a read comes
// right after the write of its version and before every later one).
enum ConflictOrder : std::uint8_t { ORDER_BY_STEP, ORDER_BY_VERSION };

constexpr int INITIAL_VERSION = -1;  // the writer of a variable's initial version

struct Event {
    EventKind kind;
    int step;         // the step that produced it, from 1; display only, never compared
    int transaction;
    int variable = -1;              // reads and writes
    int writer = INITIAL_VERSION;   // a read: the writer of the version read
    int write_number = 0;           // a read: which of the writer's writes of variable (0 = its first);
                                    // a write: which of its own writes of variable this is (filled in)
    int value = 0;                  // the value read or written
};

struct History {
    int transactions = 0;
    // With retries each attempt of a transaction is a transaction of its own: of T transactions
    // with this many attempts each, attempt k of transaction t is number k * T + t.
    int attempts = 1;
    int variables = 0;
    ConflictOrder order = ORDER_BY_STEP;
    std::vector<Event> events;
    std::vector<int> write_counts;  // transaction * variables + variable -> its writes so far
    std::vector<int> latest_write;  // variable -> index in events of its latest write, -1 for none
};

History new_history(int transactions, int variables, ConflictOrder order);

// Appends one event. A write's write_number is filled in here; a read must name an existing
// write, or the initial version, or a write of its own reader (a buffered one).
void record_event(History& history, const Event& event);

// The version of variable that the latest recorded write made, for a read that sees the
// current database: its writer and write_number (INITIAL_VERSION and 0 before any write).
Event current_version(const History& history, int variable);
