/*
 * Answers a stepping request with one JSON object on standard output: either one run told step by
 * step, or a tally of many runs. A Writer carries the JSON text, the history and the conflict
 * graph through the whole answer. For one run, begin_run opens the object and its steps array,
 * seeded_steps or scheduled_steps picks the transactions and hands each to Writer::step, and
 * end_run writes the tail, so the three must run in that order. Writer::step changes the run's
 * state in place and, when it succeeds, adds its events to the history, from which the graphs and
 * the theory are derived. It also closes the steps array itself when it fails, which is why its
 * result is passed on to end_run.
 */
#include "explore/stepping.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/fatal.hpp"
#include "console/json.hpp"
#include "console/output.hpp"
#include "engine/isolation.hpp"
#include "engine/lock_table.hpp"
#include "engine/random.hpp"
#include "engine/results.hpp"
#include "engine/run.hpp"
#include "engine/scheduler.hpp"
#include "engine/step.hpp"
#include "explore/replay.hpp"
#include "theory/report.hpp"
#include "theory/run_history.hpp"

namespace {

// These words are part of the answer's format, so changing one changes what a reader of the JSON
// has to match. The switch has no default, which lets a compiler warn about a kind added without a
// name.
const char* event_kind_name(StepEvent::Kind kind) {
    switch (kind) {
    case StepEvent::Kind::read: return "read";
    case StepEvent::Kind::write: return "write";
    case StepEvent::Kind::assign: return "assign";
    case StepEvent::Kind::lock: return "lock";
    case StepEvent::Kind::unlock: return "unlock";
    case StepEvent::Kind::block: return "block";
    case StepEvent::Kind::wake: return "wake";
    case StepEvent::Kind::finish: return "finish";
    case StepEvent::Kind::buffer: return "buffer";
    case StepEvent::Kind::abort: return "abort";
    }
    return "";
}

// Serves both the step's "op" and the "kind" of its parts. A step that runs no instruction has no
// Op, and the callers write "finish" for it instead.
const char* op_name(Op op) {
    switch (op) {
    case Op::assign: return "assign";
    case Op::read: return "read";
    case Op::write: return "write";
    case Op::lock_exclusive: return "lock_exclusive";
    case Op::lock_shared: return "lock_shared";
    case Op::unlock: return "unlock";
    }
    return "";
}

// The answer so far goes out once it holds this much.
constexpr std::size_t flush_bytes = std::size_t{1} << 20;

// An aggregate that write_stepping_answer fills by position, so the first four members must keep
// their order; the later ones have defaults and are set by name. It holds the scenario by
// reference, so the scenario must outlive it.
struct Writer {
    const CompiledScenario& scenario;  // the program at the level
    JsonWriter json;
    History history;  // of the steps so far
    GraphSoFar graph;  // its conflict graph, as if all were to commit
    bool level_fields = false;  // --isolation given: each transaction's part of the level
    bool growing = true;  // the graph grows step by step: not under a snapshot level
    // Counts the steps recorded in the history, so a step that failed is not in it. It also tells
    // as_if_committed, at the end of the run, how far the history goes.
    int steps = 0;

    // A negative slot stands for "none" and becomes null; callers rely on this by passing -1 when
    // there is nothing to name.
    void name_or_null(const std::vector<std::string>& names, int slot) {
        if (slot < 0)
            json.null();
        else
            json.string(names[static_cast<std::size_t>(slot)]);
    }
    void variable(int slot) { name_or_null(scenario.variable_names, slot); }

    // The database as [[name, value], ...], in listing order.
    void database(const std::vector<int>& slots, const std::vector<int>& values) {
        json.begin_array();
        // The two vectors run in parallel: values[i] belongs to slots[i] and is not indexed by
        // slot. They must be equally long.
        for (std::size_t i = 0; i < slots.size(); i++) {
            json.begin_array();
            json.string(scenario.variable_names[static_cast<std::size_t>(slots[i])]);
            json.integer(values[i]);
            json.end_array();
        }
        json.end_array();
    }
    void database(const RunState& state) {
        // state.values is indexed by slot, while the other overload wants values in listing order,
        // so they are gathered first. With listing {2, 0} and values {5, 9, 7} this gives {7, 5}:
        // slot 2 with 7, then slot 0 with 5.
        std::vector<int> values;
        for (int slot : state.listing) values.push_back(state.values[static_cast<std::size_t>(slot)]);
        database({state.listing.begin(), state.listing.end()}, values);
    }

    // Writes the whole state, not what changed, so each step can be shown without reading the ones
    // before it. The same form serves the start and the state after each step.
    void state(const RunState& state) {
        json.begin_object();
        json.key("database");
        database(state);
        json.key("locks");
        json.begin_array();
        for (const Lock& lock : state.locks) {
            json.begin_object();
            json.key("variable");
            variable(lock.variable);
            json.key("holder");
            json.string(scenario.transactions[static_cast<std::size_t>(lock.transaction)].name);
            json.key("type");
            json.string(lock_type_name(lock.type));
            json.end_object();
        }
        json.end_array();
        json.key("transactions");
        json.begin_array();
        for (std::size_t t = 0; t < state.transactions.size(); t++) {
            // The state and the compiled scenario list the transactions in the same order, so one
            // index reads both.
            const TransactionProgress& progress = state.transactions[t];
            const CompiledTransaction& transaction = scenario.transactions[t];
            json.begin_object();
            json.key("state");
            json.string(state_name(progress.state));
            json.key("next");
            // next is the index of the instruction still to run, and equals the number of
            // instructions once all have run. With three instructions, next 2 writes the last
            // one's text and next 3 writes null.
            if (static_cast<std::size_t>(progress.next) < transaction.instructions.size())
                json.string(transaction.texts[static_cast<std::size_t>(progress.next)].form);
            else
                json.null();
            json.key("waiting_for");
            // waiting_for is only read while the transaction is blocked; in the other states the
            // -1 makes it null, whatever the field holds.
            variable(progress.state == BLOCKED ? progress.waiting_for : -1);
            if (level_fields) at_level(state, static_cast<int>(t));
            json.end_object();
        }
        json.end_array();
        json.key("runnable");
        json.begin_array();
        for (int t : state.runnable) json.integer(t);
        json.end_array();
        json.end_object();
    }

    void pairs(const std::vector<std::pair<int, int>>& values) {
        json.begin_array();
        for (const auto& [slot, value] : values) {
            json.begin_array();
            variable(slot);
            json.integer(value);
            json.end_array();
        }
        json.end_array();
    }

    // What the state panel shows of transaction t at the level: its snapshot, buffer and locks.
    void at_level(const RunState& state, int t) {
        TransactionAtLevel view = transaction_at_level(scenario, state, t);
        json.key("aborted");
        json.boolean(aborted(state, t));
        json.key("retries");
        json.integer(attempt_of(state, t));
        json.key("snapshot");
        // null and an empty array differ here: null says that the transaction has no snapshot, []
        // that it has one without pairs.
        if (view.has_snapshot)
            pairs(view.snapshot);
        else
            json.null();
        json.key("buffered");
        pairs(view.buffered);
        json.key("locks");
        json.begin_array();
        // The locks are held in one list for all transactions, so each transaction's own are
        // picked out of it; the holder is left out because the enclosing object is the holder.
        for (const Lock& lock : state.locks) {
            if (lock.transaction != t) continue;
            json.begin_object();
            json.key("variable");
            variable(lock.variable);
            json.key("type");
            json.string(lock_type_name(lock.type));
            json.end_object();
        }
        json.end_array();
    }

    // Transactions are written as indices into the answer's "transactions" array, and a negative
    // one, such as a read's missing writer, as null.
    void transaction_or_null(int t) {
        if (t < 0)
            json.null();
        else
            json.integer(t);
    }

    // A read's, write's or buffered write's variable and value, and a read's writer.
    void access_fields(const StepEvent& e) {
        json.key("variable");
        variable(e.variable);
        json.key("value");
        json.integer(e.value);
        if (e.kind == StepEvent::Kind::read) {
            json.key("writer");
            transaction_or_null(e.writer);
        }
    }

    // A lock's or unlock's variable and type, and the type a lock had before.
    void lock_fields(const StepEvent& e) {
        bool lock = e.kind == StepEvent::Kind::lock;
        json.key("variable");
        variable(e.variable);
        json.key("type");
        // The type sits in different fields: a lock event has the new type in value and the
        // earlier one in before, while an unlock has the type given up in before. An upgrade from
        // shared to exclusive thus writes exclusive as "type" and shared as "before".
        json.string(lock_type_name(static_cast<LockType>(lock ? e.value : e.before)));
        if (lock) {
            json.key("before");
            json.string(lock_type_name(static_cast<LockType>(e.before)));
        }
    }

    // An abort reuses the general fields of the event: value holds the reason, writer the other
    // transaction, if there is one, and attempt the retry number.
    void abort_fields(const StepEvent& e) {
        json.key("reason");
        json.string(abort_reason_name(static_cast<AbortReason>(e.value)));
        json.key("variable");
        variable(e.variable);
        json.key("other");
        transaction_or_null(e.writer);
        json.key("retry");
        json.integer(e.attempt);
    }

    void event(const StepEvent& e) {
        json.begin_object();
        json.key("kind");
        json.string(event_kind_name(e.kind));
        json.key("transaction");
        json.integer(e.transaction);
        // The fields that follow depend on the kind, so a reader has to look at "kind" first. A
        // finish has none beyond its transaction.
        switch (e.kind) {
        case StepEvent::Kind::read:
        case StepEvent::Kind::write:
        case StepEvent::Kind::buffer: access_fields(e); break;
        case StepEvent::Kind::assign:
            json.key("local");
            name_or_null(scenario.local_names, e.local);
            json.key("value");
            json.integer(e.value);
            break;
        case StepEvent::Kind::lock:
        case StepEvent::Kind::unlock: lock_fields(e); break;
        case StepEvent::Kind::block:
        case StepEvent::Kind::wake:
            json.key("variable");
            variable(e.variable);
            break;
        case StepEvent::Kind::finish: break;
        case StepEvent::Kind::abort: abort_fields(e); break;
        }
        json.end_object();
    }

    // A write's value: under a snapshot level the buffered one (none when the step aborted),
    // elsewhere the database's.
    void written_value(const RunState& state, int t, int slot, const StepEvents& events) {
        if (!level_properties(scenario.isolation).buffers_writes) {
            json.key("value");
            json.integer(state.values[static_cast<std::size_t>(slot)]);
            return;
        }
        // The write is still in the transaction's buffer, so its value is taken from this step's
        // own events. Without a matching one the "value" key is left out, not written as null.
        for (const StepEvent& e : events.events) {
            if (e.kind == StepEvent::Kind::buffer && e.transaction == t && e.variable == slot) {
                json.key("value");
                json.integer(e.value);
            }
        }
    }

    // The instruction a step runs: its form, line, kind and variable.
    void instruction_fields(const Instruction* instruction, std::string_view form) {
        json.key("instruction");
        json.string(form);
        json.key("line");
        json.integer(instruction != nullptr ? instruction->line : 0);
        json.key("op");
        json.string(instruction != nullptr ? op_name(instruction->op) : "finish");
        if (instruction != nullptr && instruction->op != Op::assign) {
            json.key("variable");
            variable(instruction->variable);
        }
    }

    // What a step that ran moved: the local a Read or an assignment set, the variable a Write set.
    void moved_value(const RunState& state, int t, const Instruction& instruction, const StepEvents& events) {
        // Reads the local after the step, so it must only be called once the instruction has run;
        // before that it would show the old value. Lock and unlock instructions move no value and
        // write nothing.
        if (instruction.op == Op::read || instruction.op == Op::assign) {
            json.key("value");
            json.integer(state.locals[static_cast<std::size_t>(instruction.local)]);
        } else if (instruction.op == Op::write) {
            written_value(state, t, instruction.variable, events);
        }
    }

    // The parts of the instruction that the page's pictures show.
    void parts(const Instruction* instruction) {
        // Unlike instruction_fields, this writes the same four keys for every step, with null for
        // a missing variable or local, so a reader need not test for absent keys.
        json.key("parts");
        json.begin_object();
        json.key("kind");
        json.string(instruction != nullptr ? op_name(instruction->op) : "finish");
        json.key("variable");
        variable(instruction != nullptr ? instruction->variable : -1);
        json.key("local");
        name_or_null(scenario.local_names, instruction != nullptr ? instruction->local : -1);
        json.key("line");
        json.integer(instruction != nullptr ? instruction->line : 0);
        json.end_object();
    }

    void events_and_graph(const StepEvents& events) {
        json.key("events");
        json.begin_array();
        for (const StepEvent& e : events.events) event(e);
        json.end_array();
        // Without a growing graph both graph keys are left out. Otherwise the history must already
        // hold this step, which is why step records it before coming here.
        if (!growing) return;
        grow_graph(graph, history);
        json.key("graph_edges");
        json.integer(graph.edges);
        json.key("graph_cycle");
        json.boolean(graph.cycle);
    }

    // One step of transaction t; false when it ended in an error. A transaction without
    // instructions takes one step too, the one that finishes it.
    bool step(RunState& state, int t, StepEvents& events) {
        // The steps of a long run, each with the whole state, would not fit in memory at once.
        if (json.text.size() >= flush_bytes) json.flush_to_output();
        const CompiledTransaction& transaction = scenario.transactions[static_cast<std::size_t>(t)];
        // Taken before the step, because running it moves next on; read afterwards, the answer
        // would show the following instruction as the one that ran.
        auto next = static_cast<std::size_t>(state.transactions[static_cast<std::size_t>(t)].next);
        const Instruction* instruction = next < transaction.instructions.size() ? &transaction.instructions[next] : nullptr;
        std::string_view form = instruction != nullptr ? transaction.texts[next].form : "(no instructions)";
        std::string trace_text;
        std::string error;
        // The caller passes the same StepEvents for every step, so the last step's events must go
        // first or they would be shown and recorded again.
        events.events.clear();
        bool ok = step_transaction(scenario, state, t, Trace{3, &trace_text}, error, &events);
        // Steps are numbered from 1, and a failed one takes no number and stays out of the
        // history. Its events are still written below.
        if (ok) record_step(history, ++steps, events.events);
        json.begin_object();
        json.key("transaction");
        json.integer(t);
        instruction_fields(instruction, form);
        // Looked up after the step: a transaction that had to wait did not run its instruction, so
        // there is no moved value to show.
        bool blocked = state.transactions[static_cast<std::size_t>(t)].state == BLOCKED;
        if (ok && !blocked && instruction != nullptr) moved_value(state, t, *instruction, events);
        json.key("blocked");
        json.boolean(blocked);
        if (!ok) {
            json.key("error");
            json.string(error);
        }
        json.key("trace");
        json.string(trace_text);
        json.key("state");
        // The parameter state hides the member function of that name, hence this->.
        this->state(state);
        parts(instruction);
        events_and_graph(events);
        json.end_object();
        // The step's object is closed already, so this closes the steps array and puts "error"
        // beside it in the outer object. After a false result no further step may be written and
        // the array must not be closed again.
        if (!ok) {
            json.end_array();
            json.key("error");
            json.string(error);
        }
        return ok;
    }

    void wait_for(const RunState& state) {
        json.key("wait_for");
        json.begin_array();
        for (const WaitEdge& edge : wait_for_edges(state)) {
            json.begin_object();
            json.key("waiter");
            json.integer(edge.waiter);
            json.key("variable");
            variable(edge.variable);
            // An array, since a request for an exclusive lock can wait for several shared holders
            // at once.
            json.key("holders");
            json.begin_array();
            for (int holder : edge.holders) json.integer(holder);
            json.end_array();
            json.end_object();
        }
        json.end_array();
    }
};

// The answer's head: the level, the transactions and the start, then the steps' array opened.
void begin_run(const CompiledScenario& scenario, const RunState& start, const SteppingRequest& request, Writer& out) {
    JsonWriter& json = out.json;
    json.begin_object();
    if (request.level_given) {
        json.key("isolation");
        json.string(isolation_name(scenario.isolation));
    }
    json.key("transactions");
    json.begin_array();
    // The order of these names gives meaning to the transaction indices used in the steps, the
    // runnable lists and the wait-for edges.
    for (const CompiledTransaction& transaction : scenario.transactions) json.string(transaction.name);
    json.end_array();
    json.key("start");
    out.state(start);
    json.key("steps");
    json.begin_array();
}

// The K-th of quorvel's runs from the seed: the runs before it, as quorvel makes them, move the
// generator to where it begins. False when a step ended in an error.
bool seeded_steps(const CompiledScenario& scenario, const RunState& start, const SteppingRequest& request, RunState& state,
                  Writer& out) {
    Random random = seeded_random(request.seed);
    std::string error;
    // Only the generator's position matters from these runs; their results are dropped. For run 3
    // two runs are made here, and for run 1 none.
    for (long run = 1; run < request.run; run++)
        if (!sample_run(scenario, start, state, random, Trace{}, error)) fatal_message(error);
    // The earlier runs used state as their working copy, so it has to be set back before the run
    // that is told.
    state = start;
    StepEvents events;
    bool ok = true;
    // Ends when no transaction can move, whether finished or deadlocked, or at the first error.
    // Each step draws one number; an extra draw anywhere in the loop would change every later
    // number and so tell another run.
    while (ok && any_runnable(state))
        ok = out.step(state, pick_transaction(scenario, state, static_cast<std::uint32_t>(next_random(random))), events);
    return ok;
}

// The steps of the schedule, up to the first pick of a transaction that cannot move (rejected
// says which, as the replay says it). False when a step ended in an error.
bool scheduled_steps(const CompiledScenario& scenario, const SteppingRequest& request, RunState& state, Writer& out,
                     std::string& rejected) {
    StepEvents events;
    bool ok = true;
    for (std::size_t k = 0; ok && k < request.schedule.size(); k++) {
        int t = request.schedule[k];
        // The picks index the transactions directly, so the schedule must hold valid indices. A
        // finished transaction is refused just like a blocked one.
        if (state.transactions[static_cast<std::size_t>(t)].state != RUNNABLE) {
            // A refused pick is not an error: ok stays true and the answer gets its usual tail.
            // With picks 0, 1, 0 and transaction 1 blocked by the first, one step is told, the
            // pick at k = 1 is refused and the last is not tried.
            rejected = unmovable_pick_message(scenario, state, k, t);
            break;
        }
        ok = out.step(state, t, events);
    }
    return ok;
}

// The answer's tail: how the run ended, who waits for whom, the outcome and the graphs.
void end_run(const CompiledScenario& scenario, const RunState& state, bool ok, const std::string& rejected,
             Writer& out) {
    JsonWriter& json = out.json;
    // Only a run without an error still has its steps array open here; after an error, step has
    // closed it and written the message.
    if (ok) {
        json.end_array();
        json.key("end");
        // "open" comes from a schedule that stops while some transaction can still move; a seeded
        // run goes on until none can. Only then does it matter whether those left are deadlocked
        // or done.
        json.string(any_runnable(state) ? "open" : deadlocked(state) ? "deadlock" : "finished");
        if (!rejected.empty()) {
            json.key("rejected");
            json.string(rejected);
        }
    } else {
        json.key("end");
        json.string("error");
    }
    // From here on the tail is the same for each ending, so the waits and the database are also
    // given for an open or failed run, as they stood when it stopped.
    out.wait_for(state);
    json.key("outcome");
    out.database(state);
    TheoryNames names = theory_names(scenario);
    json.key("growing_graph");
    // Uses a history that treats the transactions as committed, to match the graph the steps grew;
    // the theory below judges the history as it really is.
    if (out.growing) {
        History whole = as_if_committed(out.history, out.steps);
        conflict_graph_json(json, whole, analyse_run(whole), names);
    } else {
        json.null();
    }
    json.key("theory");
    if (ok)
        theory_json(json, out.history, analyse_run(out.history), names);
    else
        json.null();  // a runtime error leaves no history to judge
    json.end_object();
}

// Moves a copy of start, because seeded_steps needs the untouched start again for each run.
// rejected stays empty for a seeded run, whose picks come from the runnable transactions.
void step_run(const CompiledScenario& scenario, const RunState& start, const SteppingRequest& request, Writer& out) {
    begin_run(scenario, start, request, out);
    RunState state = start;
    std::string rejected;
    bool ok = request.seeded ? seeded_steps(scenario, start, request, state, out)
                             : scheduled_steps(scenario, request, state, out, rejected);
    end_run(scenario, state, ok, rejected, out);
}

void tally_runs(const LoadedScenario& loaded, const SteppingRequest& request, Writer& out) {
    const CompiledScenario& scenario = loaded.scenario;
    Random random = seeded_random(request.seed);
    Tally tally;
    std::string error;
    // An error does not end the program here: the outcomes tallied up to then are still written,
    // with the message after them.
    bool ok = run_repetitions(scenario, loaded.start, static_cast<int>(request.runs), random, Trace{}, tally, error);
    JsonWriter& json = out.json;
    json.begin_object();
    json.key("seed");
    json.integer(request.seed);
    json.key("runs");
    json.integer(request.runs);
    json.key("outcomes");
    json.begin_array();
    // Goes through the outcomes from last to first, so the answer lists them in the reverse of the
    // tally's order.
    for (auto r = tally.outcomes.rbegin(); r != tally.outcomes.rend(); ++r) {
        json.begin_object();
        json.key("text");
        json.string(outcome_line(scenario, *r));
        json.key("listing");
        json.string(outcome_listing(scenario, *r));
        json.key("count");
        json.integer(r->nr_times);
        json.key("deadlock");
        json.boolean(r->deadlocked);
        json.key("database");
        out.database(r->slots, r->values);
        json.end_object();
    }
    json.end_array();
    // Written for every tally, as null when all went well, whereas a single run has an "error" key
    // only when it failed.
    json.key("error");
    if (ok)
        json.null();
    else
        json.string(error);
    json.end_object();
}

}  // namespace

void write_stepping_answer(const LoadedScenario& loaded, const CompiledScenario& program, const SteppingRequest& request) {
    History history = new_run_history(program);
    // The graph is made from the still empty history, and the Writer then takes its own copy of
    // that history, which is the one the steps extend.
    Writer out{program, {}, history, new_graph_so_far(history)};
    // Must be set before step_run, since the start state is written with these fields too.
    out.level_fields = request.level_given;
    // The graph grows only where no transaction can abort after its writes were seen.
    out.growing = !orders_by_version(level_properties(program.isolation)) && !program.abort_deadlock_victims;
    if (request.tally)
        tally_runs(loaded, request, out);
    else
        step_run(program, start_at(program, loaded.start), request, out);
    out.json.text += '\n';
    // Sends what has gathered since the last flush; a long run has already put out its earlier
    // steps from within step.
    output_text(out.json.text);
}
