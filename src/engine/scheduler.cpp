// The scheduler. Each transaction knows its place in its array, so a removal costs no scan:
// when many transactions wait for one lock, every release wakes them all and each blocks again.
#include "engine/scheduler.hpp"

#include <cassert>
#include <charconv>

#include <fmt/compile.h>
#include <fmt/format.h>


namespace {

// The place is taken from the length before the push, so it is the index t lands on. A transaction
// has a single place field, so it must already be out of the other array.
void append(RunState& state, Region<int>& array, int t) {
    state.transactions[static_cast<std::size_t>(t)].place = static_cast<int>(array.size());
    array.push_back(t);
}

// Fills the hole with the last entry, so the array's order changes: removing 4 from [4, 7, 9]
// leaves [9, 7], and 9's place becomes 0. When t is itself last, it is written over itself and
// popped.
void remove(RunState& state, Region<int>& array, int t) {
    auto place = static_cast<std::size_t>(state.transactions[static_cast<std::size_t>(t)].place);
    assert(place < array.size() && array[place] == t);
    int last = array.back();
    array[place] = last;
    state.transactions[static_cast<std::size_t>(last)].place = static_cast<int>(place);
    array.pop_back();
}

// The removal comes first because it reads t's place in blocked, which append then overwrites with
// the place in runnable. waiting_for keeps its old value.
void unblock_transaction(RunState& state, int t) {
    TransactionProgress& progress = state.transactions[static_cast<std::size_t>(t)];
    assert(progress.state == BLOCKED);
    remove(state, state.blocked, t);
    append(state, state.runnable, t);
    progress.state = RUNNABLE;
}

// A 32-bit int takes at most 11 characters, sign included, so the 12 given always suffice. No
// terminator is written.
char* put_int(char* out, int value) { return std::to_chars(out, out + 12, value).ptr; }

// N counts the literal's closing null, which the loop bound leaves out.
template <std::size_t N>
char* put_literal(char* out, const char (&text)[N]) {
    for (std::size_t i = 0; i + 1 < N; i++) *out++ = text[i];
    return out;
}

}  // namespace

// Leaves next alone, so a later wake resumes the transaction at the instruction next points to.
// The slot stored in waiting_for is what wake_transactions compares.
void block_transaction(RunState& state, int t, int variable) {
    TransactionProgress& progress = state.transactions[static_cast<std::size_t>(t)];
    assert(progress.state == RUNNABLE);
    remove(state, state.runnable, t);
    append(state, state.blocked, t);
    progress.state = BLOCKED;
    progress.waiting_for = variable;
}

// The downward scan meets the entry that each unblock moves into a freed place before it
// moves, so every transaction blocked when the wake began is looked at exactly once.
void wake_transactions(RunState& state, int variable, StepEvents* events) {
    for (auto i = static_cast<int>(state.blocked.size()) - 1; i >= 0; i--) {
        int t = state.blocked[static_cast<std::size_t>(i)];
        // With blocked [2, 5, 3], where only 5 waits for another variable, 3 wakes first, 5 is
        // passed over, then 2 wakes and 5 moves to place 0. Runnable gains 3, then 2.
        if (state.transactions[static_cast<std::size_t>(t)].waiting_for != variable) continue;
        unblock_transaction(state, t);
        record(events, {StepEvent::Kind::wake, t, variable});
    }
}

// The array is chosen by the old state, so the state changes last. A finished transaction stands
// in neither array, which nr_finished relies on.
void finish_transaction(RunState& state, int t) {
    TransactionProgress& progress = state.transactions[static_cast<std::size_t>(t)];
    assert(progress.state == RUNNABLE || progress.state == BLOCKED);
    remove(state, progress.state == RUNNABLE ? state.runnable : state.blocked, t);
    progress.state = FINISHED;
}

// Resets only the position and the blocked state; locks, locals and database values stay as they
// are. A transaction already runnable keeps its place in the array.
void restart_transaction(RunState& state, int t) {
    TransactionProgress& progress = state.transactions[static_cast<std::size_t>(t)];
    assert(progress.state == RUNNABLE || progress.state == BLOCKED);
    if (progress.state == BLOCKED) unblock_transaction(state, t);
    progress.next = 0;
}

const char* state_name(TransactionState state) {
    switch (state) {
    case RUNNABLE: return "runnable";
    case BLOCKED: return "blocked";
    case FINISHED: return "finished";
    }
    return "impossible";
}

void append_transaction_status(const CompiledScenario& scenario, const RunState& state, int t, fmt::memory_buffer& text) {
    const CompiledTransaction& compiled = scenario.transactions[static_cast<std::size_t>(t)];
    const TransactionProgress& progress = state.transactions[static_cast<std::size_t>(t)];
    fmt::format_to(std::back_inserter(text), FMT_COMPILE("Transaction {} is {}."), compiled.name,
                   state_name(progress.state));
    // Once every instruction has run, next equals their count and has no text to index, so the
    // line ends after the state.
    if (static_cast<std::size_t>(progress.next) < compiled.instructions.size())
        text.append(compiled.texts[static_cast<std::size_t>(progress.next)].next_text);
    text.push_back('\n');
}

// Derived, not stored: 5 transactions with 2 runnable and 1 blocked give 2 finished.
int nr_finished(const RunState& state) {
    return static_cast<int>(state.transactions.size() - state.runnable.size() - state.blocked.size());
}

// Made in a local buffer: a detailed trace prints it before every instruction.
void print_schedule_counts(const RunState& state, const Trace& trace) {
    // The fixed text takes 48 characters and three ints at most 33, so 81 of the 96 are the most
    // used.
    char line[96];
    char* out = put_literal(line, "[Transactions: ");
    out = put_int(out, static_cast<int>(state.runnable.size()));
    out = put_literal(out, " runnable, ");
    out = put_int(out, static_cast<int>(state.blocked.size()));
    out = put_literal(out, " blocked, ");
    out = put_int(out, nr_finished(state));
    out = put_literal(out, " finished.]\n");
    emit(trace, std::string_view(line, static_cast<std::size_t>(out - line)));
}

void print_scheduler_summary(const CompiledScenario& scenario, const RunState& state, const Trace& trace) {
    int nr_unfinished = static_cast<int>(state.runnable.size() + state.blocked.size());
    TraceText text;
    fmt::format_to(std::back_inserter(text), FMT_COMPILE("{} transactions ({} runnable, {} blocked, {} finished)."),
                   state.transactions.size(), state.runnable.size(), state.blocked.size(), nr_finished(state));
    if (nr_unfinished == 0) {
        text.push_back('\n');
        emit(trace, text);
        return;
    }
    fmt::format_to(std::back_inserter(text), FMT_COMPILE(" Showing {} unfinished:\n"), nr_unfinished);
    int counter = 1;
    // Goes by registration order, not by the shuffled arrays. The counter numbers only the lines
    // shown, so if transaction 0 has finished, transaction 1 is listed as 1.
    for (std::size_t t = 0; t < state.transactions.size(); t++) {
        if (state.transactions[t].state == FINISHED) continue;
        fmt::format_to(std::back_inserter(text), FMT_COMPILE("    {}. "), counter++);
        append_transaction_status(scenario, state, static_cast<int>(t), text);
    }
    emit(trace, text);
}
