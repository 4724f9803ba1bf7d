/*
 * Turns the command line into an ExploreOptions, and holds the usage and help texts. read_options
 * is the way in: read_command_line parses the arguments against the explore_options table, whose
 * entries carry either a function for a plain flag or one that takes a value. Those functions
 * check one value at a time and word their own messages. Combinations of options are judged
 * afterwards, first by one_run_options_fit and then by check_options_fit, since the options may
 * come in any order. An empty message stands for success in both, so the caller has to pass in an
 * empty one.
 */
#include "explore/options.hpp"

#include <algorithm>
#include <limits>

#include "console/command_line.hpp"
#include "console/help_text.hpp"
#include "engine/isolation.hpp"
#include "explore/budget.hpp"

namespace {

using Option = CommandLineOption<ExploreOptions>;

// A number from min to max for the option, or the message naming what it wants.
bool read_number(std::string_view name, const std::string& value, std::uint64_t min, std::uint64_t max,
                 const char* what, std::uint64_t& number, std::string& message) {
    // Both bounds are allowed values. The message is written only on failure, as the later checks
    // take any text in it for an error.
    if (decimal_number(value, min, max, number)) return true;
    message = bad_value_message(name, what, value);
    return false;
}

// A file name for the option, or the message that it wants one.
bool read_file_name(std::string_view name, const std::string& value, std::string& file_name, std::string& message) {
    // Empty names are refused because an empty string in the options means that no file was asked
    // for; letting one through would silently drop the option.
    if (value.empty()) {
        message = "option '" + std::string(name) + "' wants a file name";
        return false;
    }
    file_name = value;
    return true;
}

// "snapshot", "read-committed,snapshot" or "all": the levels, each once, in the order named.
bool read_levels(const std::string& value, std::vector<Isolation>& levels) {
    // Drops the as_written that ExploreOptions starts with, so the levels named replace the
    // default instead of joining it.
    levels.clear();
    if (value == "all") {
        levels.assign(std::begin(all_isolations), std::end(all_isolations));
        return true;
    }
    // Cuts the value at its commas. "read-committed,snapshot" has 23 characters: the first piece
    // is 0 to 14, the second 15 to 23, and begin becomes 24, which ends the loop. The test is <=
    // so that a trailing comma yields one more, empty, piece to look up, and an empty value is
    // looked up as well.
    for (std::size_t begin = 0; begin <= value.size();) {
        // find gives npos when no comma is left, and min turns that into the end of the value.
        std::size_t end = std::min(value.find(',', begin), value.size());
        Isolation level = Isolation::as_written;
        if (!isolation_from_name(std::string_view(value).substr(begin, end - begin), level)) return false;
        // A repeated level is dropped and the first mention keeps its place:
        // "snapshot,read-committed,snapshot" gives snapshot, then read-committed. The number of
        // levels therefore counts distinct ones, which one_run_options_fit relies on to tell one
        // level from several.
        if (std::find(levels.begin(), levels.end(), level) == levels.end()) levels.push_back(level);
        begin = end + 1;
    }
    return true;
}

std::string level_names() { return isolation_names(false); }

bool read_isolation(ExploreOptions& options, const std::string& value, std::string& message) {
    // On a bad name the levels read before it remain in options.levels, so the options are of no
    // use after a false return.
    if (!read_levels(value, options.levels)) {
        message = "option '--isolation' wants a level (" + level_names() + "), a comma-separated list of them or 'all', not '" +
                  value + "'";
        return false;
    }
    // Recorded separately because the default list also holds one level: without the flag,
    // --isolation as-written would look the same as no --isolation, and --check could not refuse
    // it.
    options.levels_given = true;
    return true;
}

bool read_on_deadlock(ExploreOptions& options, const std::string& value, std::string& message) {
    if (value != "stop" && value != "abort") {
        message = bad_value_message("--on-deadlock", "stop or abort", value);
        return false;
    }
    // "stop" writes false instead of leaving the field alone, so it also undoes an abort set
    // before it.
    options.abort_deadlock_victims = value == "abort";
    return true;
}

bool read_graph_kind(ExploreOptions& options, const std::string& value, std::string& message) {
    if (value != "conflict" && value != "dependency") {
        message = bad_value_message("--graph-kind", "conflict or dependency", value);
        return false;
    }
    // No value asks for both graphs; leaving the option out does that, through the default
    // BOTH_GRAPHS. The comparison with "conflict" suffices here because the test above let only
    // two words through.
    options.graph_kinds = value == "conflict" ? CONFLICT_GRAPH : DEPENDENCY_GRAPH;
    options.graph_kind_given = true;
    return true;
}

bool read_max_memory(ExploreOptions& options, const std::string& value, std::string& message) {
    // The size goes straight into the options, where 0 stands for the default share of the
    // machine's memory.
    if (parse_size(value, options.max_memory)) return true;
    message = bad_value_message("--max-memory", "a size such as 2G, 500M or 64K", value);
    return false;
}

// The options in no particular order: each argument is looked up by its name.
const Option explore_options[] = {
    {"--json", [](ExploreOptions& o) { o.json = true; }, nullptr},
    {"--no-serial", [](ExploreOptions& o) { o.serial = false; }, nullptr},
    {"--no-phenomena", [](ExploreOptions& o) { o.phenomena = false; }, nullptr},
    {"--progress", [](ExploreOptions& o) { o.progress = true; }, nullptr},
    {"--help", [](ExploreOptions& o) { o.help = true; }, nullptr},
    {"-h", [](ExploreOptions& o) { o.help = true; }, nullptr},
    {"--list-levels", [](ExploreOptions& o) { o.list_levels = true; }, nullptr},
    {"--isolation", nullptr, read_isolation},
    {"--on-deadlock", nullptr, read_on_deadlock},
    {"--retries", nullptr,
     [](ExploreOptions& o, const std::string& value, std::string& message) {
         // The number is read as 64 bits and narrowed afterwards; the upper bound keeps an
         // accepted value within an int. That bound is max_retries, but the message spells out
         // 100, so the two have to change together.
         std::uint64_t n = 0;
         bool ok = read_number("--retries", value, 0, max_retries, "a number of retries from 0 to 100", n, message);
         o.retries = static_cast<int>(n);
         return ok;
     }},
    {"--dot", nullptr, [](ExploreOptions& o, const std::string& value, std::string& message) {
         return read_file_name("--dot", value, o.dot_file, message);
     }},
    {"--graph", nullptr, [](ExploreOptions& o, const std::string& value, std::string& message) {
         return read_file_name("--graph", value, o.graph_file, message);
     }},
    {"--graph-kind", nullptr, read_graph_kind},
    {"--check", nullptr, [](ExploreOptions& o, const std::string& value, std::string& message) {
         return read_file_name("--check", value, o.check_file, message);
     }},
    {"--check-json", nullptr, [](ExploreOptions& o, const std::string& value, std::string& message) {
         return read_file_name("--check-json", value, o.check_json_file, message);
     }},
    {"--replay", nullptr,
     [](ExploreOptions& o, const std::string& value, std::string&) {
         // A flag of its own marks the replay, so that an empty schedule can still be told from no
         // --replay.
         o.replay = true;
         o.schedule = value;
         return true;
     }},
    {"--max-states", nullptr,
     [](ExploreOptions& o, const std::string& value, std::string& message) {
         // 4294967295 / 2 is 2147483647 in whole numbers, the limit that the message spells out.
         // No temporary is needed, as max_states is itself 64 bits wide.
         return read_number("--max-states", value, 1, std::numeric_limits<std::uint32_t>::max() / 2,
                            "a number of states from 1 to 2147483647", o.max_states, message);
     }},
    {"--max-memory", nullptr, read_max_memory},
    {"--seeds", nullptr,
     [](ExploreOptions& o, const std::string& value, std::string& message) {
         // The greatest count, 2147483648, is one more than a 32-bit signed int holds, hence the
         // 64-bit field. As N means the seeds 0 to N-1, the last seed is then 2147483647, which
         // does fit.
         std::uint64_t n = 0;
         bool ok = read_number("--seeds", value, 0, 2147483648u, "a number of seeds from 0 to 2147483648", n, message);
         o.nr_seeds = static_cast<std::int64_t>(n);
         return ok;
     }},
    {"--threads", nullptr,
     [](ExploreOptions& o, const std::string& value, std::string& message) {
         // The least value is 1 because 0 in the field already means every core; that choice is
         // made by leaving the option out.
         std::uint64_t n = 0;
         bool ok = read_number("--threads", value, 1, 1024, "a number of threads from 1 to 1024", n, message);
         o.threads = static_cast<int>(n);
         return ok;
     }},
    {"-v", nullptr,
     [](ExploreOptions& o, const std::string& value, std::string& message) {
         // The upper bound is the greatest 32-bit signed int, so the cast keeps an accepted level
         // unchanged.
         std::uint64_t n = 0;
         bool ok = read_number("-v", value, 0, 2147483647, "a trace level from 0 to 2147483647", n, message);
         o.level = static_cast<int>(n);
         return ok;
     }},
};

std::string unknown_option(const CommandLineArgument& argument) { return "unknown option '" + argument.whole + "'"; }

// The options that follow one schedule or write one graph, and the graphs of --replay.
bool one_run_options_fit(const ExploreOptions& options, std::string& message) {
    // Several files or several levels mean several explorations, and neither a single schedule nor
    // a single state graph can stand for them. The chain below reports the first conflict it
    // meets: with two files, --replay and --dot together, the message is the one about --replay.
    bool several = options.file_names.size() > 1 || options.levels.size() > 1;
    if (several && options.replay && !options.help) {
        message = "--replay follows one schedule: give one scenario file and at most one level";
    } else if (several && !options.dot_file.empty() && !options.help) {
        message = "--dot writes one state graph: give one scenario file and at most one level";
    } else if (options.abort_deadlock_victims && !options.help &&
               std::all_of(options.levels.begin(), options.levels.end(),
                           [](Isolation level) { return level_properties(level).own_locks; })) {
        // Refused only if the whole list consists of levels that keep the scenario's own locks. A
        // list such as as-written,snapshot passes as soon as one level in it has its own_locks
        // property false.
        message = "--on-deadlock abort applies at the isolation levels: give --isolation with a level other than as-written";
    } else if (!options.graph_file.empty() && !options.replay) {
        message = "option '--graph' draws the schedule of --replay: give --replay too";
    } else if (options.graph_kind_given && options.graph_file.empty()) {
        message = "option '--graph-kind' picks the graph that --graph writes: give --graph too";
    }
    // Judges by the message instead of a separate flag, so text already in it on entry would count
    // as a failure.
    return message.empty();
}

// --check judges one scenario at the levels its expectations name, and prints its own report.
bool check_options_fit(const ExploreOptions& options, std::string& message) {
    if (!options.check_json_file.empty() && options.check_file.empty() && !options.help) {
        message = "option '--check-json' writes the results of --check: give --check too";
        return false;
    }
    // Without --check there is nothing more to compare, and with --help the combination does not
    // matter.
    if (options.check_file.empty() || options.help) return true;
    // These tests are separate ifs, not a chain, so a later one overwrites the message of an
    // earlier one. With two scenario files and --json, the user sees the message about --json. A
    // new test placed last takes precedence over the rest.
    if (options.file_names.size() > 1) message = "--check judges one scenario: give one scenario file";
    if (options.levels_given) message = "--check explores at the levels its expectations name: leave out --isolation";
    if (options.replay) message = "--check and --replay do not go together";
    if (options.json) message = "--check prints its results as text: write them as JSON with --check-json FILE";
    if (!options.dot_file.empty()) message = "--check and --dot do not go together";
    return message.empty();
}

}  // namespace

bool read_options(int argc, char** argv, ExploreOptions& options, std::string& message) {
    // The options are filled in while parsing, before their combinations are judged, so they
    // already hold the parsed values when a check below returns false.
    if (!read_command_line<ExploreOptions>(argc, argv, explore_options, options, options.file_names, unknown_option,
                                           message))
        return false;
    // --help and --list-levels need no scenario, so they are exempt.
    if (options.file_names.empty() && !options.help && !options.list_levels) {
        message = "no scenario file given";
        return false;
    }
    // The order and the && matter: check_options_fit runs only when the first check left the
    // message empty, and its own result depends on that.
    return one_run_options_fit(options, message) && check_options_fit(options, message);
}

// Returns a string literal, which lives as long as the program, so the caller has nothing to free.
const char* usage_text() {
    return "Usage: quorvel-explore [options] SCENARIO-FILE...\n"
           "Try 'quorvel-explore --help' for the options.\n";
}

// One text, as --help prints it, but for the levels, which come from their table.
// The help's lines are at most this wide.
constexpr std::size_t help_width = 88;

// The levels are built from their table at each call, which is why this returns a string while
// usage_text can return a literal. The other text is fixed: its defaults (0 retries, trace level
// 3, 20000000 states, 100000 seeds) repeat the initialisers of ExploreOptions by hand, so a change
// there needs one here too. The same holds for its usage line, which repeats the first line of
// usage_text.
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
           "                     with --replay, that schedule followed on the database; its steps\n"
           "                     on --threads lanes side by side (default: one per core, at most 4)\n"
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
