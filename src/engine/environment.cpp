// Environments. Released ones are kept with their storage and handed out again, so the runs
// of a long invocation allocate nothing once the first runs have warmed the pool.
#include "engine/environment.hpp"

#include <memory>

#include "console/fatal.hpp"
#include "console/key_press.hpp"
#include "console/output.hpp"
#include "language/symbols.hpp"

namespace {

constexpr int indexed_size = 64;  // from this many variables on, lookups go through position_of

std::vector<std::unique_ptr<Environment>> free_environments;

int nr_variables(const Environment* env) { return static_cast<int>(env->variables.size()); }

void index_variable(Environment* env, int position) {
    auto symbol = static_cast<std::size_t>(env->variables[static_cast<std::size_t>(position)].symbol);
    if (symbol >= env->position_of.size()) env->position_of.resize(symbol + 1 + symbol / 2, 0);
    env->position_of[symbol] = position + 1;
}

void append_variable(Environment* env, int symbol, int value) {
    int count = nr_variables(env);
    if (count == static_cast<int>(env->variables.capacity()))
        env->variables.reserve(static_cast<std::size_t>(grown_capacity(count, 8)));
    env->variables.push_back({symbol, value});
    if (count + 1 == indexed_size) {
        for (int position = 0; position <= count; position++) index_variable(env, position);
    } else if (count + 1 > indexed_size) {
        index_variable(env, count);
    }
}

}  // namespace

Environment* new_environment() {
    if (free_environments.empty()) return new Environment{};
    Environment* env = free_environments.back().release();
    free_environments.pop_back();
    return env;
}

void free_environment(Environment* env) {
    env->variables.clear();
    env->position_of.clear();
    free_environments.emplace_back(env);
}

int find_variable(const Environment* env, int symbol) {
    if (nr_variables(env) >= indexed_size) {
        auto place = static_cast<std::size_t>(symbol);
        return place < env->position_of.size() ? env->position_of[place] - 1 : -1;
    }
    for (int i = nr_variables(env) - 1; i >= 0; i--)
        if (env->variables[static_cast<std::size_t>(i)].symbol == symbol) return i;
    return -1;
}

int get_variable(const Environment* env, int symbol) {
    int place = find_variable(env, symbol);
    if (place < 0) fatal_error("No such variable: {}", symbol_name(symbol));
    return env->variables[static_cast<std::size_t>(place)].value;
}

void set_variable(Environment* env, int symbol, int value) {
    int place = find_variable(env, symbol);
    if (place >= 0)
        env->variables[static_cast<std::size_t>(place)].value = value;
    else
        append_variable(env, symbol, value);
}

int environments_equal(const Environment* a, const Environment* b) {
    if (a->variables.size() != b->variables.size()) return 0;
    for (const Variable& variable : a->variables) {
        int place = find_variable(b, variable.symbol);
        if (place < 0 || b->variables[static_cast<std::size_t>(place)].value != variable.value) return 0;
    }
    return 1;
}

void print_environment(const Environment* env) {
    int count = nr_variables(env);
    output("Environment with {} variable{}:\n", count, plural(count));
    for (int i = 0; i < count; i++) {
        const Variable& variable = env->variables[static_cast<std::size_t>(i)];
        output("    {}. {} = {}\n", i, symbol_name(variable.symbol), variable.value);
    }
}

void print_variables(const Environment* env) {
    int count = nr_variables(env);
    if (count == 0) {
        output("No variables\n");
        return;
    }
    output("{} variable{}: ", count, plural(count));
    for (int i = 0; i < count; i++) {
        const Variable& variable = env->variables[static_cast<std::size_t>(i)];
        output(fmt::runtime(i == 0 ? "{} = {}" : ", {} = {}"), symbol_name(variable.symbol), variable.value);
    }
    output("\n");
}
