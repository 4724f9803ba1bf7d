// One run: the initial state, the steps, the start and end of its trace.
#include "engine/execute.hpp"

#include <cassert>
#include <climits>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "engine/database.hpp"
#include "engine/environment.hpp"
#include "engine/random.hpp"
#include "engine/results.hpp"
#include "engine/scheduler.hpp"
#include "language/parser.hpp"

namespace {

// Computed on unsigned values, whose arithmetic is defined to wrap.
int wrap(std::uint32_t value) { return static_cast<int>(value); }
std::uint32_t bits(int value) { return static_cast<std::uint32_t>(value); }

int divide(int left, int right) {
    if (left == INT_MIN && right == -1) return INT_MIN;  // the one quotient beyond 32 bits wraps
    return left / right;
}

int remainder_of(int left, int right) { return right == -1 ? 0 : left % right; }

bool no_such_variable(const std::string& name, std::string& error) {
    error = "No such variable: " + name;
    return false;
}

// state = start, for a state that has run from start before: every array keeps its storage,
// and a copy of a few words costs no more than the words.
template <typename T>
void copy_into(std::vector<T>& to, const std::vector<T>& from) {
    if (to.capacity() < from.size()) {
        to = from;
        return;
    }
    to.resize(from.size());
    if (!from.empty()) std::memcpy(to.data(), from.data(), from.size() * sizeof(T));  // data() may be null
}

void restart(RunState& state, const RunState& start) {
    copy_into(state.values, start.values);
    copy_into(state.present, start.present);
    copy_into(state.listing, start.listing);
    copy_into(state.locals, start.locals);
    copy_into(state.local_set, start.local_set);
    copy_into(state.transactions, start.transactions);
    copy_into(state.locks, start.locks);
    copy_into(state.runnable, start.runnable);
    copy_into(state.blocked, start.blocked);
}

// Runs the next instruction of t on the flat program: the one way a step changes a state.
// Only a lock request prints (its warnings, through trace); the rest of a step's trace is
// made around it by traced_step.
inline bool execute_step(const CompiledScenario& scenario, RunState& state, int t, const Trace& trace,
                         std::string& error) {
    TransactionProgress& progress = state.transactions[static_cast<std::size_t>(t)];
    assert(progress.state == RUNNABLE);
    const HotInstruction& h = scenario.program[static_cast<std::size_t>(
        scenario.program_start[static_cast<std::size_t>(t)] + progress.next)];
    switch (h.kind) {
    case HotInstruction::finish_empty: finish_transaction(state, t); return true;
    case HotInstruction::assign: {
        const CompiledTransaction& compiled = scenario.transactions[static_cast<std::size_t>(t)];
        int value;
        if (!evaluate(compiled.code.data() + h.code_begin, compiled.code.data() + h.code_end, state.locals.data(),
                      state.local_set.data(), scenario.local_names, value, error))
            return false;
        state.locals[static_cast<std::size_t>(h.local)] = value;
        state.local_set[static_cast<std::size_t>(h.local)] = 1;
        break;
    }
    case HotInstruction::load: {
        auto variable = static_cast<std::size_t>(h.variable);
        if (!state.present[variable]) return no_such_variable(scenario.variable_names[variable], error);
        state.locals[static_cast<std::size_t>(h.local)] = state.values[variable];
        state.local_set[static_cast<std::size_t>(h.local)] = 1;
        break;
    }
    case HotInstruction::store: {
        auto local = static_cast<std::size_t>(h.local);
        if (!state.local_set[local]) return no_such_variable(scenario.local_names[local], error);
        set_database_variable(state, h.variable, state.locals[local]);
        break;
    }
    case HotInstruction::lock_exclusive:
        request_lock(scenario, state, h.variable, t, EXCLUSIVE, trace);
        if (progress.state == BLOCKED) return true;  // the same instruction runs again once t is woken
        break;
    case HotInstruction::lock_shared:
        request_lock(scenario, state, h.variable, t, SHARED, trace);
        if (progress.state == BLOCKED) return true;
        break;
    case HotInstruction::unlock: request_lock(scenario, state, h.variable, t, UNLOCKED, trace); break;
    }
    progress.next++;
    if (h.last) finish_transaction(state, t);
    return true;
}

// A step with its trace: the counts and the instruction before it, then the unprotected-access
// warning, the blocked line or the finished line that it calls for.
bool traced_step(const CompiledScenario& scenario, RunState& state, int t, const Trace& trace, std::string& error) {
    const CompiledTransaction& compiled = scenario.transactions[static_cast<std::size_t>(t)];
    const TransactionProgress& progress = state.transactions[static_cast<std::size_t>(t)];
    if (progress.next == compiled.nr_instructions) {  // an empty body, picked for the first time
        if (trace.level > 1) emit(trace, compiled.finished_line);
        return execute_step(scenario, state, t, trace, error);
    }
    const Instruction& instruction = compiled.instructions[static_cast<std::size_t>(progress.next)];
    if (trace.level > 2) {
        print_schedule_counts(state, trace);
        emit(trace, instruction.executing_line);
    }
    if (!execute_step(scenario, state, t, trace, error)) return false;
    if (instruction.op == Op::read && held_lock_type(state, instruction.variable, t) == UNLOCKED)
        emit(trace, instruction.warning);
    if (instruction.op == Op::write && held_lock_type(state, instruction.variable, t) != EXCLUSIVE)
        emit(trace, instruction.warning);
    if (progress.state == BLOCKED && trace.level > 2) emit(trace, instruction.blocked_line);
    if (progress.state == FINISHED && trace.level > 1) emit(trace, compiled.finished_line);
    return true;
}

}  // namespace

bool evaluate(const Code* begin, const Code* end, const int* values, const int* set,
              const std::vector<std::string>& names, int& result, std::string& error) {
    // The parser bounds the depth of expressions, and with it the depth of this stack.
    int stack[max_expression_depth + 2];
    int top = 0;
    for (const Code* c = begin; c != end; c++) {
        switch (c->kind) {
        case Code::constant: stack[top++] = c->operand; continue;
        case Code::variable: {
            auto slot = static_cast<std::size_t>(c->operand);
            if (!set[slot]) return no_such_variable(names[slot], error);
            stack[top++] = values[slot];
            continue;
        }
        default: break;
        }
        assert(top >= 2);
        int right = stack[--top];
        int& left = stack[top - 1];
        switch (c->kind) {
        case Code::add: left = wrap(bits(left) + bits(right)); break;
        case Code::subtract: left = wrap(bits(left) - bits(right)); break;
        case Code::multiply: left = wrap(bits(left) * bits(right)); break;
        case Code::divide:
        case Code::modulo:
            if (right == 0) {
                error = "Division by zero";
                return false;
            }
            left = c->kind == Code::divide ? divide(left, right) : remainder_of(left, right);
            break;
        default: assert(!"an operator");
        }
    }
    assert(top == 1);
    result = stack[0];
    return true;
}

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

bool step_transaction(const CompiledScenario& scenario, RunState& state, int t, const Trace& trace,
                      std::string& error) {
    return trace.level > 0 ? traced_step(scenario, state, t, trace, error) : execute_step(scenario, state, t, trace, error);
}

namespace {

// The traced loop.
bool run_traced(const CompiledScenario& scenario, RunState& state, Random& random, const Trace& trace,
                std::string& error) {
    bool ok = true;
    while (!state.runnable.empty()) {
        auto nr_runnable = static_cast<std::uint32_t>(state.runnable.size());
        auto draw = static_cast<std::uint32_t>(next_random(random));
        std::uint32_t index = remainder_by(draw, scenario.pick_divisors[nr_runnable]);
        if (!traced_step(scenario, state, state.runnable[index], trace, error)) {
            ok = false;
            break;
        }
    }
    return ok;
}

// The untraced loop, kept out of line: inlined into the repetition loop, its values no longer
// fit in registers.
[[gnu::noinline]] bool run_silently(const CompiledScenario& scenario, RunState& state, Random& random,
                                   std::string& error) {
    const Divisor* divisors = scenario.pick_divisors.data();
    const Trace silent{};
    for (std::size_t nr_runnable; (nr_runnable = state.runnable.size()) != 0;) {
        auto draw = static_cast<std::uint32_t>(next_random(random));
        if (!execute_step(scenario, state, state.runnable[remainder_by(draw, divisors[nr_runnable])], silent, error))
            return false;
    }
    return true;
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
