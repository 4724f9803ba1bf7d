// What the scenario's text alone shows, before any run: transactions that are not two-phase,
// reads and writes that no lock of the right kind covers (in the scenario's own locks only), locals used before they have a value;
// and, for a syntax error, the keyword that a misspelt word was probably meant to be.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/compiled.hpp"

std::vector<std::string> static_notes(const CompiledScenario& scenario);

// "did you mean ReadLock?" when the syntax error's line holds a word, not a keyword, one edit
// (insertion, deletion, substitution or swap of neighbours) away from a keyword; "" otherwise.
std::string keyword_hint(std::string_view message, std::string_view source);
