// Reading goes through the C library's stream, as the scanner reads it; the bounded reading of
// the other programs is a stream of its own over the file's, which counts and copies what the
// scanner pulls.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // fopencookie
#endif
#include "engine/load.hpp"

#include <cstdio>

#include "console/fatal.hpp"
#include "engine/run.hpp"
#include "language/parser.hpp"
#include "language/symbols.hpp"
#include "language/trees.hpp"

namespace {

[[noreturn]] void too_large(const char* file_name) {
    fatal_error("Couldn't read input file '{}': it is larger than {} bytes", file_name, max_input_bytes);
}

[[noreturn]] void too_large_to_load(const char* file_name, std::uint64_t memory_bound) {
    fatal_error("Couldn't read input file '{}': loading it would take more than the memory bound of {} bytes "
                "(counted at {} bytes per byte of the scenario)",
                file_name, memory_bound, load_bytes_per_byte);
}

struct BoundedInput {
    std::FILE* file;
    const char* file_name;
    std::string* copy;
    std::uint64_t memory_bound;
    std::size_t nr_read = 0;
};

ssize_t read_bounded(void* cookie, char* buffer, std::size_t size) {
    auto* input = static_cast<BoundedInput*>(cookie);
    std::size_t length = std::fread(buffer, 1, size, input->file);
    if (length == 0 && std::ferror(input->file)) return -1;
    input->nr_read += length;
    if (input->nr_read > max_input_bytes) too_large(input->file_name);
    if (input->memory_bound > 0 && input->nr_read > input->memory_bound / load_bytes_per_byte)
        too_large_to_load(input->file_name, input->memory_bound);
    if (input->copy != nullptr) input->copy->append(buffer, length);
    return static_cast<ssize_t>(length);
}

int close_bounded(void* cookie) {
    auto* input = static_cast<BoundedInput*>(cookie);
    int result = std::fclose(input->file);
    delete input;
    return result;
}

// fopen succeeds on a directory, whose first read then fails; so the file is tried once.
std::FILE* open_scenario(const char* file_name, const LoadOptions& options) {
    std::FILE* file = std::fopen(file_name, "r");
    if (file == nullptr) fatal_error("Couldn't read input file '{}'", file_name);
    if (options.bounded || options.source != nullptr) {
        std::setvbuf(file, nullptr, _IONBF, 0);  // the outer stream's buffer is the only one
        auto* input = new BoundedInput{file, file_name, options.source, options.memory_bound};
        std::FILE* bounded = fopencookie(input, "r", cookie_io_functions_t{read_bounded, nullptr, nullptr, close_bounded});
        if (bounded == nullptr) fatal_error("Memory full.");
        file = bounded;
    }
    int c = std::getc(file);
    if (c == EOF && std::ferror(file)) fatal_error("Couldn't read input file '{}'", file_name);
    std::ungetc(c, file);
    return file;
}

}  // namespace

LoadedScenario load_scenario(const char* file_name, const LoadOptions& options) {
    std::FILE* file = open_scenario(file_name, options);
    init_keywords();
    const Node* tree = parse_scenario(file);
    std::fclose(file);
    LoadedScenario loaded;
    loaded.scenario = compile_scenario(tree, options.with_traces);
    reset_trees();
    if (!loaded.scenario.duplicate_name.empty()) {
        loaded.early_error = "Duplicate transaction name '" + loaded.scenario.duplicate_name + "'";
    } else if (!initial_state(loaded.scenario, loaded.start, loaded.early_error)) {
        loaded.in_initial_assignment = true;
    }
    return loaded;
}
