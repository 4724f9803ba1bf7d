// One loaded scenario explored at one level: the search, then the seeds with which quorvel shows
// each outcome (the scenario's own locks only: quorvel runs no other level), then the serial
// orders, which run at the same level. Ctrl-C, or whatever sets `interrupted`, stops the phase
// running; the later ones do not start, and the answer says what is known.
#pragma once
#include <atomic>
#include <cstddef>
#include <string>

#include "engine/compiled.hpp"
#include "engine/load.hpp"
#include "explore/answer.hpp"
#include "explore/options.hpp"
#include "explore/progress.hpp"

// The threads a search of these options runs on: --threads, else one per core.
int search_threads(const ExploreOptions& options);

// The answer of a run that an interrupt kept from starting.
Answer not_run_answer(const ExploreOptions& options, const std::string& file_name, const CompiledScenario& program);

// Reports its progress to progress, when given.
Answer explore_scenario(const ExploreOptions& options, const std::string& file_name, const LoadedScenario& loaded,
                        const CompiledScenario& program, std::size_t input_bytes, const std::atomic<bool>& interrupted,
                        ProgressReport* progress = nullptr);
