#include "explore/options.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "console/help_text.hpp"
#include "engine/isolation.hpp"

#include "explore/budget.hpp"

namespace {

// Decimal digits only, at least min and at most max.
bool number(const std::string& text, std::uint64_t min, std::uint64_t max, std::uint64_t& value) {
    if (text.empty() || text.size() > 19) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value >= min && value <= max;
}

// "snapshot", "read-committed,snapshot" or "all": the levels, each once, in the order named.
bool read_levels(const std::string& value, std::vector<Isolation>& levels) {
    levels.clear();
    if (value == "all") {
        levels.assign(std::begin(all_isolations), std::end(all_isolations));
        return true;
    }
    for (std::size_t begin = 0; begin <= value.size();) {
        std::size_t end = std::min(value.find(',', begin), value.size());
        Isolation level = Isolation::as_written;
        if (!isolation_from_name(std::string_view(value).substr(begin, end - begin), level)) return false;
        if (std::find(levels.begin(), levels.end(), level) == levels.end()) levels.push_back(level);
        begin = end + 1;
    }
    return true;
}

std::string level_names() { return isolation_names(false); }

// --check judges one scenario at the levels its expectations name, and prints its own report.
bool check_options_fit(const ExploreOptions& options, std::string& message) {
    if (!options.check_json_file.empty() && options.check_file.empty() && !options.help) {
        message = "option '--check-json' writes the results of --check: give --check too";
        return false;
    }
    if (options.check_file.empty() || options.help) return true;
    if (options.file_names.size() > 1) message = "--check judges one scenario: give one scenario file";
    if (options.levels_given) message = "--check explores at the levels its expectations name: leave out --isolation";
    if (options.replay) message = "--check and --replay do not go together";
    if (options.json) message = "--check prints its results as text: write them as JSON with --check-json FILE";
    if (!options.dot_file.empty()) message = "--check and --dot do not go together";
    return message.empty();
}

}  // namespace

bool read_options(int argc, char** argv, ExploreOptions& options, std::string& message) {
    bool only_files = false;
    for (int i = 1; i < argc; i++) {
        std::string argument = argv[i];
        if (only_files || argument.empty() || argument[0] != '-' || argument == "-") {
            if (argument.empty()) {
                message = "the scenario file name is empty";
                return false;
            }
            options.file_names.push_back(argument);
            continue;
        }
        if (argument == "--") {
            only_files = true;
            continue;
        }
        std::string name = argument, value;
        bool joined = false;
        if (std::size_t equals = argument.find('='); argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            joined = true;
        }
        if (name == "--json" || name == "--no-serial" || name == "--no-phenomena" || name == "--progress" || name == "--help" ||
            name == "-h" || name == "--list-levels") {
            if (joined) {
                message = "option '" + name + "' takes no value";
                return false;
            }
            if (name == "--json") options.json = true;
            if (name == "--no-serial") options.serial = false;
            if (name == "--no-phenomena") options.phenomena = false;
            if (name == "--progress") options.progress = true;
            if (name == "--help" || name == "-h") options.help = true;
            if (name == "--list-levels") options.list_levels = true;
            continue;
        }
        if (name != "--dot" && name != "--graph" && name != "--graph-kind" && name != "--replay" && name != "--isolation" &&
            name != "--max-states" && name != "--max-memory" && name != "--seeds" && name != "--threads" && name != "-v" &&
            name != "--check" && name != "--check-json" && name != "--on-deadlock" && name != "--retries") {
            message = "unknown option '" + argument + "'";
            return false;
        }
        if (!joined) {
            if (i + 1 == argc) {
                message = "option '" + name + "' needs a value";
                return false;
            }
            value = argv[++i];
        }
        std::uint64_t n = 0;
        auto numeric = [&](std::uint64_t min, std::uint64_t max, const char* what) {
            if (number(value, min, max, n)) return true;
            message = "option '" + name + "' wants " + what + ", not '" + value + "'";
            return false;
        };
        if (name == "--isolation") {
            if (!read_levels(value, options.levels)) {
                message = "option '--isolation' wants a level (" + level_names() +
                          "), a comma-separated list of them or 'all', not '" + value + "'";
                return false;
            }
            options.levels_given = true;
        } else if (name == "--on-deadlock") {
            if (value != "stop" && value != "abort") {
                message = "option '--on-deadlock' wants stop or abort, not '" + value + "'";
                return false;
            }
            options.abort_deadlock_victims = value == "abort";
        } else if (name == "--retries") {
            if (!numeric(0, max_retries, "a number of retries from 0 to 100")) return false;
            options.retries = static_cast<int>(n);
        } else if (name == "--dot") {
            if (value.empty()) {
                message = "option '--dot' wants a file name";
                return false;
            }
            options.dot_file = value;
        } else if (name == "--graph") {
            if (value.empty()) {
                message = "option '--graph' wants a file name";
                return false;
            }
            options.graph_file = value;
        } else if (name == "--graph-kind") {
            if (value != "conflict" && value != "dependency") {
                message = "option '--graph-kind' wants conflict or dependency, not '" + value + "'";
                return false;
            }
            options.graph_kinds = value == "conflict" ? CONFLICT_GRAPH : DEPENDENCY_GRAPH;
            options.graph_kind_given = true;
        } else if (name == "--check" || name == "--check-json") {
            if (value.empty()) {
                message = "option '" + name + "' wants a file name";
                return false;
            }
            (name == "--check" ? options.check_file : options.check_json_file) = value;
        } else if (name == "--replay") {
            options.replay = true;
            options.schedule = value;
        } else if (name == "--max-states") {
            if (!numeric(1, std::numeric_limits<std::uint32_t>::max() / 2, "a number of states from 1 to 2147483647")) return false;
            options.max_states = n;
        } else if (name == "--max-memory") {
            if (!parse_size(value, options.max_memory)) {
                message = "option '--max-memory' wants a size such as 2G, 500M or 64K, not '" + value + "'";
                return false;
            }
        } else if (name == "--seeds") {
            if (!numeric(0, 2147483648u, "a number of seeds from 0 to 2147483648")) return false;
            options.nr_seeds = static_cast<std::int64_t>(n);
        } else if (name == "--threads") {
            if (!numeric(1, 1024, "a number of threads from 1 to 1024")) return false;
            options.threads = static_cast<int>(n);
        } else {
            if (!numeric(0, 2147483647, "a trace level from 0 to 2147483647")) return false;
            options.level = static_cast<int>(n);
        }
    }
    if (options.file_names.empty() && !options.help && !options.list_levels) {
        message = "no scenario file given";
        return false;
    }
    bool several = options.file_names.size() > 1 || options.levels.size() > 1;
    if (several && options.replay && !options.help) {
        message = "--replay follows one schedule: give one scenario file and at most one level";
        return false;
    }
    if (several && !options.dot_file.empty() && !options.help) {
        message = "--dot writes one state graph: give one scenario file and at most one level";
        return false;
    }
    bool at_levels = std::any_of(options.levels.begin(), options.levels.end(),
                                 [](Isolation level) { return !level_properties(level).own_locks; });
    if (options.abort_deadlock_victims && !at_levels && !options.help) {
        message = "--on-deadlock abort applies at the isolation levels: give --isolation with a level other than as-written";
        return false;
    }
    if (!options.graph_file.empty() && !options.replay) {
        message = "option '--graph' draws the schedule of --replay: give --replay too";
        return false;
    }
    if (options.graph_kind_given && options.graph_file.empty()) {
        message = "option '--graph-kind' picks the graph that --graph writes: give --graph too";
        return false;
    }
    return check_options_fit(options, message);
}

const char* usage_text() {
    return "Usage: quorvel-explore [options] SCENARIO-FILE...\n"
           "Try 'quorvel-explore --help' for the options.\n";
}

// The help's lines are at most this wide.
constexpr std::size_t help_width = 88;

std::string help_text() {
    return "Usage: quorvel-explore [options] SCENARIO-FILE...\n"
           "Explores every schedule of one run of the scenario: each outcome with its exact\n"
           "probability, its number of schedules, a shortest schedule that gives it, a seed with\n"
           "which quorvel gives it, the serial orders that give it, for a deadlock who waits for\n"
           "whom and, from the schedules' histories, the share of it that is conflict- and\n"
           "view-serializable and each phenomenon (G0 ... A5B, below) with a shortest schedule\n"
           "showing it. Several files, or several levels, are each explored, summed up one row\n"
           "each and their outcomes put side by side.\n"           "\n"
           "Options:\n"
           "  --json             print the answer (or the replay) as JSON\n"
           + help_option("  --isolation LEVEL  ",
                         "run at an isolation level in place of the scenario's own locks: " + isolation_names(true) +
                             " (--list-levels gives each one's rule); a comma-separated list of them, or all",
                         help_width) +
           "  --on-deadlock stop|abort\n"
           "                     at the levels that lock, end the run in a deadlock (stop, the\n"
           "                     default) or abort the transaction whose lock request closes the\n"
           "                     cycle of waits, undoing its writes (as-written stays as written)\n"
           "  --retries N        start an aborted transaction again, up to N times (default 0),\n"
           "                     as a new attempt of the same name\n"
           "  --dot FILE         write the state graph for Graphviz (at most 2000 states)\n"
           "  --replay SCHEDULE  print the run of one schedule (transaction names separated by\n"
           "                     blanks) in quorvel's trace format, then its outcome, its steps\n"
           "                     numbered with the values and versions read and written, its\n"
           "                     conflict graph and dependency graph (and why they differ), its\n"
           "                     serializability and its phenomena\n"
           "  --graph FILE       write both graphs of --replay for Graphviz, as two clusters\n"
           "  --graph-kind KIND  write only the conflict graph (conflict) or only the\n"
           "                     dependency graph (dependency)\n"
           "  -v LEVEL           the trace level of --replay (default 3)\n"
           "  --max-states N     stop after about N states, at most N + N/64 (default 20000000);\n"
           "                     the seed search and the serial orders take at most N steps each,\n"
           "                     and at least 100000000\n"
           "  --max-memory SIZE  stop before the search holds more than SIZE bytes: 2G, 500M, 64K\n"
           "                     (default: half of the physical memory, and of the address space\n"
           "                     that ulimit -v leaves)\n"
           "  --seeds N          try the seeds 0 to N-1 (default 100000)\n"
           "  --threads N        the number of threads (default: one per core)\n"
           "  --no-serial        do not run the serial orders\n"
           "  --no-phenomena     leave out the serializability and the phenomena (a smaller search)\n"
           "  --check EXPECT     judge the scenario against the expectations file EXPECT (TOML):\n"
           "                     each expectation passed or failed with its points, a failure with\n"
           "                     its evidence; exits 0 when all pass, 1 when one fails, 2 for a bad\n"
           "                     expectations file\n"
           "  --check-json FILE  also write the results of --check to FILE for an autograder\n"
           "                     (-: on standard output, in place of the text)\n"
           "  --list-levels      print the isolation levels, each with its rule in one line (with\n"
           "                     --json, as a JSON array), and explore nothing\n"
           "  --database sqlite[:DIR] | postgresql[:CONNECTION]\n"
           "                     run every schedule on a real database, beside the nearest model\n"
           "                     level: SQLite on a temporary file in DIR, at --isolation\n"
           "                     sqlite:deferred, sqlite:wal, sqlite:immediate or all (the default);\n"
           "                     PostgreSQL in a schema of its own, at postgresql:read-committed,\n"
           "                     postgresql:repeatable-read, postgresql:serializable or all;\n"
           "                     with --replay, that schedule followed on the database\n"
           "  --progress         report progress on standard error, as JSON lines\n"
           "  --help             print this text\n"
           "\n"
           "Phenomena (over the installed versions; docs/guide.md, section 10):\n"
           "  G0        write cycle: a cycle of ww dependencies\n"
           "  G1a       aborted read: a committed transaction read an aborted one's write\n"
           "  G1b       intermediate read: a committed transaction read a write that its\n"
           "            committed writer overwrote\n"
           "  G1c       circular information flow: a cycle of ww and wr dependencies\n"
           "  G-single  single anti-dependency cycle: a dependency cycle with exactly one rw\n"
           "  G2-item   item anti-dependency cycle: a dependency cycle with one rw or more\n"
           "  P0        dirty write: w1[x]...w2[x] before T1 ends\n"
           "  P1        dirty read: w1[x]...r2[x] before T1 ends\n"
           "  P4        lost update: r1[x]...w2[x]...w1[x]...c1\n"
           "  A2        non-repeatable read: r1[x]...w2[x]...c2...r1[x]...c1\n"
           "  A5A       read skew: r1[x]...w2[x]...w2[y]...c2...r1[y]...(c1 or a1)\n"
           "  A5B       write skew: r1[x]...r2[y]...w1[y]...w2[x]...(c1 and c2)\n";
}
