// What the microbenchmarks share: the scenarios in bench/scenarios, parsed once, and a way
// to send the program's standard output to the null device while a benchmark runs.
#pragma once
#include <string>

#include "engine/compiled.hpp"
#include "engine/run.hpp"
#include "engine/run_state.hpp"
#include "engine/step.hpp"
#include "language/trees.hpp"

namespace bench {

// Enters the keywords into the symbol table, once per process.
void ensure_keywords();

// The path of a scenario in bench/scenarios.
std::string scenario_path(const char* name);

// Parses a scenario file; a bad file ends the process, as it does in the program.
const Node* parse_file(const std::string& path);

// A scenario of bench/scenarios, compiled, with its state before the first step; a scenario
// that fails there ends the process.
struct Ready {
    CompiledScenario scenario;
    RunState start;
};
Ready ready(const char* name);

// Parses a scenario held in memory.
const Node* parse_text(const std::string& text);

// A scenario of the given number of transactions, each with a dozen instructions over a
// handful of variables: about 300 bytes of text per transaction.
std::string large_scenario(int nr_transactions);

// While one of these lives, standard output goes to the null device. What the program has
// buffered is written out before the original standard output comes back.
class QuietStdout {
public:
    QuietStdout();
    ~QuietStdout();
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_;
};

}  // namespace bench
