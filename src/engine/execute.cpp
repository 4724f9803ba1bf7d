// One run: the initial state, the steps, the start and end of its trace.
#include "engine/execute.hpp"

#include <cassert>
#include <climits>
#include <cstdint>

#include <fmt/format.h>

#include "engine/database.hpp"
#include "engine/environment.hpp"
#include "engine/random.hpp"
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

bool execute_assignment(const CompiledTransaction& t, const Instruction& instruction, const CompiledScenario& scenario,
                        RunState& state, std::string& error) {
    int value;
    if (!evaluate(t.code.data() + instruction.code_begin, t.code.data() + instruction.code_end, state.locals.data(),
                  state.local_set.data(), scenario.local_names, value, error))
        return false;
    auto local = static_cast<std::size_t>(instruction.local);
    state.locals[local] = value;
    state.local_set[local] = 1;
    return true;
}

template <bool traced>
bool execute_read(const CompiledScenario& scenario, RunState& state, int t, const Instruction& instruction,
                  const Trace& trace, std::string& error) {
    auto variable = static_cast<std::size_t>(instruction.variable);
    if (!state.present[variable]) return no_such_variable(scenario.variable_names[variable], error);
    auto local = static_cast<std::size_t>(instruction.local);
    state.locals[local] = state.values[variable];
    state.local_set[local] = 1;
    if (traced && trace.level > 0 && held_lock_type(state, instruction.variable, t) == UNLOCKED) emit(trace, instruction.warning);
    return true;
}

template <bool traced>
bool execute_write(const CompiledScenario& scenario, RunState& state, int t, const Instruction& instruction,
                   const Trace& trace, std::string& error) {
    auto local = static_cast<std::size_t>(instruction.local);
    if (!state.local_set[local]) return no_such_variable(scenario.local_names[local], error);
    set_database_variable(state, instruction.variable, state.locals[local]);
    if (traced && trace.level > 0 && held_lock_type(state, instruction.variable, t) != EXCLUSIVE)
        emit(trace, instruction.warning);
    return true;
}

template <bool traced>
void finish(const CompiledTransaction& compiled, RunState& state, int t, const Trace& trace) {
    if (traced && trace.level > 1) emit(trace, compiled.finished_line);
    finish_transaction(state, t);
}

// One step; untraced, every test of the trace level goes when compiling.
template <bool traced>
bool step(const CompiledScenario& scenario, RunState& state, int t, const Trace& trace, std::string& error) {
    const CompiledTransaction& compiled = scenario.transactions[static_cast<std::size_t>(t)];
    TransactionProgress& progress = state.transactions[static_cast<std::size_t>(t)];
    assert(progress.state == RUNNABLE);
    int nr_instructions = compiled.nr_instructions;
    if (progress.next == nr_instructions) {  // an empty body, picked for the first time
        finish<traced>(compiled, state, t, trace);
        return true;
    }
    const Instruction& instruction = compiled.instructions[static_cast<std::size_t>(progress.next)];
    if (traced && trace.level > 2) {
        print_schedule_counts(state, trace);
        emit(trace, instruction.executing_line);
    }
    switch (instruction.op) {
    case Op::assign:
        if (!execute_assignment(compiled, instruction, scenario, state, error)) return false;
        break;
    case Op::read:
        if (!execute_read<traced>(scenario, state, t, instruction, trace, error)) return false;
        break;
    case Op::write:
        if (!execute_write<traced>(scenario, state, t, instruction, trace, error)) return false;
        break;
    case Op::lock_exclusive: request_lock(scenario, state, instruction.variable, t, EXCLUSIVE, trace); break;
    case Op::lock_shared: request_lock(scenario, state, instruction.variable, t, SHARED, trace); break;
    case Op::unlock: request_lock(scenario, state, instruction.variable, t, UNLOCKED, trace); break;
    }
    if (progress.state == BLOCKED) {  // the same instruction runs again once t is woken
        if (traced && trace.level > 2) emit(trace, instruction.blocked_line);
        return true;
    }
    if (++progress.next == nr_instructions) finish<traced>(compiled, state, t, trace);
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
        case Code::remainder:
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
    return trace.level > 0 ? step<true>(scenario, state, t, trace, error) : step<false>(scenario, state, t, trace, error);
}

namespace {

// The loop of a run, with the generator in a local copy so that it can stay in registers.
template <bool traced>
bool run_steps(const CompiledScenario& scenario, RunState& state, Random& shared_random, const Trace& trace,
               std::string& error) {
    Random random = shared_random;
    bool ok = true;
    while (!state.runnable.empty()) {
        auto nr_runnable = static_cast<std::uint32_t>(state.runnable.size());
        auto draw = static_cast<std::uint32_t>(next_random(random));
        std::uint32_t index = remainder_by(draw, scenario.pick_divisors[nr_runnable]);
        if (!step<traced>(scenario, state, state.runnable[index], trace, error)) {
            ok = false;
            break;
        }
    }
    shared_random = random;
    return ok;
}

}  // namespace

bool sample_run(const CompiledScenario& scenario, const RunState& start, RunState& state, Random& random,
                const Trace& trace, std::string& error) {
    state = start;
    return trace.level > 0 ? run_steps<true>(scenario, state, random, trace, error)
                           : run_steps<false>(scenario, state, random, trace, error);
}

void print_end_of_run(const CompiledScenario& scenario, const RunState& state, const Trace& trace) {
    if (trace.level <= 0) return;
    bool is_deadlocked = deadlocked(state);
    emit(trace, "\nThe scenario has finished.\n");
    if (is_deadlocked) emit(trace, "*** Deadlock! ***\n");
    emit(trace, "The database after transactions:\n");
    std::vector<int> values;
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
