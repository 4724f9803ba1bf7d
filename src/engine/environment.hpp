// Environments: sets of named integer variables, kept in the order they were first set.
#pragma once
#include <vector>

struct Variable {
    int symbol;  // the variable's name, a symbol index
    int value;
};

struct Environment {
    std::vector<Variable> variables;  // in the order of first setting; never reordered
    // Above a few dozen variables, position_of[symbol] is the entry's position plus one
    // (0: absent), so large environments are not scanned at every lookup.
    std::vector<int> position_of;
};

Environment* new_environment();
void free_environment(Environment* env);

// The variable's value; "No such variable: %s" when env lacks it.
int get_variable(const Environment* env, int symbol);

// Gives the variable the value, appending it when env does not have it yet.
void set_variable(Environment* env, int symbol, int value);

// The position of the symbol's entry, or -1.
int find_variable(const Environment* env, int symbol);

// 1 when both hold the same (symbol, value) pairs in whatever order, else 0.
int environments_equal(const Environment* a, const Environment* b);

// "Environment with %d variable%s:" and one numbered line per variable.
void print_environment(const Environment* env);

// The one-line listing, ending the line.
void print_variables(const Environment* env);
