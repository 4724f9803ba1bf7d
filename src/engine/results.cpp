// The tally: a list of outcomes, newest first. Beside the list an index by a hash of the
// outcome finds an equal outcome without comparing against every earlier one; since no two
// outcomes are equal, it finds the same record that a walk of the list would.
#include "engine/results.hpp"

#include <cstdint>
#include <unordered_map>

#include "console/fatal.hpp"
#include "console/key_press.hpp"
#include "console/output.hpp"

namespace {

Result* results = nullptr;
std::unordered_multimap<std::uint64_t, Result*> results_by_hash;

std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdu;
    x ^= x >> 33;
    x *= 0xc4ceb53fe63bc9b5u;
    return x ^ (x >> 33);
}

// A sum of the pairs' hashes, so that the order of the variables plays no part.
std::uint64_t outcome_hash(const Environment* vars, int deadlocked) {
    std::uint64_t hash = static_cast<std::uint64_t>(deadlocked);
    for (const Variable& variable : vars->variables)
        hash += mix((static_cast<std::uint64_t>(static_cast<std::uint32_t>(variable.symbol)) << 32) |
                    static_cast<std::uint32_t>(variable.value));
    return hash;
}

Result* find_result(const Environment* vars, int deadlocked, std::uint64_t hash) {
    auto [first, last] = results_by_hash.equal_range(hash);
    for (auto entry = first; entry != last; ++entry) {
        Result* r = entry->second;
        if (r->deadlocked == deadlocked && environments_equal(vars, r->variables)) return r;
    }
    return nullptr;
}

int count_results() {
    int count = 0;
    for (const Result* r = results; r != nullptr; r = r->next) count++;
    return count;
}

}  // namespace

void record_result(Environment* vars, int deadlocked) {
    std::uint64_t hash = outcome_hash(vars, deadlocked);
    Result* r = find_result(vars, deadlocked, hash);
    if (r == nullptr) {
        r = new Result{vars, deadlocked, 0, results};
        results = r;
        results_by_hash.emplace(hash, r);
    } else {
        free_environment(vars);
    }
    r->nr_times++;
}

void reset_results() {
    while (results != nullptr) {
        Result* r = results;
        results = r->next;
        free_environment(r->variables);
        delete r;
    }
    results_by_hash.clear();
}

void print_results() {
    int count = count_results();
    output("There {} {} {}:\n", count == 1 ? "was" : "were", count, count == 1 ? "result" : "different results");
    for (const Result* r = results; r != nullptr; r = r->next) {
        output("{} time{}: ", r->nr_times, plural(r->nr_times));
        if (r->deadlocked) output("*** Deadlock! *** ");
        print_variables(r->variables);
        if (r->deadlocked) output("*** Deadlock! ***\n");
    }
}
