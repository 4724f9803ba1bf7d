// The verdicts of a check as the console shows them and as the results file of a course's
// autograder: one test per expectation with its name, score, maximum and output, and the total
// score.
#pragma once
#include <string>
#include <vector>

#include "check/expectations.hpp"
#include "check/judge.hpp"

// "PASS  name: 2 of 2 points" per expectation, a failure's evidence under it, and the totals.
std::string grade_text(const Expectations& expectations, const std::vector<Verdict>& verdicts, const std::string& scenario_file);

// {"score": ..., "max_score": ..., "tests": [{"name", "score", "max_score", "status", "output",
// "witnesses": [{"title", "isolation", "schedule"}, ...]}, ...]}: the witnesses of a failure's
// evidence as data, for a picture of each.
std::string grade_json(const Expectations& expectations, const std::vector<Verdict>& verdicts);

// Whether every expectation passed.
bool all_passed(const std::vector<Verdict>& verdicts);
