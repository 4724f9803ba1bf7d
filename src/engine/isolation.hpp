// The isolation levels: rules that the step applies to each read, write and finish of a
// transaction in place of the scenario's own lock statements, which a level's program leaves
// out (so they take no step, and a level's runs have the steps of the scenario without them).
//
// - as-written: the scenario's lock statements, and nothing else.
// - none: no locks at all.
// - read-uncommitted: a write takes an exclusive lock, kept until the finish; reads take none.
// - read-committed: as read-uncommitted, and a read takes a shared lock for that read only,
//   within its step (none when the transaction already holds a lock on the variable).
// - repeatable-read and serializable: reads take shared locks and writes exclusive ones, all kept
//   until the finish (strict two-phase locking; a reader upgrades as the lock table allows). On
//   items without predicates, which is all a scenario has, the two levels are the same.
// - snapshot: a transaction's snapshot is the committed database before its first step; it reads
//   its own latest write of a variable, else the snapshot's version; its writes are kept in a
//   buffer and installed at its finish, unless another transaction installed a version of a
//   variable of its write set after its snapshot (first committer wins): it then aborts in that
//   step and its writes are discarded.
// - serializable-snapshot: snapshot, plus an incoming and an outgoing rw flag per transaction,
//   never cleared. When Ti reads X that a concurrent Tj has written (still buffered, or committed
//   after Ti's snapshot), or Tj writes X that a concurrent Ti has read from its snapshot, Ti gets
//   the outgoing flag and Tj the incoming one; two transactions are concurrent when each started
//   before the other committed. When that would give a committed transaction both flags, the
//   transaction taking the step aborts in that step instead (and sets no flag); a transaction
//   that has both flags aborts at its finish, before first committer wins is applied. The flags
//   see only pairs, not cycles, so some serializable schedules abort too (false positives).
// - read-committed-snapshot: a read sees the latest committed version (or the transaction's own
//   buffered write) and never waits; a write takes an exclusive lock kept until the finish and
//   is buffered, installed at the finish.
// - snapshot-first-updater: snapshot whose write takes an exclusive lock at once; it aborts at
//   once when a transaction that committed after its snapshot installed the variable (first
//   updater wins), and is buffered otherwise.
// At these two levels a write that cannot take its lock waits, and completes in the step that
// releases the lock (the holder's finish or abort), not when its transaction is next picked: the
// release wakes it and runs its write again there, which then takes the lock and is buffered,
// waits anew (another waiter, in file order, took the lock first), or aborts (at
// snapshot-first-updater, when the holder committed: the variable was installed since its
// snapshot), releasing what it held in turn. Its transaction's next step runs its next instruction.
// Under the other levels that lock, a lock that cannot be granted blocks the step, which runs
// again once the transaction is woken, and a finish releases every lock of the transaction and wakes its
// waiters, so a run ends in a deadlock only when blocked transactions wait for each other. Under
// the snapshot levels nothing blocks. Under read-committed a read's own shared lock is released
// within its step without a wake: no one can have begun to wait for it.
//
// A locking level may abort deadlock victims instead, as a database does: the transaction whose
// lock request closes a cycle of waits aborts in that step, its writes undone (each variable it
// wrote gets back the value from before its first write: it held the exclusive lock from then
// on, so that is what restoring every before-image in reverse order ends in), its locks
// released and their waiters woken. Its state then holds, per transaction, its phase (aborted
// or not) and the before-images of its first writes of each variable (a mark, whether the
// variable was present, the value), forgotten at its commit: what an undo needs, and no more,
// so that equal states still merge.
//
// With retries, a transaction that aborts (first committer wins, an rw-flag abort, a deadlock
// victim) starts again at once, up to the program's number of times, as a new attempt: its
// locals unset, no locks, no snapshot until its next first step, no flags; runnable, its first
// instruction next, in the same step (a restart takes no step of its own). Its phase word
// counts the retries taken. Under a snapshot level the writer of a committed version is then
// also kept while an active transaction that may start again reads the variable anywhere.
//
// The run state of a level that buffers writes (RunState::isolation) holds only what decides the
// future, so equal states merge: the phase of each transaction (not started: it takes its snapshot at
// its first step; active; committed; aborted: it is named in the outcome); of an active
// transaction the snapshot's values of the variables it reads anywhere (others are never
// looked at) with the writers of those versions (a read names its version's writer in its step
// events, for the schedule theory, which the outcome alone would not need), its buffered
// writes, and for each variable it writes anywhere whether another
// transaction has installed it since the snapshot (first committer wins needs no more, not who,
// nor when); under serializable-snapshot also the flags, the variables each transaction read
// from its snapshot, and which transactions are concurrent (the relation, not the commit times,
// which no later rule compares). A finished transaction keeps only its phase, except that a
// committed one keeps what an active transaction concurrent with it can still meet (new ones
// start after its commit): its reads of variables such a transaction writes anywhere, its
// writes of those such a transaction reads anywhere, the incoming flag while it keeps a read
// (an edge from it could then give it the outgoing one too) and the outgoing flag while it
// keeps a write; and its concurrency with the active ones only. The writer of a variable's
// committed version is kept while a transaction yet to start reads it. Absent values are zero.
// read-committed-snapshot keeps the phases and the buffered writes alone (its reads look at the
// database, whose last installer the schedule theory takes from the history, and its locks are
// in the lock table); snapshot-first-updater keeps what snapshot keeps, its locks in the table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/compiled.hpp"
#include "engine/lock_table.hpp"
#include "engine/run_state.hpp"
#include "engine/step_events.hpp"

inline constexpr Isolation all_isolations[] = {
    Isolation::as_written,      Isolation::none,         Isolation::read_uncommitted,
    Isolation::read_committed,  Isolation::repeatable_read, Isolation::serializable,
    Isolation::snapshot,        Isolation::serializable_snapshot, Isolation::read_committed_snapshot,
    Isolation::snapshot_first_updater,
};

// Where a read that is not of the transaction's own buffered write looks.
enum class ReadSource : std::uint8_t {
    database,  // the current database, as the scenario's own step reads it
    snapshot,  // the committed database before the transaction's first step
};

// A level is one row of the table of levels: its name, its rule in one line, and every property
// that the step, the theory and the programs ask of it. No caller tests a level by its name.
struct LevelProperties {
    const char* name;         // "as-written", "none", ... as the command lines spell it
    const char* description;  // its rule in one line, without a capital or a full stop
    bool own_locks;           // runs the scenario's lock statements: the default level
    LockType read_lock;       // what a read takes: UNLOCKED or SHARED
    bool read_lock_kept;      // until the finish; else released within the read's step
    LockType write_lock;      // UNLOCKED or EXCLUSIVE, kept until the finish
    ReadSource reads;
    bool buffers_writes;      // writes kept by the transaction and installed at its finish
    bool first_committer_wins;  // the finish aborts when another installed one of its writes since
    bool first_updater_wins;    // the write aborts when a version committed since its snapshot
    bool rw_flags;              // serializable snapshot's incoming and outgoing flags
    // A waiting write completes in the step that releases what it waited for, not when picked.
    bool waits_complete_at_release;
};

const LevelProperties& level_properties(Isolation level);

// "as-written", "none", "read-uncommitted", ... "snapshot-first-updater".
inline const char* isolation_name(Isolation level) { return level_properties(level).name; }

// The level's rule in one line, without a capital or a full stop: "no locks at all: ...".
inline const char* isolation_description(Isolation level) { return level_properties(level).description; }

// Every level's name in the table's order, separated by ", "; the default level's followed by
// " (the default)" when asked.
std::string isolation_names(bool mark_default);

// The level of a name as isolation_name spells it; false for any other text.
bool isolation_from_name(std::string_view name, Isolation& level);

// Whether the level takes a lock of its own at some access (a deadlock victim can then be aborted).
inline bool takes_locks(const LevelProperties& level) {
    return level.read_lock != UNLOCKED || level.write_lock != UNLOCKED;
}

// Whether the level's rules alone abort transactions (deadlock victims aside).
inline bool aborts_by_rule(const LevelProperties& level) {
    return level.first_committer_wins || level.first_updater_wins || level.rw_flags;
}

// Whether conflicts are ordered by the versions read and installed rather than by step: so where
// writes are installed at the finish.
inline bool orders_by_version(const LevelProperties& level) { return level.buffers_writes; }

// Whether nothing of the level takes a lock: no lock statement runs, and the level takes none.
inline bool lock_free(const LevelProperties& level) { return !level.own_locks && !takes_locks(level); }

// The scenario as a level runs it: itself at the level of its own locks; under every other level
// without its lock statements, with the level set and what the level's rules look up made once.
// Deadlock victims are aborted at a level that takes locks only, when asked.
// Retries are kept where transactions can abort: by the level's rules, or as deadlock victims.
CompiledScenario program_at(const CompiledScenario& scenario, Isolation level, bool abort_deadlock_victims = false,
                            int retries = 0);

// The number of words of RunState::isolation for the program: zero but for the levels that buffer
// writes and a level that aborts deadlock victims.
std::size_t isolation_words(const CompiledScenario& program, std::size_t transactions, std::size_t variables);

// The state before the first step at the program's level: start with the level's part added.
RunState start_at(const CompiledScenario& program, const RunState& start);

// Whether the transaction aborted (always false but under a level that buffers writes or one that
// aborts deadlock victims); with retries, its last attempt.
bool aborted(const RunState& state, int t);

// The retries the transaction has taken so far (0 at a level without them); -1 is no transaction.
int attempt_of(const RunState& state, int t);

// What a snapshot level holds of an active transaction, for a program that shows a run's state:
// its snapshot's values of the variables it reads (a variable absent from the snapshot is left
// out) and its buffered writes, each as (variable, value) in slot order. Not active (before its
// first step, after its finish, or at any other level): active false, both empty.
struct TransactionAtLevel {
    bool active = false;
    bool has_snapshot = false;  // active at a level that reads a snapshot
    std::vector<std::pair<int, int>> snapshot;
    std::vector<std::pair<int, int>> buffered;
};
TransactionAtLevel transaction_at_level(const CompiledScenario& program, const RunState& state, int t);

// The step's calls into the level (engine/step), and what they tell it.
enum class LevelAccess : std::uint8_t {
    in_place,  // read or write the database, as the scenario's own step does
    snapshot,  // a snapshot read: the value is in LevelStep
    buffered,  // a write kept in the transaction's buffer
    stopped,   // the step ends here: the transaction blocked, or aborted
};

struct LevelStep {
    int value = 0;      // a snapshot read: the value seen, whether there is one, and its writer
    bool present = false;
    int writer = -1;
    bool blocked = false;  // the access's lock blocked the step
    bool aborted = false;  // the transaction aborted in the step
    AbortReason reason = AbortReason::first_committer_wins;
    int variable = -1;  // where it aborted, -1 when on no variable
    int other = -1;     // the committed transaction that the access would have given both flags
    bool restarted = false;  // it aborted and started again
    // Where waits complete at the release: the waiters that the step's release aborted.
    struct WaiterAborted {
        int transaction;
        AbortReason reason;
        int variable;
        int other;
        bool restarted;
    };
    std::vector<WaiterAborted> woken_aborts;
};

// Before an instruction of t: its snapshot at its first step.
void begin_at_level(const CompiledScenario& program, RunState& state, int t);
LevelAccess read_at_level(const CompiledScenario& program, RunState& state, int t, int variable, StepEvents* events,
                          LevelStep& step);
// After an in-place read: read-committed's lock for that read is released.
void end_read_at_level(const CompiledScenario& program, RunState& state, int t, int variable, StepEvents* events);
LevelAccess write_at_level(const CompiledScenario& program, RunState& state, int t, int variable, int value,
                           StepEvents* events, LevelStep& step);
// At t's finish, before the scheduler's: false when t aborts instead (it is then finished).
bool commit_at_level(const CompiledScenario& program, RunState& state, int t, StepEvents* events, LevelStep& step);
// After the scheduler's finish (or an abort): t's locks released, their waiters woken. Where the
// level's waits complete at the release, each woken write is done in this step, or its
// transaction aborts (and what it held is released in turn), as step.woken_aborts tells.
void release_at_level(const CompiledScenario& program, RunState& state, int t, StepEvents* events, LevelStep& step);
