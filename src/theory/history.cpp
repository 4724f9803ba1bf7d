/*
 * Builds a history one event at a time and keeps track of the current write of each variable.
 * new_history sizes the tables, record_event numbers writes and appends events, and
 * current_version answers from latest_write without a search. Nothing here removes an event: an
 * abort under ORDER_BY_STEP only moves latest_write back, so indices into events stay valid.
 */
#include "theory/history.hpp"

#include <cassert>
#include <cstddef>
#include <vector>

History new_history(int transactions, int variables, ConflictOrder order) {
    assert(transactions >= 0 && variables >= 0);
    History history;
    history.transactions = transactions;
    history.variables = variables;
    history.order = order;
    history.write_counts.assign(static_cast<std::size_t>(transactions) * static_cast<std::size_t>(variables), 0);
    history.latest_write.assign(static_cast<std::size_t>(variables), -1);
    return history;
}

namespace {

// Under locking an abort undoes the transaction's writes: each variable it wrote last has again
// the latest write of a transaction that has not aborted as its current version.
void undo_writes(History& history, int t) {
    // Earlier aborted transactions count too, since their writes are still in events and must not
    // become current again.
    std::vector<bool> aborted(static_cast<std::size_t>(history.transactions));
    aborted[static_cast<std::size_t>(t)] = true;
    for (const Event& e : history.events)
        if (e.kind == ABORT_EVENT) aborted[static_cast<std::size_t>(e.transaction)] = true;
    for (int x = 0; x < history.variables; x++) {
        int& latest = history.latest_write[static_cast<std::size_t>(x)];
        // A variable whose current write belongs to another transaction, or that has none, keeps
        // its entry.
        if (latest < 0 || history.events[static_cast<std::size_t>(latest)].transaction != t) continue;
        // Walks back from t's write to the nearest surviving write of x. With T0 writing x at
        // event 0, T1 at event 1 and T1 aborting, latest goes from 1 to 0; with no surviving write
        // it ends at -1, the initial version.
        auto undone = [&](const Event& e) {
            return e.kind != WRITE_EVENT || e.variable != x || aborted[static_cast<std::size_t>(e.transaction)];
        };
        while (latest >= 0 && undone(history.events[static_cast<std::size_t>(latest)])) latest--;
    }
}

}  // namespace

void record_event(History& history, const Event& event) {
    assert(event.transaction >= 0 && event.transaction < history.transactions);
    Event recorded = event;
    if (event.kind == READ_EVENT || event.kind == WRITE_EVENT) {
        assert(event.variable >= 0 && event.variable < history.variables);
    }
    if (event.kind == READ_EVENT && event.writer != INITIAL_VERSION && event.writer != event.transaction) {
        assert(event.writer >= 0 && event.writer < history.transactions);
        assert(event.write_number >= 0 &&
               event.write_number < history.write_counts[static_cast<std::size_t>(event.writer * history.variables +
                                                                                  event.variable)]);
    }
    if (event.kind == WRITE_EVENT) {
        int& count = history.write_counts[static_cast<std::size_t>(event.transaction * history.variables + event.variable)];
        // The count before the increment is the number, so a first write gets 0.
        recorded.write_number = count++;
        // Must run before the push_back below, while the size is still the index this event will
        // get.
        history.latest_write[static_cast<std::size_t>(event.variable)] = static_cast<int>(history.events.size());
    }
    history.events.push_back(recorded);
    if (event.kind == ABORT_EVENT && history.order == ORDER_BY_STEP) undo_writes(history, event.transaction);
}

Event current_version(const History& history, int variable) {
    // Only writer and write_number carry meaning in the result; step, transaction and value stay 0
    // for the caller to fill in.
    Event version{READ_EVENT, 0, 0};
    int latest = history.latest_write[static_cast<std::size_t>(variable)];
    if (latest >= 0) {
        const Event& write = history.events[static_cast<std::size_t>(latest)];
        version.writer = write.transaction;
        version.write_number = write.write_number;
    }
    return version;
}
