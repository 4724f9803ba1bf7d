/*
 * Runs scenario transactions against a real SQLite file and turns SQLite's result codes into the
 * replies that the statement tree acts on. Connection owns one handle and its prepared statements,
 * and its step makes a done, a wait or an abort of each result code, or throws. A SqliteSession is
 * one transaction's connection and passes its statement results through remember, which keeps the
 * blocked flag and rolls back on an abort. SqliteDatabase owns the directory and an admin
 * connection that makes the table, resets it between runs and reads the committed rows. The
 * sessions and the admin connection share only the file, so they meet through SQLite's locks.
 */
#include "database/sqlite.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <sqlite3.h>
#include <unistd.h>

namespace {

// The extended result code as SQLite's documentation names it, for the error texts of aborts.
std::string code_name(int code) {
    switch (code) {
    case SQLITE_BUSY: return "SQLITE_BUSY";
    case SQLITE_BUSY_SNAPSHOT: return "SQLITE_BUSY_SNAPSHOT";
    case SQLITE_BUSY_RECOVERY: return "SQLITE_BUSY_RECOVERY";
    case SQLITE_LOCKED: return "SQLITE_LOCKED";
    default: return "SQLite error " + std::to_string(code);
    }
}

// Owns the handle and every statement prepared on it; a copy would finalize and close them a
// second time, so copying is deleted.
class Connection {
public:
    explicit Connection(const std::string& file) {
        int opened = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (opened != SQLITE_OK) {
            // A failed open usually still yields a handle, which must be closed. Its message
            // belongs to the handle, so it is copied first. The handle is null when SQLite could
            // not allocate one, and closing null does nothing.
            std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(opened);
            sqlite3_close(db_);
            throw DatabaseError("Couldn't open the SQLite database '" + file + "': " + message);
        }
        // Without extended codes a stale snapshot would arrive as plain SQLITE_BUSY, and step
        // would answer a wait where only an abort helps.
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, 0);
    }
    ~Connection() {
        // Statements go first: sqlite3_close refuses, and leaves the connection open, while any of
        // them is not finalized.
        for (auto& [text, statement] : statements_) sqlite3_finalize(statement);
        sqlite3_close(db_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs SQL that must succeed (the schema, the pragmas, the reset).
    void run(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message != nullptr ? message : sqlite3_errmsg(db_);
            sqlite3_free(message);
            throw DatabaseError("SQLite refused '" + sql + "': " + text);
        }
    }

    // The prepared statement of the text, made once.
    sqlite3_stmt* statement(const char* sql) {
        // The text is compared by content, not by pointer. A statement found again is reset before
        // its bindings are cleared, since SQLite refuses new bindings on one that is still
        // running. The caller binds its parameters afresh after each call.
        for (auto& [text, statement] : statements_)
            if (text == sql) {
                sqlite3_reset(statement);
                sqlite3_clear_bindings(statement);
                return statement;
            }
        sqlite3_stmt* made = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &made, nullptr) != SQLITE_OK)
            throw DatabaseError(std::string("SQLite refused '") + sql + "': " + sqlite3_errmsg(db_));
        statements_.emplace_back(sql, made);
        return made;
    }

    // Steps the statement to its end, each row given to on_row; a busy answer is a wait, a
    // stale snapshot an abort, anything else a DatabaseError.
    template <typename OnRow>
    StatementResult step(sqlite3_stmt* statement, OnRow on_row) {
        for (;;) {
            int code = sqlite3_step(statement);
            if (code == SQLITE_ROW) {
                on_row(statement);
                continue;
            }
            sqlite3_reset(statement);
            if (code == SQLITE_DONE) return {};
            // The whole extended code is compared, so SQLITE_BUSY_RECOVERY and SQLITE_LOCKED are
            // not waits and fall through to the throw.
            if (code == SQLITE_BUSY) return {Reply::wait, error_text(code)};
            if (code == SQLITE_BUSY_SNAPSHOT) return {Reply::abort, error_text(code)};
            throw DatabaseError(std::string("SQLite refused '") + sqlite3_sql(statement) + "': " + error_text(code));
        }
    }
    StatementResult step(sqlite3_stmt* statement) {
        return step(statement, [](sqlite3_stmt*) {});
    }

    std::string error_text(int code) { return std::string(sqlite3_errmsg(db_)) + " (" + code_name(code) + ")"; }
    // SQLite turns autocommit off at BEGIN and on again at COMMIT or ROLLBACK. Asking it, instead
    // of keeping a flag, stays right when SQLite itself rolls back after an error.
    bool in_transaction() { return sqlite3_get_autocommit(db_) == 0; }

private:
    sqlite3* db_ = nullptr;
    std::vector<std::pair<std::string, sqlite3_stmt*>> statements_;
};

constexpr const char* read_sql = "SELECT value, writer, write_number FROM quorvel_rows WHERE variable = ?1";
constexpr const char* upsert_sql =
    "INSERT INTO quorvel_rows (variable, value, writer, write_number) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (variable) DO UPDATE SET value = excluded.value, writer = excluded.writer, "
    "write_number = excluded.write_number";
// Reads the table, so that the read transaction and its snapshot start here, but no row.
constexpr const char* snapshot_sql = "SELECT count(*) FROM quorvel_rows WHERE variable < 0";

class SqliteSession : public Session {
public:
    SqliteSession(const std::string& file, DatabaseLevel level) : connection_(file), level_(level) {
        connection_.run("PRAGMA synchronous = OFF");  // a throwaway file: no commit waits for the disk
    }

    StatementResult begin() override {
        const char* sql = level_ == DatabaseLevel::sqlite_immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED";
        // A begin can wait halfway: BEGIN DEFERRED succeeds, then the snapshot read is busy. The
        // tree calls begin again on the retry, and a second BEGIN inside the open transaction
        // would be an error, so only the snapshot read is repeated.
        if (!connection_.in_transaction()) {
            StatementResult begun = remember(connection_.step(connection_.statement(sql)));
            if (begun.reply != Reply::done) return begun;
        }
        return remember(connection_.step(connection_.statement(snapshot_sql)));
    }

    StatementResult read_row(int variable, RowVersion& row) override {
        sqlite3_stmt* statement = connection_.statement(read_sql);
        sqlite3_bind_int(statement, 1, variable);
        // Cleared first, so a variable without a row comes back as not present, which the tree
        // reports as a failed step. The variable is the primary key, so the callback runs at most
        // once.
        row = RowVersion{};
        return remember(connection_.step(statement, [&](sqlite3_stmt* s) {
            row = RowVersion{true, sqlite3_column_int(s, 0), sqlite3_column_int(s, 1), sqlite3_column_int(s, 2)};
        }));
    }

    StatementResult upsert_row(int variable, const RowVersion& row) override {
        sqlite3_stmt* statement = connection_.statement(upsert_sql);
        sqlite3_bind_int(statement, 1, variable);
        sqlite3_bind_int(statement, 2, row.value);
        sqlite3_bind_int(statement, 3, row.writer);
        sqlite3_bind_int(statement, 4, row.write_number);
        return remember(connection_.step(statement));
    }

    StatementResult lock_row(int, bool) override {
        throw DatabaseError("SQLite has no row locks");  // refused before any run (database_explore)
    }

    // A busy COMMIT leaves the transaction open, so it can simply be asked again. With the
    // rollback journal, a writer's commit waits while another session still holds its read lock;
    // once that one ends, the tree wakes the writer, finds no instruction left and calls commit
    // once more.
    StatementResult commit() override { return remember(connection_.step(connection_.statement("COMMIT"))); }

    void rollback() override {
        // Callers may roll back a session with nothing open, as when a lane is closed or after
        // remember has already done it; ROLLBACK would then be an error.
        if (connection_.in_transaction()) connection_.run("ROLLBACK");
        blocked_ = false;
    }

    bool is_blocked() override { return blocked_; }

    // A busy statement is not left waiting: the tree retries it (completes_waits is false).
    StatementResult resume(RowVersion&) override { return {Reply::wait, ""}; }

private:
    StatementResult remember(StatementResult result) {
        blocked_ = result.reply == Reply::wait;
        // On the last attempt the tree only marks the transaction aborted and does not call
        // rollback, so the locks and the snapshot must be dropped here.
        if (result.reply == Reply::abort) rollback();
        return result;
    }

    Connection connection_;
    DatabaseLevel level_;
    bool blocked_ = false;
};

class SqliteDatabase : public Database {
public:
    SqliteDatabase(std::string directory, DatabaseLevel level)
        : directory_(std::move(directory)), file_(directory_ + "/run.sqlite"), level_(level) {
        // The destructor does not run when a constructor throws, so the directory made by
        // open_sqlite is removed here.
        try {
            admin_ = std::make_unique<Connection>(file_);
            // WAL mode is recorded in the file, so later sessions find it there. The synchronous
            // setting belongs to a connection, which is why each session sets its own.
            admin_->run(level == DatabaseLevel::sqlite_deferred ? "PRAGMA journal_mode = DELETE"
                                                                : "PRAGMA journal_mode = WAL");
            admin_->run("PRAGMA synchronous = OFF");
            admin_->run("CREATE TABLE quorvel_rows (variable INTEGER PRIMARY KEY, value INTEGER NOT NULL, "
                        "writer INTEGER NOT NULL, write_number INTEGER NOT NULL)");
        } catch (...) {
            remove_files();
            throw;
        }
    }
    ~SqliteDatabase() override {
        admin_.reset();
        remove_files();
    }

    std::unique_ptr<Session> open_session() override {
        auto session = std::make_unique<SqliteSession>(file_, level_);
        return session;
    }

    // Replaces the whole table in one transaction. No session may hold a lock, or the script fails
    // and run throws; the tree rolls back every session first. The index is the variable: with
    // rows 0 and 2 present and 1 absent, two inserts run, and a later read of variable 1 finds no
    // row.
    void reset_rows(const std::vector<RowVersion>& rows) override {
        std::string sql = "BEGIN; DELETE FROM quorvel_rows;";
        for (std::size_t v = 0; v < rows.size(); v++) {
            if (!rows[v].present) continue;
            sql += " INSERT INTO quorvel_rows VALUES (" + std::to_string(v) + ", " + std::to_string(rows[v].value) + ", " +
                   std::to_string(rows[v].writer) + ", " + std::to_string(rows[v].write_number) + ");";
        }
        admin_->run(sql + " COMMIT;");
    }

    std::vector<RowVersion> committed_rows(int variables) override {
        // Indexed by variable, whatever order SQLite returns the rows in; a variable without a row
        // keeps the default, not present.
        std::vector<RowVersion> rows(static_cast<std::size_t>(variables));
        sqlite3_stmt* statement = admin_->statement("SELECT variable, value, writer, write_number FROM quorvel_rows");
        StatementResult read = admin_->step(statement, [&](sqlite3_stmt* s) {
            int v = sqlite3_column_int(s, 0);
            if (v >= 0 && v < variables)
                rows[static_cast<std::size_t>(v)] =
                    RowVersion{true, sqlite3_column_int(s, 1), sqlite3_column_int(s, 2), sqlite3_column_int(s, 3)};
        });
        if (read.reply != Reply::done) throw DatabaseError("SQLite kept the final rows locked after every transaction ended");
        return rows;
    }

    std::string version() override { return std::string("SQLite ") + sqlite3_libversion(); }
    // The tree therefore wakes blocked transactions after each commit or abort and runs their
    // statement again, and when all of them wait it rolls back the last to ask.
    bool completes_waits() const override { return false; }
    // Locks on the whole database, taken and dropped with each transaction: nothing else is kept.
    bool rows_are_the_state() const override { return true; }
    // An open transaction's file locks (SHARED, RESERVED, a PENDING left by a busy commit) and
    // a WAL reader's snapshot follow from its statements and their answers, but not merging
    // there costs little: the examples finish without it.
    OpenTransactionState open_transaction_state() const override { return OpenTransactionState::hidden; }

private:
    void remove_files() {
        // Which side files exist depends on the journal mode, and a failed unlink is ignored. The
        // directory comes last because rmdir removes only an empty one.
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) unlink((file_ + suffix).c_str());
        rmdir(directory_.c_str());
    }

    // The order matters: file_ is built from directory_, which must be initialized before it.
    std::string directory_, file_;
    DatabaseLevel level_;
    std::unique_ptr<Connection> admin_;
};

}  // namespace

std::unique_ptr<Database> open_sqlite(const std::string& parent, DatabaseLevel level) {
    std::string base = parent;
    if (base.empty()) {
        const char* tmpdir = std::getenv("TMPDIR");
        base = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    }
    std::string pattern = base + "/quorvel-sqlite-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer with its
    // own terminator.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        throw DatabaseError("Couldn't make a directory for the SQLite database in '" + base + "': " + std::strerror(errno));
    return std::make_unique<SqliteDatabase>(std::string(name.data()), level);
}
