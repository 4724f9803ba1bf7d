#include "database/command.hpp"

#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "console/output.hpp"
#include "database/database_explore.hpp"
#include "database/database_replay.hpp"
#include "database/database_report.hpp"
#include "database/session.hpp"
#include "engine/isolation.hpp"
#include "engine/schedule.hpp"
#include "explore/options.hpp"

namespace {

struct DatabaseCommand {
    DatabaseRequest request;
    std::string levels = "all";
    std::vector<std::string> file_names;
    bool json = false;
    bool help = false;
    bool replay = false;
    std::string schedule;  // --replay's
};

// Decimal digits only, from 1 to max.
bool positive(const std::string& text, std::uint64_t max, std::uint64_t& value) {
    if (text.empty() || text.size() > 19) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value >= 1 && value <= max;
}

// "sqlite" or "sqlite:DIRECTORY"; "postgresql[:CONNINFO]" is named but not built in.
bool read_engine(const std::string& value, DatabaseRequest& request, std::string& message) {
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
    if (engine == "postgresql") {
        message = "this build has no PostgreSQL: install libpq-dev (scripts/setup db) and build again";
        return false;
    }
    // The connection string may hold a password: it is never repeated.
    message = "option '--database' wants sqlite[:DIRECTORY] or postgresql[:CONNECTION], not '" + engine + "'";
    return false;
}

bool read_option(const std::string& name, const std::string& value, DatabaseCommand& command, std::string& message) {
    std::uint64_t n = 0;
    if (name == "--database") return read_engine(value, command.request, message);
    if (name == "--isolation") {
        command.levels = value;
        return true;
    }
    if (name == "--replay") {
        command.replay = true;
        command.schedule = value;
        return true;
    }
    if (name == "--max-states") {
        if (positive(value, 2147483647, n)) {
            command.request.max_states = n;
            return true;
        }
        message = "option '--max-states' wants a number of states from 1 to 2147483647, not '" + value + "'";
        return false;
    }
    if (name == "--retries") {
        if (value == "0" || positive(value, max_retries, n)) {
            command.request.retries = static_cast<int>(n);
            return true;
        }
        message = "option '--retries' wants a number of retries from 0 to 100, not '" + value + "'";
        return false;
    }
    if (positive(value, 1024, n)) {
        command.request.threads = static_cast<int>(n);
        return true;
    }
    message = "option '--threads' wants a number of threads from 1 to 1024, not '" + value + "'";
    return false;
}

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
    bool only_files = false;
    for (int i = 1; i < argc; i++) {
        std::string argument = argv[i];
        if (only_files || argument.empty() || argument[0] != '-' || argument == "-") {
            if (argument.empty()) {
                message = "the scenario file name is empty";
                return false;
            }
            command.file_names.push_back(argument);
            continue;
        }
        if (argument == "--") {
            only_files = true;
            continue;
        }
        std::string name = argument, value;
        std::size_t equals = argument.find('=');
        bool joined = argument.rfind("--", 0) == 0 && equals != std::string::npos;
        if (joined) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        if (name == "--json" || name == "--no-phenomena" || name == "--help" || name == "-h") {
            if (joined) {
                message = "option '" + name + "' takes no value";
                return false;
            }
            command.json |= name == "--json";
            command.request.phenomena &= name != "--no-phenomena";
            command.help |= name == "--help" || name == "-h";
            continue;
        }
        if (name != "--database" && name != "--isolation" && name != "--max-states" && name != "--threads" &&
            name != "--replay" && name != "--retries") {
            message = "option '" + name + "' does not go with --database";
            return false;
        }
        if (!joined) {
            if (i + 1 == argc) {
                message = "option '" + name + "' needs a value";
                return false;
            }
            value = argv[++i];
        }
        if (!read_option(name, value, command, message)) return false;
    }
    if (command.file_names.empty() && !command.help) {
        message = "no scenario file given";
        return false;
    }
    return true;
}

// --replay: one file, one level, the schedule followed on the database.
int replay_command(const DatabaseCommand& command, DatabaseLevel level,
                   LoadedScenario (*load)(const std::string& file_name)) {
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
    if (read_command(argc, argv, command, message) && !command.help &&
        !read_database_levels(command.request.engine, command.levels, levels)) {
        message = "option '--isolation' wants a level of the database (" + database_level_names(command.request.engine) +
                  "), a comma-separated list of them or 'all', not '" + command.levels + "'";
    }
    if (message.empty() && command.replay && (command.file_names.size() > 1 || levels.size() > 1))
        message = "--replay follows one schedule: give one scenario file and one level";
    if (!message.empty()) {
        std::fprintf(stderr, "quorvel-explore: %s\n%s", message.c_str(), usage_text());
        return 2;
    }
    if (command.help) {
        output_text(help_text());
        flush_output();
        return 0;
    }
    command.request.progress = isatty(STDERR_FILENO) != 0;  // a log or a pipe gets the answer alone
    std::vector<DatabaseRun> runs;
    try {
        if (command.replay) return replay_command(command, levels.front(), load);
        for (const std::string& file_name : command.file_names) {
            LoadedScenario loaded = load(file_name);
            std::string lock = first_lock_statement(loaded.scenario);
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
    flush_output();
    return 0;
}
