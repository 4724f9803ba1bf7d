// The explorer's search on scenarios small enough to work out by hand, and its other answers
// (notes, the keyword hint, serial orders, seeds) on the same scenarios.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "engine/compiled.hpp"
#include "engine/isolation.hpp"
#include "engine/random.hpp"
#include "engine/run.hpp"
#include "engine/run_state.hpp"
#include "engine/step.hpp"
#include "explore/checks.hpp"
#include "explore/exact.hpp"
#include "explore/liveness.hpp"
#include "explore/notes.hpp"
#include "explore/search.hpp"
#include "language/parser.hpp"
#include "language/scanner.hpp"
#include "support.hpp"

namespace {

struct Found {
    std::string probability;  // reduced fraction
    std::string schedules;
    std::vector<std::string> witness;
    std::vector<std::pair<std::string, std::string>> waits;  // text, probability
};

struct Explored {
    CompiledScenario scenario;
    RunState start;
    SearchResult result;
    std::map<std::string, Found> outcomes;  // by outcome_text

    Explored(const std::string& text, int threads = 2, std::uint64_t max_states = 1000000) {
        scenario = compile_text(text.c_str());
        std::string error;
        EXPECT_TRUE(initial_state(scenario, start, error)) << error;
        SearchOptions options;
        options.threads = threads;
        options.max_states = max_states;
        result = search(scenario, start, options);
        for (const FoundOutcome& o : result.outcomes) {
            Found found;
            found.probability = fraction_text(to_fraction(o.probability, result.powers), 0);
            found.schedules = o.schedules.get_str();
            for (int t : o.witness) found.witness.push_back(scenario.transactions[static_cast<std::size_t>(t)].name);
            for (const WaitFor& w : o.waits) {
                found.waits.emplace_back(w.text, fraction_text(to_fraction(w.probability, result.powers), 0));
            }
            outcomes[outcome_text(o.facts)] = found;
        }
    }
};

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> list;
    std::string word;
    for (char c : text + " ") {
        if (c != ' ') {
            word += c;
        } else if (!word.empty()) {
            list.push_back(word);
            word.clear();
        }
    }
    return list;
}

std::size_t switches(const std::vector<std::string>& witness) {
    std::size_t count = 0;
    for (std::size_t i = 1; i < witness.size(); i++) count += witness[i] != witness[i - 1];
    return count;
}

// Two transactions of Read, add, Write on X without locks. X = 2 needs one transaction's Write
// before the other's Read, so all three steps of one come first: 2 of the C(6,3) = 20
// schedules, each first step chosen with 1/2 while both can move: 2 * (1/2)^3 = 1/4.
constexpr const char* lost_update =
    "X = 0;\n"
    "transaction T1 { Read(X); X = X + 1; Write(X); }\n"
    "transaction T2 { Read(X); X = X + 1; Write(X); }\n";

TEST(ExploreSearch, LostUpdateByHand) {
    Explored e(lost_update);
    ASSERT_EQ(e.outcomes.size(), 2u);
    EXPECT_EQ(e.outcomes["X = 2"].probability, "1/4");
    EXPECT_EQ(e.outcomes["X = 2"].schedules, "2");
    EXPECT_EQ(e.outcomes["X = 1"].probability, "3/4");
    EXPECT_EQ(e.outcomes["X = 1"].schedules, "18");
    // A serial witness has one switch; the lost update needs two (T1 reads, T2 runs, T1 writes).
    EXPECT_EQ(e.outcomes["X = 2"].witness.size(), 6u);
    EXPECT_EQ(switches(e.outcomes["X = 2"].witness), 1u);
    EXPECT_EQ(switches(e.outcomes["X = 1"].witness), 2u);
    EXPECT_EQ(e.result.end, SearchEnd::complete);
}

// T1 takes X and finishes without unlocking. T1 first (1/2): T2 then blocks for good, schedule
// T1 T2. T2 first (1/2): T2 locks, and whether T1 blocks on it first (T2 T1 T2 T1) or not
// (T2 T2 T1), T2's Unlock lets T1 lock and finish: no deadlock, 2 schedules.
TEST(ExploreSearch, FinishedHolder) {
    Explored e("X = 0;\ntransaction T1 { Lock(X); }\ntransaction T2 { Lock(X); Unlock(X); }\n");
    ASSERT_EQ(e.outcomes.size(), 2u);
    const Found& stuck = e.outcomes["X = 0, deadlock"];
    EXPECT_EQ(stuck.probability, "1/2");
    EXPECT_EQ(stuck.schedules, "1");
    EXPECT_EQ(stuck.witness, words("T1 T2"));
    ASSERT_EQ(stuck.waits.size(), 1u);
    EXPECT_EQ(stuck.waits[0].first, "T2 waits for X, held by T1 (finished without unlocking)");
    EXPECT_EQ(stuck.waits[0].second, "1/2");
    EXPECT_EQ(e.outcomes["X = 0"].probability, "1/2");
    EXPECT_EQ(e.outcomes["X = 0"].schedules, "2");
    EXPECT_EQ(e.outcomes["X = 0"].witness, words("T2 T2 T1"));
}

// Opposite lock orders: when the first two picks differ (1/2) each holds its first lock and
// both block, in either order (2 schedules per prefix, 4 in all). When they are equal (1/4
// each) the first transaction holds both locks and the other waits until they are free.
TEST(ExploreSearch, OppositeOrderDeadlock) {
    Explored e("A = 0; B = 0;\n"
               "transaction T1 { Lock(A); Lock(B); Unlock(A); Unlock(B); }\n"
               "transaction T2 { Lock(B); Lock(A); Unlock(B); Unlock(A); }\n");
    ASSERT_EQ(e.outcomes.size(), 2u);
    const Found& stuck = e.outcomes["A = 0, B = 0, deadlock"];
    EXPECT_EQ(stuck.probability, "1/2");
    EXPECT_EQ(stuck.schedules, "4");
    ASSERT_EQ(stuck.waits.size(), 1u);
    EXPECT_EQ(stuck.waits[0].first, "T1 waits for B, held by T2; T2 waits for A, held by T1");
    EXPECT_EQ(stuck.witness.size(), 4u);
    EXPECT_EQ(switches(stuck.witness), 2u);
    EXPECT_EQ(e.outcomes["A = 0, B = 0"].probability, "1/2");
}

// Two readers that upgrade: both share X before either upgrades when the first two picks
// differ (1/2); then each waits for the other's shared lock.
TEST(ExploreSearch, TwoUpgradingReaders) {
    Explored e("X = 0;\n"
               "transaction T1 { ReadLock(X); WriteLock(X); Unlock(X); }\n"
               "transaction T2 { ReadLock(X); WriteLock(X); Unlock(X); }\n");
    const Found& stuck = e.outcomes["X = 0, deadlock"];
    EXPECT_EQ(stuck.probability, "1/2");
    ASSERT_EQ(stuck.waits.size(), 1u);
    EXPECT_EQ(stuck.waits[0].first, "T1 waits for X, held by T2; T2 waits for X, held by T1");
    EXPECT_EQ(e.outcomes["X = 0"].probability, "1/2");
}

// T1 divides by what it read; T2 writes 0 into X. The division fails exactly when T2's two
// steps come before T1's Read: (1/2)^2 = 1/4, the one schedule T2 T2 T1 T1, the failing pick
// counted. The other C(4,2) - 1 = 5 schedules end with X = 0.
TEST(ExploreSearch, RuntimeErrorOnSomePaths) {
    Explored e("X = 1;\n"
               "transaction T1 { Read(X); Q = 10 / X; }\n"
               "transaction T2 { X = 0; Write(X); }\n");
    ASSERT_EQ(e.outcomes.size(), 2u);
    EXPECT_EQ(e.outcomes["error: Division by zero"].probability, "1/4");
    EXPECT_EQ(e.outcomes["error: Division by zero"].schedules, "1");
    EXPECT_EQ(e.outcomes["error: Division by zero"].witness, words("T2 T2 T1 T1"));
    EXPECT_EQ(e.outcomes["X = 0"].probability, "3/4");
    EXPECT_EQ(e.outcomes["X = 0"].schedules, "5");
}

// Three transactions make the picks 1/3 and 1/2, over different exponents of lcm(1,2,3) = 6;
// the sum of all outcomes is exactly 1 and the counts add up to the multinomial 6!/(2!2!2!) = 90.
TEST(ExploreSearch, ThreeTransactionsSumToOne) {
    Explored e("X = 0;\n"
               "transaction A { Read(X); Write(X); }\n"
               "transaction B { X = 5; Write(X); }\n"
               "transaction C { X = 7; Write(X); }\n");
    mpq_class sum = 0;
    mpz_class schedules = 0;
    for (const FoundOutcome& o : e.result.outcomes) {
        sum += to_fraction(o.probability, e.result.powers);
        schedules += o.schedules;
    }
    EXPECT_EQ(sum, 1);
    EXPECT_EQ(schedules, 90);
}

TEST(ExploreSearch, ThreadsDoNotChangeTheAnswer) {
    const char* text = "A = 1; B = 2;\n"
                       "transaction T1 { ReadLock(A); Read(A); WriteLock(B); Read(B); B = A + B; Write(B); Unlock(A); Unlock(B); }\n"
                       "transaction T2 { WriteLock(A); Read(A); A = A * 3; Write(A); Unlock(A); Lock(B); Unlock(B); }\n"
                       "transaction T3 { Read(B); B = B - 1; Write(B); }\n";
    Explored one(text, 1), many(text, 8);
    EXPECT_EQ(one.result.states, many.result.states);
    EXPECT_EQ(one.result.edges, many.result.edges);
    ASSERT_EQ(one.outcomes.size(), many.outcomes.size());
    for (const auto& [name, found] : one.outcomes) {
        EXPECT_EQ(found.probability, many.outcomes[name].probability) << name;
        EXPECT_EQ(found.schedules, many.outcomes[name].schedules) << name;
        EXPECT_EQ(found.witness, many.outcomes[name].witness) << name;
    }
}

constexpr const char* lost_update_with_early_error =
    "X = 0;\n"
    "transaction E { Read(X); X = 1 / 0; }\n"
    "transaction T1 { Read(X); X = X + 1; Write(X); Read(X); X = X + 1; Write(X); }\n"
    "transaction T2 { Read(X); X = X + 2; Write(X); Read(X); X = X + 2; Write(X); }\n";

// The bound stops the search with part of the probability unexplored.
TEST(ExploreSearch, MaxStatesLeavesMassUnexplored) {
    Explored e("X = 0;\n"
               "transaction T1 { Read(X); X = X + 1; Write(X); Read(X); X = X + 1; Write(X); }\n"
               "transaction T2 { Read(X); X = X + 2; Write(X); Read(X); X = X + 2; Write(X); }\n"
               "transaction T3 { Read(X); X = X + 4; Write(X); Read(X); X = X + 4; Write(X); }\n",
               1, 50);
    EXPECT_EQ(e.result.end, SearchEnd::max_states);
    mpq_class sum = 0;
    for (const FoundOutcome& o : e.result.outcomes) sum += to_fraction(o.probability, e.result.powers);
    EXPECT_LT(sum, 1);
    // The progress report's share explored is that sum, near enough.
    EXPECT_NEAR(explored_share(e.result), sum.get_d(), 1e-9);
    EXPECT_NEAR(explored_share(Explored(lost_update).result), 1.0, 1e-12);
    // A division by zero as soon as E moves twice: met early, so that a bound leaves some part
    // explored and some not.
    Explored early(lost_update_with_early_error, 1, 20);
    ASSERT_EQ(early.result.end, SearchEnd::max_states);
    mpq_class known = 0;
    for (const FoundOutcome& o : early.result.outcomes) known += to_fraction(o.probability, early.result.powers);
    EXPECT_GT(known, 0);
    EXPECT_LT(known, 1);
    EXPECT_NEAR(explored_share(early.result), known.get_d(), 1e-12);
}

TEST(ExploreChecks, SerialOrdersAndSeeds) {
    Explored e(lost_update);
    std::vector<std::string> identities;
    std::vector<OutcomeFacts> facts;
    std::size_t serial = 0;
    for (std::size_t i = 0; i < e.result.outcomes.size(); i++) {
        identities.push_back(e.result.outcomes[i].identity);
        facts.push_back(e.result.outcomes[i].facts);
        if (outcome_text(e.result.outcomes[i].facts) == "X = 2") serial = i;
    }
    std::vector<std::vector<std::vector<int>>> orders;
    ASSERT_EQ(serial_orders(e.scenario, e.start, facts, CheckBudget{}, orders), CheckEnd::complete);
    EXPECT_EQ(orders[serial], (std::vector<std::vector<int>>{{0, 1}, {1, 0}}));
    EXPECT_TRUE(orders[1 - serial].empty());
    std::atomic<bool> interrupted{true};
    EXPECT_EQ(serial_orders(e.scenario, e.start, facts, CheckBudget{UINT64_MAX, &interrupted, {}}, orders),
              CheckEnd::interrupted);
    // Two orders of six steps each: eleven steps are not enough, and nothing is kept.
    EXPECT_EQ(serial_orders(e.scenario, e.start, facts, CheckBudget{11, nullptr, {}}, orders), CheckEnd::out_of_steps);
    EXPECT_EQ(orders, std::vector<std::vector<std::vector<int>>>(facts.size()));
    EXPECT_EQ(serial_orders(e.scenario, e.start, facts, CheckBudget{12, nullptr, {}}, orders), CheckEnd::complete);
    // Each seed found is the smallest: no smaller seed gives that outcome.
    SeedsFound found = find_seeds(e.scenario, e.start, identities, 1000, 3, CheckBudget{});
    EXPECT_EQ(found.tried, 1000);
    const std::vector<std::int64_t>& seeds = found.seeds;
    std::vector<std::uint32_t> scratch;
    for (std::size_t i = 0; i < seeds.size(); i++) {
        ASSERT_GE(seeds[i], 0);
        for (std::int64_t seed = 0; seed <= seeds[i]; seed++) {
            Random random = seeded_random(static_cast<std::uint32_t>(seed));
            RunState state;
            std::string error;
            ASSERT_TRUE(sample_run(e.scenario, e.start, state, random, Trace{}, error));
            EXPECT_EQ(outcome_identity(state, scratch) == identities[i], seed == seeds[i]) << seed;
        }
    }
}

// Under strict two-phase locking X = 2 needs one transaction's three steps before the other's
// first (1/4, as without locks: its read lock would block the other's write). Otherwise both
// hold X shared, and the first Write waits for the other's lock; the second Write closes the
// cycle. Stopping ends there, a deadlock with X = 0 (3/4); aborting makes the second writer the
// victim, its lock released, and the first then writes 1 and commits. By symmetry each is the
// victim in half of those runs: 3/8 each.
// With one retry, say T2 is the victim (3/8). T1, woken, still holds X shared and wants to
// write; T2 starts again at its Read. T1 moves first (1/2): it commits 1, then T2 alone writes
// 2 (3/16). T2 reads first (1/2): T1's Write then blocks (1/2) and T2's Write closes the cycle,
// T2 out of retries; or T2 adds (1/2) and the first Write blocks: T1's (1/2) makes T2 the
// victim again (X = 1, T2 aborted: 3/8 (1/4 + 1/8) = 9/64); T2's (1/2) makes T1 the victim,
// who starts again (3/64), and the same tree follows with the roles swapped and no retry left
// to either: T2 commits first (1/2, X = 2 both retried: 3/128), or T1 reads first and is the
// victim (1/4 + 1/8 of it) or T2 is (1/8 of it). With the other victim first, the same by
// symmetry: X = 2 both retried 3/64, and X = 1 with either aborted 9/512 + 3/512 = 3/128.
// Snapshot isolation's first committer wins with one retry: the second to commit aborts and
// starts again after the other's commit, alone, and commits 2 from a new snapshot: 3/8 each.
TEST(ExploreSearch, DeadlockVictimsAndRetriesByHand) {
    using Texts = std::map<std::string, std::string>;
    struct Case {
        Isolation level;
        bool abort;
        int retries;
        Texts outcomes;
    };
    const Case cases[] = {
        {Isolation::serializable, false, 0, {{"X = 0, deadlock", "3/4"}, {"X = 2", "1/4"}}},
        {Isolation::serializable, true, 0, {{"X = 1, T1 aborted", "3/8"}, {"X = 1, T2 aborted", "3/8"}, {"X = 2", "1/4"}}},
        {Isolation::serializable, true, 1,
         {{"X = 1, T1 aborted, T1 retried once", "9/64"},
          {"X = 1, T2 aborted, T2 retried once", "9/64"},
          {"X = 1, T1 aborted, T1 retried once, T2 retried once", "3/128"},
          {"X = 1, T2 aborted, T1 retried once, T2 retried once", "3/128"},
          {"X = 2, T1 retried once", "3/16"},
          {"X = 2, T2 retried once", "3/16"},
          {"X = 2, T1 retried once, T2 retried once", "3/64"},
          {"X = 2", "1/4"}}},
        {Isolation::snapshot, false, 1, {{"X = 2, T1 retried once", "3/8"}, {"X = 2, T2 retried once", "3/8"}, {"X = 2", "1/4"}}},
    };
    for (const Case& c : cases) {
        CompiledScenario program = program_at(compile_text(lost_update), c.level, c.abort, c.retries);
        RunState start;
        std::string error;
        ASSERT_TRUE(initial_state(program, start, error)) << error;
        SearchOptions options;
        options.threads = 2;
        SearchResult result = search(program, start_at(program, start), options);
        Texts found;
        for (const FoundOutcome& o : result.outcomes)
            found[outcome_text(o.facts)] = fraction_text(to_fraction(o.probability, result.powers), 0);
        EXPECT_EQ(found, c.outcomes) << isolation_name(c.level) << " " << c.abort << " " << c.retries;
    }
}

// An outcome where transactions aborted is compared with the serial runs of its committed
// transactions alone: from X = 0 the rest alone ends in X = 1 (one increment), in either order
// of nothing; both aborted leave X = 0 to the empty order. A database no serial run of its
// committed set ends in, or an abort named on a database only both would make, matches none.
TEST(ExploreChecks, SerialOrdersOfTheCommittedRest) {
    CompiledScenario program = program_at(compile_text(lost_update), Isolation::snapshot);
    RunState start;
    std::string error;
    ASSERT_TRUE(initial_state(program, start, error)) << error;
    start = start_at(program, start);
    auto facts = [](int x, std::vector<std::string> aborted) {
        OutcomeFacts f;
        f.variables = {{"X", x}};
        f.aborted = std::move(aborted);
        return f;
    };
    std::vector<OutcomeFacts> outcomes{facts(1, {"T2"}), facts(1, {"T1"}), facts(0, {"T1", "T2"}), facts(2, {"T1"}),
                                       facts(1, {}), facts(2, {})};
    std::vector<std::vector<std::vector<int>>> orders;
    ASSERT_EQ(serial_orders(program, start, outcomes, CheckBudget{}, orders), CheckEnd::complete);
    using Orders = std::vector<std::vector<int>>;
    EXPECT_EQ(orders[0], (Orders{{0}}));
    EXPECT_EQ(orders[1], (Orders{{1}}));
    EXPECT_EQ(orders[2], (Orders{{}}));
    EXPECT_TRUE(orders[3].empty());
    EXPECT_TRUE(orders[4].empty());
    EXPECT_EQ(orders[5], (Orders{{0, 1}, {1, 0}}));
}

// The seed search's blocks taken in any order, as threads that a scheduler holds back take them:
// the first block tried last, after the others have found every outcome, still gives each
// outcome its smallest seed; and the seeds count as tried only up to the first block not done.
TEST(ExploreChecks, SeedSearchFindsTheSmallestWhateverTheOrderOfBlocks) {
    Explored e(lost_update);
    std::vector<std::string> identities;
    for (const FoundOutcome& o : e.result.outcomes) identities.push_back(o.identity);
    constexpr std::int64_t nr_seeds = 4 * SeedSearch::block_size;
    std::vector<std::int64_t> smallest(identities.size(), -1);
    std::vector<std::uint32_t> scratch;
    RunState state;
    std::string error;
    for (std::int64_t seed = nr_seeds; seed-- > 0;) {
        Random random = seeded_random(static_cast<std::uint32_t>(seed));
        ASSERT_TRUE(sample_run(e.scenario, e.start, state, random, Trace{}, error));
        auto place = std::find(identities.begin(), identities.end(), outcome_identity(state, scratch));
        smallest[static_cast<std::size_t>(place - identities.begin())] = seed;
    }
    ASSERT_LT(*std::max_element(smallest.begin(), smallest.end()), SeedSearch::block_size);
    for (const std::vector<std::int64_t>& order :
         {std::vector<std::int64_t>{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 2, 3, 0}, {2, 0, 3, 1}}) {
        SeedSearch search(e.scenario, e.start, identities, nr_seeds);
        for (std::size_t i = 0; i < order.size(); i++) {
            if (order[i] == 0) {
                EXPECT_EQ(search.seeds_tried(), 0);
                EXPECT_EQ(search.seeds(), std::vector<std::int64_t>(identities.size(), -1));
            }
            search.try_block(order[i], state);
        }
        EXPECT_EQ(search.seeds_tried(), nr_seeds);
        EXPECT_EQ(search.seeds(), smallest) << "blocks in the order " << order[0] << order[1] << order[2] << order[3];
    }
    // Interrupted at once: nothing tried, no seed claimed.
    std::atomic<bool> interrupted{true};
    SeedsFound none = find_seeds(e.scenario, e.start, identities, nr_seeds, 4, CheckBudget{UINT64_MAX, &interrupted, {}});
    EXPECT_EQ(none.tried, 0);
    EXPECT_EQ(none.end, CheckEnd::interrupted);
    // A budget of three blocks' steps, on one thread: three blocks tried, in order.
    std::uint64_t block_steps = seed_run_steps(e.scenario) * SeedSearch::block_size;
    SeedsFound three = find_seeds(e.scenario, e.start, identities, nr_seeds, 1, CheckBudget{3 * block_steps, nullptr, {}});
    EXPECT_EQ(three.tried, std::min<std::int64_t>(nr_seeds, 3 * SeedSearch::block_size));
    EXPECT_EQ(three.end, nr_seeds > 3 * SeedSearch::block_size ? CheckEnd::out_of_steps : CheckEnd::complete);
    EXPECT_EQ(none.seeds, std::vector<std::int64_t>(identities.size(), -1));
}

// The locals each instruction leaves dead: assigned again before any use, or never used again.
TEST(ExploreLiveness, LocalsLeftDead) {
    CompiledScenario scenario = compile_text("X = 1;\n"
                                             "transaction T { a = 1; b = a + 1; a = 2; Write(b); c = c + 1; Read(X); }\n");
    Liveness liveness = find_liveness(scenario);
    const TransactionLiveness& t = liveness.transactions.at(0);
    auto names = [&](std::uint32_t from, std::uint32_t to, const std::vector<int>& slots) {
        std::vector<std::string> list;
        for (std::uint32_t i = from; i < to; i++) list.push_back(scenario.local_names[static_cast<std::size_t>(slots[i])]);
        std::sort(list.begin(), list.end());
        return list;
    };
    std::vector<std::vector<std::string>> dead_after;
    for (std::size_t p = 0; p + 1 < t.begin.size(); p++) dead_after.push_back(names(t.begin[p], t.begin[p + 1], t.dead));
    EXPECT_EQ(dead_after, (std::vector<std::vector<std::string>>{{}, {"a"}, {"a"}, {"b"}, {"c"}, {"X"}}));
    // c is read before it is assigned: live at the start, where the others are dead.
    EXPECT_EQ(names(0, static_cast<std::uint32_t>(t.dead_at_start.size()), t.dead_at_start),
              (std::vector<std::string>{"X", "a", "b"}));
}

// A local read as an operator's right operand is a use like a pushed one: live before it, and
// reported when it has no value there.
TEST(ExploreLiveness, RightOperandIsAUse) {
    CompiledScenario scenario = compile_text("X = 1;\ntransaction T { a = 1; b = 2 * a; Write(b); }\n");
    Liveness liveness = find_liveness(scenario);
    const TransactionLiveness& t = liveness.transactions.at(0);
    std::vector<std::vector<std::string>> dead_after;
    for (std::size_t p = 0; p + 1 < t.begin.size(); p++) {
        std::vector<std::string> list;
        for (std::uint32_t i = t.begin[p]; i < t.begin[p + 1]; i++)
            list.push_back(scenario.local_names[static_cast<std::size_t>(t.dead[i])]);
        std::sort(list.begin(), list.end());
        dead_after.push_back(list);
    }
    EXPECT_EQ(dead_after, (std::vector<std::vector<std::string>>{{}, {"a"}, {"b"}}));
    EXPECT_EQ(static_notes(compile_text("transaction T { a = 1; b = a + c; }")),
              (std::vector<std::string>{"Transaction T uses its local c on line 1 before reading or assigning it: a "
                                        "run that gets there ends with \"No such variable: c\"."}));
}

TEST(ExploreNotes, StaticNotes) {
    CompiledScenario scenario = compile_text("X = 1;\n"
                                    "transaction T {\n"
                                    "  ReadLock(X); Read(X); Unlock(X);\n"
                                    "  WriteLock(X);\n"
                                    "  Write(Y);\n"
                                    "  ReadLock(X); Write(X);\n"
                                    "}\n");
    EXPECT_EQ(static_notes(scenario),
              (std::vector<std::string>{
                  "Transaction T is not two-phase: it locks X on line 4 after unlocking X on line 3.",
                  "Transaction T uses its local Y on line 5 before reading or assigning it: a run that gets there "
                  "ends with \"No such variable: Y\".",
                  "Transaction T writes Y on line 5 without a lock.",
                  "Transaction T writes X on line 6 with only a shared lock.",
              }));
}

TEST(ExploreNotes, KeywordHint) {
    struct Case {
        const char* message;
        const char* source;
        const char* hint;
    };
    const Case cases[] = {
        {"Syntax error on line 2. Expected = but got (", "X = 1;\ntransaction T { ReadLok(X); }", "did you mean ReadLock?"},
        {"Syntax error on line 1. Expected = but got (", "transaction T { Wirte(X); }", "did you mean Write?"},
        {"Syntax error on line 1: Unexpected identifier", "transacton T { }", "did you mean Transaction?"},
        {"Syntax error on line 1: Unexpected identifier", "X = 1 Y", ""},
        {"Number too large on line 1", "transacton", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(keyword_hint(c.message, c.source), c.hint) << c.source;
}

}  // namespace

// The lcm of 1..n made from prime powers equals the one made number by number.
TEST(ExploreExact, LcmUpToByPrimePowers) {
    mpz_class expected = 1;
    for (int n = 0; n <= 300; n++) {
        if (n >= 2) mpz_lcm_ui(expected.get_mpz_t(), expected.get_mpz_t(), static_cast<unsigned long>(n));
        EXPECT_EQ(lcm_up_to(n), expected) << "n = " << n;
    }
}
