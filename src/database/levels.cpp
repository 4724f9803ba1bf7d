#include "database/levels.hpp"

#include <algorithm>

const char* engine_name(Engine engine) { return engine == Engine::sqlite ? "sqlite" : "postgresql"; }

Engine level_engine(DatabaseLevel level) {
    return level <= DatabaseLevel::sqlite_immediate ? Engine::sqlite : Engine::postgresql;
}

namespace {

std::vector<DatabaseLevel> engine_levels(Engine engine) {
    if (engine == Engine::sqlite) return {std::begin(sqlite_levels), std::end(sqlite_levels)};
    return {std::begin(postgresql_levels), std::end(postgresql_levels)};
}

}  // namespace

const char* database_level_name(DatabaseLevel level) {
    switch (level) {
    case DatabaseLevel::sqlite_deferred: return "sqlite:deferred";
    case DatabaseLevel::sqlite_wal: return "sqlite:wal";
    case DatabaseLevel::sqlite_immediate: return "sqlite:immediate";
    case DatabaseLevel::postgresql_read_committed: return "postgresql:read-committed";
    case DatabaseLevel::postgresql_repeatable_read: return "postgresql:repeatable-read";
    case DatabaseLevel::postgresql_serializable: return "postgresql:serializable";
    }
    return "";
}

const char* database_level_setup(DatabaseLevel level) {
    switch (level) {
    case DatabaseLevel::sqlite_deferred: return "rollback journal, BEGIN DEFERRED";
    case DatabaseLevel::sqlite_wal: return "WAL journal, BEGIN DEFERRED";
    case DatabaseLevel::sqlite_immediate: return "WAL journal, BEGIN IMMEDIATE";
    case DatabaseLevel::postgresql_read_committed: return "BEGIN ISOLATION LEVEL READ COMMITTED";
    case DatabaseLevel::postgresql_repeatable_read: return "BEGIN ISOLATION LEVEL REPEATABLE READ";
    case DatabaseLevel::postgresql_serializable: return "BEGIN ISOLATION LEVEL SERIALIZABLE";
    }
    return "";
}

Isolation nearest_model_level(DatabaseLevel level) {
    // WAL readers keep their snapshot and a stale snapshot's write fails: snapshot isolation. The
    // rollback journal keeps a reader's lock to its end, and BEGIN IMMEDIATE lets one writer in
    // at a time from its begin on: both run as locking does at serializable. PostgreSQL's read
    // committed reads the latest committed row and locks the rows it writes; its repeatable read
    // is snapshot isolation whose first updater wins; its serializable serializable snapshot
    // isolation.
    switch (level) {
    case DatabaseLevel::sqlite_wal: return Isolation::snapshot;
    case DatabaseLevel::postgresql_repeatable_read: return Isolation::snapshot_first_updater;
    case DatabaseLevel::postgresql_read_committed: return Isolation::read_committed_snapshot;
    case DatabaseLevel::postgresql_serializable: return Isolation::serializable_snapshot;
    case DatabaseLevel::sqlite_deferred:
    case DatabaseLevel::sqlite_immediate: break;
    }
    return Isolation::serializable;
}

bool read_database_levels(Engine engine, std::string_view text, std::vector<DatabaseLevel>& levels) {
    std::vector<DatabaseLevel> known = engine_levels(engine);
    levels.clear();
    if (text == "all") {
        levels = known;
        return true;
    }
    for (std::size_t begin = 0; begin <= text.size();) {
        std::size_t end = std::min(text.find(',', begin), text.size());
        std::string_view name = text.substr(begin, end - begin);
        auto found = std::find_if(known.begin(), known.end(), [&](DatabaseLevel l) { return name == database_level_name(l); });
        if (found == known.end()) return false;
        if (std::find(levels.begin(), levels.end(), *found) == levels.end()) levels.push_back(*found);
        begin = end + 1;
    }
    return true;
}

std::string database_level_names(Engine engine) {
    std::string names;
    for (DatabaseLevel level : engine_levels(engine)) {
        if (!names.empty()) names += ", ";
        names += database_level_name(level);
    }
    return names;
}
