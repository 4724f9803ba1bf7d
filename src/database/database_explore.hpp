// One loaded scenario run on a real database at one of its levels, every schedule, beside the
// model level that should behave like it: the database's answer in the explorer's form (so it
// prints as the explorer's does), what it made each transaction do, and the model's answer.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gmpxx.h>

#include "database/levels.hpp"
#include "database/session.hpp"
#include "engine/load.hpp"
#include "explore/answer.hpp"

struct DatabaseRequest {
    Engine engine = Engine::sqlite;
    // sqlite: the directory for its temporary files; postgresql: the connection string; "" for
    // the default
    std::string place;
    std::uint64_t max_states = 20000000;
    bool phenomena = true;
    // The model's search, and the database's lanes (each a schema or a file of its own, with a
    // connection per transaction): 0 for every core, and at most default_database_lanes lanes.
    int threads = 0;
    bool progress = false;  // report a long search on standard error
    int retries = 0;        // how many times an aborted transaction starts again
};

struct TransactionShare {
    std::string name;
    mpq_class blocked, aborted;
    mpq_class retries;  // the mean number of its retries
    std::vector<std::string> abort_texts;
};

struct DatabaseRun {
    DatabaseLevel level = DatabaseLevel::sqlite_wal;
    std::string version;     // "SQLite 3.40.1"
    CompiledScenario program;  // the scenario's instructions, as the database runs them
    Answer answer;           // the database's
    std::vector<TransactionShare> transactions;
    std::uint64_t statements = 0;
    ExploredRun model;       // the nearest model level's
};

// The scenario's instructions as the database runs them: as written on SQLite (which refuses
// lock statements before), without lock statements at PostgreSQL's levels; with the retries,
// since every level of a database may abort.
CompiledScenario database_program(const LoadedScenario& loaded, DatabaseLevel level, int retries);

// Without --threads, the lanes a run opens at most: each holds a connection per transaction,
// and a server's connections are counted.
constexpr int default_database_lanes = 4;

// The lanes that the request runs on.
std::size_t database_lanes(const DatabaseRequest& request);

// A fresh database of the level, the lane's of a run; a DatabaseError when it cannot be made.
std::unique_ptr<Database> open_database(const DatabaseRequest& request, DatabaseLevel level, int lane = 0);

// Whether this build has PostgreSQL (libpq).
bool postgresql_built();

// The first lock statement of the scenario, as "Lock(X) at line 4 of T", or "" for none:
// SQLite has no row locks, so such a scenario is refused.
std::string first_lock_statement(const CompiledScenario& scenario);

// Runs every schedule on a fresh database of the level, then the model level. A DatabaseError
// when the database fails in a way no schedule explains; Ctrl-C (interrupted) stops with what
// is known.
DatabaseRun explore_on_database(const DatabaseRequest& request, const std::string& file_name, const LoadedScenario& loaded,
                                DatabaseLevel level, std::size_t input_bytes, const std::atomic<bool>& interrupted);
