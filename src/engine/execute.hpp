// Executing a run: expressions, instructions, the start and the end of a run. The contract is
// in run_state.hpp; this is the evaluation of the compiled expressions.
#pragma once
#include <string>

#include "engine/compiled.hpp"

// Evaluates code[begin, end) with names looked up in values/set (slots). False, with the
// message in error, for a name not set ("No such variable: X", named from names) and a
// division or remainder by zero ("Division by zero"). Sums, differences and products wrap
// around in 32-bit two's complement.
bool evaluate(const Code* begin, const Code* end, const int* values, const int* set,
              const std::vector<std::string>& names, int& result, std::string& error);
