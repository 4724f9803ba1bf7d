// The levels of the real databases: each its own name, the engine that runs it, how it begins
// its transactions, and the model level that should behave like it, printed beside it.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/compiled.hpp"

enum class Engine : std::uint8_t { sqlite, postgresql };

enum class DatabaseLevel : std::uint8_t {
    sqlite_deferred,   // the rollback journal, BEGIN DEFERRED
    sqlite_wal,        // write-ahead log, BEGIN DEFERRED
    sqlite_immediate,  // write-ahead log, BEGIN IMMEDIATE
    postgresql_read_committed,
    postgresql_repeatable_read,
    postgresql_serializable,
};

inline constexpr DatabaseLevel sqlite_levels[] = {DatabaseLevel::sqlite_deferred, DatabaseLevel::sqlite_wal,
                                                  DatabaseLevel::sqlite_immediate};
inline constexpr DatabaseLevel postgresql_levels[] = {DatabaseLevel::postgresql_read_committed,
                                                      DatabaseLevel::postgresql_repeatable_read,
                                                      DatabaseLevel::postgresql_serializable};

const char* engine_name(Engine engine);  // "sqlite"
Engine level_engine(DatabaseLevel level);
const char* database_level_name(DatabaseLevel level);  // "sqlite:wal"
// How the level runs, in a few words: "WAL journal, BEGIN DEFERRED".
const char* database_level_setup(DatabaseLevel level);
// The model level printed beside it.
Isolation nearest_model_level(DatabaseLevel level);

// "sqlite:wal", a comma-separated list of such names, or "all" (every level of the engine): the
// levels, each once, in the order named; false for a name of no level of the engine.
bool read_database_levels(Engine engine, std::string_view text, std::vector<DatabaseLevel>& levels);

// The engine's level names, comma-separated, for a message.
std::string database_level_names(Engine engine);
