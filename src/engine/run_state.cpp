// Canonical keys of run states and outcomes. A key is a sequence of 32-bit words:
//   the database: a presence bitmap over the slots, then the values of the present slots;
//   per transaction: next << 2 | state, followed by waiting_for when it is BLOCKED;
//   the locals: a bitmap of the set ones, then their values;
//   the locks: their count, then (variable, transaction << 2 | type) ordered by variable and holder.
#include "engine/run_state.hpp"


namespace {

void put_bitmap(const std::vector<int>& flags, std::vector<std::uint32_t>& key) {
    std::size_t first = key.size();
    key.resize(first + (flags.size() + 31) / 32, 0);
    for (std::size_t i = 0; i < flags.size(); i++)
        if (flags[i]) key[first + i / 32] |= 1u << (i % 32);
}

void put_values(const std::vector<int>& flags, const std::vector<int>& values,
                std::vector<std::uint32_t>& key) {
    for (std::size_t i = 0; i < flags.size(); i++)
        if (flags[i]) key.push_back(static_cast<std::uint32_t>(values[i]));
}

// Reads a bitmap and the values that follow it; returns the place after them.
const std::uint32_t* get_flagged_values(const std::uint32_t* key, std::vector<int>& flags,
                                        std::vector<int>& values) {
    const std::uint32_t* next_value = key + (flags.size() + 31) / 32;
    for (std::size_t i = 0; i < flags.size(); i++) {
        flags[i] = static_cast<int>((key[i / 32] >> (i % 32)) & 1u);
        values[i] = flags[i] ? static_cast<int>(*next_value++) : 0;
    }
    return next_value;
}

std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdu;
    x ^= x >> 33;
    x *= 0xc4ceb53fe63bc9b5u;
    return x ^ (x >> 33);
}

}  // namespace

void canonical_key(const RunState& state, std::vector<std::uint32_t>& key) {
    key.clear();
    put_bitmap(state.present, key);
    put_values(state.present, state.values, key);
    for (const TransactionProgress& t : state.transactions) {
        key.push_back(static_cast<std::uint32_t>(t.next) << 2 | t.state);
        if (t.state == BLOCKED) key.push_back(static_cast<std::uint32_t>(t.waiting_for));
    }
    put_bitmap(state.local_set, key);
    put_values(state.local_set, state.locals, key);
    key.push_back(static_cast<std::uint32_t>(state.locks.size()));
    std::size_t first_lock = key.size();
    for (const Lock& lock : state.locks) {
        key.push_back(static_cast<std::uint32_t>(lock.variable));
        key.push_back(static_cast<std::uint32_t>(lock.transaction) << 2 | lock.type);
    }
    // Pairs ordered by variable, then holder (a transaction holds one entry per variable). An
    // insertion sort in place: a table holds few entries, and keys are made at every step.
    auto pair_at = [&key](std::size_t i) { return static_cast<std::uint64_t>(key[i]) << 32 | key[i + 1]; };
    for (std::size_t i = first_lock + 2; i < key.size(); i += 2) {
        std::uint64_t moving = pair_at(i);
        std::size_t j = i;
        for (; j > first_lock && pair_at(j - 2) > moving; j -= 2) {
            key[j] = key[j - 2];
            key[j + 1] = key[j - 1];
        }
        key[j] = static_cast<std::uint32_t>(moving >> 32);
        key[j + 1] = static_cast<std::uint32_t>(moving);
    }
}

void state_from_key(const CompiledScenario& scenario, const std::uint32_t* key, RunState& state) {
    std::size_t nr_variables = scenario.variable_names.size();
    std::size_t nr_transactions = scenario.transactions.size();
    state.present.resize(nr_variables);
    state.values.resize(nr_variables);
    key = get_flagged_values(key, state.present, state.values);
    state.listing.clear();
    for (std::size_t slot = 0; slot < nr_variables; slot++)
        if (state.present[slot]) state.listing.push_back(static_cast<int>(slot));
    state.transactions.resize(nr_transactions);
    state.runnable.clear();
    state.blocked.clear();
    for (std::size_t t = 0; t < nr_transactions; t++) {
        TransactionProgress& progress = state.transactions[t];
        progress.next = static_cast<int>(*key >> 2);
        progress.state = static_cast<TransactionState>(*key++ & 3u);
        progress.waiting_for = progress.state == BLOCKED ? static_cast<int>(*key++) : -1;
        progress.place = -1;
        if (progress.state == RUNNABLE) {
            progress.place = static_cast<int>(state.runnable.size());
            state.runnable.push_back(static_cast<int>(t));
        } else if (progress.state == BLOCKED) {
            progress.place = static_cast<int>(state.blocked.size());
            state.blocked.push_back(static_cast<int>(t));
        }
    }
    state.local_set.resize(scenario.local_names.size());
    state.locals.resize(scenario.local_names.size());
    key = get_flagged_values(key, state.local_set, state.locals);
    std::uint32_t nr_locks = *key++;
    state.locks.resize(nr_locks);
    for (Lock& lock : state.locks) {
        lock.variable = static_cast<int>(*key++);
        lock.transaction = static_cast<int>(*key >> 2);
        lock.type = static_cast<LockType>(*key++ & 3u);
    }
}

std::uint64_t hash_key(const std::uint32_t* key, std::size_t length) {
    std::uint64_t hash = mix(length);
    std::size_t i = 0;
    for (; i + 1 < length; i += 2)
        hash = mix(hash ^ (static_cast<std::uint64_t>(key[i]) << 32 | key[i + 1])) + 0x9e3779b97f4a7c15u;
    if (i < length) hash = mix(hash ^ key[i]);
    return hash;
}

// One length for every outcome of a scenario: the values of absent variables count as 0.
void outcome_key(const RunState& state, std::vector<std::uint32_t>& key) {
    std::size_t nr_variables = state.present.size();
    std::size_t bitmap_words = (nr_variables + 31) / 32;
    key.assign(1 + bitmap_words + nr_variables, 0);
    key[0] = deadlocked(state) ? 1u : 0u;
    for (std::size_t i = 0; i < nr_variables; i++) {
        if (!state.present[i]) continue;
        key[1 + i / 32] |= 1u << (i % 32);
        key[1 + bitmap_words + i] = static_cast<std::uint32_t>(state.values[i]);
    }
}
