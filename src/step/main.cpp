// quorvel-step: one run of a scenario step by step, or the tally of quorvel's runs, as JSON for
// the playground's pictures and its "be the scheduler" view. Reads the scenario as quorvel does,
// with the same messages, and draws as quorvel draws, so a seed gives quorvel's runs. The JSON
// is described by --help.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "console/exit_status.hpp"
#include "console/fatal.hpp"
#include "console/help_text.hpp"
#include "console/json.hpp"
#include "console/key_press.hpp"
#include "console/output.hpp"
#include "engine/compiled.hpp"
#include "engine/environment.hpp"
#include "engine/isolation.hpp"
#include "engine/load.hpp"
#include "engine/lock_table.hpp"
#include "engine/random.hpp"
#include "engine/results.hpp"
#include "engine/run.hpp"
#include "engine/run_state.hpp"
#include "engine/schedule.hpp"
#include "engine/scheduler.hpp"
#include "engine/step.hpp"
#include "theory/report.hpp"
#include "theory/run_history.hpp"

namespace {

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

constexpr const char* usage_text =
    "Usage: quorvel-step --seed S [--run K] FILE\n"
    "       quorvel-step --schedule \"NAMES\" FILE\n"
    "       quorvel-step --tally --seed S [--runs N] FILE\n";

constexpr const char* help_before_levels = R"(quorvel-step: one run of a scenario, step by step, or the tally of quorvel's runs, as JSON.

  --seed S --run K     the K-th run (default 1) of quorvel -s S: the same draws, the same picks
  --schedule "NAMES"   the run that moves the named transactions in turn (blank-separated,
                       any letter case); it stops at a name that cannot move
)";

// The options after --isolation.
constexpr const char* help_after_levels = R"(  --on-deadlock stop|abort
                       at a level that locks, end the run in a deadlock (stop, the default) or
                       abort the transaction whose lock request closes the cycle of waits,
                       its writes undone, its locks released (with --isolation only)
  --retries N          start an aborted transaction (first committer or updater wins, an
                       rw-flag abort, a deadlock victim) again, up to N times (0 to 100,
                       default 0), as a new attempt: fresh locals, no locks, a new snapshot
                       at its next step
  --tally --seed S --runs N
                       the tally of quorvel -v 0 -s S -r N (N default 1)
  --help               this text

A step run prints one object:
  isolation      with --isolation only: the level's name
  transactions   the names, in file order; a transaction is named by its index below
  start          the state before the first step
  steps          per step: transaction, instruction (its text), line, op (assign, read, write,
                 lock_exclusive, lock_shared, unlock, finish for an empty body), variable, value
                 (read, assign: the local's new value; write: the variable's, or under a
                 snapshot level the buffered one; none when the step blocked), blocked, error
                 (a runtime error ends the run), trace (as quorvel -v 3 prints the step), state
                 (after it), parts {kind, variable, local, line} (kind as op; names or null),
                 and events, in the order they happened:
                   {kind: "read", transaction, variable, value, writer}  writer: the
                      transaction whose write was read, null for the initial value
                   {kind: "write", transaction, variable, value}
                   {kind: "assign", transaction, local, value}
                   {kind: "lock", transaction, variable, type, before}  type now held
                      ("shared", "exclusive"), before: "none" for a new lock
                   {kind: "unlock", transaction, variable, type}  the type released
                   {kind: "block", transaction, variable}  the variable waited for
                   {kind: "wake", transaction, variable}  woken by a release of the variable
                   {kind: "finish", transaction}  the transaction's last step: its commit
                   {kind: "buffer", transaction, variable, value}  a snapshot level's write,
                      kept until the finish, where it is installed as a "write" event
                   {kind: "abort", transaction, reason ("first committer wins", "dangerous
                      structure", "committed pivot", "deadlock victim": variable is the one
                      it waited for, "first updater wins"), retry (the attempt that aborted, 0 for the first; with
                      --retries a later one starts at once), variable (or null), other (the other
                      transaction's index, or null)}  the transaction ends without committing
                 graph_edges: how many edges of growing_graph the steps up to this one make
                 (they come first there), graph_cycle: whether those edges make a cycle
                 (both left out where growing_graph is null)
  end            "finished", "deadlock", "open" (the schedule stopped first) or "error"
  rejected       with --schedule, why a name could not move
  error          the runtime error, with end "error"
  wait_for       at a deadlock, per blocked transaction: {waiter, variable, holders}
  outcome        the database at the end as [[name, value], ...]
  growing_graph  the conflict graph of the steps as if every unfinished transaction were to
                 commit (the graph as it grows), edges as in theory's conflict_graph, in_cycle
                 for a cycle of the whole run's; null under snapshot and
                 serializable-snapshot, where an unfinished transaction's writes are still
                 buffered and a conflict is ordered by version, not by step, and with
                 --on-deadlock abort, where a victim's writes are undone
  theory         the history of the run (each finish a commit; a deadlock leaves the
                 unfinished uncommitted; under snapshot and serializable-snapshot a read is
                 of its snapshot's version, a write counts where it is installed, conflicts
                 are ordered by version and an abort is one, its transaction not
                 committed), null after a runtime error, which leaves none:
                   committed     the names, in commit order
                   conflict_graph  over the committed transactions, per edge {from, to
                      (indices), variable, kind ("ww", "wr", "rw"), from_step, to_step (the
                      steps, from 1, of the two operations that make it), in_cycle (one of
                      cycle's edges)}, in the order of to_step, then from_step
                   dependencies  the direct serialization graph of the installed versions,
                      edges the same (in_cycle: on some cycle of the dependencies), and read
                      (wr, rw: the version read, {writer (index, null for the initial
                      version), intermediate}; null for ww) and versions (the versions
                      that make it, in words, as quorvel-explore --replay prints them)
                   graphs_agree  every edge of conflict_graph is a dependency
                   conflicts_without_dependency  the edges of conflict_graph that are none,
                      as there, without in_cycle, with why (in words)
                   conflict_serializable, cycle (names round a cycle of the conflict graph,
                      or null), serial_orders (the conflict-equivalent orders as lists of
                      names, at most 24), serial_orders_complete (false when there are more)
                   view_serializable  true, false, or null (not checked: more than 8
                      committed)
                   phenomena     each that holds, as {name ("G0", "G1a", "G1b", "G1c",
                      "G-single", "G2-item", "P0", "P1", "P4", "A2", "A5A", "A5B"), plain
                      (its plain name), steps (those that show it), sentence, dependency_cycle
                      (for G0, G1c, G-single and G2-item the indices in dependencies of the
                      cycle's edges, in order; null for the others)}
A state is {database, locks [{variable, holder, type}], transactions [{state, next (the next
instruction's text or null), waiting_for}], runnable (indices, in the scheduler's order)}.
With --isolation each transaction also has: aborted (at a snapshot level, or a deadlock victim;
with --retries its last attempt), retries (the retries it has taken), snapshot (the
values its snapshot holds of the variables it reads, as [[name, value], ...], a variable absent
from the database then left out; null before its first step, after its finish and at the
levels without snapshots), buffered (its writes not yet installed, [[name, value], ...]) and locks
([{variable, type}], those it holds).

A tally prints {seed, runs, outcomes, error}: outcomes as quorvel prints them, newest first,
each {text (exactly as quorvel prints it, line ends included), listing (the variables' part
of it), count, deadlock, database [[name, value], ...]}; error: the runtime error that ended
the runs, or null.
)";

struct Request {
    const char* file_name = nullptr;
    bool tally = false;
    bool seeded = false;
    std::uint32_t seed = 1;
    long run = 1;
    long runs = 1;
    bool scheduled = false;
    std::string schedule;
    bool level_given = false;
    Isolation level = Isolation::as_written;
    bool abort_deadlock_victims = false;
    long retries = 0;
};

[[noreturn]] void bad_request(const std::string& why) {
    std::fprintf(stderr, "quorvel-step: %s\n%s", why.c_str(), usage_text);
    std::exit(exit_usage);
}

long number(const char* option, const char* text, long least) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < least || value > 2147483647)
        bad_request(std::string(option) + " wants a number from " + std::to_string(least) + " to 2147483647, not '" +
                    text + "'");
    return value;
}

Request read_request(int argc, char** argv) {
    Request request;
    for (int i = 1; i < argc; i++) {
        std::string_view argument = argv[i];
        bool has_value = i + 1 < argc;
        if (argument == "--help") {
            output_text(help_before_levels + help_option("  --isolation LEVEL    ",
                                                         "run at an isolation level in place of the scenario's own "
                                                         "locks, as quorvel-explore --isolation does: " +
                                                             isolation_names(true) +
                                                             "; with --schedule only, since quorvel's runs (--seed) "
                                                             "use the scenario's own locks",
                                                         91) +
                        help_after_levels);
            flush_output();
            std::exit(exit_done);
        } else if (argument == "--tally") {
            request.tally = true;
        } else if (argument == "--seed" && has_value) {
            request.seeded = true;
            request.seed = static_cast<std::uint32_t>(number("--seed", argv[++i], 0));
        } else if (argument == "--run" && has_value) {
            request.run = number("--run", argv[++i], 1);
        } else if (argument == "--runs" && has_value) {
            request.runs = number("--runs", argv[++i], 1);
        } else if (argument == "--isolation" && has_value) {
            request.level_given = true;
            std::string_view name = argv[++i];
            if (!isolation_from_name(name, request.level)) {
                bad_request("option '--isolation' wants a level (" + isolation_names(false) + "), not '" +
                            std::string(name) + "'");
            }
        } else if (argument == "--on-deadlock" && has_value) {
            std::string_view policy = argv[++i];
            if (policy != "stop" && policy != "abort")
                bad_request("option '--on-deadlock' wants stop or abort, not '" + std::string(policy) + "'");
            request.abort_deadlock_victims = policy == "abort";
        } else if (argument == "--retries" && has_value) {
            request.retries = number("--retries", argv[++i], 0);
            if (request.retries > 100)
                bad_request("--retries wants a number from 0 to 100, not '" + std::string(argv[i]) + "'");
        } else if (argument == "--schedule" && has_value) {
            request.scheduled = true;
            request.schedule = argv[++i];
        } else if (argument.empty() || argument[0] == '-') {
            bad_request("unknown option or missing value: " + std::string(argument));
        } else if (request.file_name != nullptr) {
            bad_request("more than one scenario file");
        } else {
            request.file_name = argv[i];
        }
    }
    if (request.file_name == nullptr) bad_request("no scenario file");
    if (request.scheduled == request.seeded) bad_request("give either --seed or --schedule");
    if (request.tally && request.scheduled) bad_request("--tally counts seeded runs: give --seed");
    if (request.abort_deadlock_victims && level_properties(request.level).own_locks)
        bad_request("--on-deadlock abort applies at the isolation levels: give --isolation with a level other than as-written");
    if (request.seeded && !level_properties(request.level).own_locks)
        bad_request(std::string("--isolation ") + isolation_name(request.level) +
                    " wants --schedule: quorvel's runs (--seed) use the scenario's own locks only");
    return request;
}

const char* lock_type_text(int type) { return type == EXCLUSIVE ? "exclusive" : type == SHARED ? "shared" : "none"; }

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

struct Writer {
    const CompiledScenario& scenario;  // the program at the level
    JsonWriter json;
    History history;  // of the steps so far
    GraphSoFar graph;  // its conflict graph, as if all were to commit
    bool level_fields = false;  // --isolation given: each transaction's part of the level
    bool growing = true;  // the graph grows step by step: not under a snapshot level
    int steps = 0;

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
        for (std::size_t i = 0; i < slots.size(); i++) {
            json.begin_array();
            json.string(scenario.variable_names[static_cast<std::size_t>(slots[i])]);
            json.integer(values[i]);
            json.end_array();
        }
        json.end_array();
    }
    void database(const RunState& state) {
        std::vector<int> values;
        for (int slot : state.listing) values.push_back(state.values[static_cast<std::size_t>(slot)]);
        database(state.listing, values);
    }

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
            json.string(lock_type_text(lock.type));
            json.end_object();
        }
        json.end_array();
        json.key("transactions");
        json.begin_array();
        for (std::size_t t = 0; t < state.transactions.size(); t++) {
            const TransactionProgress& progress = state.transactions[t];
            const CompiledTransaction& transaction = scenario.transactions[t];
            json.begin_object();
            json.key("state");
            json.string(state_name(progress.state));
            json.key("next");
            if (static_cast<std::size_t>(progress.next) < transaction.instructions.size())
                json.string(transaction.texts[static_cast<std::size_t>(progress.next)].form);
            else
                json.null();
            json.key("waiting_for");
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
        if (view.has_snapshot)
            pairs(view.snapshot);
        else
            json.null();
        json.key("buffered");
        pairs(view.buffered);
        json.key("locks");
        json.begin_array();
        for (const Lock& lock : state.locks) {
            if (lock.transaction != t) continue;
            json.begin_object();
            json.key("variable");
            variable(lock.variable);
            json.key("type");
            json.string(lock_type_text(lock.type));
            json.end_object();
        }
        json.end_array();
    }

    void event(const StepEvent& e) {
        json.begin_object();
        json.key("kind");
        json.string(event_kind_name(e.kind));
        json.key("transaction");
        json.integer(e.transaction);
        switch (e.kind) {
        case StepEvent::Kind::read:
        case StepEvent::Kind::write:
        case StepEvent::Kind::buffer:
            json.key("variable");
            variable(e.variable);
            json.key("value");
            json.integer(e.value);
            if (e.kind == StepEvent::Kind::read) {
                json.key("writer");
                if (e.writer < 0)
                    json.null();
                else
                    json.integer(e.writer);
            }
            break;
        case StepEvent::Kind::assign:
            json.key("local");
            name_or_null(scenario.local_names, e.local);
            json.key("value");
            json.integer(e.value);
            break;
        case StepEvent::Kind::lock:
        case StepEvent::Kind::unlock:
            json.key("variable");
            variable(e.variable);
            json.key("type");
            json.string(lock_type_text(e.kind == StepEvent::Kind::lock ? e.value : e.before));
            if (e.kind == StepEvent::Kind::lock) {
                json.key("before");
                json.string(lock_type_text(e.before));
            }
            break;
        case StepEvent::Kind::block:
        case StepEvent::Kind::wake:
            json.key("variable");
            variable(e.variable);
            break;
        case StepEvent::Kind::finish: break;
        case StepEvent::Kind::abort: {
            json.key("reason");
            json.string(abort_reason_name(static_cast<AbortReason>(e.value)));
            json.key("variable");
            variable(e.variable);
            json.key("other");
            if (e.writer < 0)
                json.null();
            else
                json.integer(e.writer);
            json.key("retry");
            json.integer(e.attempt);
            break;
        }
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
        for (const StepEvent& e : events.events) {
            if (e.kind == StepEvent::Kind::buffer && e.transaction == t && e.variable == slot) {
                json.key("value");
                json.integer(e.value);
            }
        }
    }

    // One step of transaction t; false when it ended in an error. A transaction without
    // instructions takes one step too, the one that finishes it.
    bool step(RunState& state, int t, StepEvents& events) {
        // The steps of a long run, each with the whole state, would not fit in memory at once.
        if (json.text.size() >= flush_bytes) json.flush_to_output();
        const CompiledTransaction& transaction = scenario.transactions[static_cast<std::size_t>(t)];
        auto next = static_cast<std::size_t>(state.transactions[static_cast<std::size_t>(t)].next);
        const Instruction* instruction = next < transaction.instructions.size() ? &transaction.instructions[next] : nullptr;
        std::string_view form = instruction != nullptr ? transaction.texts[next].form : "(no instructions)";
        std::string trace_text;
        std::string error;
        events.events.clear();
        bool ok = step_transaction(scenario, state, t, Trace{3, &trace_text}, error, &events);
        if (ok) record_step(history, ++steps, events.events);
        json.begin_object();
        json.key("transaction");
        json.integer(t);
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
        bool blocked = state.transactions[static_cast<std::size_t>(t)].state == BLOCKED;
        if (ok && !blocked && instruction != nullptr) {
            // What the step moved: the local a Read or an assignment set, the variable a Write set.
            if (instruction->op == Op::read || instruction->op == Op::assign) {
                json.key("value");
                json.integer(state.locals[static_cast<std::size_t>(instruction->local)]);
            } else if (instruction->op == Op::write) {
                written_value(state, t, instruction->variable, events);
            }
        }
        json.key("blocked");
        json.boolean(blocked);
        if (!ok) {
            json.key("error");
            json.string(error);
        }
        json.key("trace");
        json.string(trace_text);
        json.key("state");
        this->state(state);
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
        json.key("events");
        json.begin_array();
        for (const StepEvent& e : events.events) event(e);
        json.end_array();
        if (growing) {
            grow_graph(graph, history);
            json.key("graph_edges");
            json.integer(graph.edges);
            json.key("graph_cycle");
            json.boolean(graph.cycle);
        }
        json.end_object();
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
            json.key("holders");
            json.begin_array();
            for (int holder : edge.holders) json.integer(holder);
            json.end_array();
            json.end_object();
        }
        json.end_array();
    }
};

void step_run(const CompiledScenario& scenario, const RunState& start, const Request& request, Writer& out) {
    JsonWriter& json = out.json;
    json.begin_object();
    if (request.level_given) {
        json.key("isolation");
        json.string(isolation_name(scenario.isolation));
    }
    json.key("transactions");
    json.begin_array();
    for (const CompiledTransaction& transaction : scenario.transactions) json.string(transaction.name);
    json.end_array();
    json.key("start");
    out.state(start);
    json.key("steps");
    json.begin_array();

    RunState state = start;
    StepEvents events;
    bool ok = true;
    std::string rejected;
    std::string error;
    if (request.seeded) {
        // The runs before the K-th, as quorvel makes them, move the generator to where the K-th
        // begins.
        Random random = seeded_random(request.seed);
        for (long run = 1; run < request.run; run++)
            if (!sample_run(scenario, start, state, random, Trace{}, error)) fatal_message(error);
        state = start;
        while (ok && any_runnable(state))
            ok = out.step(state, pick_transaction(scenario, state, static_cast<std::uint32_t>(next_random(random))), events);
    } else {
        std::vector<int> picks;
        if (!parse_schedule(scenario, request.schedule, picks, error)) bad_request(error);
        for (std::size_t k = 0; ok && k < picks.size(); k++) {
            int t = picks[k];
            if (state.transactions[static_cast<std::size_t>(t)].state != RUNNABLE) {
                rejected = "Step " + std::to_string(k + 1) + ": " + scenario.transactions[static_cast<std::size_t>(t)].name +
                           " cannot move now.";
                break;
            }
            ok = out.step(state, t, events);
        }
    }
    if (ok) {
        json.end_array();
        json.key("end");
        json.string(any_runnable(state) ? "open" : deadlocked(state) ? "deadlock" : "finished");
        if (!rejected.empty()) {
            json.key("rejected");
            json.string(rejected);
        }
    } else {
        json.key("end");
        json.string("error");
    }
    out.wait_for(state);
    json.key("outcome");
    out.database(state);
    TheoryNames names = theory_names(scenario);
    json.key("growing_graph");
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

void tally_runs(const LoadedScenario& loaded, const Request& request, Writer& out) {
    const CompiledScenario& scenario = loaded.scenario;
    Random random = seeded_random(request.seed);
    Tally tally;
    std::string error;
    bool ok = run_repetitions(scenario, loaded.start, static_cast<int>(request.runs), random, Trace{}, tally, error);
    JsonWriter& json = out.json;
    json.begin_object();
    json.key("seed");
    json.integer(request.seed);
    json.key("runs");
    json.integer(request.runs);
    json.key("outcomes");
    json.begin_array();
    for (auto r = tally.outcomes.rbegin(); r != tally.outcomes.rend(); ++r) {
        std::string listing;
        print_variables(scenario.variable_names, r->slots.data(), r->values.data(), static_cast<int>(r->slots.size()),
                        Trace{1, &listing});
        listing.pop_back();  // the line end
        std::string text = std::to_string(r->nr_times) + " time" + (r->nr_times == 1 ? "" : "s") + ": ";
        text += r->deadlocked ? "*** Deadlock! *** " + listing + "\n*** Deadlock! ***\n" : listing + "\n";
        json.begin_object();
        json.key("text");
        json.string(text);
        json.key("listing");
        json.string(listing);
        json.key("count");
        json.integer(r->nr_times);
        json.key("deadlock");
        json.boolean(r->deadlocked);
        json.key("database");
        out.database(r->slots, r->values);
        json.end_object();
    }
    json.end_array();
    json.key("error");
    if (ok)
        json.null();
    else
        json.string(error);
    json.end_object();
}

}  // namespace

int main(int argc, char** argv) {
    std::set_new_handler([] { fatal_error("Memory full."); });
    key_press_wanted = false;
    Request request = read_request(argc, argv);
    LoadOptions load_options;
    load_options.bounded = true;
    LoadedScenario loaded = load_scenario(request.file_name, load_options);
    if (!loaded.early_error.empty()) fatal_message(loaded.early_error);
    CompiledScenario program = program_at(loaded.scenario, request.level, request.abort_deadlock_victims,
                                          static_cast<int>(request.retries));
    History history = new_run_history(program);
    Writer out{program, {}, history, new_graph_so_far(history)};
    out.level_fields = request.level_given;
    // The graph grows only where no transaction can abort after its writes were seen.
    out.growing = !orders_by_version(level_properties(program.isolation)) && !program.abort_deadlock_victims;
    if (request.tally)
        tally_runs(loaded, request, out);
    else
        step_run(program, start_at(program, loaded.start), request, out);
    out.json.text += '\n';
    output_text(out.json.text);
    flush_output();
    return exit_done;
}
