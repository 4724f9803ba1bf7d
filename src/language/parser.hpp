// The parser: the whole scenario file into one syntax tree.
#pragma once
#include <cstdio>

#include "language/trees.hpp"

// The deepest expression a scenario may hold, counted in open parentheses and in levels of
// the tree alike; deeper ones end the program with "Expression too deeply nested on line %d".
constexpr int max_expression_depth = 1000;

// Parses the scenario up to DONE and returns its root: a ';' cell holding the list of initial
// assignments and the list of transactions. The first syntax error ends the program.
Node* parse_scenario(std::FILE* stream);

// The display name of a token code in syntax errors. A one-character name lives in one of two
// buffers used in turn, so the names of the last two calls are valid together.
const char* token_name(int code);

// Forgets the lookahead and the nesting of a parse that an error cut short. Used only by the
// fuzz target, between two inputs.
void reset_parser();
