// The order of expansion. The state graph has no cycle: a step that does not block runs an
// instruction or finishes a transaction, so progress (instructions run + transactions finished)
// grows, and a step that blocks keeps progress and adds one blocked transaction; a wake only
// comes with an Unlock or a downgrade, which is progress. Expanding states in the order of
// (progress, number blocked) therefore expands every predecessor of a state before the state
// itself, whose probability, count and witness are then final when it is expanded.
#include "explore/state_store.hpp"

#include <algorithm>
#include <cstring>

namespace {

// A slot holds the state's index + 1 in its low half (0: empty) and the high half of its hash
// above: a probe that meets another state mostly tells so without reading that state.
std::uint64_t slot_entry(std::uint64_t hash, std::uint32_t index) { return (hash >> 32) << 32 | (index + 1); }

}  // namespace

std::uint32_t find_or_add(Shard& shard, const std::uint32_t* key, std::uint32_t length, std::uint64_t hash,
                          std::size_t words_per_mask, bool& created) {
    if ((shard.states.size() + 1) * 2 > shard.table.size()) {
        std::size_t size = std::max<std::size_t>(16, shard.table.size() * 2);
        shard.table.assign(size, 0);
        for (std::uint32_t i = 0; i < shard.states.size(); i++) {
            std::size_t slot = (shard.states[i].hash >> shard_bits) & (size - 1);
            while (shard.table[slot] != 0) slot = (slot + 1) & (size - 1);
            shard.table[slot] = slot_entry(shard.states[i].hash, i);
        }
    }
    std::size_t mask = shard.table.size() - 1;
    std::uint64_t tag = hash >> 32;
    for (std::size_t slot = (hash >> shard_bits) & mask;; slot = (slot + 1) & mask) {
        std::uint64_t entry = shard.table[slot];
        if (entry == 0) {
            created = true;
            auto index = static_cast<std::uint32_t>(shard.states.size());
            shard.table[slot] = slot_entry(hash, index);
            StoredState state{};
            state.hash = hash;
            state.key_offset = static_cast<std::uint32_t>(shard.keys.size());
            state.key_length = length;
            shard.keys.insert(shard.keys.end(), key, key + length);
            shard.states.push_back(state);
            if (words_per_mask > 1) shard.last_picks.resize(shard.last_picks.size() + words_per_mask, 0);
            return index;
        }
        if (entry >> 32 != tag) continue;
        auto index = static_cast<std::uint32_t>(entry) - 1;
        const StoredState& known = shard.states[index];
        if (known.hash == hash && known.key_length == length &&
            std::memcmp(shard.keys.data() + known.key_offset, key, length * sizeof(std::uint32_t)) == 0) {
            created = false;
            return index;
        }
    }
}

mp_limb_t* number_room(Shard& shard, StoredNumber& number, std::uint32_t size) {
    if (size > number.capacity) {
        // Room for a limb more: sums of many paths and a longer path's scale grow a number slowly.
        auto offset = static_cast<std::uint32_t>(shard.limbs.size());
        shard.limbs.resize(shard.limbs.size() + size + 1);
        std::copy_n(shard.limbs.begin() + number.offset, number.size, shard.limbs.begin() + offset);
        number.offset = offset;
        number.capacity = size + 1;
    }
    return shard.limbs.data() + number.offset;
}

void store_number(Shard& shard, StoredNumber& number, mpz_srcptr value) {
    auto size = static_cast<std::uint32_t>(mpz_size(value));
    std::copy_n(mpz_limbs_read(value), size, number_room(shard, number, size));
    number.size = size;
}

std::uint64_t bucket_of(const RunState& state) {
    std::uint64_t progress = 0;
    for (const TransactionProgress& t : state.transactions) {
        progress += static_cast<std::uint64_t>(t.next) + (t.state == FINISHED ? 1 : 0);
    }
    // At most T of the T transactions are blocked, so blocked < T + 1 and the number
    // progress * (T + 1) + blocked orders the pairs (progress, blocked) lexicographically: no two
    // pairs share a number, and a pair with more progress always has the larger one.
    return progress * (state.transactions.size() + 1) + state.blocked.size();
}

std::uint64_t stored_state_bytes(std::uint64_t key_words, std::size_t words_per_mask) {
    // The table keeps at most half of its slots full and doubles: up to four slots a state.
    return key_words * sizeof(std::uint32_t) + sizeof(StoredState) + words_per_mask * sizeof(std::uint64_t) +
           4 * sizeof(std::uint64_t);
}

std::uint64_t shard_bytes(const Shard& shard) {
    return shard.keys.capacity() * sizeof(std::uint32_t) + shard.states.capacity() * sizeof(StoredState) +
           shard.last_picks.capacity() * sizeof(std::uint64_t) + shard.table.capacity() * sizeof(std::uint64_t) +
           shard.limbs.capacity() * sizeof(mp_limb_t);
}
