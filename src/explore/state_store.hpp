// The state store: the states met and not yet expanded, each once, grouped in buckets by the
// order of expansion and spread over shards by hash.
//
// Merging is exact: two states are merged only when their canonical keys are equal word for
// word (the hash only finds the candidates), and equal keys have equal futures with equal
// probabilities (see canonical_key). Each state keeps its key, so nothing of it is lost.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include <gmpxx.h>

#include "engine/run_state.hpp"
#include "explore/exact.hpp"

// States are spread over a fixed number of shards by hash, whatever the number of threads, so
// the merge order, and with it every tie broken by first arrival, never depends on the threads.
constexpr int shard_bits = 6;
constexpr std::uint32_t nr_shards = 1u << shard_bits;

// A number in its shard's limbs. A state's numbers live in one array per shard, which goes with
// its bucket in one piece: no allocation or free per state, and none from a thread other than
// the one that made it. A number that outgrows its room moves to the end of the array.
struct StoredNumber {
    std::uint32_t offset = 0, size = 0, capacity = 0;  // in limbs; size 0 is zero
};

// One cache line: a merge that meets a state again reads its line, its key and its numbers.
struct alignas(64) StoredState {
    std::uint64_t hash;
    std::uint32_t key_offset, key_length;  // in the shard's keys
    std::uint32_t id;                      // the state's number for its witness links
    std::uint32_t distance, switches;      // the cost of its best path (see witness.hpp)
    std::uint32_t exponent;                // the probability is probability / M^exponent
    StoredNumber probability, schedules;
    std::uint64_t last_picks;  // the set L of witness.hpp, with 64 transactions or fewer
};

// Each on cache lines of its own: threads that merge neighbouring shards write their arrays' ends.
struct alignas(64) Shard {
    std::vector<std::uint32_t> keys;
    std::vector<StoredState> states;
    std::vector<std::uint64_t> last_picks;  // with more than 64 transactions: words_per_mask per state, the set L
    std::vector<std::uint64_t> table;       // open addressing: index + 1 and the hash's high half, 0 for empty
    std::vector<mp_limb_t> limbs;           // the states' probabilities and counts
};

// The words of the state's set L of last picks.
inline std::uint64_t* last_picks_of(Shard& shard, std::uint32_t index, std::size_t words_per_mask) {
    return words_per_mask == 1 ? &shard.states[index].last_picks : shard.last_picks.data() + index * words_per_mask;
}
inline const std::uint64_t* last_picks_of(const Shard& shard, std::uint32_t index, std::size_t words_per_mask) {
    return words_per_mask == 1 ? &shard.states[index].last_picks : shard.last_picks.data() + index * words_per_mask;
}

// A stored number as a read-only GMP value, valid while its shard's limbs do not move.
inline mpz_srcptr number_view(const Shard& shard, StoredNumber number, mpz_t view) {
    return mpz_roinit_n(view, shard.limbs.data() + number.offset, static_cast<mp_size_t>(number.size));
}

// Room for size limbs of the number, its digits kept, moved to the end of the limbs when it has
// less; returns its limbs.
mp_limb_t* number_room(Shard& shard, StoredNumber& number, std::uint32_t size);

// Stores value (not negative) as the number, in its room when it fits.
void store_number(Shard& shard, StoredNumber& number, mpz_srcptr value);

struct Bucket {
    std::array<Shard, nr_shards> shards;
    std::uint64_t bytes = 0;  // shard_bytes of all its shards, when last counted
};

inline std::uint32_t shard_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash) & (nr_shards - 1); }

// The index of the state with the key in the shard, made (zeroed, with an empty L of
// words_per_mask words) when new; created tells.
std::uint32_t find_or_add(Shard& shard, const std::uint32_t* key, std::uint32_t length, std::uint64_t hash,
                          std::size_t words_per_mask, bool& created);

// The place of the state's bucket in the order of expansion; see the file.
std::uint64_t bucket_of(const RunState& state);

// The bytes that the shard's arrays and numbers hold.
std::uint64_t shard_bytes(const Shard& shard);

// The most bytes one state adds to its shard's arrays as shard_bytes counts them, its numbers
// aside: its key of key_words, its record, its last picks and its slots in the table.
std::uint64_t stored_state_bytes(std::uint64_t key_words, std::size_t words_per_mask);
