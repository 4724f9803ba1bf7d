// What the explorer keeps of a history in place of the history: a summary folded one event at
// a time, such that the verdicts and the phenomena of the complete history are a function of
// the summary alone. Two states whose run state and summary are equal then have the same
// futures with the same probabilities and the same verdicts and phenomena at every outcome, so
// merging them stays exact; the steps' numbers and the values never enter it. The induction:
// the next event of a step is decided by the run state and the summary (a read sees the
// current version, whose writer is the writer of X ranked last here, or the snapshot the run
// state keeps), and fold_event maps (summary, event) to the next summary; so equal pairs give
// equal distributions of final summaries, and summary_verdicts reads the verdicts from those.
//
// Why each part is there (T transactions, V variables; for histories ordered by step, whose
// reads see the current version, so a read always sees its writer's latest write so far):
// - status: who committed or aborted; the verdicts look at committed transactions only, A5A at
//   ended readers, G1a at aborted writers.
// - read/wrote per (T, X), and conflict bits T x T: the conflict graph grows by Ti -> Tj when Tj
//   accesses X after a conflicting access of Ti; only which pairs are joined decides the
//   verdict, so variables, kinds and steps are dropped.
// - write_rank per (T, X): the writers of X ordered by their latest write. The installed
//   version of a writer is its last write, so the version order at the end is this order
//   restricted to the committed writers, and "older" compares ranks in it.
// - reads_from per (T, X, writer or initial): which versions each transaction saw (by writer:
//   every read counts as its writer's installed version). With the ranks it gives the wr and rw
//   dependencies, the reads-from of the view check, and read and write skew.
// - intermediate T x T: Ti read a version that its writer Tk overwrote later (G1b; never
//   view-serializable). Set when Tk writes X again over a version Ti read.
// - a2_seen per (T, X, writer or initial): the versions Ti read X at since its own last write of
//   X (a read of one's own write is not one). A2 needs, in one such stretch, a read r1 below a
//   committed T2's installed X and a later read r2, after T2's commit, at or above it. At r2 the
//   installers that committed before it are known, and the committed ones ranked at or below r2
//   stay so (two writers change places only when the lower one writes again, and a committed
//   one never does). r1's writer passes such an installer only by writing X again, after r2, so
//   above every one of them. So a2_pending per (T, X, writer of r1) is set at r2 when r1 ranks
//   below the highest of them, and cleared by the next write of X by r1's writer: A2 holds for
//   committed Ti exactly when one is left.
// - newer_read per (T, Y, T2): Ti read Y after committed T2's commit at a version ranked at or
//   above T2's installed Y (which stays so, as above); kept only for a T2 that wrote another
//   variable too (its writes are all done by its commit). A5A holds when Ti has ended, T2 installed
//   X and Y, newer_read (Ti, Y, T2) is set, and reads_from and the final ranks show a read of X
//   below T2's installed X with no installed version of Ti's own between.
// - G1a: reads_from and the status (a committed reader, an aborted writer).
// - p4_last, since_read, p4_pending: a lost update needs, at Ti's write of X, a Tj that wrote X
//   after Ti's last read whose last write stays before Ti's write (Tj's later write of X clears
//   it) and a read version older than Tj's: decided at the end by the ranks.
// - view_broken per T: Ti read another's version of X after writing X itself (no serial order
//   repeats that read); dirty_write and dirty_read: P0 and P1, decided when they happen.
// Sizes are O(T^3 V) bytes at most (the pending lost updates), nothing grows with the steps.
// Smaller still, for the canonical key (explore/phenomena.hpp): pack the flags as bits; drop
// what no later event or verdict can read, as a2_seen, p4_last and since_read of a variable
// that the transaction will neither read nor write again, and newer_read that no read of
// another variable can join in a read skew; drop the parts of a phenomenon already known to
// hold or, once its transactions have finished, known not to.
// Snapshot histories (ordered by version, each transaction writing a variable at most once,
// where it installs it) need nothing more: the conflict graph then orders a read after the write
// of the version it saw and before every later one, which the write ranks tell at the read; a
// read of one's own buffered write adds no pair that its own install does not.
#pragma once
#include <cstdint>
#include <vector>

#include "theory/analysis.hpp"
#include "theory/history.hpp"

// The summary's codes: a transaction's status, and the entry of no writer and no rank.
constexpr std::uint8_t SUMMARY_RUNNING = 0, SUMMARY_COMMITTED = 1, SUMMARY_ABORTED = 2;
constexpr std::uint8_t SUMMARY_NONE = 255;

struct HistorySummary {
    int transactions = 0;
    int variables = 0;
    ConflictOrder order = ORDER_BY_STEP;
    std::vector<std::uint8_t> status;        // T: SUMMARY_RUNNING, SUMMARY_COMMITTED or SUMMARY_ABORTED
    std::vector<std::uint8_t> accessed;      // T * V: bit 0 read, bit 1 wrote
    std::vector<std::uint8_t> write_rank;    // T * V: place among the writers of X by latest write, or none
    std::vector<std::uint8_t> reads_from;    // (T * V) * (T + 1): Ti read Tk's version of X (k = T: the initial)
    std::vector<std::uint8_t> conflict;      // T * T
    std::vector<std::uint8_t> intermediate;  // T * T
    std::vector<std::uint8_t> a2_seen;       // (T * V) * (T + 1): Ti read Tk's version of X since its last write of X
    std::vector<std::uint8_t> a2_pending;    // (T * V) * (T + 1): A2 of Ti on X unless Tk writes X again
    std::vector<std::uint8_t> newer_read;    // (T * V) * T: Ti read X after Tj's commit, at or above Tj's X
    std::vector<std::uint8_t> p4_last;       // T * V: the same, for Ti's last read of X
    std::vector<std::uint8_t> since_read;    // (T * V) * T
    std::vector<std::uint8_t> p4_pending;    // ((T * V) * T) * (T + 1): (Ti, X, Tj, writer of Ti's read)
    std::vector<std::uint8_t> view_broken;   // T: counts once Ti commits
    bool dirty_write = false;
    bool dirty_read = false;
    bool operator==(const HistorySummary&) const = default;
};

// The summary of the empty history; fewer than 255 transactions.
HistorySummary new_summary(int transactions, int variables, ConflictOrder order);

// The summary of the history with one more event (as record_event takes it; a read names the
// version it saw, which is its writer's latest write so far).
void fold_event(HistorySummary& summary, const Event& event);

// The writer of the current version of variable (the one whose latest write is the latest among
// those that have not aborted: an abort under locking undoes the writes), or INITIAL_VERSION:
// what a read under locking sees, for a stepper that keeps no history.
int current_writer(const HistorySummary& summary, int variable);

std::uint64_t hash_summary(const HistorySummary& summary);

struct SummaryVerdicts {
    bool conflict_serializable;
    ViewVerdict view;
    std::uint32_t phenomena;  // bit p set when Phenomenon p holds
    bool operator==(const SummaryVerdicts&) const = default;
};

// The verdicts and phenomena of any history whose summary this is.
SummaryVerdicts summary_verdicts(const HistorySummary& summary);
