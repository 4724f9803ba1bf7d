// A replayed run's steps as a table to check the analysis' sentences against: per step its
// number, its transaction, its instruction and what it did. A read gives the value and the
// version it saw (the initial one, another transaction's, committed or not, or its own write),
// which under a snapshot level may be older than the database's; a write the value written (or
// buffered); a lock the grant, upgrade or wait (with the holders waited for); the finish the
// commit, with a snapshot level's installed writes, or the abort and why.
#pragma once
#include <string>
#include <vector>

#include "console/json.hpp"
#include "engine/compiled.hpp"
#include "engine/run_state.hpp"
#include "engine/step_events.hpp"
#include "theory/history.hpp"

struct ReplayedStep {
    int transaction;
    int instruction;                // the index of the instruction run; -1 for the finish of an empty body
    std::vector<StepEvent> events;  // what it did, in order
    std::vector<int> holders;       // a step that blocked: the holders of the lock it waits for
    std::string error;              // the runtime error that ended the run in this step, if one
};

// A step of transaction that ran the instruction (-1 for none) with events and left the run in after.
ReplayedStep replayed_step(const RunState& after, int transaction, int instruction,
                           const std::vector<StepEvent>& events);

// "Steps:", a header and one line per step (step 1 first), fitted to 100 columns: the
// instruction cut at 28 characters, and what it did wrapped under its own column. The history
// (of the steps so far) names the writes that reads saw.
std::string steps_text(const CompiledScenario& scenario, const History& history,
                       const std::vector<ReplayedStep>& steps);

// The same steps as an array of {step, transaction (index), instruction (text or null), did (the
// text of the table's last column), read ({variable, value, writer (index, null for the initial
// version), own (a read of its own write), uncommitted (of a writer not committed then),
// write_step (the step of the write read, null for the initial version and a buffered write of
// its own)} or null), write ({variable, value, buffered} or null), assign ({local, value} or
// null), installed ([{variable, value}], a snapshot level's writes at the commit), locks
// ([{variable, type, before}], types "none", "shared", "exclusive"), unlocks (variable names),
// waits_for ({variable, holders (indices)} or null), woken (indices), commits, abort (why, or
// null), error (or null)}.
void steps_json(JsonWriter& json, const CompiledScenario& scenario, const History& history,
                const std::vector<ReplayedStep>& steps);
