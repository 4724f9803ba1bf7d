// The schedule theory inside the search: each state carries the summary of its history
// (theory/summary.hpp), folded from the step events, as the last words of its canonical key,
// so that states merge only when their futures also have equal verdicts and phenomena.
//
// Why merges stay exact. The summary's own induction (summary.hpp) shows that the verdicts and
// phenomena of every complete history are a function of the summary, and that the next summary
// is a function of (summary, event); the run state decides which events a step makes, and the
// summary names the version a read sees (its current writer). So two states whose run-state
// keys and summaries are equal have the same futures, with the same probabilities, ending in
// the same outcomes with the same verdicts and phenomena. What the words leave out does not
// break that, as each is recovered or never read again:
// - the status (committed or running): a transaction commits in the step in which it finishes,
//   and no transaction aborts, so it is FINISHED in the run state, which the key already holds;
// - a finished transaction's a2_last, p4_last and since_read: they are read only at that
//   transaction's own later reads and writes, and it has none; they decode as none;
// - p4_pending, large and mostly empty, is written as the list of its set entries whenever
//   that is shorter than its bitmap: either way the words are a function of the summary.
// Flags take one bit each, versions and ranks the fewest bits that hold T + 2 values.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/run_state.hpp"
#include "engine/step_events.hpp"
#include "theory/summary.hpp"

// Appends the summary's words to key, then their number (the key's last word).
void append_summary(const HistorySummary& summary, const RunState& state, std::vector<std::uint32_t>& key);

// The summary of a key made by append_summary for the state (decoded from the same key), into
// summary, which has the scenario's shape (new_summary).
void summary_from_key(const std::uint32_t* key, std::size_t length, const RunState& state, HistorySummary& summary);

// The most words append_summary adds for a scenario of this shape.
std::uint64_t longest_summary_words(int transactions, int variables);

// The summary grows with T^3 V; beyond this many words (4 KB) per state the search does without.
constexpr std::uint64_t max_summary_words = 1024;
bool summary_fits(std::size_t transactions, std::size_t variables);

// Before a step: the step events name, for each read, the writer of the current version, which
// the summary knows; events.last_writer is set from it.
void prepare_events(const HistorySummary& summary, StepEvents& events);

// Folds one step's reads, writes and finishes (commits) into the summary.
void fold_step(HistorySummary& summary, const StepEvents& events);
