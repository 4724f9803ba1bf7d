// The levels' rules. The words of the state of a level that buffers writes (read-committed-snapshot
// leaves the snapshot's words and the writers zero), for T transactions, V variables and
// W = ceil(T / 32): per transaction its phase and flags; per transaction W words, the set of
// transactions concurrent with it; per (transaction, variable) its marks, then the snapshot's
// values, then the buffered values, then the writers of the snapshot's versions, each T * V
// words; per variable the writer of its committed version. Writers are stored plus one, 0 for
// the initial version. A level that writes in place and aborts deadlock victims has per
// transaction its phase, then per (transaction, variable) the undo marks, then the before-images'
// values, each T * V words.
#include "engine/isolation.hpp"

#include <algorithm>
#include <vector>

#include "engine/environment.hpp"
#include "engine/scheduler.hpp"

namespace {

enum Phase : std::uint32_t { NOT_STARTED, ACTIVE, COMMITTED, ABORTED };
constexpr std::uint32_t phase_bits = 3, rw_in = 4, rw_out = 8;
constexpr unsigned attempt_shift = 8;  // a phase word's retries taken, above its flags
constexpr std::uint32_t attempt_bits = ~std::uint32_t{0} << attempt_shift;

// t's first instruction next, its locals unset and runnable: a new attempt.
void start_again(const CompiledScenario& program, RunState& state, int t) {
    const CompiledTransaction& transaction = program.transactions[static_cast<std::size_t>(t)];
    for (int l = transaction.first_local; l < transaction.first_local + transaction.nr_locals; l++) {
        state.local_set[static_cast<std::size_t>(l)] = 0;
        state.locals[static_cast<std::size_t>(l)] = 0;
    }
    restart_transaction(state, t);
}
constexpr std::uint32_t written = 1, read_mark = 2, stale = 4, in_snapshot = 8;
constexpr std::uint8_t reads_anywhere = 1, writes_anywhere = 2;

// The one table of the levels, in the order of all_isolations.
constexpr LevelProperties level_table[] = {
    // name, description,
    //   own locks, read lock, kept, write lock, reads, buffers, committer, updater, flags, release
    {"as-written", "the scenario's own lock statements, and nothing else",
     true, UNLOCKED, false, UNLOCKED, ReadSource::database, false, false, false, false, false},
    {"none", "no locks at all: every read and write goes straight to the database",
     false, UNLOCKED, false, UNLOCKED, ReadSource::database, false, false, false, false, false},
    {"read-uncommitted", "a write takes an exclusive lock kept until the finish; reads take none",
     false, UNLOCKED, false, EXCLUSIVE, ReadSource::database, false, false, false, false, false},
    {"read-committed", "as read-uncommitted, and a read takes a shared lock for that read only",
     false, SHARED, false, EXCLUSIVE, ReadSource::database, false, false, false, false, false},
    {"repeatable-read", "reads take shared locks and writes exclusive ones, all kept until the finish",
     false, SHARED, true, EXCLUSIVE, ReadSource::database, false, false, false, false, false},
    {"serializable", "as repeatable-read: on items without predicates the two levels are the same",
     false, SHARED, true, EXCLUSIVE, ReadSource::database, false, false, false, false, false},
    {"snapshot", "reads see the committed database of the first step; writes wait until the finish, "
                 "which aborts if another installed one of them since (first committer wins)",
     false, UNLOCKED, false, UNLOCKED, ReadSource::snapshot, true, true, false, false, false},
    {"serializable-snapshot", "snapshot, and a transaction aborts where it would have read-write "
                              "conflicts both in and out",
     false, UNLOCKED, false, UNLOCKED, ReadSource::snapshot, true, true, false, true, false},
    {"read-committed-snapshot", "reads see the latest committed version and never wait; a write locks "
                                "its row until the finish, where it is installed",
     false, UNLOCKED, false, EXCLUSIVE, ReadSource::database, true, false, false, false, true},
    {"snapshot-first-updater", "snapshot whose write locks its row at once, and aborts if another "
                               "committed the row since its snapshot (first updater wins)",
     false, UNLOCKED, false, EXCLUSIVE, ReadSource::snapshot, true, false, true, false, true},
};
constexpr bool in_the_order_of_the_levels() {
    for (std::size_t i = 0; i < std::size(all_isolations); i++)
        if (static_cast<std::size_t>(all_isolations[i]) != i) return false;
    return std::size(level_table) == std::size(all_isolations);
}
static_assert(in_the_order_of_the_levels());

// A level that buffers writes: its view of one run state's words.
struct Levels {
    const CompiledScenario& program;
    const LevelProperties& level;
    RunState& state;
    std::size_t transactions, variables, words_per_set;

    Levels(const CompiledScenario& p, RunState& s)
        : program(p), level(level_properties(p.isolation)), state(s), transactions(s.transactions.size()),
          variables(s.values.size()), words_per_set((transactions + 31) / 32) {}

    std::uint32_t& word(std::size_t t) { return state.isolation[t]; }
    Phase phase(std::size_t t) { return static_cast<Phase>(word(t) & phase_bits); }
    int attempt(std::size_t t) { return static_cast<int>(word(t) >> attempt_shift); }
    void set_phase(std::size_t t, Phase phase) { word(t) = (word(t) & ~phase_bits) | phase; }
    std::uint32_t& marks(std::size_t t, std::size_t x) {
        return state.isolation[transactions * (1 + words_per_set) + t * variables + x];
    }
    std::uint32_t& snapshot_value(std::size_t t, std::size_t x) {
        return state.isolation[transactions * (1 + words_per_set + variables) + t * variables + x];
    }
    std::uint32_t& buffer_value(std::size_t t, std::size_t x) {
        return state.isolation[transactions * (1 + words_per_set + 2 * variables) + t * variables + x];
    }
    std::uint32_t& snapshot_writer(std::size_t t, std::size_t x) {
        return state.isolation[transactions * (1 + words_per_set + 3 * variables) + t * variables + x];
    }
    std::uint32_t& installer(std::size_t x) {
        return state.isolation[transactions * (1 + words_per_set + 4 * variables) + x];
    }
    bool concurrent(std::size_t t, std::size_t u) {
        return (state.isolation[transactions + t * words_per_set + u / 32] >> (u % 32) & 1) != 0;
    }
    void set_concurrent(std::size_t t, std::size_t u, bool on) {
        std::uint32_t& bits = state.isolation[transactions + t * words_per_set + u / 32];
        std::uint32_t bit = std::uint32_t{1} << (u % 32);
        bits = on ? bits | bit : bits & ~bit;
    }
    bool ever(std::size_t t, std::size_t x, std::uint8_t what) const {
        return (program.level_accesses[t * variables + x] & what) != 0;
    }
    bool serializable() const { return level.rw_flags; }

    // Everything of t but its phase; a committed transaction that the flags may still concern
    // keeps its flags, its snapshot reads and its writes.
    void forget(std::size_t t, bool keep_conflicts) {
        word(t) &= keep_conflicts ? ~std::uint32_t{0} : phase_bits | attempt_bits;
        for (std::size_t x = 0; x < variables; x++) {
            marks(t, x) &= keep_conflicts ? written | read_mark : 0;
            snapshot_value(t, x) = 0;
            buffer_value(t, x) = 0;
            snapshot_writer(t, x) = 0;
        }
        if (keep_conflicts) return;
        for (std::size_t u = 0; u < transactions; u++) {
            set_concurrent(t, u, false);
            set_concurrent(u, t, false);
        }
    }

    // What of a committed transaction no rule can consult again: a read mark of X when no
    // concurrent active transaction writes X anywhere (only such a write makes an edge from
    // it), a write mark when none reads X anywhere; the incoming flag once it has no read mark
    // (only an edge from it, which needs one, could give it the outgoing flag too), the
    // outgoing flag once it has no write mark; its concurrency with finished transactions; and
    // all of it once no mark is left. New transactions start after its commit: never
    // concurrent with it.
    void forget_unreachable() {
        if (!serializable()) return;
        for (std::size_t u = 0; u < transactions; u++) {
            if (phase(u) != COMMITTED) continue;
            std::uint32_t left = 0;
            for (std::size_t x = 0; x < variables; x++) {
                bool written_later = false, read_later = false;
                for (std::size_t t = 0; t < transactions; t++) {
                    if (phase(t) != ACTIVE || !concurrent(t, u)) continue;
                    written_later |= ever(t, x, writes_anywhere);
                    read_later |= ever(t, x, reads_anywhere);
                }
                if (!written_later) marks(u, x) &= ~read_mark;
                if (!read_later) marks(u, x) &= ~written;
                left |= marks(u, x);
            }
            if ((left & read_mark) == 0) word(u) &= ~rw_in;
            if ((left & written) == 0) word(u) &= ~rw_out;
            if (left == 0) {
                forget(u, false);
                continue;
            }
            for (std::size_t v = 0; v < transactions; v++) {
                if (phase(v) == ACTIVE) continue;
                set_concurrent(u, v, false);
                set_concurrent(v, u, false);
            }
        }
    }

    // The writer of a committed version is looked at only when a transaction takes its snapshot:
    // kept while one that has not started, or an active one that may start again, reads the
    // variable anywhere.
    void forget_installers() {
        for (std::size_t x = 0; x < variables; x++) {
            bool wanted = false;
            for (std::size_t t = 0; t < transactions && !wanted; t++) {
                bool may_start = phase(t) == NOT_STARTED || (phase(t) == ACTIVE && attempt(t) < program.retries);
                wanted = may_start && ever(t, x, reads_anywhere);
            }
            if (!wanted) installer(x) = 0;
        }
    }

    void abort(std::size_t t, LevelStep& step, StepEvents* events) {
        record(events, {StepEvent::Kind::abort, static_cast<int>(t), step.variable, -1, static_cast<int>(step.reason),
                        0, step.other, attempt(t)});
        bool again = attempt(t) < program.retries;
        set_phase(t, again ? NOT_STARTED : ABORTED);
        forget(t, false);
        if (again) word(t) += std::uint32_t{1} << attempt_shift;
        forget_unreachable();
        step.aborted = true;
        step.restarted = again;
        if (again) {
            start_again(program, state, static_cast<int>(t));
        } else {
            finish_transaction(state, static_cast<int>(t));
        }
    }

    // An rw edge reader -> writer: the reader gets the outgoing flag, the writer the incoming
    // one. Bad when it would give a committed transaction both; then other names it.
    bool edge_allowed(std::size_t reader, std::size_t writer, int& other) {
        if (phase(reader) == COMMITTED && (word(reader) & rw_in) != 0) other = static_cast<int>(reader);
        if (phase(writer) == COMMITTED && (word(writer) & rw_out) != 0) other = static_cast<int>(writer);
        return other < 0;
    }
};

constexpr std::uint32_t undo_written = 1, undo_present = 2;

// A locking level's before-images, for aborting deadlock victims.
struct UndoLog {
    RunState& state;
    std::size_t transactions, variables;

    explicit UndoLog(RunState& s) : state(s), transactions(s.transactions.size()), variables(s.values.size()) {}

    std::uint32_t& mark(std::size_t t, std::size_t x) { return state.isolation[transactions + t * variables + x]; }
    std::uint32_t& value(std::size_t t, std::size_t x) {
        return state.isolation[transactions * (1 + variables) + t * variables + x];
    }
    void forget(std::size_t t) {
        for (std::size_t x = 0; x < variables; x++) mark(t, x) = value(t, x) = 0;
    }
};

// Before t's write of x in place: the value it replaces, when this is t's first write of x.
void keep_before_image(const CompiledScenario& program, RunState& state, int t, int variable, StepEvents* events) {
    if (!program.abort_deadlock_victims) return;
    UndoLog log(state);
    auto me = static_cast<std::size_t>(t), x = static_cast<std::size_t>(variable);
    if ((log.mark(me, x) & undo_written) != 0) return;
    log.mark(me, x) = undo_written | (state.present[x] ? undo_present : 0);
    log.value(me, x) = state.present[x] ? static_cast<std::uint32_t>(state.values[x]) : 0;
    if (events != nullptr) events->undone_writer[me * log.variables + x] = events->last_writer[x];
}

// The deadlock victim t, blocked on the variable: its writes undone (or its buffer dropped), then
// it aborts (or starts again); its caller releases its locks.
void abort_victim(const CompiledScenario& program, RunState& state, int t, int variable, StepEvents* events,
                  LevelStep& step) {
    step.reason = AbortReason::deadlock_victim;
    step.variable = variable;
    if (level_properties(program.isolation).buffers_writes) {
        Levels(program, state).abort(static_cast<std::size_t>(t), step, events);
        return;
    }
    UndoLog log(state);
    auto me = static_cast<std::size_t>(t);
    for (std::size_t x = log.variables; x-- > 0;) {
        std::uint32_t mark = log.mark(me, x);
        if ((mark & undo_written) == 0) continue;
        if ((mark & undo_present) != 0) {
            state.values[x] = static_cast<int>(log.value(me, x));
        } else {
            state.present[x] = 0;
            state.values[x] = 0;
            int* kept = std::remove(state.listing.begin(), state.listing.end(), static_cast<int>(x));
            state.listing.resize(static_cast<std::size_t>(kept - state.listing.begin()));
        }
        if (events != nullptr) events->last_writer[x] = events->undone_writer[me * log.variables + x];
    }
    log.forget(me);
    int attempt = attempt_of(state, t);
    step.aborted = true;
    record(events, {StepEvent::Kind::abort, t, variable, -1, static_cast<int>(step.reason), 0, -1, attempt});
    step.restarted = attempt < program.retries;
    if (step.restarted) {
        state.isolation[me] += std::uint32_t{1} << attempt_shift;
        start_again(program, state, t);
    } else {
        state.isolation[me] = (state.isolation[me] & attempt_bits) | ABORTED;
        finish_transaction(state, t);
    }
}

// A level's request blocked t: its step stops, and t aborts when it waits for itself.
LevelAccess blocked_at_level(const CompiledScenario& program, RunState& state, int t, int variable, StepEvents* events,
                             LevelStep& step) {
    step.blocked = true;
    if (program.abort_deadlock_victims && waits_for_itself(state, t)) abort_victim(program, state, t, variable, events, step);
    return LevelAccess::stopped;
}

// The rw anti-dependencies that t's access of x makes with the concurrent transactions: a read
// points t -> u at each that wrote x, a write u -> t from each that read it. Where the rule
// refuses one, t aborts there (a committed pivot) and returns false; the flags are set only
// when no edge is refused, so a refused step leaves them as they were.
bool add_rw_edges(Levels& levels, std::size_t me, int variable, bool reading, LevelStep& step, StepEvents* events) {
    auto x = static_cast<std::size_t>(variable);
    std::uint32_t other_access = reading ? written : read_mark;
    auto conflicts = [&](std::size_t u) {
        return u != me && levels.concurrent(me, u) && (levels.marks(u, x) & other_access) != 0;
    };
    for (std::size_t u = 0; u < levels.transactions; u++) {
        if (conflicts(u) && !(reading ? levels.edge_allowed(me, u, step.other) : levels.edge_allowed(u, me, step.other))) {
            step.reason = AbortReason::committed_pivot;
            step.variable = variable;
            levels.abort(me, step, events);
            return false;
        }
    }
    for (std::size_t u = 0; u < levels.transactions; u++) {
        if (!conflicts(u)) continue;
        levels.word(reading ? me : u) |= rw_out;
        levels.word(reading ? u : me) |= rw_in;
    }
    return true;
}

// A write at a level that buffers writes; an abort leaves t's locks to its caller.
LevelAccess buffered_write(const CompiledScenario& program, RunState& state, int t, int variable, int value,
                           StepEvents* events, LevelStep& step) {
    Levels levels(program, state);
    auto me = static_cast<std::size_t>(t), x = static_cast<std::size_t>(variable);
    if (levels.serializable()) {
        if (!add_rw_edges(levels, me, variable, false, step, events)) return LevelAccess::stopped;
        levels.forget_unreachable();
    }
    if (levels.level.first_updater_wins && (levels.marks(me, x) & stale) != 0) {
        step.reason = AbortReason::first_updater_wins;
        step.variable = variable;
        levels.abort(me, step, events);
        return LevelAccess::stopped;
    }
    if (levels.level.write_lock != UNLOCKED && held_lock_type(state, variable, t) != EXCLUSIVE &&
        request_lock(state, variable, t, levels.level.write_lock, events) == LockResult::blocked)
        return blocked_at_level(program, state, t, variable, events, step);
    levels.marks(me, x) |= written;
    levels.buffer_value(me, x) = static_cast<std::uint32_t>(value);
    record(events, {StepEvent::Kind::buffer, t, variable, -1, value});
    return LevelAccess::buffered;
}

void release_locks(RunState& state, int t, StepEvents* events) {
    for (std::size_t i = state.locks.size(); i-- > 0;) {
        if (i < state.locks.size() && state.locks[i].transaction == t)
            request_lock(state, state.locks[i].variable, t, UNLOCKED, events);
    }
}

// The transactions blocked on a variable that t holds, in file order.
std::vector<int> waiters_of(const RunState& state, int t) {
    std::vector<int> waiters;
    for (std::size_t u = 0; u < state.transactions.size(); u++) {
        const TransactionProgress& progress = state.transactions[u];
        if (progress.state == BLOCKED && held_lock_type(state, progress.waiting_for, t) != UNLOCKED)
            waiters.push_back(static_cast<int>(u));
    }
    return waiters;
}

// The waiting write of u, woken by a release: done now, blocked again (another waiter took the
// lock first), or aborted (then true: its own locks are released in turn). Only writes wait at
// the levels whose waits complete at the release.
bool complete_wait(const CompiledScenario& program, RunState& state, int u, StepEvents* events, LevelStep& step) {
    TransactionProgress& progress = state.transactions[static_cast<std::size_t>(u)];
    if (progress.state != RUNNABLE) return false;
    const Instruction& write =
        program.transactions[static_cast<std::size_t>(u)].instructions[static_cast<std::size_t>(progress.next)];
    LevelStep wait;
    LevelAccess access = buffered_write(program, state, u, write.variable,
                                        state.locals[static_cast<std::size_t>(write.local)], events, wait);
    if (access == LevelAccess::buffered) progress.next++;
    if (!wait.aborted) return false;
    step.woken_aborts.push_back({u, wait.reason, wait.variable, wait.other, wait.restarted});
    return true;
}

}  // namespace

void release_at_level(const CompiledScenario& program, RunState& state, int t, StepEvents* events, LevelStep& step) {
    if (!level_properties(program.isolation).waits_complete_at_release) {
        release_locks(state, t, events);
        return;
    }
    std::vector<int> releasing{t};
    while (!releasing.empty()) {
        int releaser = releasing.back();
        releasing.pop_back();
        std::vector<int> waiters = waiters_of(state, releaser);
        release_locks(state, releaser, events);
        for (int u : waiters)
            if (complete_wait(program, state, u, events, step)) releasing.push_back(u);
    }
}


const LevelProperties& level_properties(Isolation level) { return level_table[static_cast<std::size_t>(level)]; }

std::string isolation_names(bool mark_default) {
    std::string names;
    for (Isolation level : all_isolations) {
        if (!names.empty()) names += ", ";
        names += isolation_name(level);
        if (mark_default && level_properties(level).own_locks) names += " (the default)";
    }
    return names;
}

bool isolation_from_name(std::string_view name, Isolation& level) {
    for (Isolation l : all_isolations) {
        if (name == isolation_name(l)) {
            level = l;
            return true;
        }
    }
    return false;
}

CompiledScenario program_at(const CompiledScenario& scenario, Isolation level, bool abort_deadlock_victims,
                            int retries) {
    CompiledScenario program = scenario;
    program.isolation = level;
    const LevelProperties& properties = level_properties(level);
    program.abort_deadlock_victims = abort_deadlock_victims && takes_locks(properties);
    program.retries = aborts_by_rule(properties) || program.abort_deadlock_victims ? retries : 0;
    if (properties.own_locks) return program;
    program.accesses_lock = takes_locks(properties);
    std::size_t nr_variables = scenario.variable_names.size();
    program.level_accesses.assign(scenario.transactions.size() * nr_variables, 0);
    for (std::size_t t = 0; t < program.transactions.size(); t++) {
        CompiledTransaction& transaction = program.transactions[t];
        std::vector<Instruction> kept;
        std::vector<InstructionTexts> kept_texts;
        for (std::size_t i = 0; i < transaction.instructions.size(); i++) {
            const Instruction& instruction = transaction.instructions[i];
            if (instruction.op == Op::lock_exclusive || instruction.op == Op::lock_shared || instruction.op == Op::unlock)
                continue;
            kept.push_back(instruction);
            kept_texts.push_back(transaction.texts[i]);
            if (instruction.op == Op::read || instruction.op == Op::write) {
                program.level_accesses[t * nr_variables + static_cast<std::size_t>(instruction.variable)] |=
                    instruction.op == Op::read ? reads_anywhere : writes_anywhere;
            }
        }
        transaction.instructions = std::move(kept);
        transaction.texts = std::move(kept_texts);
    }
    program.isolation_words = isolation_words(program, program.transactions.size(), nr_variables);
    program.lock_entries = most_lock_entries(program);
    return program;
}

std::size_t isolation_words(const CompiledScenario& program, std::size_t transactions, std::size_t variables) {
    if (level_properties(program.isolation).buffers_writes)
        return transactions * (1 + (transactions + 31) / 32 + 4 * variables) + variables;
    return program.abort_deadlock_victims ? transactions * (1 + 2 * variables) : 0;
}

RunState start_at(const CompiledScenario& program, const RunState& start) {
    RunState state = start;
    reshape(state, run_state_shape(program));
    std::fill(state.isolation.begin(), state.isolation.end(), 0u);
    return state;
}

int attempt_of(const RunState& state, int t) {
    if (t < 0 || static_cast<std::size_t>(t) >= state.isolation.size()) return 0;
    return static_cast<int>(state.isolation[static_cast<std::size_t>(t)] >> attempt_shift);
}

bool aborted(const RunState& state, int t) {
    return static_cast<std::size_t>(t) < state.isolation.size() &&
           (state.isolation[static_cast<std::size_t>(t)] & phase_bits) == ABORTED;
}

TransactionAtLevel transaction_at_level(const CompiledScenario& program, const RunState& state, int t) {
    TransactionAtLevel view;
    if (!level_properties(program.isolation).buffers_writes) return view;
    RunState copy = state;  // Levels reads through a mutable state; this one stays untouched
    Levels levels(program, copy);
    auto me = static_cast<std::size_t>(t);
    view.active = levels.phase(me) == ACTIVE;
    view.has_snapshot = view.active && levels.level.reads == ReadSource::snapshot;
    if (!view.active) return view;
    for (std::size_t x = 0; x < levels.variables; x++) {
        std::uint32_t marks = levels.marks(me, x);
        if ((marks & in_snapshot) != 0)
            view.snapshot.emplace_back(static_cast<int>(x), static_cast<int>(levels.snapshot_value(me, x)));
        if ((marks & written) != 0)
            view.buffered.emplace_back(static_cast<int>(x), static_cast<int>(levels.buffer_value(me, x)));
    }
    return view;
}

void begin_at_level(const CompiledScenario& program, RunState& state, int t) {
    if (!level_properties(program.isolation).buffers_writes) return;
    Levels levels(program, state);
    auto me = static_cast<std::size_t>(t);
    if (levels.phase(me) != NOT_STARTED) return;
    levels.set_phase(me, ACTIVE);
    if (levels.level.reads != ReadSource::snapshot) return;
    for (std::size_t x = 0; x < levels.variables; x++) {
        if (!levels.ever(me, x, reads_anywhere) || !state.present[x]) continue;
        levels.marks(me, x) |= in_snapshot;
        levels.snapshot_value(me, x) = static_cast<std::uint32_t>(state.values[x]);
        levels.snapshot_writer(me, x) = levels.installer(x);
    }
    levels.forget_installers();
    if (!levels.serializable()) return;
    for (std::size_t u = 0; u < levels.transactions; u++) {
        if (u == me || levels.phase(u) != ACTIVE) continue;
        levels.set_concurrent(me, u, true);
        levels.set_concurrent(u, me, true);
    }
}

LevelAccess read_at_level(const CompiledScenario& program, RunState& state, int t, int variable, StepEvents* events,
                          LevelStep& step) {
    const LevelProperties& level = level_properties(program.isolation);
    if (!level.buffers_writes) {
        if (level.read_lock == UNLOCKED || held_lock_type(state, variable, t) != UNLOCKED) return LevelAccess::in_place;
        if (request_lock(state, variable, t, level.read_lock, events) != LockResult::blocked) return LevelAccess::in_place;
        blocked_at_level(program, state, t, variable, events, step);
        if (step.aborted) release_at_level(program, state, t, events, step);
        return LevelAccess::stopped;
    }
    Levels levels(program, state);
    auto me = static_cast<std::size_t>(t), x = static_cast<std::size_t>(variable);
    std::uint32_t marks = levels.marks(me, x);
    if ((marks & written) != 0) {  // its own write, which no rule concerns
        step.value = static_cast<int>(levels.buffer_value(me, x));
        step.present = true;
        step.writer = t;
        return LevelAccess::snapshot;
    }
    if (level.reads == ReadSource::database) return LevelAccess::in_place;
    step.present = (marks & in_snapshot) != 0;
    step.value = static_cast<int>(levels.snapshot_value(me, x));
    step.writer = static_cast<int>(levels.snapshot_writer(me, x)) - 1;
    if (!levels.serializable() || !step.present) return LevelAccess::snapshot;
    if (!add_rw_edges(levels, me, variable, true, step, events)) return LevelAccess::stopped;
    levels.marks(me, x) |= read_mark;
    levels.forget_unreachable();  // a flag just given may be one that no rule can consult
    return LevelAccess::snapshot;
}

void end_read_at_level(const CompiledScenario& program, RunState& state, int t, int variable, StepEvents* events) {
    const LevelProperties& level = level_properties(program.isolation);
    if (level.read_lock == UNLOCKED || level.read_lock_kept) return;
    // Only a lock this read took is SHARED here: one held before would have been EXCLUSIVE (a
    // write's) or kept SHARED by no rule of this level.
    if (held_lock_type(state, variable, t) == SHARED) drop_lock(state, variable, t, events);
}

LevelAccess write_at_level(const CompiledScenario& program, RunState& state, int t, int variable, int value,
                           StepEvents* events, LevelStep& step) {
    const LevelProperties& level = level_properties(program.isolation);
    LevelAccess access = LevelAccess::in_place;
    if (level.buffers_writes) {
        access = buffered_write(program, state, t, variable, value, events, step);
    } else if (level.write_lock != UNLOCKED && held_lock_type(state, variable, t) != EXCLUSIVE &&
               request_lock(state, variable, t, level.write_lock, events) == LockResult::blocked) {
        access = blocked_at_level(program, state, t, variable, events, step);
    } else {
        keep_before_image(program, state, t, variable, events);
    }
    if (step.aborted) release_at_level(program, state, t, events, step);
    return access;
}

namespace {

// The buffered writes of t installed at its finish; those that read a snapshot then know which
// of the variables they write anywhere another installed since.
void install_writes(Levels& levels, int t, StepEvents* events) {
    auto me = static_cast<std::size_t>(t);
    bool snapshots = levels.level.reads == ReadSource::snapshot;
    for (std::size_t x = 0; x < levels.variables; x++) {
        if ((levels.marks(me, x) & written) == 0) continue;
        int value = static_cast<int>(levels.buffer_value(me, x));
        set_database_variable(levels.state, static_cast<int>(x), value);
        if (events != nullptr) {
            events->last_writer[x] = t;
            record(events, {StepEvent::Kind::write, t, static_cast<int>(x), -1, value, 0, -1, levels.attempt(me)});
        }
        if (!snapshots) continue;
        levels.installer(x) = static_cast<std::uint32_t>(t) + 1;
        for (std::size_t u = 0; u < levels.transactions; u++) {
            if (u != me && levels.phase(u) == ACTIVE && levels.ever(u, x, writes_anywhere)) levels.marks(u, x) |= stale;
        }
    }
}

// Whether t's finish aborts it by the level's rules (the reason in step).
bool aborts_at_finish(Levels& levels, std::size_t t, LevelStep& step) {
    if (levels.serializable() && (levels.word(t) & (rw_in | rw_out)) == (rw_in | rw_out)) {
        step.reason = AbortReason::dangerous_structure;
        return true;
    }
    if (!levels.level.first_committer_wins) return false;
    for (std::size_t x = 0; x < levels.variables; x++) {
        if ((levels.marks(t, x) & (written | stale)) == (written | stale)) {
            step.reason = AbortReason::first_committer_wins;
            step.variable = static_cast<int>(x);
            return true;
        }
    }
    return false;
}

}  // namespace

bool commit_at_level(const CompiledScenario& program, RunState& state, int t, StepEvents* events, LevelStep& step) {
    if (!level_properties(program.isolation).buffers_writes) {
        if (program.abort_deadlock_victims) UndoLog(state).forget(static_cast<std::size_t>(t));
        return true;
    }
    Levels levels(program, state);
    auto me = static_cast<std::size_t>(t);
    if (aborts_at_finish(levels, me, step)) {
        levels.abort(me, step, events);
        release_at_level(program, state, t, events, step);
        return false;
    }
    install_writes(levels, t, events);
    levels.set_phase(me, COMMITTED);
    levels.forget(me, levels.serializable());
    levels.forget_unreachable();
    levels.forget_installers();
    return true;
}
