// The tally: the outcomes in the order found, indexed by their canonical keys, so that an equal
// outcome is found without comparing against every earlier one.
#include "engine/results.hpp"

#include <bit>

#include <fmt/format.h>

#include "console/output.hpp"
#include "engine/environment.hpp"
#include "engine/trace.hpp"

namespace {

bool same_key(const std::uint32_t* a, const std::uint32_t* b, std::size_t length) {
    for (std::size_t i = 0; i < length; i++)
        if (a[i] != b[i]) return false;
    return true;
}

// The place of a key in a table of size places (a power of two): one multiplication per two
// words, since it is made once per run and an outcome key is a few words, and the
// multiplications form a chain. The place is the product's high bits, which depend on every bit
// of the words.
std::size_t place_of(const std::uint32_t* key, std::size_t length, std::size_t size) {
    std::uint64_t hash = length;
    std::size_t i = 0;
    for (; i + 1 < length; i += 2)
        hash = (hash ^ (static_cast<std::uint64_t>(key[i + 1]) << 32 | key[i])) * 0x9e3779b97f4a7c15u;
    if (i < length) hash = (hash ^ key[i]) * 0x9e3779b97f4a7c15u;
    return static_cast<std::size_t>(hash >> (64 - std::countr_zero(size)));
}

// Kept at most half full, so that probes stay short.
void grow_table(Tally& tally) {
    std::size_t size = tally.table.empty() ? 64 : tally.table.size() * 2;
    tally.table.assign(size, 0);
    for (std::size_t i = 0; i < tally.outcomes.size(); i++) {
        const std::uint32_t* key = tally.keys.data() + i * tally.key_length;
        std::size_t place = place_of(key, tally.key_length, size);
        while (tally.table[place] != 0) place = (place + 1) & (size - 1);
        tally.table[place] = static_cast<int>(i + 1);
    }
}

}  // namespace

void record_result(Tally& tally, const RunState& state) {
    outcome_key(state, tally.scratch);
    std::size_t length = tally.scratch.size();
    if (tally.table.empty()) {
        tally.key_length = length;
        grow_table(tally);
    }
    std::size_t mask = tally.table.size() - 1;
    std::size_t place = place_of(tally.scratch.data(), length, tally.table.size());
    for (int entry; (entry = tally.table[place]) != 0; place = (place + 1) & mask) {
        auto index = static_cast<std::size_t>(entry - 1);
        if (same_key(tally.keys.data() + index * length, tally.scratch.data(), length)) {
            tally.outcomes[index].nr_times++;
            return;
        }
    }
    Outcome outcome{{state.listing.begin(), state.listing.end()}, {}, deadlocked(state), 1};
    for (int slot : state.listing) outcome.values.push_back(state.values[static_cast<std::size_t>(slot)]);
    tally.outcomes.push_back(std::move(outcome));
    tally.keys.insert(tally.keys.end(), tally.scratch.begin(), tally.scratch.end());
    tally.table[place] = static_cast<int>(tally.outcomes.size());
    if (2 * tally.outcomes.size() > tally.table.size()) grow_table(tally);
}

std::string outcome_listing(const CompiledScenario& scenario, const Outcome& outcome) {
    std::string listing;
    print_variables(scenario.variable_names, outcome.slots.data(), outcome.values.data(),
                    static_cast<int>(outcome.slots.size()), Trace{1, &listing});
    listing.pop_back();  // the line end
    return listing;
}

std::string outcome_line(const CompiledScenario& scenario, const Outcome& outcome) {
    std::string listing = outcome_listing(scenario, outcome);
    std::string text = fmt::format("{} time{}: ", outcome.nr_times, outcome.nr_times == 1 ? "" : "s");
    text += outcome.deadlocked ? "*** Deadlock! *** " + listing + "\n*** Deadlock! ***\n" : listing + "\n";
    return text;
}

void print_results(const CompiledScenario& scenario, const Tally& tally) {
    auto count = static_cast<int>(tally.outcomes.size());
    output("There {} {} {}:\n", count == 1 ? "was" : "were", count, count == 1 ? "result" : "different results");
    for (auto r = tally.outcomes.rbegin(); r != tally.outcomes.rend(); ++r) output_text(outcome_line(scenario, *r));
}
