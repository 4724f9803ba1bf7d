// The answer as a student reads it (notes, a table of the outcomes, each outcome's details and
// the size of the search), as JSON, and the state graph for Graphviz.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <gmpxx.h>

#include "console/json.hpp"
#include "engine/compiled.hpp"
#include "explore/answer.hpp"

void print_answer(const CompiledScenario& scenario, const Answer& answer);
// The answer as JSON: print_json prints it whole; answer_json writes it as a value of a larger
// object, flushing the writer's text to standard output after each outcome.
void print_json(const CompiledScenario& scenario, const Answer& answer);
void answer_json(JsonWriter& json, const CompiledScenario& scenario, const Answer& answer);

// A probability as the explorer's JSON gives each: two members, its reduced fraction under name
// and its percent as the text writes it under percent_name.
void probability_members(JsonWriter& json, std::string_view name, std::string_view percent_name, const mpq_class& p);

// Several runs (files x levels): a summary row each; with several files, per level their
// outcomes side by side, each marked that only one file reaches; then each run's answer.
void print_comparison(const std::vector<ExploredRun>& runs);
void print_comparison_json(const std::vector<ExploredRun>& runs);

// The text as one word of a POSIX shell: as it is when it needs no quotes, else in single quotes.
std::string shell_word(const std::string& text);

// The Graphviz text of the state graph (search.graph_complete must hold).
std::string dot_text(const CompiledScenario& scenario, const Answer& answer);
