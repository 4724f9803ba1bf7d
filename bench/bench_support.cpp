/*
 * Turns scenario text, from a file or from memory, into parsed trees and compiled scenarios, and
 * generates text of a chosen size for parsing. Both parse functions enter the keywords before they
 * parse and close their stream once they have the tree. A stream that can't be opened, a scenario
 * that can't start or a redirection that fails ends the process with status 2.
 */
#include "bench_support.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "console/fatal.hpp"
#include "console/key_press.hpp"
#include "console/output.hpp"
#include "language/parser.hpp"
#include "language/symbols.hpp"

namespace bench {

void ensure_keywords() {
    static bool entered = false;
    if (!entered) init_keywords();
    entered = true;
}

std::string scenario_path(const char* name) { return std::string(QUORVEL_BENCH_SCENARIOS) + "/" + name; }

const Node* parse_file(const std::string& path) {
    ensure_keywords();
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(2);
    }
    const Node* tree = parse_scenario(file);
    std::fclose(file);
    return tree;
}

Ready ready(const char* name) {
    Ready r{compile_scenario(parse_file(scenario_path(name))), {}};
    std::string error;
    // The duplicate-name test comes first, so initial_state runs only on a scenario without one;
    // it fills r.start in place.
    if (!r.scenario.duplicate_name.empty() || !initial_state(r.scenario, r.start, error)) {
        std::fprintf(stderr, "%s: the scenario fails before its first step\n", name);
        std::exit(2);
    }
    return r;
}

const Node* parse_text(const std::string& text) {
    ensure_keywords();
    // The cast only satisfies fmemopen's non-const parameter: mode "r" never writes to the text.
    std::FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (stream == nullptr) {
        std::perror("fmemopen");
        std::exit(2);
    }
    const Node* tree = parse_scenario(stream);
    std::fclose(stream);
    return tree;
}

std::string large_scenario(int nr_transactions) {
    std::string text = "/* Generated for the parse benchmark */\n";
    for (int v = 0; v < 8; v++) text += "Account" + std::to_string(v) + " = " + std::to_string(100 * v + 7) + ";\n";
    for (int t = 0; t < nr_transactions; t++) {
        // The offset of 3 keeps a and b different for every t: t = 6 gives Account6 and Account1.
        std::string a = "Account" + std::to_string(t % 8);
        std::string b = "Account" + std::to_string((t + 3) % 8);
        text += "transaction Teller" + std::to_string(t) + " {\n";
        text += "    WriteLock(" + a + "); Read(" + a + "); " + a + " = " + a + " - " + std::to_string(t % 97) +
                "; Write(" + a + ");\n";
        text += "    ReadLock(" + b + "); Read(" + b + "); Fee = (" + b + " * 3 + 12) / 100 % 7;\n";
        text += "    Lock(" + b + "); " + b + " = " + b + " + Fee; Write(" + b + ");\n";
        text += "    Unlock(" + a + "); Unlock(" + b + ");  /* both at the end */\n}\n";
    }
    return text + "done\n";
}

QuietStdout::QuietStdout() {
    // Both libraries' buffers must be emptied before the descriptor changes, or earlier text would
    // end up in the null device.
    std::cout.flush();
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    int null_device = open("/dev/null", O_WRONLY);
    if (saved_ < 0 || null_device < 0 || dup2(null_device, STDOUT_FILENO) < 0) {
        std::perror("redirecting standard output");
        std::exit(2);
    }
    // Descriptor 1 now refers to the null device itself, so this extra one can go.
    close(null_device);
}

QuietStdout::~QuietStdout() {
    flush_output();
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
}

}  // namespace bench
