// The databases' level names as --isolation reads them, and the model level beside each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/levels.hpp"

namespace {

struct NamesCase {
    Engine engine;
    const char* text;
    bool read;
    // Compared only when read is true; the refused rows leave it empty as a filler.
    std::vector<DatabaseLevel> levels;
};

TEST(DatabaseLevels, ReadsNamesOfItsOwnEngineOnly) {
    using L = DatabaseLevel;
    // A repeated name counts once, at its first place, and the order is that of the text:
    // immediate, wal, immediate gives immediate, wal. A name needs its engine's prefix, so "wal"
    // alone is refused, and so is an empty name, whether the whole text or what follows a last
    // comma.
    const NamesCase cases[] = {
        {Engine::sqlite, "all", true, {L::sqlite_deferred, L::sqlite_wal, L::sqlite_immediate}},
        {Engine::sqlite, "sqlite:immediate,sqlite:wal,sqlite:immediate", true, {L::sqlite_immediate, L::sqlite_wal}},
        {Engine::sqlite, "postgresql:serializable", false, {}},
        {Engine::sqlite, "wal", false, {}},
        {Engine::sqlite, "sqlite:wal,", false, {}},
        {Engine::postgresql, "all", true,
         {L::postgresql_read_committed, L::postgresql_repeatable_read, L::postgresql_serializable}},
        {Engine::postgresql, "postgresql:repeatable-read", true, {L::postgresql_repeatable_read}},
        {Engine::postgresql, "sqlite:wal", false, {}},
        {Engine::postgresql, "", false, {}},
    };
    for (const NamesCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<DatabaseLevel> levels;
        EXPECT_EQ(read_database_levels(c.engine, c.text, levels), c.read);
        if (c.read) {
            EXPECT_EQ(levels, c.levels);
        }
    }
}

// Each level beside the model level that should behave like it, and every name read back.
TEST(DatabaseLevels, NearestModelLevels) {
    // Several database levels may share a model level, as sqlite's deferred and immediate do, so
    // the mapping cannot be read backwards.
    const std::pair<DatabaseLevel, Isolation> cases[] = {
        {DatabaseLevel::sqlite_deferred, Isolation::serializable},
        {DatabaseLevel::sqlite_wal, Isolation::snapshot},
        {DatabaseLevel::sqlite_immediate, Isolation::serializable},
        {DatabaseLevel::postgresql_read_committed, Isolation::read_committed_snapshot},
        {DatabaseLevel::postgresql_repeatable_read, Isolation::snapshot_first_updater},
        {DatabaseLevel::postgresql_serializable, Isolation::serializable_snapshot},
    };
    for (const auto& [level, model] : cases) {
        SCOPED_TRACE(database_level_name(level));
        EXPECT_EQ(nearest_model_level(level), model);
        std::vector<DatabaseLevel> read;
        // The engine must come from the level itself, because a name of the other engine is
        // refused. This also ties database_level_name to the reader: a name changed in one place
        // only would fail here.
        EXPECT_TRUE(read_database_levels(level_engine(level), database_level_name(level), read));
        EXPECT_EQ(read, std::vector<DatabaseLevel>{level});
    }
}

}  // namespace
