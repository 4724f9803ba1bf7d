// The connection to a real database, as the schedule driver sees it: one session per transaction
// (a connection of its own), and the database that makes them, holds the rows and resets them
// between schedules. Every variable is one row, and every row carries the number of the write
// that wrote it (the writing transaction and which of its writes of that variable), so a read
// knows exactly the version it saw even when two writes store the same value.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// What the database answered to one statement: it ran; it waits (a lock is held by another
// session); or the transaction is over, rolled back, with the database's own words in error.
enum class Reply : std::uint8_t { done, wait, abort };

struct StatementResult {
    Reply reply = Reply::done;
    std::string error;  // abort, wait: the database's own text
};

// A row as stored: the value and the write that made it; writer -1 is the initial version.
struct RowVersion {
    bool present = false;
    int value = 0;
    int writer = -1;
    int write_number = 0;
    bool operator==(const RowVersion&) const = default;
};

// What the database keeps of a transaction while it is open, as far as it decides what later
// statements answer. hidden: more than the client sees (predicate locks on index pages, a
// file lock's state), or not worked out; own_writes: its uncommitted writes, whose rows it
// holds locked to its end, and the statement it waits on, while every statement takes a fresh
// snapshot; own_writes_and_snapshot: the same, and the snapshot it took at its begin, which
// shows each row at the version committed then.
enum class OpenTransactionState : std::uint8_t { hidden, own_writes, own_writes_and_snapshot };

// A database that failed in a way no schedule explains (it cannot be opened, a table cannot be
// made, a statement is refused for a reason other than a wait or an abort): the run stops.
struct DatabaseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One transaction's connection. Each statement belongs to the transaction that begin opened.
class Session {
public:
    virtual ~Session() = default;
    // Begins the transaction at the database's level and takes its snapshot with a query that
    // reads no row, so the snapshot is fixed where the model fixes it.
    virtual StatementResult begin() = 0;
    // Reads the variable's row; row.present is false for a missing one.
    virtual StatementResult read_row(int variable, RowVersion& row) = 0;
    // Writes the row, creating it when missing.
    virtual StatementResult upsert_row(int variable, const RowVersion& row) = 0;
    // Locks the row, shared or exclusive, to the end of the transaction.
    virtual StatementResult lock_row(int variable, bool exclusive) = 0;
    virtual StatementResult commit() = 0;
    // Ends whatever the session has open; a session with nothing open is left as it is.
    virtual void rollback() = 0;
    // Whether the last statement waits in the database.
    virtual bool is_blocked() = 0;
    // At a database whose waits complete where the blocker ends: after every step, whether the
    // waiting statement still waits, or how it ended (a read's row in row).
    virtual StatementResult resume(RowVersion& row) = 0;
};

class Database {
public:
    virtual ~Database() = default;
    virtual std::unique_ptr<Session> open_session() = 0;
    // Replaces every row by rows (indexed by variable; absent entries are no row), committed.
    virtual void reset_rows(const std::vector<RowVersion>& rows) = 0;
    // The committed rows of variables 0 .. variables - 1.
    virtual std::vector<RowVersion> committed_rows(int variables) = 0;
    // "SQLite 3.40.1".
    virtual std::string version() = 0;
    // True: a waiting statement completes when the database lets it (PostgreSQL). False: a wait
    // is answered at once, and the statement is retried (SQLite's busy answer).
    virtual bool completes_waits() const = 0;
    // Whether, once no transaction is open, the committed rows (with their writers' marks) are
    // all of the database that a later statement depends on. Not so where a level keeps what a
    // transaction did past its end, as PostgreSQL's serializable keeps predicate locks on pages.
    virtual bool rows_are_the_state() const = 0;
    // What the database keeps of an open transaction, where the client knows all of it.
    virtual OpenTransactionState open_transaction_state() const = 0;
};
