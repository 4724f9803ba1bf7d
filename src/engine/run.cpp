// quorvel's runs: the state before the first step, the scheduling loop with one draw per pick,
// the repetitions counted in the tally, and the start and end of a run's trace.
#include "engine/run.hpp"

#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "engine/environment.hpp"
#include "engine/evaluate.hpp"
#include "engine/lock_table.hpp"
#include "engine/scheduler.hpp"
#include "engine/step.hpp"

bool initial_state(const CompiledScenario& scenario, RunState& state, std::string& error) {
    state = RunState(run_state_shape(scenario));
    for (std::size_t t = 0; t < scenario.transactions.size(); t++) {
        state.transactions[t] = {0, RUNNABLE, -1, static_cast<int>(t)};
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
    state = start;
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
        state = start;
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
