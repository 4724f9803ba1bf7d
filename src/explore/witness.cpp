/*
 * Keeps, for each state, links back along its cheapest paths, and follows them from an end state
 * to recover a schedule. add_state stores a state's first link, and offer_path weighs later
 * arrivals, changing the set L and the links together so that each pick in L has one link.
 * rebuild_witness depends on that match when it asks has_link before requesting a particular pick.
 */
#include "explore/witness.hpp"

#include <algorithm>

#include "console/fatal.hpp"

std::uint32_t WitnessLinks::add_state(std::uint32_t shard, std::uint32_t parent_id, int pick) {
    ShardLinks& s = shards[shard];
    // An id is 32 bits, the shard in its low bits; far more states than memory holds.
    if (s.primary.size() >= (no_link >> shard_bits)) fatal_error("Memory full.");
    auto index = static_cast<std::uint32_t>(s.primary.size());
    s.primary.push_back(Link{parent_id, pick, no_link});
    s.first_extra.push_back(no_link);
    // With 6 shard bits, index 3 in shard 5 gives 3 * 64 + 5 = 197.
    return index << shard_bits | shard;
}

bool WitnessLinks::has_link(std::uint32_t id, int pick) const {
    const ShardLinks& s = shards[id_shard(id)];
    std::uint32_t index = id_index(id);
    if (s.primary[index].pick == pick) return true;
    for (std::uint32_t e = s.first_extra[index]; e != no_link; e = s.extras[e].next) {
        if (s.extras[e].pick == pick) return true;
    }
    return false;
}

const Link& WitnessLinks::link(std::uint32_t id, int pick) const {
    const ShardLinks& s = shards[id_shard(id)];
    std::uint32_t index = id_index(id);
    if (pick < 0 || s.primary[index].pick == pick) return s.primary[index];
    for (std::uint32_t e = s.first_extra[index]; e != no_link; e = s.extras[e].next) {
        if (s.extras[e].pick == pick) return s.extras[e];
    }
    return s.primary[index];  // unreachable: the caller asks only for a pick the state has a link for
}

std::uint64_t WitnessLinks::bytes() const {
    std::uint64_t total = 0;
    for (const ShardLinks& s : shards) {
        total += (s.primary.capacity() + s.extras.capacity()) * sizeof(Link) +
                 s.first_extra.capacity() * sizeof(std::uint32_t);
    }
    return total;
}

void offer_path(WitnessLinks& links, StoredState& child, std::uint64_t* last_picks, std::size_t words_per_mask,
                bool created, std::uint32_t parent_id, int pick, std::uint32_t distance, std::uint32_t switches) {
    // pick must not be negative here; pick 70 falls on bit 6 of word 1.
    std::uint64_t bit = std::uint64_t{1} << (static_cast<unsigned>(pick) % 64);
    std::size_t word = static_cast<std::size_t>(pick) / 64;
    // No link is written in this branch, so L and the links agree only if add_state was given this
    // same parent and pick.
    if (created) {
        child.distance = distance;
        child.switches = switches;
        last_picks[word] = bit;
    } else if (distance < child.distance || (distance == child.distance && switches < child.switches)) {
        child.distance = distance;
        child.switches = switches;
        std::fill_n(last_picks, words_per_mask, 0);
        last_picks[word] = bit;
        ShardLinks& s = links.shards[id_shard(child.id)];
        s.primary[id_index(child.id)] = Link{parent_id, pick, no_link};
        // Emptying the chain drops the links of costlier paths; their entries stay in extras,
        // unreachable but still counted by bytes().
        s.first_extra[id_index(child.id)] = no_link;
    } else if (distance == child.distance && switches == child.switches && (last_picks[word] & bit) == 0) {
        last_picks[word] |= bit;
        ShardLinks& s = links.shards[id_shard(child.id)];
        std::uint32_t& first = s.first_extra[id_index(child.id)];
        // The new link takes the old head as its next before the head is overwritten, or the rest
        // of the chain would be lost.
        s.extras.push_back(Link{parent_id, pick, first});
        first = static_cast<std::uint32_t>(s.extras.size() - 1);
    }
}

void rebuild_witness(const WitnessLinks& links, std::uint32_t initial_state, std::uint32_t end_state,
                     int last_pick, std::vector<int>& picks, std::vector<std::uint32_t>& states) {
    std::uint32_t id = end_state;
    picks.clear();
    states.clear();
    if (last_pick >= 0) picks.push_back(last_pick);
    int constraint = last_pick >= 0 && id != initial_state && links.has_link(id, last_pick) ? last_pick : -1;
    while (id != initial_state) {
        states.push_back(id);
        const Link& l = links.link(id, constraint);
        picks.push_back(l.pick);
        // Staying on the same pick avoids a switch, so it is required wherever the parent has a
        // link for it; otherwise -1 accepts the primary link.
        constraint = l.parent_id != initial_state && links.has_link(l.parent_id, l.pick) ? l.pick : -1;
        id = l.parent_id;
    }
    // The loop stops before adding the initial state; without last_pick, states ends up one longer
    // than picks, with it equally long.
    states.push_back(id);
    std::reverse(picks.begin(), picks.end());
    std::reverse(states.begin(), states.end());
}
