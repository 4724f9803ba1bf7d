#include "database/levels.hpp"

#include <algorithm>

const char* engine_name(Engine engine) { return engine == Engine::sqlite ? "sqlite" : "postgresql"; }

Engine level_engine(DatabaseLevel) { return Engine::sqlite; }

const char* database_level_name(DatabaseLevel level) {
    switch (level) {
    case DatabaseLevel::sqlite_deferred: return "sqlite:deferred";
    case DatabaseLevel::sqlite_wal: return "sqlite:wal";
    case DatabaseLevel::sqlite_immediate: return "sqlite:immediate";
    }
    return "";
}

const char* database_level_setup(DatabaseLevel level) {
    switch (level) {
    case DatabaseLevel::sqlite_deferred: return "rollback journal, BEGIN DEFERRED";
    case DatabaseLevel::sqlite_wal: return "WAL journal, BEGIN DEFERRED";
    case DatabaseLevel::sqlite_immediate: return "WAL journal, BEGIN IMMEDIATE";
    }
    return "";
}

Isolation nearest_model_level(DatabaseLevel level) {
    // WAL readers keep their snapshot and a stale snapshot's write fails: snapshot isolation. The
    // rollback journal keeps a reader's lock to its end, and BEGIN IMMEDIATE lets one writer in
    // at a time from its begin on: both run as locking does at serializable.
    return level == DatabaseLevel::sqlite_wal ? Isolation::snapshot : Isolation::serializable;
}

bool read_database_levels(Engine engine, std::string_view text, std::vector<DatabaseLevel>& levels) {
    levels.clear();
    if (engine != Engine::sqlite) return false;
    if (text == "all") {
        levels.assign(std::begin(sqlite_levels), std::end(sqlite_levels));
        return true;
    }
    for (std::size_t begin = 0; begin <= text.size();) {
        std::size_t end = std::min(text.find(',', begin), text.size());
        std::string_view name = text.substr(begin, end - begin);
        const DatabaseLevel* found = std::find_if(std::begin(sqlite_levels), std::end(sqlite_levels),
                                                  [&](DatabaseLevel l) { return name == database_level_name(l); });
        if (found == std::end(sqlite_levels)) return false;
        if (std::find(levels.begin(), levels.end(), *found) == levels.end()) levels.push_back(*found);
        begin = end + 1;
    }
    return true;
}

std::string database_level_names(Engine engine) {
    std::string names;
    if (engine != Engine::sqlite) return names;
    for (DatabaseLevel level : sqlite_levels) names += std::string(names.empty() ? "" : ", ") + database_level_name(level);
    return names;
}
