// Canonical keys of run states and outcomes. A key is a sequence of 32-bit words:
//   the database: a presence bitmap over the slots, then the values of the present slots;
//   per transaction: next << 2 | state, followed by waiting_for when it is BLOCKED;
//   the locals: a bitmap of the set ones, then their values;
//   the locks: their count, then (variable, transaction << 2 | type) ordered by variable and holder;
//   under a snapshot level, its words (engine/isolation).
#include "engine/run_state.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace {

// The block's arrays in order, each at a multiple of 4 bytes, which every element's alignment divides.
static_assert(alignof(TransactionProgress) <= 4 && alignof(Lock) <= 4 && sizeof(TransactionProgress) % 4 == 0 &&
              sizeof(Lock) % 4 == 0);

std::size_t block_bytes(const RunStateShape& shape) {
    return sizeof(int) * (3 * shape.variables + 2 * shape.locals + 2 * shape.transactions) +
           sizeof(TransactionProgress) * shape.transactions + sizeof(Lock) * shape.locks +
           sizeof(std::uint32_t) * shape.isolation_words;
}

// A fixed array keeps its length, a growing one takes the length copied.
template <typename T>
void copy_region(Region<T>& to, const Region<T>& from) {
    std::size_t length = std::min(from.size(), to.capacity());
    to.resize(std::max(to.size(), length));
    std::copy(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(length), to.begin());
}

// Writes a bitmap of the set flags, then the values of the set ones; returns the place after.
// Each bitmap word is gathered in a register and stored once, and a value is always written and
// kept by moving on when its flag is set: no branch and no store-to-load chain per flag.
std::uint32_t* put_flagged_values(const Region<int>& flags, const Region<int>& values, std::uint32_t* out) {
    std::size_t count = flags.size();
    std::size_t nr_words = (count + 31) / 32;
    std::uint32_t* next_value = out + nr_words;
    for (std::size_t w = 0; w < nr_words; w++) {
        std::uint32_t word = 0;
        std::size_t end = w * 32 + 32 < count ? w * 32 + 32 : count;
        for (std::size_t i = w * 32; i < end; i++) {
            auto set = static_cast<std::uint32_t>(flags[i] != 0);
            word |= set << (i % 32);
            *next_value = static_cast<std::uint32_t>(values[i]);
            next_value += set;
        }
        out[w] = word;
    }
    return next_value;
}

// Reads a bitmap and the values that follow it; returns the place after them.
const std::uint32_t* get_flagged_values(const std::uint32_t* key, Region<int>& flags, Region<int>& values) {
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

RunStateShape run_state_shape(const CompiledScenario& program) {
    return {program.variable_names.size(), program.local_names.size(), program.transactions.size(),
            program.lock_entries, program.isolation_words};
}

RunState::RunState(const RunStateShape& shape) { take_shape(shape); }

// The arrays' places in the block; the fixed arrays at their full length, the growing ones empty.
void RunState::lay_out() {
    std::byte* next = block.data();
    auto place = [&next]<typename T>(Region<T>& region, std::size_t room, std::size_t length) {
        region.first = room == 0 ? nullptr : std::launder(reinterpret_cast<T*>(next));  // no object where there is no room
        region.room = room;
        region.count = length;
        next += sizeof(T) * room;
    };
    place(values, layout.variables, layout.variables);
    place(present, layout.variables, layout.variables);
    place(listing, layout.variables, 0);
    place(locals, layout.locals, layout.locals);
    place(local_set, layout.locals, layout.locals);
    place(runnable, layout.transactions, 0);
    place(blocked, layout.transactions, 0);
    place(transactions, layout.transactions, layout.transactions);
    place(locks, layout.locks, 0);
    place(isolation, layout.isolation_words, layout.isolation_words);
}

void RunState::take_shape(const RunStateShape& shape) {
    block.resize(block_bytes(shape));
    layout = shape;
    lay_out();
}

bool RunState::operator==(const RunState& other) const {
    return values == other.values && present == other.present && listing == other.listing && locals == other.locals &&
           local_set == other.local_set && transactions == other.transactions && locks == other.locks &&
           runnable == other.runnable && blocked == other.blocked && isolation == other.isolation;
}

void swap(RunState& a, RunState& b) noexcept {
    a.block.swap(b.block);
    std::swap(a.layout, b.layout);
    swap(a.values, b.values);
    swap(a.present, b.present);
    swap(a.listing, b.listing);
    swap(a.locals, b.locals);
    swap(a.local_set, b.local_set);
    swap(a.transactions, b.transactions);
    swap(a.locks, b.locks);
    swap(a.runnable, b.runnable);
    swap(a.blocked, b.blocked);
    swap(a.isolation, b.isolation);
}

void reshape(RunState& state, const RunStateShape& shape) {
    if (state.shape() == shape) return;
    RunState fitted(shape);
    copy_region(fitted.values, state.values);
    copy_region(fitted.present, state.present);
    copy_region(fitted.listing, state.listing);
    copy_region(fitted.locals, state.locals);
    copy_region(fitted.local_set, state.local_set);
    copy_region(fitted.transactions, state.transactions);
    copy_region(fitted.locks, state.locks);
    copy_region(fitted.runnable, state.runnable);
    copy_region(fitted.blocked, state.blocked);
    copy_region(fitted.isolation, state.isolation);
    swap(state, fitted);
}

void canonical_key(const RunState& state, std::vector<std::uint32_t>& key) {
    key.clear();
    append_canonical_key(state, key);
}

// Made at every step of an exploration: written in place at the end of keys, which grows by the
// most words a key of the state can have and is then cut back to the words written.
void append_canonical_key(const RunState& state, std::vector<std::uint32_t>& keys) {
    std::size_t most = (state.present.size() + 31) / 32 + state.present.size() + 2 * state.transactions.size() +
                       (state.local_set.size() + 31) / 32 + state.local_set.size() + 1 + 2 * state.locks.size() +
                       state.isolation.size();
    std::size_t start = keys.size();
    keys.resize(start + most);
    std::uint32_t* begin = keys.data() + start;
    std::uint32_t* out = put_flagged_values(state.present, state.values, begin);
    for (const TransactionProgress& t : state.transactions) {
        *out++ = static_cast<std::uint32_t>(t.next) << 2 | t.state;
        if (t.state == BLOCKED) *out++ = static_cast<std::uint32_t>(t.waiting_for);
    }
    out = put_flagged_values(state.local_set, state.locals, out);
    *out++ = static_cast<std::uint32_t>(state.locks.size());
    // The entries ordered by variable, then holder (a transaction holds one entry per variable):
    // an insertion sort of one 64-bit word each, written in the key's own place, since a table
    // holds few entries and each takes two words of the key. Each entry is stored and read back
    // whole, its two words swapped to the key's order, so that every load is served by the store
    // of the same eight bytes (two four-byte stores cannot forward to one eight-byte load).
    std::uint32_t* first_lock = out;
    auto entry_at = [](const std::uint32_t* place) {
        std::uint64_t stored;
        std::memcpy(&stored, place, sizeof stored);
        return std::rotl(stored, 32);  // the first word of the pair is the high half
    };
    auto put_entry = [](std::uint32_t* place, std::uint64_t entry) {
        std::uint64_t stored = std::rotl(entry, 32);
        std::memcpy(place, &stored, sizeof stored);
    };
    for (const Lock& lock : state.locks) {
        std::uint64_t moving = static_cast<std::uint64_t>(lock.variable) << 32 |
                               (static_cast<std::uint32_t>(lock.transaction) << 2 | lock.type);
        std::uint32_t* place = out;
        for (; place > first_lock; place -= 2) {
            std::uint64_t before = entry_at(place - 2);
            if (before <= moving) break;
            put_entry(place, before);
        }
        put_entry(place, moving);
        out += 2;
    }
    for (std::uint32_t word : state.isolation) *out++ = word;
    keys.resize(static_cast<std::size_t>(out - keys.data()));
}

void state_from_key(const CompiledScenario& scenario, const std::uint32_t* key, RunState& state) {
    std::size_t nr_variables = scenario.variable_names.size();
    std::size_t nr_transactions = scenario.transactions.size();
    if (state.shape() != run_state_shape(scenario)) state = RunState(run_state_shape(scenario));
    key = get_flagged_values(key, state.present, state.values);
    state.listing.clear();
    for (std::size_t slot = 0; slot < nr_variables; slot++)
        if (state.present[slot]) state.listing.push_back(static_cast<int>(slot));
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
    key = get_flagged_values(key, state.local_set, state.locals);
    std::uint32_t nr_locks = *key++;
    state.locks.resize(nr_locks);
    for (Lock& lock : state.locks) {
        lock.variable = static_cast<int>(*key++);
        lock.transaction = static_cast<int>(*key >> 2);
        lock.type = static_cast<LockType>(*key++ & 3u);
    }
    std::copy(key, key + scenario.isolation_words, state.isolation.begin());
}

std::uint64_t key_words_bound(const CompiledScenario& program) {
    std::uint64_t variables = program.variable_names.size(), locals = program.local_names.size();
    return (variables + 31) / 32 + variables + 2 * program.transactions.size() + (locals + 31) / 32 + locals + 1 +
           2 * program.lock_entries + program.isolation_words;
}

std::uint64_t state_bytes_bound(const CompiledScenario& program) { return block_bytes(run_state_shape(program)); }

std::uint64_t hash_key(const std::uint32_t* key, std::size_t length) {
    std::uint64_t hash = mix(length);
    std::size_t i = 0;
    for (; i + 1 < length; i += 2)
        hash = mix(hash ^ (static_cast<std::uint64_t>(key[i]) << 32 | key[i + 1])) + 0x9e3779b97f4a7c15u;
    if (i < length) hash = mix(hash ^ key[i]);
    return hash;
}

// One length for every outcome of a scenario: the values of absent variables count as 0. The
// tally makes one per run, so the key keeps its length and each bitmap word is gathered in a
// register, with no branch per variable.
void outcome_key(const RunState& state, std::vector<std::uint32_t>& key) {
    std::size_t nr_variables = state.present.size();
    std::size_t bitmap_words = (nr_variables + 31) / 32;
    key.resize(1 + bitmap_words + nr_variables);
    std::uint32_t* out = key.data();
    out[0] = deadlocked(state) ? 1u : 0u;
    std::uint32_t* values = out + 1 + bitmap_words;
    for (std::size_t w = 0; w < bitmap_words; w++) {
        std::uint32_t word = 0;
        std::size_t end = w * 32 + 32 < nr_variables ? w * 32 + 32 : nr_variables;
        for (std::size_t i = w * 32; i < end; i++) {
            auto set = static_cast<std::uint32_t>(state.present[i] != 0);
            word |= set << (i % 32);
            values[i] = static_cast<std::uint32_t>(state.values[i]) & (0u - set);
        }
        out[1 + w] = word;
    }
}
