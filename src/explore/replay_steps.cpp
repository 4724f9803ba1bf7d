/*
 * Turns the recorded events of replayed steps into a text table or JSON. replayed_step packs a
 * step while the run is at that point, because the holders of a lock can only be read from the
 * state right after it. Later steps_text and steps_json walk the finished list together with the
 * history, which tells which write a read saw. Both word a step through did_text, which sorts its
 * events into Clauses; the JSON adds the same events as separate fields.
 */
#include "explore/replay_steps.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "engine/isolation.hpp"
#include "engine/lock_table.hpp"
#include "engine/step.hpp"

namespace {

std::size_t at(int index) { return static_cast<std::size_t>(index); }

constexpr std::size_t line_width = 100;
// Longer instructions are cut to this width in the table, so that one long instruction does not
// squeeze the last column; the JSON gives them whole.
constexpr std::size_t instruction_width = 28;

const std::string& transaction_name(const CompiledScenario& scenario, int t) {
    return scenario.transactions[at(t)].name;
}
const std::string& variable_name(const CompiledScenario& scenario, int x) { return scenario.variable_names[at(x)]; }

std::string instruction_text(const CompiledScenario& scenario, const ReplayedStep& step) {
    if (step.instruction < 0) return "(none)";
    return std::string(scenario.transactions[at(step.transaction)].texts[at(step.instruction)].form);
}

// The names joined: "A", "A and B", "A, B and C".
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); i++)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// The version a step's read saw, from the history: its writer and the step of its write.
struct SeenVersion {
    int writer = INITIAL_VERSION;
    bool own = false;
    int write_step = -1;       // -1: the initial version, or a buffered write of its own
    bool several = false;      // the writer wrote the variable more than once in the history
    bool uncommitted = false;  // the writer had not committed at the read
};

// Under a snapshot level a read of one's own write is of a buffered write, which is installed
// (if ever) at the commit: it names no step of a write.
SeenVersion seen_version(const CompiledScenario& scenario, const History& history, int step, const StepEvent& read) {
    SeenVersion seen;
    seen.writer = read.writer;
    seen.own = read.writer == read.transaction;
    const Event* event = nullptr;
    // The step number must be the history's, counted from 1. If no read event matches, as for a
    // step cut by an error, which is not recorded, only writer and own are filled in and the other
    // fields keep their defaults.
    for (const Event& e : history.events)
        if (e.kind == READ_EVENT && e.step == step && e.transaction == read.transaction) event = &e;
    if (event == nullptr || read.writer == INITIAL_VERSION || (seen.own && level_properties(scenario.isolation).buffers_writes))
        return seen;
    // The counts lie in one row per transaction: with 3 variables, writer 2 and variable 1 are at
    // 2 * 3 + 1 = 7. The return above also keeps INITIAL_VERSION from being used as a row.
    seen.several = history.write_counts[at(read.writer * history.variables + read.variable)] > 1;
    // Only a commit in an earlier step counts. The history is complete by now, so without the
    // comparison of steps a writer that committed after the read would pass as committed at it.
    seen.uncommitted = std::none_of(history.events.begin(), history.events.end(), [&](const Event& e) {
        return e.kind == COMMIT_EVENT && e.transaction == read.writer && e.step < step;
    });
    // A writer may have written the variable in several steps; the write number picks the one that
    // was read. If it wrote x in steps 2 and 5 and the read carries the first write's number,
    // write_step becomes 2.
    for (const Event& e : history.events)
        if (e.kind == WRITE_EVENT && e.transaction == read.writer && e.variable == read.variable &&
            e.write_number == event->write_number)
            seen.write_step = e.step;
    return seen;
}

// Whether the event is the moving transaction's own, or a wake it gives: where a wait completes at
// the release, a waiter's write, lock or abort happens in the releaser's step too.
bool of_the_step(const ReplayedStep& step, const StepEvent& e) {
    return e.transaction == step.transaction || e.kind == StepEvent::Kind::wake;
}

std::string version_text(const CompiledScenario& scenario, const SeenVersion& seen) {
    if (seen.writer == INITIAL_VERSION) return "the initial version";
    // Tested before the uncommitted flag, so a transaction's read of its own write is never worded
    // as a read of uncommitted data.
    if (seen.own) return seen.write_step < 0 ? "its own buffered write" : "its own write";
    std::string text =
        transaction_name(scenario, seen.writer) + (seen.uncommitted ? "'s uncommitted version" : "'s version");
    // The step is named only where the writer alone would be ambiguous, as in "T1's uncommitted
    // version of step 2" when T1 wrote the variable twice.
    return seen.several && seen.write_step >= 0 ? fmt::format("{} of step {}", text, seen.write_step) : text;
}

std::string lock_clause(const CompiledScenario& scenario, const StepEvent& e) {
    const std::string& x = variable_name(scenario, e.variable);
    // The lock held before decides the verb: from UNLOCKED it is a new lock, otherwise a change of
    // the one held, named by the new type. SHARED before and EXCLUSIVE now reads "upgrades x to
    // exclusive".
    if (e.before == UNLOCKED) return fmt::format("locks {} {}", x, e.value == SHARED ? "shared" : "exclusively");
    return e.value == EXCLUSIVE ? fmt::format("upgrades {} to exclusive", x)
                                : fmt::format("downgrades {} to shared", x);
}

enum ShortLock : std::uint8_t { NOT_SHORT, SHORT_LOCK, SHORT_UNLOCK };

// Per event of the step, whether it takes or gives up a lock that the same step takes and gives
// up before any finish (a read's lock at read-committed, held for the read only; the finish's
// release of every lock is not one).
std::vector<ShortLock> short_locks(const ReplayedStep& step) {
    std::vector<ShortLock> roles(step.events.size(), NOT_SHORT);
    for (std::size_t i = 0; i < step.events.size(); i++) {
        const StepEvent& lock = step.events[i];
        // Only a lock taken from nothing can be short. An upgrade followed by an unlock keeps both
        // its clauses, since the lock was already held when the step began.
        if (lock.kind != StepEvent::Kind::lock || lock.before != UNLOCKED) continue;
        // The scan ends at the first finish, so an unlock that belongs to the commit is not paired
        // with the lock. Of several unlocks of the variable the nearest one is taken.
        for (std::size_t j = i + 1; j < step.events.size() && step.events[j].kind != StepEvent::Kind::finish; j++)
            if (step.events[j].kind == StepEvent::Kind::unlock && step.events[j].variable == lock.variable) {
                roles[i] = SHORT_LOCK;
                roles[j] = SHORT_UNLOCK;
                break;
            }
    }
    return roles;
}

// The clauses of a step's events: its value (read, write, assignment) apart, the rest in the order
// they happened, runs of unlocks, wakes and installs each as one.
struct Clauses {
    std::string value;
    std::vector<std::string> others;
    std::vector<std::string> run;  // the names of a run of events of one kind
    // The starting value has no effect: while run is empty close_run does nothing, and add_to_run
    // sets the kind before it adds the first name.
    StepEvent::Kind run_kind = StepEvent::Kind::finish;

    void close_run() {
        if (run.empty()) return;
        // Anything but an unlock or a wake is worded as an install, which holds because add_event
        // puts only these two and writes into runs. A new kind of run needs its own verb here.
        const char* verb = run_kind == StepEvent::Kind::unlock ? "unlocks"
                           : run_kind == StepEvent::Kind::wake ? "wakes"
                                                               : "installs";
        others.push_back(fmt::format("{} {}", verb, joined(run)));
        run.clear();
    }
    void add_to_run(StepEvent::Kind kind, std::string name) {
        // A change of kind ends the run, so the events unlock x, unlock y, wake T2 become "unlocks
        // x and y" and "wakes T2", in that order.
        if (kind != run_kind) close_run();
        run_kind = kind;
        run.push_back(std::move(name));
    }
    void add(std::string clause) {
        // The open run happened before this clause and must be written out first, or it would
        // appear after it.
        close_run();
        others.push_back(std::move(clause));
    }
};

// A waiter's event in the step that released what it waited for, led by the waiter's name.
void add_waiter_event(Clauses& clauses, const CompiledScenario& scenario, const StepEvent& e) {
    const std::string name = transaction_name(scenario, e.transaction);
    const std::string variable = e.variable >= 0 ? variable_name(scenario, e.variable) : std::string();
    switch (e.kind) {
    case StepEvent::Kind::buffer: clauses.add(fmt::format("{} writes {} = {}, buffered", name, variable, e.value)); break;
    case StepEvent::Kind::lock: clauses.add(name + " " + lock_clause(scenario, e)); break;
    case StepEvent::Kind::unlock: clauses.add(fmt::format("{} unlocks {}", name, variable)); break;
    // "Again" because a waiter's block in another's step follows a wait that this step ended: the
    // waiter went on and met the next obstacle.
    case StepEvent::Kind::block: clauses.add(fmt::format("{} waits for {} again", name, variable)); break;
    case StepEvent::Kind::abort:
        clauses.add(fmt::format("{} aborts: {}", name,
                                abort_reason_text(scenario, static_cast<AbortReason>(e.value), e.variable, e.writer)));
        break;
    case StepEvent::Kind::read:
    case StepEvent::Kind::write:
    case StepEvent::Kind::assign:
    case StepEvent::Kind::wake:
    case StepEvent::Kind::finish: break;  // no waiter reads, installs, assigns, wakes or commits in another's step
    }
}

void add_event(Clauses& clauses, const CompiledScenario& scenario, const History& history, int number,
               const ReplayedStep& step, const StepEvent& e, bool short_lock) {
    if (!of_the_step(step, e)) return add_waiter_event(clauses, scenario, e);
    // Some events carry no variable, marked by a negative index; looking up its name
    // unconditionally would read outside the list.
    const std::string variable = e.variable >= 0 ? variable_name(scenario, e.variable) : std::string();
    switch (e.kind) {
    case StepEvent::Kind::read:
        clauses.value =
            fmt::format("= {}, {}", e.value, version_text(scenario, seen_version(scenario, history, number, e)));
        break;
    case StepEvent::Kind::write:
        // Where writes are buffered, a write event is the install of a buffered value, and one
        // commit may bring several, so they form a run. Elsewhere it is the instruction's own
        // write and gives the step its value.
        if (level_properties(scenario.isolation).buffers_writes)
            clauses.add_to_run(e.kind, fmt::format("{} = {}", variable, e.value));
        else
            clauses.value = fmt::format("= {}", e.value);
        break;
    case StepEvent::Kind::assign: clauses.value = fmt::format("= {}", e.value); break;
    case StepEvent::Kind::buffer: clauses.value = fmt::format("= {}, buffered", e.value); break;
    case StepEvent::Kind::lock:
        clauses.add(short_lock ? fmt::format("locks {} {} for this step only", variable,
                                             lock_type_name(static_cast<LockType>(e.value)))
                               : lock_clause(scenario, e));
        break;
    case StepEvent::Kind::unlock: clauses.add_to_run(e.kind, variable); break;
    case StepEvent::Kind::wake: clauses.add_to_run(e.kind, transaction_name(scenario, e.transaction)); break;
    case StepEvent::Kind::block: {
        std::vector<std::string> holders;
        // The holders come from the step and not from the event: replayed_step took them from the
        // state in which the transaction was left blocked.
        for (int h : step.holders) holders.push_back(transaction_name(scenario, h));
        clauses.add(fmt::format("waits for {}, held by {}", variable, joined(holders)));
        break;
    }
    case StepEvent::Kind::finish: clauses.add("commits"); break;
    case StepEvent::Kind::abort:
        clauses.add("aborts: " + abort_reason_text(scenario, static_cast<AbortReason>(e.value), e.variable, e.writer));
        break;
    }
}

// What the step did, as the table's last column: its value first, then the rest.
std::string did_text(const CompiledScenario& scenario, const History& history, int number, const ReplayedStep& step) {
    std::vector<ShortLock> roles = short_locks(step);
    Clauses clauses;
    for (std::size_t i = 0; i < step.events.size(); i++)
        if (roles[i] != SHORT_UNLOCK)
            add_event(clauses, scenario, history, number, step, step.events[i], roles[i] == SHORT_LOCK);
    // The last run has no following event to close it; without this call its names would be lost.
    clauses.close_run();
    if (!step.error.empty()) clauses.others.push_back("fails: " + step.error);
    // Put in front only now, because the value's event often comes after others: a lock of x
    // followed by a write of 7, unbuffered, reads "= 7; locks x exclusively".
    if (!clauses.value.empty()) clauses.others.insert(clauses.others.begin(), clauses.value);
    if (clauses.others.empty()) return "changes nothing";
    std::string text;
    for (const std::string& clause : clauses.others) text += (text.empty() ? "" : "; ") + clause;
    return text;
}

// The text cut to width, its end marked.
std::string fitted(const std::string& text, std::size_t width) {
    // The width must be at least 3, or the unsigned subtraction wraps round. At width 28 a text of
    // 30 characters keeps its first 25 and gets three dots.
    return text.size() <= width ? text : text.substr(0, width - 3) + "...";
}

// Text wrapped at blanks into lines of at most width (a longer word stands alone).
std::vector<std::string> wrapped(const std::string& text, std::size_t width) {
    // Starts with one empty line, so the result has a first line even for an empty text;
    // steps_text takes lines[0] without a check.
    std::vector<std::string> lines{""};
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = std::min(text.find(' ', begin), text.size());
        std::string word = text.substr(begin, end - begin);
        // The 1 is the blank before the word. At width 10, "wakes T2 and T3" breaks after "wakes
        // T2", since 8 + 1 + 3 is over 10. An empty line takes its word untested, so a word longer
        // than the width cannot loop or leave an empty line before it.
        if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width) lines.emplace_back();
        lines.back() += (lines.back().empty() ? "" : " ") + word;
        begin = end + 1;
    }
    return lines;
}

}  // namespace

ReplayedStep replayed_step(const RunState& after, int transaction, int instruction,
                           const std::vector<StepEvent>& events) {
    ReplayedStep step{transaction, instruction, events, {}, {}};
    // The state must be the one right after the step. A transaction that could move before it and
    // is blocked now was blocked by this very step, so its wait edge names the holders that
    // stopped it.
    if (after.transactions[at(transaction)].state == BLOCKED)
        for (const WaitEdge& wait : wait_for_edges(after))
            if (wait.waiter == transaction) step.holders = wait.holders;
    return step;
}

std::string steps_text(const CompiledScenario& scenario, const History& history,
                       const std::vector<ReplayedStep>& steps) {
    // A column is at least as wide as its heading: "step" takes 4, and the numbers need more only
    // from 10000 steps on.
    std::size_t number_width = std::max<std::size_t>(4, std::to_string(steps.size()).size());
    std::size_t name_width = 11;  // "transaction"
    std::size_t text_width = 11;  // "instruction"
    for (const ReplayedStep& step : steps) {
        name_width = std::max(name_width, transaction_name(scenario, step.transaction).size());
        text_width = std::max(text_width, std::min(instruction_width, instruction_text(scenario, step).size()));
    }
    std::size_t indent = 2 + number_width + 2 + name_width + 2 + text_width + 2;
    // With the narrowest columns the indent is 2 + 4 + 2 + 11 + 2 + 11 + 2 = 34, which leaves 66
    // for the last column. Long names can use up the line; the comparison then keeps the unsigned
    // subtraction from wrapping, and the column stays 20 wide even if the line grows past
    // line_width.
    std::size_t did_width = line_width > indent + 20 ? line_width - indent : 20;
    std::string text = fmt::format("Steps:\n  {:>{}}  {:<{}}  {:<{}}  what it did\n", "step", number_width,
                                   "transaction", name_width, "instruction", text_width);
    for (std::size_t i = 0; i < steps.size(); i++) {
        const ReplayedStep& step = steps[i];
        std::vector<std::string> lines = wrapped(did_text(scenario, history, static_cast<int>(i + 1), step), did_width);
        text += fmt::format("  {:>{}}  {:<{}}  {:<{}}  {}\n", i + 1, number_width,
                            transaction_name(scenario, step.transaction), name_width,
                            fitted(instruction_text(scenario, step), instruction_width), text_width, lines[0]);
        // Continuation lines are indented to the start of the last column, so the columns before
        // it stay empty.
        for (std::size_t k = 1; k < lines.size(); k++) text += std::string(indent, ' ') + lines[k] + "\n";
    }
    return text;
}

namespace {

void read_json(JsonWriter& json, const CompiledScenario& scenario, const History& history, int number,
               const StepEvent& e) {
    SeenVersion seen = seen_version(scenario, history, number, e);
    json.begin_object();
    json.key("variable");
    json.string(variable_name(scenario, e.variable));
    json.key("value");
    json.integer(e.value);
    json.key("writer");
    // Transactions are given by index in these fields, so the initial version, which has no
    // writer, is null.
    if (seen.writer == INITIAL_VERSION)
        json.null();
    else
        json.integer(seen.writer);
    json.key("own");
    json.boolean(seen.own);
    json.key("uncommitted");
    json.boolean(seen.uncommitted);
    json.key("write_step");
    if (seen.write_step < 0)
        json.null();
    else
        json.integer(seen.write_step);
    json.end_object();
}

// The step's events of one kind, each as the writer's value, in an array.
template <typename Write>
void events_json(JsonWriter& json, const ReplayedStep& step, StepEvent::Kind kind, Write write) {
    json.begin_array();
    // A waiter's events are left out here because the entries name no transaction and would be
    // taken for the mover's own. They still appear, led by the waiter's name, in the text of
    // "did".
    for (const StepEvent& e : step.events)
        if (e.kind == kind && of_the_step(step, e)) write(e);
    json.end_array();
}

// The step's first event of one kind through the writer, or null.
template <typename Write>
void event_json(JsonWriter& json, const ReplayedStep& step, StepEvent::Kind kind, Write write) {
    auto found = std::find_if(step.events.begin(), step.events.end(),
                              [&](const StepEvent& e) { return e.kind == kind && of_the_step(step, e); });
    if (found == step.events.end())
        json.null();
    else
        write(*found);
}

void variable_value_json(JsonWriter& json, const CompiledScenario& scenario, const StepEvent& e, const char* flag,
                         bool flagged) {
    json.begin_object();
    json.key("variable");
    json.string(variable_name(scenario, e.variable));
    json.key("value");
    json.integer(e.value);
    // Without a flag name the key is left out altogether and flagged is ignored, as for the
    // installed writes.
    if (flag != nullptr) {
        json.key(flag);
        json.boolean(flagged);
    }
    json.end_object();
}

// read, write, assign and installed: what the step read and wrote.
void accesses_json(JsonWriter& json, const CompiledScenario& scenario, const History& history, int number,
                   const ReplayedStep& step) {
    bool snapshot = level_properties(scenario.isolation).buffers_writes;
    json.key("read");
    event_json(json, step, StepEvent::Kind::read,
               [&](const StepEvent& e) { read_json(json, scenario, history, number, e); });
    json.key("write");
    // Under a snapshot level the instruction's write is a buffer event; the write events of such a
    // step are installs and go under "installed". Taking write events here would report a commit
    // as a write instruction.
    event_json(json, step, snapshot ? StepEvent::Kind::buffer : StepEvent::Kind::write,
               [&](const StepEvent& e) { variable_value_json(json, scenario, e, "buffered", snapshot); });
    json.key("assign");
    event_json(json, step, StepEvent::Kind::assign, [&](const StepEvent& e) {
        json.begin_object();
        json.key("local");
        json.string(scenario.local_names[at(e.local)]);
        json.key("value");
        json.integer(e.value);
        json.end_object();
    });
    json.key("installed");
    if (snapshot) {
        events_json(json, step, StepEvent::Kind::write,
                    [&](const StepEvent& e) { variable_value_json(json, scenario, e, nullptr, false); });
    } else {
        json.begin_array();  // at the other levels a write is in the database at once: write above
        json.end_array();
    }
}

// locks, unlocks, waits_for and woken.
void locks_json(JsonWriter& json, const CompiledScenario& scenario, const ReplayedStep& step) {
    json.key("locks");
    // A lock held for this step only is listed both here and under "unlocks"; only the text of
    // "did" folds the two into one clause.
    events_json(json, step, StepEvent::Kind::lock, [&](const StepEvent& e) {
        json.begin_object();
        json.key("variable");
        json.string(variable_name(scenario, e.variable));
        json.key("type");
        json.string(lock_type_name(static_cast<LockType>(e.value)));
        json.key("before");
        json.string(lock_type_name(static_cast<LockType>(e.before)));
        json.end_object();
    });
    json.key("unlocks");
    events_json(json, step, StepEvent::Kind::unlock,
                [&](const StepEvent& e) { json.string(variable_name(scenario, e.variable)); });
    json.key("waits_for");
    event_json(json, step, StepEvent::Kind::block, [&](const StepEvent& e) {
        json.begin_object();
        json.key("variable");
        json.string(variable_name(scenario, e.variable));
        json.key("holders");
        json.begin_array();
        for (int h : step.holders) json.integer(h);
        json.end_array();
        json.end_object();
    });
    json.key("woken");
    events_json(json, step, StepEvent::Kind::wake, [&](const StepEvent& e) { json.integer(e.transaction); });
}

void step_json(JsonWriter& json, const CompiledScenario& scenario, const History& history, int number,
               const ReplayedStep& step) {
    json.begin_object();
    json.key("step");
    json.integer(number);
    json.key("transaction");
    json.integer(step.transaction);
    json.key("instruction");
    if (step.instruction < 0)
        json.null();
    else
        json.string(instruction_text(scenario, step));
    json.key("did");
    json.string(did_text(scenario, history, number, step));
    accesses_json(json, scenario, history, number, step);
    locks_json(json, scenario, step);
    json.key("commits");
    // Any finish event counts, without the test for the moving transaction, since no waiter
    // commits in another's step.
    json.boolean(std::any_of(step.events.begin(), step.events.end(),
                             [](const StepEvent& e) { return e.kind == StepEvent::Kind::finish; }));
    json.key("abort");
    event_json(json, step, StepEvent::Kind::abort, [&](const StepEvent& e) {
        json.string(abort_reason_text(scenario, static_cast<AbortReason>(e.value), e.variable, e.writer));
    });
    json.key("error");
    if (step.error.empty())
        json.null();
    else
        json.string(step.error);
    json.end_object();
}

}  // namespace

void steps_json(JsonWriter& json, const CompiledScenario& scenario, const History& history,
                const std::vector<ReplayedStep>& steps) {
    json.begin_array();
    // The number passed on is the history's step number, i + 1; an offset here would make reads
    // lose the version they saw.
    for (std::size_t i = 0; i < steps.size(); i++)
        step_json(json, scenario, history, static_cast<int>(i + 1), steps[i]);
    json.end_array();
}
