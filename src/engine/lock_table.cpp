/*
 * Decides lock requests against a flat list in the run state, which has one entry per variable and
 * transaction holding it. A request surveys the whole list, then changes it or blocks the
 * requester through the scheduler; a release or a weakening also wakes waiters. The entries on a
 * variable are either all SHARED or a single EXCLUSIVE one, and the branches of request_lock rely
 * on this. The wait-for queries work from the same list and each blocked transaction's
 * waiting_for, so there is no separate graph to keep in step.
 */
#include "engine/lock_table.hpp"

#include <cassert>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "console/output.hpp"
#include "engine/scheduler.hpp"

namespace {

// Overwrites the entry with the last one and shortens the list, so the order of entries changes
// and references or places taken earlier no longer hold.
void remove_lock(RunState& state, int lock_place) {
    assert(lock_place >= 0 && lock_place < static_cast<int>(state.locks.size()));
    state.locks[static_cast<std::size_t>(lock_place)] = state.locks.back();
    state.locks.pop_back();
}

}  // namespace

const char* lock_type_name(LockType type) {
    switch (type) {
    case UNLOCKED: return "none";
    case SHARED: return "shared";
    case EXCLUSIVE: return "exclusive";
    }
    // Reached only by a value outside the three cases.
    return "impossible";
}

LockType held_lock_type(const RunState& state, int variable, int t) {
    for (auto i = state.locks.size(); i-- > 0;) {
        const Lock& lock = state.locks[i];
        if (lock.variable == variable && lock.transaction == t) return lock.type;
    }
    return UNLOCKED;
}

LockResult request_lock(RunState& state, int variable, int t, LockType type, StepEvents* events) {
    // The survey: the strongest lock on the variable, how many share it, and t's own entry.
    LockType strongest_type = UNLOCKED;
    int nr_shared_locks = 0;
    int my_lock_place = -1;
    for (std::size_t i = 0; i < state.locks.size(); i++) {
        const Lock& lock = state.locks[i];
        assert(lock.type != UNLOCKED);
        if (lock.variable != variable) continue;
        // Needs the enumerators to rise in strength, UNLOCKED lowest and EXCLUSIVE highest.
        if (lock.type > strongest_type) strongest_type = lock.type;
        if (lock.type == SHARED) nr_shared_locks++;
        if (lock.transaction == t) my_lock_place = static_cast<int>(i);
    }
    Lock* mine = my_lock_place < 0 ? nullptr : &state.locks[static_cast<std::size_t>(my_lock_place)];
    // Holds because SHARED and EXCLUSIVE entries never coexist on a variable; below,
    // strongest_type therefore stands for t's own type whenever mine is set.
    assert(mine == nullptr || mine->type == strongest_type);

    if (type == UNLOCKED) {
        if (mine == nullptr) return LockResult::not_held;
        // The last two values are the new and the previous type. Recorded before the removal,
        // which overwrites or drops the entry that mine points to.
        record(events, {StepEvent::Kind::unlock, t, variable, -1, 0, mine->type});
        remove_lock(state, my_lock_place);
        wake_transactions(state, variable, events);
        return LockResult::released;
    }
    if (strongest_type == UNLOCKED || (type == SHARED && strongest_type == SHARED && mine == nullptr)) {
        state.locks.push_back({type, variable, t});
        record(events, {StepEvent::Kind::lock, t, variable, -1, type, UNLOCKED});
        return LockResult::granted;
    }
    if (mine == nullptr) {  // every other request on a variable another holds conflicts
        block_transaction(state, t, variable);
        record(events, {StepEvent::Kind::block, t, variable});
        return LockResult::blocked;
    }
    if (type == strongest_type) return type == SHARED ? LockResult::already_shared : LockResult::already_exclusive;
    if (type == SHARED) {  // a downgrade from EXCLUSIVE
        mine->type = SHARED;
        record(events, {StepEvent::Kind::lock, t, variable, -1, SHARED, EXCLUSIVE});
        wake_transactions(state, variable, events);
        return LockResult::weakened;
    }
    // The one SHARED entry counted must be t's own, since mine is set and is not EXCLUSIVE here.
    if (nr_shared_locks == 1) {  // the sole reader upgrades in place
        mine->type = EXCLUSIVE;
        record(events, {StepEvent::Kind::lock, t, variable, -1, EXCLUSIVE, SHARED});
        return LockResult::strengthened;
    }
    // If transactions 0 and 1 both share X and both ask for EXCLUSIVE, each counts two shared
    // locks and blocks on the other.
    block_transaction(state, t, variable);  // other readers share it; t keeps its SHARED entry
    record(events, {StepEvent::Kind::block, t, variable});
    return LockResult::blocked;
}

void drop_lock(RunState& state, int variable, int t, StepEvents* events) {
    for (std::size_t i = 0; i < state.locks.size(); i++) {
        const Lock& lock = state.locks[i];
        if (lock.variable != variable || lock.transaction != t) continue;
        record(events, {StepEvent::Kind::unlock, t, variable, -1, 0, lock.type});
        remove_lock(state, static_cast<int>(i));
        // A transaction has at most one entry per variable, so the search can end here; with none,
        // nothing is recorded.
        return;
    }
}

std::vector<WaitEdge> wait_for_edges(const RunState& state) {
    std::vector<WaitEdge> edges;
    for (std::size_t t = 0; t < state.transactions.size(); t++) {
        const TransactionProgress& progress = state.transactions[t];
        if (progress.state != BLOCKED) continue;
        WaitEdge edge{static_cast<int>(t), progress.waiting_for, {}};
        for (const Lock& lock : state.locks)
            if (lock.variable == progress.waiting_for && lock.transaction != static_cast<int>(t))
                edge.holders.push_back(lock.transaction);
        edges.push_back(std::move(edge));
    }
    return edges;
}

// Searches depth first from t along the holders. A cycle that t only leads into, without being on
// it, gives false.
bool waits_for_itself(const RunState& state, int t) {
    std::vector<bool> seen(state.transactions.size());
    std::vector<int> waiting{t};
    while (!waiting.empty()) {
        int u = waiting.back();
        waiting.pop_back();
        const TransactionProgress& progress = state.transactions[static_cast<std::size_t>(u)];
        if (progress.state != BLOCKED) continue;
        for (const Lock& lock : state.locks) {
            // Skips u's own entry: a reader blocked on its upgrade would otherwise count as
            // waiting for itself.
            if (lock.variable != progress.waiting_for || lock.transaction == u) continue;
            if (lock.transaction == t) return true;
            // Each transaction is pushed at most once, so the search ends even on a cycle without
            // t.
            if (!seen[static_cast<std::size_t>(lock.transaction)]) {
                seen[static_cast<std::size_t>(lock.transaction)] = true;
                waiting.push_back(lock.transaction);
            }
        }
    }
    return false;
}

void print_locks(const CompiledScenario& scenario, const RunState& state, const Trace& trace) {
    int count = static_cast<int>(state.locks.size());
    TraceText text;
    fmt::format_to(std::back_inserter(text), FMT_COMPILE("There {} {} lock{}:\n"), count == 1 ? "is" : "are", count,
                   plural(count));
    // Numbers are current list places from 0, so an entry's number can change after a removal.
    for (int i = 0; i < count; i++) {
        const Lock& lock = state.locks[static_cast<std::size_t>(i)];
        auto holder = static_cast<std::size_t>(lock.transaction);
        fmt::format_to(std::back_inserter(text), FMT_COMPILE("    {}. {} locked by {}transaction {} (type: {})\n"), i,
                       scenario.variable_names[static_cast<std::size_t>(lock.variable)],
                       state.transactions[holder].state == FINISHED ? "***FINISHED*** " : "",
                       scenario.transactions[holder].name, lock_type_name(lock.type));
    }
    emit(trace, text);
}
