/*
 * Turns a command line that names a database into a run and its exit status. A table of options
 * fills one DatabaseCommand, and the level names are then read against the engine it chose. After
 * that the run either follows one schedule or explores each file at each level. Answers of an
 * exploration are collected and printed after the last run, so a failure in a later file leaves
 * the earlier answers unprinted. A refused command line gives status 2 with the usage text, a
 * failed run gives 1, and help or a finished run gives 0.
 */
#include "database/command.hpp"

#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "console/command_line.hpp"
#include "console/output.hpp"
#include "database/database_explore.hpp"
#include "database/database_replay.hpp"
#include "database/database_report.hpp"
#include "database/session.hpp"
#include "engine/isolation.hpp"
#include "engine/schedule.hpp"
#include "explore/options.hpp"

namespace {

// What the options leave behind. The levels stay text until the whole line is read, because
// --database may come after --isolation and decides which names are valid.
struct DatabaseCommand {
    DatabaseRequest request;
    std::string levels = "all";
    std::vector<std::string> file_names;
    bool json = false;
    bool help = false;
    // Kept apart from the schedule's text, so that --replay counts as given whatever its value is.
    bool replay = false;
    std::string schedule;  // --replay's
};

// "sqlite" or "sqlite:DIRECTORY"; "postgresql[:CONNINFO]" is named but not built in.
bool read_engine(DatabaseCommand& command, const std::string& value, std::string& message) {
    DatabaseRequest& request = command.request;
    // Only the first colon splits: "sqlite:/tmp/a:b" gives the engine "sqlite" and the place
    // "/tmp/a:b". Without a colon, find returns npos and substr takes the whole value, so both
    // sizes are equal and the place is empty.
    std::string engine = value.substr(0, value.find(':'));
    std::string place = engine.size() < value.size() ? value.substr(engine.size() + 1) : "";
    if (engine == "sqlite") {
        request.engine = Engine::sqlite;
        request.place = place;
        return true;
    }
    if (engine == "postgresql" && postgresql_built()) {
        request.engine = Engine::postgresql;
        request.place = place;
        return true;
    }
    // Reached only when the build lacks PostgreSQL, so a known engine gets its own message instead
    // of the one for a wrong name.
    if (engine == "postgresql") {
        message = "this build has no PostgreSQL: install libpq-dev (scripts/setup db) and build again";
        return false;
    }
    // The connection string may hold a password: it is never repeated.
    message = "option '--database' wants sqlite[:DIRECTORY] or postgresql[:CONNECTION], not '" + engine + "'";
    return false;
}

// The options that go with --database, in no particular order.
const CommandLineOption<DatabaseCommand> database_options[] = {
    {"--json", [](DatabaseCommand& c) { c.json = true; }, nullptr},
    {"--no-phenomena", [](DatabaseCommand& c) { c.request.phenomena = false; }, nullptr},
    {"--help", [](DatabaseCommand& c) { c.help = true; }, nullptr},
    {"-h", [](DatabaseCommand& c) { c.help = true; }, nullptr},
    {"--database", nullptr, read_engine},
    {"--isolation", nullptr,
     [](DatabaseCommand& c, const std::string& value, std::string&) {
         c.levels = value;
         return true;
     }},
    {"--replay", nullptr,
     [](DatabaseCommand& c, const std::string& value, std::string&) {
         c.replay = true;
         c.schedule = value;
         return true;
     }},
    {"--max-states", nullptr,
     [](DatabaseCommand& c, const std::string& value, std::string& message) {
         if (decimal_number(value, 1, 2147483647, c.request.max_states)) return true;
         message = bad_value_message("--max-states", "a number of states from 1 to 2147483647", value);
         return false;
     }},
    {"--retries", nullptr,
     [](DatabaseCommand& c, const std::string& value, std::string& message) {
         // The number is read as 64 bits and narrowed only after the range check, so the cast to
         // int loses nothing.
         std::uint64_t n = 0;
         if (!decimal_number(value, 0, max_retries, n)) {
             message = bad_value_message("--retries", "a number of retries from 0 to 100", value);
             return false;
         }
         c.request.retries = static_cast<int>(n);
         return true;
     }},
    {"--threads", nullptr,
     [](DatabaseCommand& c, const std::string& value, std::string& message) {
         // The range starts at 1, so that 0 in the request keeps its one meaning: no --threads
         // given.
         std::uint64_t n = 0;
         if (!decimal_number(value, 1, 1024, n)) {
             message = bad_value_message("--threads", "a number of threads from 1 to 1024", value);
             return false;
         }
         c.request.threads = static_cast<int>(n);
         return true;
     }},
};

std::string not_with_database(const CommandLineArgument& argument) {
    return "option '" + argument.name + "' does not go with --database";
}

// Flushes first, so that output made before the failure comes out ahead of the message. Returns
// the exit status, which lets a caller write return failure(...).
int failure(const std::string& message) {
    flush_output();
    std::fprintf(stderr, "quorvel-explore: %s\n", message.c_str());
    return 1;
}

std::string lock_refusal(const std::string& file_name, const std::string& lock) {
    return "'" + file_name + "' has a lock statement (" + lock +
           "): SQLite has no row locks, so --database sqlite runs scenarios without them.";
}

bool read_command(int argc, char** argv, DatabaseCommand& command, std::string& message) {
    if (!read_command_line<DatabaseCommand>(argc, argv, database_options, command, command.file_names,
                                            not_with_database, message))
        return false;
    // A missing file is forgiven only with --help, which needs none.
    if (command.file_names.empty() && !command.help) {
        message = "no scenario file given";
        return false;
    }
    return true;
}

// --replay: one file, one level, the schedule followed on the database.
int replay_command(const DatabaseCommand& command, DatabaseLevel level,
                   LoadedScenario (*load)(const std::string& file_name)) {
    // The caller has made sure that there is exactly one file. The checks below all come before
    // the database is opened, so a refused replay creates nothing.
    LoadedScenario loaded = load(command.file_names.front());
    CompiledScenario program = database_program(loaded, level, command.request.retries);
    std::vector<int> schedule;
    std::string message;
    if (!parse_schedule(program, command.schedule, schedule, message)) return failure(message);
    if (!loaded.early_error.empty()) return failure("The run ends before step 1 with the error \"" + loaded.early_error + "\".");
    std::string lock = first_lock_statement(loaded.scenario);
    if (!lock.empty() && level_engine(level) == Engine::sqlite) return failure(lock_refusal(command.file_names.front(), lock));
    std::unique_ptr<Database> database = open_database(command.request, level);
    DatabaseReplayRequest request{level, database->version(), command.json};
    bool replayed = replay_on_database(program, start_at(program, loaded.start), *database, schedule, request, message);
    flush_output();
    return replayed ? 0 : failure(message);
}


}  // namespace

// Decides which program reads the line, before any option is parsed. The 11 characters compared
// are "--database=", so "--database=sqlite" counts and "--databases" does not.
bool database_requested(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        if (std::strcmp(argv[i], "--database") == 0 || std::strncmp(argv[i], "--database=", 11) == 0) return true;
    }
    return false;
}

int run_database_explorer(int argc, char** argv, LoadedScenario (*load)(const std::string& file_name),
                          const std::atomic<bool>& interrupted) {
    DatabaseCommand command;
    std::string message;
    std::vector<DatabaseLevel> levels;
    // With --help the levels are not read, so a wrong --isolation beside it goes unmentioned. From
    // here on a non-empty message is what marks the line as refused.
    if (read_command(argc, argv, command, message) && !command.help &&
        !read_database_levels(command.request.engine, command.levels, levels)) {
        message = "option '--isolation' wants a level of the database (" + database_level_names(command.request.engine) +
                  "), a comma-separated list of them or 'all', not '" + command.levels + "'";
    }
    // Tests for an empty message first, to keep an earlier complaint. An omitted --isolation means
    // "all", which passes here only if the engine has a single level.
    if (message.empty() && command.replay && (command.file_names.size() > 1 || levels.size() > 1))
        message = "--replay follows one schedule: give one scenario file and one level";
    if (!message.empty()) {
        std::fprintf(stderr, "quorvel-explore: %s\n%s", message.c_str(), usage_text());
        return 2;
    }
    // Comes after the check of the message: a line with an unknown option is refused even when it
    // also asks for help.
    if (command.help) {
        output_text(help_text());
        flush_output();
        return 0;
    }
    command.request.progress = isatty(STDERR_FILENO) != 0;  // a log or a pipe gets the answer alone
    std::vector<DatabaseRun> runs;
    try {
        // Called inside the try, so that a DatabaseError from a replay ends in the same message
        // and status as one from an exploration.
        if (command.replay) return replay_command(command, levels.front(), load);
        for (const std::string& file_name : command.file_names) {
            LoadedScenario loaded = load(file_name);
            std::string lock = first_lock_statement(loaded.scenario);
            // Checked for each file just before its runs, not for all files up front: with two
            // files, the first is explored in full before the second is refused.
            if (!lock.empty() && command.request.engine == Engine::sqlite) {
                return failure(lock_refusal(file_name, lock));
            }
            for (DatabaseLevel level : levels)
                runs.push_back(explore_on_database(command.request, file_name, loaded, level, 0, interrupted));
        }
    } catch (const DatabaseError& error) {
        return failure(error.what());
    }
    if (command.json) {
        print_database_runs_json(runs);
    } else {
        print_database_runs(runs);
    }
    // The answer may still sit in the program's own buffer, which the C library does not write out
    // at exit.
    flush_output();
    return 0;
}
