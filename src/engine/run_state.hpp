// The state of one run as one plain value: copyable, comparable, hashable, and stepped with a
// transaction that the caller chooses (step.hpp). Many runs can exist side by side. Its
// canonical keys: what decides a state's future and its outcome, as words.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/compiled.hpp"

enum TransactionState : std::uint8_t { RUNNABLE, BLOCKED, FINISHED };
enum LockType : std::uint8_t { UNLOCKED, SHARED, EXCLUSIVE };  // in order of strength

struct TransactionProgress {
    int next;  // the index of the next instruction; the count of instructions when all have run
    TransactionState state;
    int waiting_for;  // the database slot a BLOCKED transaction waits for; kept after waking
    int place;        // its position in the runnable or blocked array
    bool operator==(const TransactionProgress&) const = default;
};

struct Lock {
    LockType type;  // SHARED or EXCLUSIVE; UNLOCKED is only ever requested
    int variable;     // database slot
    int transaction;  // the holder, an index into the scenario's transactions
    bool operator==(const Lock&) const = default;
};

struct RunState {
    std::vector<int> values;              // database slot -> value, meaningful when present
    std::vector<int> present;            // database slot -> 1 once the variable is set
    std::vector<int> listing;             // the present slots in the order first set
    std::vector<int> locals;              // every transaction's locals, from its first_local on
    std::vector<int> local_set;          // local slot -> 1 once read or assigned (ints: a store through a byte could alias anything)
    std::vector<TransactionProgress> transactions;  // in registration (file) order
    std::vector<Lock> locks;              // in insertion order until a removal moves the last entry
    std::vector<int> runnable;            // the order of these two decides which one a draw picks
    std::vector<int> blocked;
    // What a snapshot level keeps of the run (its layout in engine/isolation.cpp); empty at every
    // other level. One array, so that a run of the scenario's own locks copies one empty vector.
    std::vector<std::uint32_t> isolation;
    bool operator==(const RunState&) const = default;
    // Member by member: no state is moved through a third, which std::swap would make.
    friend void swap(RunState& a, RunState& b) noexcept {
        a.values.swap(b.values);
        a.present.swap(b.present);
        a.listing.swap(b.listing);
        a.locals.swap(b.locals);
        a.local_set.swap(b.local_set);
        a.transactions.swap(b.transactions);
        a.locks.swap(b.locks);
        a.runnable.swap(b.runnable);
        a.blocked.swap(b.blocked);
        a.isolation.swap(b.isolation);
    }
};

inline bool any_runnable(const RunState& state) { return !state.runnable.empty(); }
inline bool deadlocked(const RunState& state) { return !state.blocked.empty(); }

// The canonical key of a state: only what decides its future and its outcome. It leaves out the
// order of the runnable and blocked arrays, of the lock entries and of the listing: every
// runnable transaction is equally likely to move next, so the order in which they stand changes
// no probability; the blocked order only decides where woken transactions stand among the
// runnable ones; and the lock order and the listing order show in listings, not in outcomes.
// Two states with equal keys have the same outcomes with the same probabilities. A snapshot
// level's part follows as it is: the level's step keeps it canonical (engine/isolation.hpp).
void canonical_key(const RunState& state, std::vector<std::uint32_t>& key);
// The same key added at the end of keys, which may hold others before it.
void append_canonical_key(const RunState& state, std::vector<std::uint32_t>& keys);

// A state with the given key: its runnable and blocked arrays in ascending transaction order,
// its locks ordered by variable then transaction, its listing in slot order. The scenario's
// level tells whether the key holds a snapshot level's part.
void state_from_key(const CompiledScenario& scenario, const std::uint32_t* key, RunState& state);

std::uint64_t hash_key(const std::uint32_t* key, std::size_t length);

// The most words a key of a state of the program can have, at its level: the search sizes its
// rounds and its memory budget by it.
std::uint64_t key_words_bound(const CompiledScenario& program);

// The most bytes the arrays of one state of the program hold.
std::uint64_t state_bytes_bound(const CompiledScenario& program);

// The canonical key of an outcome: the set of present (variable, value) pairs and the deadlock
// flag; equal keys are equal outcomes. All outcomes of a scenario have keys of one length.
void outcome_key(const RunState& state, std::vector<std::uint32_t>& key);
