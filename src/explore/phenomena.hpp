// The schedule theory inside the search: each state carries the summary of its history
// (theory/summary.hpp), folded from the step events, as the last words of its canonical key,
// so that states merge only when their futures also have equal verdicts and phenomena.
//
// Why merges stay exact. The summary's own induction (summary.hpp) shows that the verdicts and
// phenomena of every complete history are a function of the summary, and that the next summary
// is a function of (summary, event); the run state decides which events a step makes, and the
// summary names the version a read sees (its current writer; under a snapshot level the run
// state keeps the snapshot's, engine/isolation.hpp). So two states whose run-state keys and
// summaries are equal have the same futures, with the same probabilities, ending in the same
// outcomes with the same verdicts and phenomena. The words are a function of the summary and
// the run state that loses nothing a verdict can read: what they leave out is either
// recovered, provably still at its initial value, or never read in this scenario.
// - The status (running, committed or aborted): a transaction commits in the step in which it
//   finishes, so it is FINISHED in the run state, which the key already holds; one that aborts
//   (under a snapshot level) is FINISHED too and marked aborted in the level's words.
// - a2_seen (T, X, *) once T has no read of X to come, p4_last (T, X) and since_read (T, X, *)
//   once it has no write of X to come (a finished transaction has none; under a level that
//   buffers writes a running one installs each of its writes at its finish): they are read only
//   at T's own later reads and writes of X, and decode as none. Its instructions run in order,
//   so what is to come is what stands from its next instruction on.
// - newer_read (T, Y, Tj), which A5A reads only beside a read by T of another variable X of
//   Tj's at a version ranked below Tj's with no installed X of T's own between, once T has no
//   such read and none of X to come: the versions T read stay, committed Tj's rank stays above
//   or below those of the writers that write X no more, and a writer that writes again moves
//   above Tj. Where no transaction aborts, T ends committed or never, so an own X between that
//   T writes no more stays installed between. It decodes as 0.
// - The conflict pairs with an aborted transaction, and the intermediate reads of an aborted
//   reader: the verdicts read those of committed transactions only.
// - Every entry that the scenario's instructions can never set (the layout): an access bit of
//   a variable the transaction never reads or writes, a rank of one it never writes, a read
//   from a writer that never writes the variable (nor a2_seen or a2_pending, which share its
//   places), a conflict or intermediate pair with no variable that one reads or writes and the
//   other writes, a pending lost update of a transaction that does not both read and write the
//   variable. Each is set only by the fold of an event of exactly that kind (summary.cpp), so
//   it stays 0 or none in every state.
// - Entries that the fold sets but that no verdict of this scenario can read, which decode as
//   0: a2_seen and a2_pending of a variable that the transaction reads with one instruction
//   only (a2_seen is read only at a later read of it, and a2_pending is set only there), and
//   newer_read (Ti, Y, Tj) where Tj writes no variable other than Y that Ti reads (A5A reads
//   it only beside a read by Ti of such a variable). Two states that differ only there have the
//   same futures and verdicts.
// - p4_pending, large and mostly empty, is written as the list of its set entries whenever
//   that is shorter than its bitmap; the tag says which.
// Flags take one bit each, versions and ranks the fewest bits that hold T + 2 values.
// The words also place the state: the key's hash picks its shard, and a bucket's states are
// expanded shard by shard in order of arrival, the order that breaks ties between equally good
// witnesses and between outcomes found in turn. So words that differ, even where they merge no
// state, can change which of equally short schedules an answer prints.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/compiled.hpp"
#include "engine/run_state.hpp"
#include "engine/step_events.hpp"
#include "theory/summary.hpp"

// Which entries of a summary the scenario can set, as indices into the summary's arrays.
struct SummaryLayout {
    int transactions = 0, variables = 0;
    bool buffered = false;                                 // writes are folded at the commit
    bool aborts = false;                                   // a transaction can abort
    std::vector<int> last_read, last_write;                // per transaction of the scenario and variable
                                                           // (t * V + x): its last instruction that
                                                           // reads, writes x, or -1
    std::vector<std::uint32_t> read_access, write_access;  // into accessed: its read bit, its write bit
    std::vector<std::uint32_t> ranks;                      // into write_rank
    std::vector<std::uint32_t> reads_from;                 // into reads_from
    std::vector<std::uint32_t> repeats;                    // into a2_seen and a2_pending: reads_from's places
                                                           // of a variable read by two instructions or more
    std::vector<std::uint32_t> conflict, intermediate;     // into conflict, intermediate
    std::vector<std::uint32_t> readers;                    // into p4_last: T * V places
    std::vector<std::uint32_t> since;                      // into since_read
    std::vector<std::uint32_t> newer;                      // into newer_read
    std::vector<std::uint32_t> pending;                    // into p4_pending
    std::uint64_t most_words = 0;                          // the most words append_summary adds
};

// The bytes its lists hold.
std::uint64_t layout_bytes(const SummaryLayout& layout);

// A state's summary takes at most this many words of its key (4 KB), and each thread's working
// summary, which has entries for every variable, at most max_summary_bytes; a larger scenario
// is searched without them.
constexpr std::uint64_t max_summary_words = 1024;
constexpr std::uint64_t max_summary_bytes = std::uint64_t{1} << 20;

// Whether the scenario's summaries stay within both bounds (counted without building the
// layout, which could be as large as the summaries).
bool summary_fits(const CompiledScenario& scenario);

// The layout of a scenario whose summaries fit.
SummaryLayout summary_layout(const CompiledScenario& scenario);

// Appends the summary's words to key, then their number (the key's last word).
void append_summary(const SummaryLayout& layout, const HistorySummary& summary, const RunState& state,
                    std::vector<std::uint32_t>& key);

// The summary of a key made by append_summary for the state (decoded from the same key), into
// summary, which has the scenario's shape (new_summary).
void summary_from_key(const SummaryLayout& layout, const std::uint32_t* key, std::size_t length, const RunState& state,
                      HistorySummary& summary);

// The bytes of a working summary of the scenario (new_summary).
std::uint64_t summary_bytes(const CompiledScenario& scenario);

// Folds one step's reads, writes and finishes (commits) into the summary, whose transactions are
// those of a history of the run (each attempt of each of the given number of transactions,
// theory/run_history). Under locking a read sees the current version, whose writer the summary
// names: the events' own writer is not read, so a record whose last_writer was never kept serves.
void fold_step(HistorySummary& summary, const StepEvents& events, int transactions);
