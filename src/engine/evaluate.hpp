// The evaluation of compiled expressions, and the runtime error of a name without a value.
#pragma once
#include <string>
#include <vector>

#include "engine/compiled.hpp"

// Evaluates code[begin, end) with names looked up in values/set (slots). False, with the
// message in error, for a name not set ("No such variable: X", named from names) and a
// division or remainder by zero ("Division by zero"). Sums, differences and products wrap
// around in 32-bit two's complement.
bool evaluate(const Code* begin, const Code* end, const int* values, const int* set,
              const std::vector<std::string>& names, int& result, std::string& error);

// Sets error to "No such variable: " and the name; returns false, for the caller to return.
bool no_such_variable(const std::string& name, std::string& error);
