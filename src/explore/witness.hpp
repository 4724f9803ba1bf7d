// The witness of every outcome: a shortest schedule that gives it, with the fewest switches from
// one transaction to another among the shortest.
//
// For each state the search keeps its best cost (distance, switches), lexicographically, over
// all paths from the initial state, and the set L of the last picks of the paths that reach that
// best. A pick x from a state P then costs (distance + 1, switches + (x not in L)): a path to P
// that is worse than the best cannot do better even if it ends in x, since it loses at least one
// switch or one step already. The initial state has no last pick: its L holds every transaction,
// so the first pick is never a switch.
//
// To rebuild a path, each state keeps one link (parent id, pick) for every pick in L: the link
// for x names a parent Q from which x reached the best, so the path is the one to Q that ends in
// x when x is in L(Q) (Q has a link for x then) and any best path to Q otherwise. Following the
// links back gives a path of exactly the best cost; L(Q) is final when Q's children are made,
// since Q is expanded only when all its predecessors are. The links outlive the buckets: they are
// all that is kept of an expanded state.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "explore/state_store.hpp"

constexpr std::uint32_t no_link = UINT32_MAX;

struct Link {
    std::uint32_t parent_id;
    int pick;
    std::uint32_t next;  // the next extra link of the same state, or no_link
};

// Each on cache lines of its own, as the shards it links (state_store.hpp).
struct alignas(64) ShardLinks {
    std::vector<Link> primary;  // by the state's number in the shard
    std::vector<std::uint32_t> first_extra;
    std::vector<Link> extras;
};

// A state's id holds its shard in the low bits and its number within the shard above them.
inline std::uint32_t id_shard(std::uint32_t id) { return id & (nr_shards - 1); }
inline std::uint32_t id_index(std::uint32_t id) { return id >> shard_bits; }

struct WitnessLinks {
    std::array<ShardLinks, nr_shards> shards;

    // A new state's id in the shard, first reached from parent_id with pick (no_link, -1: none).
    std::uint32_t add_state(std::uint32_t shard, std::uint32_t parent_id, int pick);
    bool has_link(std::uint32_t id, int pick) const;
    // The link for pick; any link for pick -1.
    const Link& link(std::uint32_t id, int pick) const;
    std::uint64_t bytes() const;
    // The most bytes one state adds, as bytes() counts them: its link and its first extra's place.
    static constexpr std::uint64_t bytes_per_state = sizeof(Link) + sizeof(std::uint32_t);
};

// Whether pick is in the set L of last picks (words_per_mask words).
inline bool in_last_picks(const std::uint64_t* last_picks, int pick) {
    std::uint64_t word = last_picks[static_cast<std::size_t>(pick) / 64];
    return (word >> (static_cast<unsigned>(pick) % 64) & 1) != 0;
}

// Offers the child a path that reaches it from parent_id with pick at the given cost: a better
// cost replaces its best and its L, an equal one adds the pick to L with its link. A child just
// made (created) takes the path as its first best.
void offer_path(WitnessLinks& links, StoredState& child, std::uint64_t* last_picks, std::size_t words_per_mask,
                bool created, std::uint32_t parent_id, int pick, std::uint32_t distance, std::uint32_t switches);

// The best path from the initial state to end_state and, when last_pick is not -1, on with that
// pick: the picks, and the states passed from the initial one on.
void rebuild_witness(const WitnessLinks& links, std::uint32_t initial_state, std::uint32_t end_state,
                     int last_pick, std::vector<int>& picks, std::vector<std::uint32_t>& states);
