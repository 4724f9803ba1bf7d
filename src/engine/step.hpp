// One step of a run: the next instruction of a transaction that the caller chooses, with the
// blocking, waking and finishing it causes, and its trace. Every warning a run prints is decided
// here. A transaction finishes in the step that leaves it no instruction, so one without any
// finishes in its first step.
#pragma once
#include <string>

#include "engine/compiled.hpp"
#include "engine/lock_table.hpp"
#include "engine/run_state.hpp"
#include "engine/step_events.hpp"
#include "engine/trace.hpp"

// Runs the next instruction of the transaction (an index into scenario.transactions), which must
// be RUNNABLE, and prints nothing. False, with the message in error ("No such variable: X",
// "Division by zero"), on a runtime error; the state is then left as the failed instruction
// found it. With events, what the step did is appended to them.
bool execute_step(const CompiledScenario& scenario, RunState& state, int transaction, std::string& error,
                  StepEvents* events = nullptr);

// The transaction's next instruction; nullptr when it has none left.
const Instruction* next_instruction(const CompiledScenario& scenario, const RunState& state, int transaction);

// execute_step with the transaction's next instruction found by the caller (next_instruction),
// for a loop that finds it early; lock tells what a lock instruction's request did.
bool run_instruction(const CompiledScenario& scenario, RunState& state, int transaction, const Instruction* instruction,
                     std::string& error, StepEvents* events, LockResult& lock);

// The same step with its trace at the trace's level: from level 1 the warnings, from 2 the
// finished line, from 3 the counts and the instruction before it and the blocked line. A program
// at an isolation level (engine/isolation) steps by the level's rules: no warnings about
// unprotected accesses, an aborted transaction's line from level 2. execute_step is the
// scenario's own step only.
bool step_transaction(const CompiledScenario& scenario, RunState& state, int transaction, const Trace& trace,
                      std::string& error, StepEvents* events = nullptr);

// Why a transaction aborted, as its trace line says after "aborted: ": "X was installed by another
// transaction after its snapshot"; variable and other as the abort's step event has them.
std::string abort_reason_text(const CompiledScenario& scenario, AbortReason reason, int variable, int other);

// The reason's name in JSON: "first committer wins", "dangerous structure", "committed pivot",
// "deadlock victim", "first updater wins".
const char* abort_reason_name(AbortReason reason);

// From trace level 1, the warning of a lock request that changed nothing; nothing for the rest.
void print_lock_warning(const CompiledScenario& scenario, int transaction, int variable, LockResult result,
                        const Trace& trace);
