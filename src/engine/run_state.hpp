// The state of one run as one plain value: copyable, comparable, hashable, and stepped with a
// transaction that the caller chooses (step.hpp). Many runs can exist side by side. Its
// canonical keys: what decides a state's future and its outcome, as words.
//
// Every array of a state lies in one block whose shape (the lengths of the fixed arrays and the
// room of the growing ones) the compiled scenario decides, so that a copy between states of one
// shape is a single memcpy: the explorer copies a state for every pick, the sampler for every run.
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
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

// One array of a run state, in the state's block: a length and a room fixed by the block's shape.
// Its length is kept here, not in the block, so that the state's stores into int arrays cannot
// alias it and each length stays in a register across a step.
template <typename T>
class Region {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    Region() = default;
    // Only its state copies it, into the state's own block.
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    std::size_t size() const { return count; }
    std::size_t capacity() const { return room; }
    bool empty() const { return count == 0; }
    T* data() { return first; }
    const T* data() const { return first; }
    T* begin() { return first; }
    T* end() { return first + count; }
    const T* begin() const { return first; }
    const T* end() const { return first + count; }
    T& operator[](std::size_t i) { return first[i]; }
    const T& operator[](std::size_t i) const { return first[i]; }
    T& back() { return (*this)[count - 1]; }
    const T& back() const { return (*this)[count - 1]; }
    // Within the room the shape gives, which bounds every length a run can reach.
    void push_back(const T& value) {
        assert(count < room);
        first[count++] = value;
    }
    void pop_back() {
        assert(count > 0);
        count--;
    }
    void clear() { count = 0; }
    void resize(std::size_t length) {
        assert(length <= room);
        count = length;
    }

    friend void swap(Region& a, Region& b) noexcept {
        std::swap(a.first, b.first);
        std::swap(a.count, b.count);
        std::swap(a.room, b.room);
    }
    friend bool operator==(const Region& a, const Region& b) { return equal(a, b.first, b.count); }
    friend bool operator==(const Region& a, const std::vector<T>& b) { return equal(a, b.data(), b.size()); }

private:
    friend struct RunState;
    T* first = nullptr;
    std::size_t count = 0, room = 0;

    static bool equal(const Region& a, const T* b, std::size_t length) {
        if (a.count != length) return false;
        for (std::size_t i = 0; i < length; i++)
            if (!(a.first[i] == b[i])) return false;
        return true;
    }
};

// The lengths a run state's block is laid out for.
struct RunStateShape {
    std::size_t variables = 0;        // values, present and the listing's room
    std::size_t locals = 0;           // locals and local_set
    std::size_t transactions = 0;     // transactions and the room of runnable and blocked
    std::size_t locks = 0;            // the lock table's room: the program's lock_entries
    std::size_t isolation_words = 0;  // the snapshot level's words
    bool operator==(const RunStateShape&) const = default;
};

// The shape of every state of the program at its level.
RunStateShape run_state_shape(const CompiledScenario& program);

struct RunState {
    Region<int> values;              // database slot -> value, meaningful when present
    Region<int> present;            // database slot -> 1 once the variable is set
    Region<int> listing;             // the present slots in the order first set
    Region<int> locals;              // every transaction's locals, from its first_local on
    Region<int> local_set;          // local slot -> 1 once read or assigned (ints: a store through a byte could alias anything)
    Region<TransactionProgress> transactions;  // in registration (file) order
    Region<Lock> locks;              // in insertion order until a removal moves the last entry
    Region<int> runnable;            // the order of these two decides which one a draw picks
    Region<int> blocked;
    // What a snapshot level keeps of the run (its layout in engine/isolation.cpp); empty at every
    // other level.
    Region<std::uint32_t> isolation;

    RunState() = default;
    // Every fixed array zero, every growing one empty.
    explicit RunState(const RunStateShape& shape);
    RunState(const RunState& other) { *this = other; }
    RunState(RunState&& other) noexcept { swap(*this, other); }
    // Between states of one shape (every copy of the explorer, and the sampler's reset before each
    // run): the block in one memcpy and the lengths of the four growing arrays. Inline, so that a
    // run of a few steps does not feel a call.
    RunState& operator=(const RunState& other) {
        if (this == &other) return *this;
        if (layout != other.layout) [[unlikely]] take_shape(other.layout);
        if (!block.empty()) std::memcpy(block.data(), other.block.data(), block.size());
        listing.count = other.listing.count;
        runnable.count = other.runnable.count;
        blocked.count = other.blocked.count;
        locks.count = other.locks.count;
        return *this;
    }
    RunState& operator=(RunState&& other) noexcept {
        swap(*this, other);
        return *this;
    }
    const RunStateShape& shape() const { return layout; }
    bool operator==(const RunState& other) const;
    // Block for block: the arrays stay where they are, in the block that moves with them.
    friend void swap(RunState& a, RunState& b) noexcept;

private:
    std::vector<std::byte> block;
    RunStateShape layout;
    void lay_out();
    void take_shape(const RunStateShape& shape);
};

// The state's arrays laid out for the shape, their contents kept where they fit (a growing array
// longer than its new room is cut) and new room zero: for a state made for another level.
void reshape(RunState& state, const RunStateShape& shape);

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

// The bytes of the block of one state of the program.
std::uint64_t state_bytes_bound(const CompiledScenario& program);

// The canonical key of an outcome: the set of present (variable, value) pairs and the deadlock
// flag; equal keys are equal outcomes. All outcomes of a scenario have keys of one length.
void outcome_key(const RunState& state, std::vector<std::uint32_t>& key);
