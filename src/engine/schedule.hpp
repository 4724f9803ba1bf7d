// A schedule written as transaction names, as --replay and the stepping program take it.
#pragma once
#include <string>
#include <vector>

#include "engine/compiled.hpp"

// The transaction indices of the names separated by blanks, tabs or line ends (any letter
// case), or false with the message when a name is no transaction's.
bool parse_schedule(const CompiledScenario& scenario, const std::string& text, std::vector<int>& schedule,
                    std::string& message);
