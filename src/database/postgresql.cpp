/*
 * Runs a schedule's statements on a PostgreSQL server, one connection for each session, and tells
 * whether a statement ended, aborted or waits for a lock. Statements are sent without blocking,
 * and settle then reads the socket until there is an answer. A wait is found in two steps: the
 * server's own log message about a slow lock arrives as a notice, and a query on the separate
 * admin connection confirms it. That connection also makes the run's schema, resets the rows
 * between runs and reads the committed ones. A waiting statement stays pending on its connection
 * until resume finishes it or rollback cancels it.
 */
#include "database/postgresql.hpp"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

namespace {

// The order of the columns matters: take reads value, writer and write number by position.
constexpr const char* read_sql = "SELECT value, writer, write_number FROM quorvel_rows WHERE variable = $1";
// One statement both creates a row and overwrites it, so the caller needn't know whether the
// variable has a row. The conflict clause relies on the primary key on variable.
constexpr const char* upsert_sql =
    "INSERT INTO quorvel_rows (variable, value, writer, write_number) VALUES ($1, $2, $3, $4) "
    "ON CONFLICT (variable) DO UPDATE SET value = excluded.value, writer = excluded.writer, "
    "write_number = excluded.write_number";

// libpq ends its messages with a newline, which would break the sentences they are put into.
std::string error_of(PGconn* connection) {
    std::string text = PQerrorMessage(connection);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// A connection that runs SQL and waits for it: the run's own statements, not the scenario's.
class Link {
public:
    explicit Link(const std::string& connection) : connection_(PQconnectdb(connection.c_str())) {
        if (connection_ == nullptr) throw DatabaseError("Memory full.");
        // A failed connection still has to be finished, and the destructor doesn't run when a
        // constructor throws. The message is copied first, since it belongs to the connection.
        if (PQstatus(connection_) != CONNECTION_OK) {
            std::string message = error_of(connection_);
            PQfinish(connection_);
            throw DatabaseError("Couldn't connect to PostgreSQL: " + message);
        }
        // The server's notices (a schema dropped with its table) are the run's own business.
        PQsetNoticeProcessor(connection_, [](void*, const char*) {}, nullptr);
    }
    ~Link() { PQfinish(connection_); }
    // The link owns its connection, and a copy would finish it twice.
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    PGconn* get() const { return connection_; }

    // Runs the SQL with text parameters; the rows' first columns as text.
    std::vector<std::vector<std::string>> run(const std::string& sql, const std::vector<std::string>& parameters = {}) {
        // These pointers lead into the parameters' strings, which outlive the call; libpq takes
        // the values as text and the server works out their types.
        std::vector<const char*> values;
        for (const std::string& p : parameters) values.push_back(p.c_str());
        // Without parameters, as one simple query: it may hold several statements.
        PGresult* result = values.empty() ? PQexec(connection_, sql.c_str())
                                          : PQexecParams(connection_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                                         values.data(), nullptr, nullptr, 0);
        ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            // The message is copied and the result released before the throw, as nothing else
            // would release it.
            std::string message = error_of(connection_);
            PQclear(result);
            throw DatabaseError("PostgreSQL refused '" + sql + "': " + message);
        }
        // Every column of every row is copied, because the values belong to the result and go away
        // with PQclear.
        std::vector<std::vector<std::string>> rows;
        for (int r = 0; r < PQntuples(result); r++) {
            rows.emplace_back();
            for (int c = 0; c < PQnfields(result); c++) rows.back().push_back(PQgetvalue(result, r, c));
        }
        PQclear(result);
        return rows;
    }

private:
    PGconn* connection_;
};

// The returned text already includes the double quotes, so it goes into SQL as it is. libpq
// allocates it, so PQfreemem has to release it.
std::string quoted_identifier(PGconn* connection, const std::string& name) {
    char* escaped = PQescapeIdentifier(connection, name.c_str(), name.size());
    if (escaped == nullptr) throw DatabaseError(error_of(connection));
    std::string text = escaped;
    PQfreemem(escaped);
    return text;
}

// Who is blocked by whom, asked on a connection of its own.
struct Monitor {
    Link* link = nullptr;
    // Each session adds its own backend when it is constructed, so a question about one session
    // covers those opened before and after it.
    std::vector<int> pids;  // every session's backend

    // Asks whether one of the other sessions holds this backend up. With the pids 11, 12 and 13,
    // asking for 12 sends the array {11,13}; a session on its own sends {}. The question goes over
    // the admin link because the waiting session's connection is busy with its statement.
    bool blocked(int pid) {
        std::string others = "{";
        for (int p : pids) {
            if (p == pid) continue;
            if (others.size() > 1) others += ',';
            others += std::to_string(p);
        }
        std::vector<std::vector<std::string>> rows =
            link->run("SELECT pg_isolation_test_session_is_blocked($1, $2::integer[])", {std::to_string(pid), others + "}"});
        return !rows.empty() && rows[0][0] == "t";
    }
};

const char* begin_sql(DatabaseLevel level) {
    switch (level) {
    case DatabaseLevel::postgresql_repeatable_read: return "BEGIN ISOLATION LEVEL REPEATABLE READ";
    case DatabaseLevel::postgresql_serializable: return "BEGIN ISOLATION LEVEL SERIALIZABLE";
    default: return "BEGIN ISOLATION LEVEL READ COMMITTED";
    }
}

// One transaction's connection. At most one statement is under way at a time: after a wait, the
// caller must go on with resume or rollback before it sends another.
class PostgresSession : public Session {
public:
    PostgresSession(const std::string& connection, const std::string& schema, DatabaseLevel level, Monitor& monitor)
        : link_(connection), level_(level), monitor_(monitor) {
        // The schema arrives already quoted. With it as the search path, the statements can name
        // quorvel_rows without a schema and still reach this run's table.
        link_.run("SET search_path TO " + schema);
        try {
            // PostgreSQL logs a lock wait once it has lasted deadlock_timeout, so the short
            // timeout brings both the notice of a wait and the detection of a deadlock within
            // milliseconds.
            link_.run("SET deadlock_timeout = '5ms'");
            link_.run("SET log_lock_waits = on");
        } catch (const DatabaseError& error) {
            throw DatabaseError(std::string(error.what()) +
                                "; the sessions set deadlock_timeout and log_lock_waits, which needs a superuser "
                                "role, as on a throwaway server");
        }
        // The message about a lock wait has the level LOG, which clients don't receive by default;
        // without this line no wait would be noticed.
        link_.run("SET client_min_messages = log");
        // The receiver keeps this pointer, so the session must stay at its address. It takes the
        // place of the default receiver, which would have passed the text to the link's notice
        // processor.
        PQsetNoticeReceiver(link_.get(), &PostgresSession::on_notice, this);
        pid_ = PQbackendPID(link_.get());
        monitor_.pids.push_back(pid_);
    }

    StatementResult begin() override {
        StatementResult begun = statement(begin_sql(level_), {}, nullptr);
        if (begun.reply != Reply::done) return begun;
        // PostgreSQL takes the snapshot at the first query, not at BEGIN.
        return statement("SELECT 1", {}, nullptr);
    }

    StatementResult read_row(int variable, RowVersion& row) override {
        // Clears the caller's row first, so a variable without a row doesn't keep an earlier
        // version.
        row = RowVersion{};
        return statement(read_sql, {std::to_string(variable)}, &row);
    }

    StatementResult upsert_row(int variable, const RowVersion& row) override {
        return statement(upsert_sql, {std::to_string(variable), std::to_string(row.value), std::to_string(row.writer),
                                      std::to_string(row.write_number)},
                         nullptr);
    }

    // Two shared locks on a row go together, while an exclusive one waits for both kinds. A
    // variable without a row locks nothing, since there is no row to lock.
    StatementResult lock_row(int variable, bool exclusive) override {
        return statement(exclusive ? "SELECT 1 FROM quorvel_rows WHERE variable = $1 FOR UPDATE"
                                   : "SELECT 1 FROM quorvel_rows WHERE variable = $1 FOR SHARE",
                         {std::to_string(variable)}, nullptr);
    }

    StatementResult commit() override { return statement("COMMIT", {}, nullptr); }

    // Ends the transaction from any state. A pending statement is cancelled first, and its results
    // are read to the end, since cancelling is only a request and the connection takes no new
    // command until then. ROLLBACK is sent only if a transaction is still open, as a commit that
    // failed has already closed its own.
    void rollback() override {
        if (pending_) {
            PGcancel* cancel = PQgetCancel(link_.get());
            char message[256];
            if (cancel != nullptr) PQcancel(cancel, message, sizeof message);
            PQfreeCancel(cancel);
            while (PGresult* result = PQgetResult(link_.get())) PQclear(result);
            pending_ = false;
        }
        blocked_ = false;
        if (PQtransactionStatus(link_.get()) != PQTRANS_IDLE) link_.run("ROLLBACK");
    }

    bool is_blocked() override { return blocked_; }

    // Sends nothing new: the statement is still under way on the server. While another session
    // blocks it, the answer is the same wait again; otherwise settle collects its end, or finds it
    // at the next lock.
    StatementResult resume(RowVersion& row) override {
        if (monitor_.blocked(pid_)) return {Reply::wait, wait_text_};
        return settle(&row);
    }

private:
    // libpq calls this while it handles input inside settle, on the same thread, so plain counters
    // are enough. Only the message that a wait goes on is counted; the later one, that the lock
    // was acquired, has other words.
    static void on_notice(void* self, const PGresult* result) {
        const char* text = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        if (text != nullptr && std::strstr(text, "still waiting for") != nullptr) {
            auto* session = static_cast<PostgresSession*>(self);
            session->notices_++;
            session->wait_text_ = text;
        }
    }

    StatementResult statement(const char* sql, const std::vector<std::string>& parameters, RowVersion* row) {
        std::vector<const char*> values;
        for (const std::string& p : parameters) values.push_back(p.c_str());
        if (!PQsendQueryParams(link_.get(), sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0))
            throw DatabaseError("PostgreSQL refused '" + std::string(sql) + "': " + error_of(link_.get()));
        pending_ = true;
        // A fresh result stands for success, and take replaces it only when the server reports an
        // abort.
        result_ = {};
        return settle(row);
    }

    // Waits until the statement ends, or until it is found waiting for a lock.
    StatementResult settle(RowVersion* row) {
        for (;;) {
            // Takes in what has arrived without waiting for more; the notices come in by the same
            // way as the results.
            if (!PQconsumeInput(link_.get())) throw DatabaseError("PostgreSQL: " + error_of(link_.get()));
            while (!PQisBusy(link_.get())) {
                PGresult* result = PQgetResult(link_.get());
                // A null result marks the end of the statement. Only after it can the connection
                // take the next command, so an error seen earlier is kept in result_ until here.
                if (result == nullptr) {
                    pending_ = false;
                    blocked_ = false;
                    // An aborted transaction still has to be closed before the session can begin
                    // again. rollback doesn't touch result_, so the abort's text survives it.
                    if (result_.reply == Reply::abort) rollback();
                    return result_;
                }
                take(result, row);
                PQclear(result);
            }
            // The monitor is asked only after a new notice, not on every turn. The notice alone is
            // not enough, as the lock may have been granted since, or its holder may be none of
            // the sessions.
            if (notices_ > seen_notices_) {
                seen_notices_ = notices_;
                if (monitor_.blocked(pid_)) {
                    blocked_ = true;
                    return {Reply::wait, wait_text_};
                }
            }
            pollfd socket{PQsocket(link_.get()), POLLIN, 0};
            // Sleeps until the server sends something, for one second at most; the loop then looks
            // again whatever the reason for waking.
            poll(&socket, 1, 1000);
        }
    }

    void take(PGresult* result, RowVersion* row) {
        ExecStatusType status = PQresultStatus(result);
        // Fills the row only from a result of exactly one row, so a read that finds none leaves it
        // untouched.
        if (status == PGRES_TUPLES_OK && row != nullptr && PQntuples(result) == 1) {
            *row = RowVersion{true, std::atoi(PQgetvalue(result, 0, 0)), std::atoi(PQgetvalue(result, 0, 1)),
                              std::atoi(PQgetvalue(result, 0, 2))};
        }
        if (status != PGRES_FATAL_ERROR) return;
        const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        const char* message = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        std::string code = state != nullptr ? state : "";
        std::string text = std::string(message != nullptr ? message : "") + " (SQLSTATE " + code + ")";
        // Serialization failures and deadlocks are the level's aborts; anything else is no
        // answer a schedule explains.
        if (code != "40001" && code != "40P01") throw DatabaseError("PostgreSQL: " + text);
        // The text keeps the server's words with the code, as in "deadlock detected (SQLSTATE
        // 40P01)". The loop in settle still reads on to the statement's end.
        result_ = {Reply::abort, text};
    }

    Link link_;
    DatabaseLevel level_;
    Monitor& monitor_;
    int pid_ = 0;
    // pending_ means that results are still to be read; blocked_ means that the statement was last
    // found waiting.
    bool pending_ = false, blocked_ = false;
    int notices_ = 0, seen_notices_ = 0;
    // Kept so that resume can give the reason again without a new notice.
    std::string wait_text_;
    StatementResult result_;
};

// One run's own schema with its table, and the admin connection that looks after them. Sessions
// refer to the monitor in here, so they must be gone before the database is.
class PostgresDatabase : public Database {
public:
    PostgresDatabase(std::string connection, DatabaseLevel level, int lane)
        : connection_(std::move(connection)), level_(level), admin_(connection_) {
        // The process id and the lane keep concurrent runs apart: process 4711 on lane 2 gets
        // quorvel_run_4711_2.
        schema_name_ = "quorvel_run_" + std::to_string(getpid()) + "_" + std::to_string(lane);
        schema_ = quoted_identifier(admin_.get(), schema_name_);
        try {
            admin_.run("CREATE SCHEMA " + schema_);
        } catch (const DatabaseError& error) {
            throw DatabaseError(std::string("Couldn't make the run's own schema, so nothing runs: ") + error.what());
        }
        admin_.run("CREATE TABLE " + schema_ + ".quorvel_rows (variable integer PRIMARY KEY, value integer NOT NULL, "
                   "writer integer NOT NULL, write_number integer NOT NULL)");
        monitor_.link = &admin_;
    }
    ~PostgresDatabase() override {
        // Calls PQexec directly because run throws on an error, which a destructor must not do.
        // Dropping the table waits for transactions that still use it, so the sessions have to be
        // closed by now.
        PGresult* dropped = PQexec(admin_.get(), ("DROP SCHEMA " + schema_ + " CASCADE").c_str());
        PQclear(dropped);
    }

    std::unique_ptr<Session> open_session() override {
        return std::make_unique<PostgresSession>(connection_, schema_, level_, monitor_);
    }

    void reset_rows(const std::vector<RowVersion>& rows) override {
        // TRUNCATE, not DELETE: the table starts from empty files each time, so its rows lie where
        // they lay before. A serializable transaction's predicate locks follow the pages it
        // reads, and deleted versions left behind would move the rows and change its aborts.
        std::string sql = "BEGIN; TRUNCATE " + schema_ + ".quorvel_rows;";
        // A row's index is its variable's number, and absent rows are skipped. TRUNCATE needs the
        // table to itself, so no session may have a transaction open on it, or this would wait.
        for (std::size_t v = 0; v < rows.size(); v++) {
            if (!rows[v].present) continue;
            sql += " INSERT INTO " + schema_ + ".quorvel_rows VALUES (" + std::to_string(v) + ", " +
                   std::to_string(rows[v].value) + ", " + std::to_string(rows[v].writer) + ", " +
                   std::to_string(rows[v].write_number) + ");";
        }
        // Without parameters the whole text goes as one query, so the reset is a single
        // transaction.
        admin_.run(sql + " COMMIT;");
    }

    // The admin connection is outside the sessions' transactions, so it sees committed rows only.
    // They come in no fixed order and are placed by variable; a variable without a row keeps the
    // default version.
    std::vector<RowVersion> committed_rows(int variables) override {
        std::vector<RowVersion> rows(static_cast<std::size_t>(variables));
        for (const std::vector<std::string>& row :
             admin_.run("SELECT variable, value, writer, write_number FROM " + schema_ + ".quorvel_rows")) {
            int v = std::atoi(row[0].c_str());
            if (v >= 0 && v < variables)
                rows[static_cast<std::size_t>(v)] =
                    RowVersion{true, std::atoi(row[1].c_str()), std::atoi(row[2].c_str()), std::atoi(row[3].c_str())};
        }
        return rows;
    }

    std::string version() override {
        int number = PQserverVersion(admin_.get());
        // From version 10 on, the number is the major version times 10000 plus the minor: 160004
        // reads as 16.4.
        return "PostgreSQL " + std::to_string(number / 10000) + "." + std::to_string(number % 10000);
    }

    bool completes_waits() const override { return true; }
    // Read committed and repeatable read lock rows only, to the transaction's end.
    bool rows_are_the_state() const override { return level_ != DatabaseLevel::postgresql_serializable; }
    // A row's lock is taken by the write that changes it (no statement here locks a row without
    // writing it) and held to the end; read committed takes a snapshot per statement,
    // repeatable read one at the begin. Serializable also keeps
    // predicate locks on the index pages a transaction read, which the client cannot see.
    OpenTransactionState open_transaction_state() const override {
        switch (level_) {
        case DatabaseLevel::postgresql_read_committed: return OpenTransactionState::own_writes;
        case DatabaseLevel::postgresql_repeatable_read: return OpenTransactionState::own_writes_and_snapshot;
        default: return OpenTransactionState::hidden;
        }
    }

private:
    // Declared before admin_, which is built from it; members are initialised in this order.
    std::string connection_;
    DatabaseLevel level_;
    Link admin_;
    std::string schema_name_, schema_;
    Monitor monitor_;
};

}  // namespace

std::unique_ptr<Database> open_postgresql(const std::string& connection, DatabaseLevel level, int lane) {
    return std::make_unique<PostgresDatabase>(connection, level, lane);
}
