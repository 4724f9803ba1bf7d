/*
 * Runs one instruction of a chosen transaction and settles whether the transaction moves on, stays
 * where it is, finishes or fails. Everything goes through step_instruction, compiled twice: the
 * plain form is reached through run_instruction, and the form with a level's rules through
 * step_at_level. Each operation's part reports a Ran, and just moved_on advances the transaction's
 * next index; running the last instruction also finishes the transaction in the same step. Tracing
 * is wrapped around this core: counts and the instruction are printed before the step, while
 * warnings, blocks, aborts and finishes are printed from what the step left behind. When events
 * are recorded, last_writer must have been sized first, because reads and writes index it by slot.
 */
#include "engine/step.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "engine/environment.hpp"
#include "engine/evaluate.hpp"
#include "engine/isolation.hpp"
#include "engine/scheduler.hpp"

// Pointers compared here, not indexes against a count: a count of records costs a division by
// their size, and the untraced loop asks twice per step.
const Instruction* next_instruction(const CompiledScenario& scenario, const RunState& state, int t) {
    const std::vector<Instruction>& instructions = scenario.transactions[static_cast<std::size_t>(t)].instructions;
    // next may equal the number of instructions, which gives the end pointer: with three
    // instructions, next 2 is the last one and next 3 yields nullptr. An empty transaction yields
    // nullptr at once.
    const Instruction* next = instructions.data() + state.transactions[static_cast<std::size_t>(t)].next;
    return next != std::to_address(instructions.end()) ? next : nullptr;
}

namespace {

// How an instruction's own part of a step ended: it ran and t moves on; t stays at it (blocked
// on a lock, or stopped by the level's rules); a runtime error.
enum class Ran : std::uint8_t { moved_on, held, failed };

// The runtime error of a variable or local not set: "No such variable: X".
Ran missing(const std::string& name, std::string& error) {
    no_such_variable(name, error);
    return Ran::failed;
}

// The parts of the step, inlined into it (and so into the untraced loop): the untraced loop
// would feel a call per step.
[[gnu::always_inline]] inline Ran assign_step(const CompiledScenario& scenario, RunState& state, int t,
                                              const Instruction& i, std::string& error, StepEvents* events) {
    const CompiledTransaction& compiled = scenario.transactions[static_cast<std::size_t>(t)];
    int value;
    // The result goes to a temporary first, so an expression that fails leaves the target local
    // and its set flag untouched, and one that uses its own target still reads the old value.
    if (!evaluate(compiled.code.data() + i.code_begin, compiled.code.data() + i.code_end, state.locals.data(),
                  state.local_set.data(), scenario.local_names, value, error))
        return Ran::failed;
    state.locals[static_cast<std::size_t>(i.local)] = value;
    // write_step refuses a local whose flag is 0, so the flag has to be set together with the
    // value.
    state.local_set[static_cast<std::size_t>(i.local)] = 1;
    record(events, {StepEvent::Kind::assign, t, -1, i.local, value});
    return Ran::moved_on;
}

// With at_level the level is asked first and gives one of three outcomes: stopped holds the
// instruction, snapshot supplies the value itself, and anything else falls through to the ordinary
// read of the database value.
template <bool at_level>
[[gnu::always_inline]] inline Ran read_step(const CompiledScenario& scenario, RunState& state, int t,
                                            const Instruction& i, std::string& error, StepEvents* events,
                                            LevelStep* level) {
    auto variable = static_cast<std::size_t>(i.variable);
    if constexpr (at_level) {
        LevelAccess access = read_at_level(scenario, state, t, i.variable, events, *level);
        if (access == LevelAccess::stopped) return Ran::held;
        if (access == LevelAccess::snapshot) {
            // Presence is judged in the snapshot, not in state.present: a variable that the
            // snapshot lacks is a runtime error even if the database has a value for it now.
            if (!level->present) return missing(scenario.variable_names[variable], error);
            state.locals[static_cast<std::size_t>(i.local)] = level->value;
            state.local_set[static_cast<std::size_t>(i.local)] = 1;
            // The writer comes from the level and not from last_writer, which may name a later
            // write than the version read here; the closing true marks that in the event.
            record(events, {StepEvent::Kind::read, t, i.variable, i.local, level->value, 0, level->writer,
                            attempt_of(state, t), attempt_of(state, level->writer), true});
            return Ran::moved_on;
        }
    }
    if (!state.present[variable]) return missing(scenario.variable_names[variable], error);
    state.locals[static_cast<std::size_t>(i.local)] = state.values[variable];
    state.local_set[static_cast<std::size_t>(i.local)] = 1;
    // The test cannot be left to record here, because last_writer is looked up through events
    // before the call. The writer is -1 while nobody has written the variable.
    if (events != nullptr) {
        int writer = events->last_writer[variable];
        record(events, {StepEvent::Kind::read, t, i.variable, i.local, state.values[variable], 0, writer,
                        attempt_of(state, t), attempt_of(state, writer)});
    }
    // Reached just by reads of the database value, since a snapshot read has returned above. It
    // comes after the read event, so whatever it records follows the read.
    if constexpr (at_level) end_read_at_level(scenario, state, t, i.variable, events);
    return Ran::moved_on;
}

// The value written is that of a local. At a level the write may be stopped, or buffered, in which
// case the database stays as it is and the transaction still moves on.
template <bool at_level>
[[gnu::always_inline]] inline Ran write_step(const CompiledScenario& scenario, RunState& state, int t,
                                             const Instruction& i, std::string& error, StepEvents* events,
                                             LevelStep* level) {
    auto local = static_cast<std::size_t>(i.local);
    // Checked before the level is asked, so a write that fails on an unset local has not yet
    // involved the level's rules. The error names the local, not the variable.
    if (!state.local_set[local]) return missing(scenario.local_names[local], error);
    if constexpr (at_level) {
        LevelAccess access = write_at_level(scenario, state, t, i.variable, state.locals[local], events, *level);
        if (access == LevelAccess::stopped) return Ran::held;
        // A buffered write changes neither the database value nor last_writer here, so later reads
        // of the database value are not attributed to it.
        if (access == LevelAccess::buffered) return Ran::moved_on;
    }
    set_database_variable(state, i.variable, state.locals[local]);
    if (events != nullptr) {
        // Later reads of the database value take their writer from this entry, so it must change
        // with each write made here.
        events->last_writer[static_cast<std::size_t>(i.variable)] = t;
        record(events, {StepEvent::Kind::write, t, i.variable, i.local, state.locals[local], 0, -1, attempt_of(state, t)});
    }
    return Ran::moved_on;
}

// A blocked request leaves t at the instruction, which runs again once t is woken.
[[gnu::always_inline]] inline Ran lock_step(RunState& state, int t, const Instruction& i, LockType type,
                                            StepEvents* events, LockResult& lock) {
    lock = request_lock(state, i.variable, t, type, events);
    // Just blocked holds the transaction. A redundant request, such as already_shared, counts as
    // done and moves on, and its result remains in lock for the warning.
    return lock == LockResult::blocked ? Ran::held : Ran::moved_on;
}

// Ends a transaction that has no instruction left. At a level the order is commit, finish,
// release: the commit can still refuse, and the release comes last so that its effects on waiting
// transactions follow the finish event.
template <bool at_level>
[[gnu::always_inline]] inline void finish_step(const CompiledScenario& scenario, RunState& state, int t,
                                               StepEvents* events, LevelStep* level) {
    if constexpr (at_level) {
        // When the commit is refused, the transaction is neither finished nor released here; what
        // happened to it is told through level.
        if (!commit_at_level(scenario, state, t, events, *level)) return;
    }
    finish_transaction(state, t);
    record(events, {StepEvent::Kind::finish, t, -1, -1, 0, 0, -1, attempt_of(state, t)});
    if constexpr (at_level) release_at_level(scenario, state, t, events, *level);
}

// The step itself; lock tells a lock instruction's traced caller what the request did. At a level
// (at_level) the level's rules join in at each read, write and finish, and level tells what
// they did; the scenario's own step is the one without them.
template <bool at_level>
bool step_instruction(const CompiledScenario& scenario, RunState& state, int t, const Instruction* instruction,
                      std::string& error, StepEvents* events, LockResult& lock, LevelStep* level) {
    TransactionProgress& progress = state.transactions[static_cast<std::size_t>(t)];
    assert(progress.state == RUNNABLE);
    const CompiledTransaction& compiled = scenario.transactions[static_cast<std::size_t>(t)];
    if (instruction != nullptr) {
        const Instruction& i = *instruction;
        // Called before every instruction run at a level, including one that is tried again after
        // a block, and not just before the first. A transaction without instructions skips it.
        if constexpr (at_level) begin_at_level(scenario, state, t);
        Ran ran = Ran::moved_on;
        switch (i.op) {
        case Op::assign: ran = assign_step(scenario, state, t, i, error, events); break;
        case Op::read: ran = read_step<at_level>(scenario, state, t, i, error, events, level); break;
        case Op::write: ran = write_step<at_level>(scenario, state, t, i, error, events, level); break;
        case Op::lock_exclusive: ran = lock_step(state, t, i, EXCLUSIVE, events, lock); break;
        case Op::lock_shared: ran = lock_step(state, t, i, SHARED, events, lock); break;
        // An unlock leaves ran at moved_on, so it cannot hold the transaction; unlocking something
        // not held shows just in lock.
        case Op::unlock: lock = request_lock(state, i.variable, t, UNLOCKED, events); break;
        }
        // A held step is a success for the caller, and a failure alone gives false. Both leave
        // before the increment: a blocked instruction must run again, and if a stopped access has
        // put the transaction back to its start, an increment would skip its first instruction.
        if (ran != Ran::moved_on) return ran == Ran::held;
        progress.next++;
    }
    // Tests the instruction just run, so the last one and the finish share a step: of three
    // instructions, the third finishes the transaction and no fourth step follows. The pointer
    // must therefore point into this transaction's own instructions.
    if (instruction == nullptr || instruction + 1 == std::to_address(compiled.instructions.end()))
        finish_step<at_level>(scenario, state, t, events, level);
    return true;
}

// The array just grows and new places get -1, so the writers noted in earlier steps survive
// repeated calls. Without events nothing is done.
void prepare(const CompiledScenario& scenario, StepEvents* events) {
    if (events != nullptr && events->last_writer.size() < scenario.variable_names.size())
        events->last_writer.resize(scenario.variable_names.size(), -1);
}

void prepare_at_level(const CompiledScenario& scenario, RunState& state, StepEvents* events) {
    prepare(scenario, events);
    // A start not made by start_at: the room of the level's locks, and its words, zero.
    if (state.shape() != run_state_shape(scenario)) {
        // Compared before reshape, since afterwards the old size could no longer tell whether the
        // words are new. Words that already had the right count keep their contents.
        bool new_words = state.isolation.size() != scenario.isolation_words;
        reshape(state, run_state_shape(scenario));
        if (new_words) std::fill(state.isolation.begin(), state.isolation.end(), 0u);
    }
    // One place for each pair of transaction and variable, at transaction * variables + slot:
    // three transactions and four variables need 12 places, and transaction 2 with slot 1 uses
    // place 9.
    std::size_t undo_places = scenario.transactions.size() * scenario.variable_names.size();
    if (events != nullptr && scenario.abort_deadlock_victims && events->undone_writer.size() < undo_places)
        events->undone_writer.resize(undo_places, -1);
}

std::string abort_text(const CompiledScenario& scenario, int t, AbortReason reason, int variable, int other) {
    return fmt::format("[Transaction {} aborted: {}]\n", scenario.transactions[static_cast<std::size_t>(t)].name,
                       abort_reason_text(scenario, reason, variable, other));
}

// The retry number is read from the state when printing, so this must be called after the restart
// has taken place.
void print_restart(const CompiledScenario& scenario, const RunState& state, int t, const Trace& trace) {
    emit(trace, fmt::format("[Transaction {} starts again (retry {})]\n",
                            scenario.transactions[static_cast<std::size_t>(t)].name, attempt_of(state, t)));
}

// Before a traced step: at level 3 and above, the scheduler's counts and the instruction about
// to run. The index of that instruction; the count of instructions when none is left.
std::size_t print_step_start(const CompiledScenario& scenario, const RunState& state, int t, const Trace& trace) {
    const CompiledTransaction& compiled = scenario.transactions[static_cast<std::size_t>(t)];
    auto next = static_cast<std::size_t>(state.transactions[static_cast<std::size_t>(t)].next);
    // The bound is tested because a transaction without instructions has no text to show. The
    // counts are those before the step, so a block or wake it causes appears in the next listing.
    if (next < compiled.instructions.size() && trace.level > 2) {
        print_schedule_counts(state, trace);
        emit(trace, compiled.texts[next].executing_line);
    }
    return next;
}

// A step at a level, with its trace: the scenario's texts, but no warning about unprotected
// accesses (the level protects them by its rules), and the level's blocks and aborts.
bool step_at_level(const CompiledScenario& scenario, RunState& state, int t, const Trace& trace, std::string& error,
                   StepEvents* events) {
    prepare_at_level(scenario, state, events);
    const CompiledTransaction& compiled = scenario.transactions[static_cast<std::size_t>(t)];
    const TransactionProgress& progress = state.transactions[static_cast<std::size_t>(t)];
    // Kept from before the step, because the step may advance progress.next; the blocked line
    // below finds its variable by this index.
    std::size_t next = print_step_start(scenario, state, t, trace);
    LockResult lock = LockResult::granted;
    // Fresh for each step, so its flags and the list of aborted waiters describe this step alone.
    LevelStep level;
    if (!step_instruction<true>(scenario, state, t, next_instruction(scenario, state, t), error, events, lock, &level))
        return false;
    if (level.blocked && trace.level > 2) {
        const std::string& variable =
            scenario.variable_names[static_cast<std::size_t>(compiled.instructions[next].variable)];
        emit(trace, fmt::format("[Transaction {} blocked waiting for {}]\n", compiled.name, variable));
    }
    if (level.aborted && trace.level > 1) emit(trace, abort_text(scenario, t, level.reason, level.variable, level.other));
    if (level.restarted && trace.level > 1) print_restart(scenario, state, t, trace);
    // progress is a reference and shows the state after the step. The test of aborted keeps an
    // aborted transaction that is out of play from also being announced as finished.
    if (progress.state == FINISHED && !level.aborted && trace.level > 1) emit(trace, compiled.finished_line);
    // These are other transactions, aborted while waiting, so each line uses the waiter's own
    // index and reason rather than t and level.
    for (const LevelStep::WaiterAborted& waiter : level.woken_aborts) {  // the release came after the finish
        if (trace.level <= 1) break;
        emit(trace, abort_text(scenario, waiter.transaction, waiter.reason, waiter.variable, waiter.other));
        if (waiter.restarted) print_restart(scenario, state, waiter.transaction, trace);
    }
    return true;
}

}  // namespace

// Does not size last_writer: a caller that passes events must have done so. lock is written just
// by lock and unlock instructions, so the caller should give it a starting value. The null level
// is never used, as the code that reads it is compiled just for at_level.
bool run_instruction(const CompiledScenario& scenario, RunState& state, int t, const Instruction* instruction,
                     std::string& error, StepEvents* events, LockResult& lock) {
    return step_instruction<false>(scenario, state, t, instruction, error, events, lock, nullptr);
}

bool execute_step(const CompiledScenario& scenario, RunState& state, int t, std::string& error, StepEvents* events) {
    prepare(scenario, events);
    // The result of a lock request is dropped here, so a caller that wants the warnings needs
    // run_instruction or step_transaction.
    LockResult lock = LockResult::granted;
    return run_instruction(scenario, state, t, next_instruction(scenario, state, t), error, events, lock);
}

bool step_transaction(const CompiledScenario& scenario, RunState& state, int t, const Trace& trace,
                      std::string& error, StepEvents* events) {
    // Comes before the test of the trace level, because a level's rules change what the step does
    // and must apply to an untraced run too.
    if (!level_properties(scenario.isolation).own_locks) return step_at_level(scenario, state, t, trace, error, events);
    if (trace.level <= 0) return execute_step(scenario, state, t, error, events);
    prepare(scenario, events);
    const CompiledTransaction& compiled = scenario.transactions[static_cast<std::size_t>(t)];
    const TransactionProgress& progress = state.transactions[static_cast<std::size_t>(t)];
    std::size_t next = print_step_start(scenario, state, t, trace);
    // Decided before the step, as the step can move the transaction past its last instruction.
    bool has_instruction = next < compiled.instructions.size();
    LockResult lock = LockResult::granted;
    if (!run_instruction(scenario, state, t, next_instruction(scenario, state, t), error, events, lock)) return false;
    if (has_instruction) {
        const Instruction& instruction = compiled.instructions[next];
        const InstructionTexts& texts = compiled.texts[next];
        switch (instruction.op) {
        case Op::assign: break;
        // Either lock type protects a read, but just an exclusive one protects a write: under a
        // shared lock a read is silent and a write warns. The warning does not stop the access,
        // which has already happened.
        case Op::read:
            if (held_lock_type(state, instruction.variable, t) == UNLOCKED) emit(trace, texts.warning);
            break;
        case Op::write:
            if (held_lock_type(state, instruction.variable, t) != EXCLUSIVE) emit(trace, texts.warning);
            break;
        // Takes the two lock requests and the unlock, whose warnings depend on the result of the
        // request and not on the lock held now.
        default: print_lock_warning(scenario, t, instruction.variable, lock, trace); break;
        }
        if (progress.state == BLOCKED && trace.level > 2) emit(trace, texts.blocked_line);
    }
    // Outside the test of has_instruction, so that a transaction without instructions gets its
    // finished line as well.
    if (progress.state == FINISHED && trace.level > 1) emit(trace, compiled.finished_line);
    return true;
}

// The switch has no default, which lets a compiler warn when a new reason is not handled; the
// empty text after it covers a value outside the enumeration.
const char* abort_reason_name(AbortReason reason) {
    switch (reason) {
    case AbortReason::first_committer_wins: return "first committer wins";
    case AbortReason::dangerous_structure: return "dangerous structure";
    case AbortReason::committed_pivot: return "committed pivot";
    case AbortReason::deadlock_victim: return "deadlock victim";
    case AbortReason::first_updater_wins: return "first updater wins";
    }
    return "";
}

std::string abort_reason_text(const CompiledScenario& scenario, AbortReason reason, int variable, int other) {
    // A variable of -1 stands for none and must not be used as an index; the name is then empty.
    std::string name = variable >= 0 ? scenario.variable_names[static_cast<std::size_t>(variable)] : "";
    switch (reason) {
    case AbortReason::first_committer_wins: return name + " was installed by another transaction after its snapshot";
    case AbortReason::dangerous_structure: return "it has an incoming and an outgoing rw flag";
    case AbortReason::deadlock_victim: return "deadlock victim, its wait for " + name + " closed a cycle of waits";
    // The one reason that uses other, which must then be a valid transaction index; the remaining
    // reasons ignore it.
    case AbortReason::committed_pivot:
        return fmt::format("its access to {} would give the committed {} both rw flags", name,
                           scenario.transactions[static_cast<std::size_t>(other)].name);
    case AbortReason::first_updater_wins:
        return name + " was committed by another transaction after its snapshot, before its own write";
    }
    return "";
}

void print_lock_warning(const CompiledScenario& scenario, int t, int variable, LockResult result,
                        const Trace& trace) {
    // step_transaction has already left at level 0, so this test serves callers that come here
    // directly.
    if (trace.level <= 0) return;
    const std::string& name = scenario.transactions[static_cast<std::size_t>(t)].name;
    const std::string& variable_name = scenario.variable_names[static_cast<std::size_t>(variable)];
    switch (result) {
    case LockResult::not_held:
        emit(trace, fmt::format("Warning! Transaction {} tried to unlock {}, but had no lock.\n", name, variable_name));
        break;
    case LockResult::already_shared:
        emit(trace, fmt::format("Warning! Transaction {} already had a shared lock on {}.\n", name, variable_name));
        break;
    case LockResult::already_exclusive:
        emit(trace, fmt::format("Warning! Transaction {} already had an exclusive lock on {}.\n", name, variable_name));
        break;
    // A request that was granted or blocked lands here and prints nothing; the blocked line is
    // step_transaction's task.
    default: break;
    }
}
