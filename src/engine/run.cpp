// quorvel's runs: the state before the first step, the scheduling loop with one draw per pick,
// the repetitions counted in the tally, and the start and end of a run's trace.
#include "engine/run.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "engine/environment.hpp"
#include "engine/evaluate.hpp"
#include "engine/lock_table.hpp"
#include "engine/scheduler.hpp"
#include "engine/step.hpp"

bool initial_state(const CompiledScenario& scenario, RunState& state, std::string& error) {
    std::size_t nr_variables = scenario.variable_names.size();
    std::size_t nr_transactions = scenario.transactions.size();
    state = RunState{};
    state.values.assign(nr_variables, 0);
    state.present.assign(nr_variables, 0);
    state.listing.reserve(nr_variables);
    state.locals.assign(scenario.local_names.size(), 0);
    state.local_set.assign(scenario.local_names.size(), 0);
    state.runnable.reserve(nr_transactions);
    state.blocked.reserve(nr_transactions);
    for (std::size_t t = 0; t < nr_transactions; t++) {
        state.transactions.push_back({0, RUNNABLE, -1, static_cast<int>(t)});
        state.runnable.push_back(static_cast<int>(t));
    }
    for (const InitialAssignment& assignment : scenario.initial_assignments) {
        int value;
        if (!evaluate(scenario.initial_code.data() + assignment.code_begin,
                      scenario.initial_code.data() + assignment.code_end, state.values.data(), state.present.data(),
                      scenario.variable_names, value, error))
            return false;
        set_database_variable(state, assignment.variable, value);
    }
    return true;
}

void print_start_of_run(const CompiledScenario& scenario, const RunState& state, const Trace& trace) {
    if (trace.level > 0) emit(trace, scenario.names_line);
    if (trace.level > 1) {
        emit(trace, "The database before transactions:\n");
        print_environment(scenario, state, trace);
    }
}

namespace {

// The traced loop.
bool run_traced(const CompiledScenario& scenario, RunState& state, Random& random, const Trace& trace,
                std::string& error) {
    bool ok = true;
    while (!state.runnable.empty()) {
        auto draw = static_cast<std::uint32_t>(next_random(random));
        if (!step_transaction(scenario, state, pick_transaction(scenario, state, draw), trace, error)) {
            ok = false;
            break;
        }
    }
    return ok;
}

// Copies bytes (a multiple of 4) without a call for the few words of a small scenario's arrays:
// two copies of a fixed size that overlap in the middle cover every length from that size to
// twice it, as a library's memcpy does inside.
[[gnu::always_inline]] inline void copy_bytes(void* to, const void* from, std::size_t bytes) {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    auto overlapping = [&](auto word) {
        constexpr std::size_t size = sizeof(word);
        decltype(word) head, tail;
        std::memcpy(&head, in, size);
        std::memcpy(&tail, in + bytes - size, size);
        std::memcpy(out, &head, size);
        std::memcpy(out + bytes - size, &tail, size);
    };
    if (bytes <= 8)
        overlapping(std::uint32_t{});
    else if (bytes <= 16)
        overlapping(std::uint64_t{});
    else if (bytes <= 32)
        overlapping(std::array<std::uint64_t, 2>{});
    else
        std::memcpy(out, in, bytes);
}

// to = from for the small arrays of a run state, without the general assignment's call: of
// equal length (most of them) or of another (the runnable array, empty at every run's end),
// entry by entry into the room that the first run left.
template <typename T>
[[gnu::always_inline]] inline void copy_into(std::vector<T>& to, const std::vector<T>& from) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 4 == 0);
    if (to.size() == from.size()) {
        if (!from.empty()) copy_bytes(to.data(), from.data(), from.size() * sizeof(T));
    } else {
        to.clear();
        for (const T& entry : from) to.push_back(entry);
    }
}

// state = start, the one reset before a run: the general assignment of ten arrays, a call each,
// costs as much as the steps of a short run, and most of the arrays keep their lengths (the
// level's words are empty in quorvel's runs, which are the scenario's own).
// Inlined into the repetition loop: a run of a few steps feels even the call.
[[gnu::always_inline]] inline void restart(RunState& state, const RunState& start) {
    copy_into(state.values, start.values);
    copy_into(state.present, start.present);
    copy_into(state.listing, start.listing);
    copy_into(state.locals, start.locals);
    copy_into(state.local_set, start.local_set);
    copy_into(state.transactions, start.transactions);
    copy_into(state.locks, start.locks);
    copy_into(state.runnable, start.runnable);
    copy_into(state.blocked, start.blocked);
    copy_into(state.isolation, start.isolation);
}

// The untraced loop, kept out of line (inlined into the repetition loop, its values no longer fit
// in registers) and flattened: with link-time optimisation the step, the lock table and the
// scheduler are inlined into it, so that a step costs no call.
//
// The jump on an instruction's kind follows a random pick, so it is mispredicted about as often
// as not, and only what was computed before it survives the flush. So the next pick and its
// instruction are found before the step is dispatched, from the next draw peeked at, and checked
// after it: they hold unless the step changed the count of runnable transactions or moved another
// into the picked place, as only a lock request or a transaction's last step can. The draw is
// taken only once some transaction is runnable after the step.
[[gnu::noinline, gnu::flatten]] bool run_silently(const CompiledScenario& scenario, RunState& state, Random& random,
                                                 std::string& error) {
    // In a register: the steps store into int arrays, which the compiler must otherwise assume
    // to alias the scenario's vector.
    const Divisor* divisors = scenario.pick_divisors.data();
    std::size_t nr_runnable = state.runnable.size();
    if (nr_runnable == 0) return true;
    int t = state.runnable[pick_place(divisors, nr_runnable, static_cast<std::uint32_t>(next_random(random)))];
    const Instruction* instruction = next_instruction(scenario, state, t);
    for (;;) {
        auto draw = static_cast<std::uint32_t>(peek_random(random));
        std::size_t place = pick_place(divisors, nr_runnable, draw);
        int next = state.runnable[place];
        const Instruction* next_one = next_instruction(scenario, state, next);
        LockResult lock = LockResult::granted;
        if (!run_instruction(scenario, state, t, instruction, error, nullptr, lock)) return false;
        std::size_t now_runnable = state.runnable.size();
        if (now_runnable == 0) return true;
        next_random(random);
        if (now_runnable != nr_runnable || state.runnable[place] != next) [[unlikely]] {
            nr_runnable = now_runnable;
            next = state.runnable[pick_place(divisors, nr_runnable, draw)];
            next_one = next_instruction(scenario, state, next);
        } else {
            // t is still runnable, so it ran an instruction and moved on. A select, not a branch:
            // the same transaction is picked twice in a row at random.
            next_one = next == t ? instruction + 1 : next_one;
        }
        t = next;
        instruction = next_one;
    }
}

}  // namespace

// The generator is copied into a local for the length of the runs: the loops store into int
// arrays, which the compiler must otherwise assume to alias the generator's words.
bool sample_run(const CompiledScenario& scenario, const RunState& start, RunState& state, Random& shared_random,
                const Trace& trace, std::string& error) {
    Random random = shared_random;
    restart(state, start);
    bool ok = trace.level > 0 ? run_traced(scenario, state, random, trace, error)
                              : run_silently(scenario, state, random, error);
    shared_random = random;
    return ok;
}

bool run_repetitions(const CompiledScenario& scenario, const RunState& start, int repetitions, Random& shared_random,
                     const Trace& trace, Tally& tally, std::string& error) {
    Random random = shared_random;
    RunState state;
    bool ok = true;
    for (int run = 0; ok && run < repetitions; run++) {
        print_start_of_run(scenario, start, trace);
        restart(state, start);
        ok = trace.level > 0 ? run_traced(scenario, state, random, trace, error)
                             : run_silently(scenario, state, random, error);
        if (!ok) break;
        print_end_of_run(scenario, state, trace);
        record_result(tally, state);
    }
    shared_random = random;
    return ok;
}

void print_end_of_run(const CompiledScenario& scenario, const RunState& state, const Trace& trace) {
    if (trace.level <= 0) return;
    bool is_deadlocked = deadlocked(state);
    emit(trace, "\nThe scenario has finished.\n");
    if (is_deadlocked) emit(trace, "*** Deadlock! ***\n");
    emit(trace, "The database after transactions:\n");
    // The values in listing order, on the stack for the usual few variables.
    fmt::basic_memory_buffer<int, 64> values;
    for (int slot : state.listing) values.push_back(state.values[static_cast<std::size_t>(slot)]);
    print_variables(scenario.variable_names, state.listing.data(), values.data(), static_cast<int>(values.size()),
                    trace);
    print_scheduler_summary(scenario, state, trace);
    if (is_deadlocked) {
        print_locks(scenario, state, trace);
        emit(trace, "*** Deadlock! ***\n");
    }
    emit(trace, "\n");
}
