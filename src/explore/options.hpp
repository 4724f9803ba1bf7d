// The explorer's command line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/compiled.hpp"
#include "theory/describe.hpp"

struct ExploreOptions {
    std::vector<std::string> file_names;  // each explored, in the order given
    std::vector<Isolation> levels{Isolation::as_written};  // --isolation: each explored, in the order given
    bool levels_given = false;
    bool abort_deadlock_victims = false;  // --on-deadlock abort, at the locking levels
    int retries = 0;  // --retries: how many times an aborted transaction starts again
    bool json = false;
    std::string dot_file;  // "" for none
    bool replay = false;
    std::string schedule;
    std::string graph_file;  // --replay's graphs, "" for none
    GraphKinds graph_kinds = BOTH_GRAPHS;  // --graph-kind: which of them
    bool graph_kind_given = false;
    int level = 3;  // the trace level of a replay
    std::uint64_t max_states = 20000000;
    std::uint64_t max_memory = 0;  // 0: the default share of the machine's memory
    std::int64_t nr_seeds = 100000;
    int threads = 0;  // 0: every core
    bool serial = true;
    bool phenomena = true;  // the schedule theory of every outcome
    std::string check_file;       // --check: the expectations file, "" for none
    std::string check_json_file;  // --check-json: the autograder's results file, "" for none
    bool progress = false;  // --progress: JSON lines of progress on standard error
    bool help = false;
    bool list_levels = false;  // print the levels and their rules, and nothing else
};

constexpr int max_retries = 100;

// The options, or false with the message for a bad command line.
bool read_options(int argc, char** argv, ExploreOptions& options, std::string& message);

// The text of --help.
std::string help_text();

// The short usage under the message of a bad command line.
const char* usage_text();
