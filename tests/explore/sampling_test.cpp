// The exact answer against sampling, for every example: each outcome that quorvel's own runs
// meet (a million runs from one seed, as "quorvel -r 1000000" makes them) is in the explored
// set, and frequencies from a generator of independent picks agree with the exact
// probabilities. The program's glibc-compatible generator is not used for the frequencies: its
// successive values are correlated, which shifts some frequencies by several standard deviations.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/compiled.hpp"
#include "engine/isolation.hpp"
#include "engine/random.hpp"
#include "engine/run.hpp"
#include "engine/run_state.hpp"
#include "engine/step.hpp"
#include "explore/search.hpp"
#include "language/parser.hpp"
#include "language/scanner.hpp"
#include "support.hpp"

namespace {

struct Example {
    std::string name;
    CompiledScenario scenario;
    RunState start;
    std::map<std::string, mpq_class> probabilities;  // by outcome identity
};

std::vector<Example> explored_examples() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(QUORVEL_EXAMPLES_DIR)) {
        if (entry.path().extension() == ".scn") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<Example> examples;
    for (const auto& file : files) {
        Example e;
        e.name = file.filename().string();
        reset_scanner();
        std::FILE* stream = std::fopen(file.c_str(), "r");
        EXPECT_NE(stream, nullptr) << e.name;
        e.scenario = compile_scenario(parse_scenario(stream));
        std::fclose(stream);
        std::string error;
        EXPECT_TRUE(initial_state(e.scenario, e.start, error)) << e.name << ": " << error;
        SearchOptions options;
        options.threads = 2;
        SearchResult result = search(e.scenario, e.start, options);
        EXPECT_EQ(result.end, SearchEnd::complete) << e.name;
        for (const FoundOutcome& o : result.outcomes) {
            e.probabilities[o.identity] = to_fraction(o.probability, result.powers);
        }
        examples.push_back(std::move(e));
    }
    EXPECT_GE(examples.size(), 10u);
    return examples;
}

std::string run_identity(const Example& e, RunState& state, Random& random, std::vector<std::uint32_t>& scratch) {
    std::string error;
    return sample_run(e.scenario, e.start, state, random, Trace{}, error) ? outcome_identity(state, scratch)
                                                                          : error_identity(error);
}

// Runs body(example) for every example on its own thread.
template <typename Body>
void each_in_parallel(const std::vector<Example>& examples, const Body& body) {
    std::vector<std::thread> threads;
    for (const Example& e : examples) threads.emplace_back([&body, &e] { body(e); });
    for (std::thread& t : threads) t.join();
}

TEST(ExploreSampling, EverySampledOutcomeIsExplored) {
    std::vector<Example> examples = explored_examples();
    std::vector<std::string> strays(examples.size());
    each_in_parallel(examples, [&](const Example& e) {
        Random random = seeded_random(1);
        RunState state;
        std::vector<std::uint32_t> scratch;
        for (int run = 0; run < 1000000; run++) {
            std::string identity = run_identity(e, state, random, scratch);
            if (!e.probabilities.count(identity)) strays[static_cast<std::size_t>(&e - examples.data())] = e.name;
        }
    });
    for (const std::string& stray : strays) EXPECT_EQ(stray, "") << "an outcome outside the explored set";
}

// splitmix64: every output an independent-looking 64-bit value; the modulo bias is below 2^-50.
struct SplitMix {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }
};

TEST(ExploreSampling, FrequenciesMatchExactProbabilities) {
    std::vector<Example> examples = explored_examples();
    constexpr int nr_runs = 200000;
    std::vector<std::vector<std::string>> failures(examples.size());
    each_in_parallel(examples, [&](const Example& e) {
        SplitMix generator{0x5eed + e.name.size()};
        std::map<std::string, int> counts;
        RunState state;
        std::vector<std::uint32_t> scratch;
        std::string error;
        for (int run = 0; run < nr_runs; run++) {
            state = e.start;
            bool failed = false;
            while (any_runnable(state) && !failed) {
                int t = state.runnable[generator.next() % state.runnable.size()];
                failed = !step_transaction(e.scenario, state, t, Trace{}, error);
            }
            counts[failed ? error_identity(error) : outcome_identity(state, scratch)]++;
        }
        for (const auto& [identity, p] : e.probabilities) {
            double expected = nr_runs * p.get_d();
            double sigma = std::sqrt(expected * (1 - p.get_d()));
            double got = counts.count(identity) ? counts.at(identity) : 0;
            // Five standard deviations: a false alarm about once in 3 million outcomes checked.
            if (std::fabs(got - expected) > 5 * sigma + 1) {
                failures[static_cast<std::size_t>(&e - examples.data())].push_back(
                    e.name + ": " + std::to_string(got) + " runs, expected " + std::to_string(expected));
            }
        }
    });
    for (const auto& list : failures) {
        for (const std::string& failure : list) ADD_FAILURE() << failure;
    }
}

}  // namespace

namespace {

// Every schedule followed one by one, without merging: each outcome's probability, count and
// best (length, switches) must be the search's, and each witness must reach its outcome with
// exactly that length and number of switches.
struct ScheduleTally {
    mpq_class probability = 0;
    std::uint64_t schedules = 0;
    std::pair<std::size_t, std::size_t> best{SIZE_MAX, SIZE_MAX};
};

std::map<std::string, ScheduleTally> every_schedule(const Example& e) {
    struct Path {
        RunState state;
        mpq_class probability;
        int last;
        std::size_t length, switches;
    };
    std::map<std::string, ScheduleTally> tallies;
    std::vector<Path> stack{{e.start, 1, -1, 0, 0}};
    std::vector<std::uint32_t> scratch;
    std::string error;
    while (!stack.empty()) {
        Path path = std::move(stack.back());
        stack.pop_back();
        auto end = [&](const std::string& identity, const mpq_class& p, std::size_t length, std::size_t switches) {
            ScheduleTally& t = tallies[identity];
            t.probability += p;
            t.schedules++;
            t.best = std::min(t.best, std::make_pair(length, switches));
        };
        if (!any_runnable(path.state)) {
            end(outcome_identity(path.state, scratch), path.probability, path.length, path.switches);
            continue;
        }
        mpq_class p = path.probability / static_cast<unsigned long>(path.state.runnable.size());
        for (int t : path.state.runnable) {
            Path next{path.state, p, t, path.length + 1, path.switches + (path.last >= 0 && path.last != t)};
            if (!step_transaction(e.scenario, next.state, t, Trace{}, error)) {
                end(error_identity(error), p, next.length, next.switches);
            } else {
                stack.push_back(std::move(next));
            }
        }
    }
    return tallies;
}

// The search's answer for the example's scenario and start, outcome by outcome, against every
// schedule followed one by one.
void expect_every_schedule(const Example& e, const std::string& label) {
    SearchOptions options;
    options.threads = 3;
    SearchResult result = search(e.scenario, e.start, options);
    std::map<std::string, ScheduleTally> tallies = every_schedule(e);
    ASSERT_EQ(tallies.size(), result.outcomes.size()) << label;
    for (const FoundOutcome& o : result.outcomes) {
        const ScheduleTally& t = tallies[o.identity];
        EXPECT_EQ(to_fraction(o.probability, result.powers), t.probability) << label;
        EXPECT_EQ(o.schedules, t.schedules) << label;
        std::size_t switches = 0;
        RunState state = e.start;
        std::string error, identity;
        std::vector<std::uint32_t> scratch;
        for (std::size_t i = 0; i < o.witness.size() && identity.empty(); i++) {
            switches += i > 0 && o.witness[i] != o.witness[i - 1];
            ASSERT_EQ(state.transactions[static_cast<std::size_t>(o.witness[i])].state, RUNNABLE) << label;
            if (!step_transaction(e.scenario, state, o.witness[i], Trace{}, error)) identity = error_identity(error);
        }
        if (identity.empty()) identity = outcome_identity(state, scratch);
        EXPECT_EQ(identity, o.identity) << label;
        EXPECT_EQ(std::make_pair(o.witness.size(), switches), t.best) << label;
    }
}

bool too_many_schedules(const Example& e) { return e.name == "bank.scn" || e.name == "warnings_tour.scn"; }

TEST(ExploreSampling, EveryScheduleOneByOne) {
    std::size_t checked = 0;
    for (const Example& e : explored_examples()) {
        if (too_many_schedules(e)) continue;
        expect_every_schedule(e, e.name);
        checked++;
    }
    EXPECT_GE(checked, 10u);
}

// The same at every isolation level: merging states that carry snapshots, buffers, flags and
// automatic locks stays exact.
TEST(ExploreSampling, EveryScheduleOneByOneAtEveryLevel) {
    std::size_t checked = 0;
    for (const Example& e : explored_examples()) {
        if (too_many_schedules(e)) continue;
        for (Isolation level : all_isolations) {
            if (level == Isolation::as_written) continue;
            Example at;
            at.name = e.name;
            at.scenario = program_at(e.scenario, level);
            at.start = start_at(at.scenario, e.start);
            expect_every_schedule(at, e.name + " at " + isolation_name(level));
            checked++;
        }
    }
    EXPECT_GE(checked, 70u);
}

// Deadlock victims aborted, and aborted transactions started again: merging states that carry
// before-images and retry counts stays exact. Small scenarios, since each retry adds a whole
// transaction's steps to the schedules: crossing writes that deadlock, upgrades, write skew.
TEST(ExploreSampling, AbortsAndRetriesOneByOne) {
    const char* texts[] = {
        "A = 0; B = 0; transaction T1 { A = 1; Write(A); B = 1; Write(B); }"
        "transaction T2 { B = 2; Write(B); A = 2; Write(A); }",
        "X = 0; transaction T1 { Read(X); X = X + 1; Write(X); } transaction T2 { Read(X); X = X + 1; Write(X); }",
        "X = 0; Y = 0; transaction T1 { Read(X); Y = X + 1; Write(Y); }"
        "transaction T2 { Read(Y); X = Y + 1; Write(X); }",
        "A = 0; B = 0; transaction L { A = 1; Write(A); B = 1; Write(B); }"
        "transaction R { B = 2; Write(B); A = 2; Write(A); } transaction S { Read(B); }",
    };
    for (const char* text : texts) {
        std::FILE* stream = text_stream(text);
        reset_scanner();
        CompiledScenario scenario = compile_scenario(parse_scenario(stream));
        std::fclose(stream);
        RunState start;
        std::string error;
        ASSERT_TRUE(initial_state(scenario, start, error)) << error;
        for (Isolation level : all_isolations) {
            for (int retries : {0, 1, 2}) {
                if (sanitizer_build && retries == 2) continue;
                if (!takes_locks(level_properties(level)) && !(aborts_by_rule(level_properties(level)) && retries > 0))
                    continue;
                Example at;
                at.name = text;
                at.scenario = program_at(scenario, level, true, retries);
                at.start = start_at(at.scenario, start);
                expect_every_schedule(at, std::string(text) + " at " + isolation_name(level) + ", retries " +
                                              std::to_string(retries));
            }
        }
    }
}

// Scenarios made for the snapshot levels: write skew, a read-only transaction that sees a
// partial state, three transactions whose flags form a chain, a writer that writes one variable
// twice and reads it back, an empty transaction and one of lock statements only.
TEST(ExploreSampling, SnapshotScenariosOneByOneAtEveryLevel) {
    const char* texts[] = {
        "X = 0; Y = 0; transaction T1 { Read(X); Y = X + 1; Write(Y); }"
        "transaction T2 { Read(Y); X = Y + 1; Write(X); }",
        "X = 0; Y = 0; transaction W { Read(X); X = X + 1; Write(X); Read(Y); Y = Y + 1; Write(Y); }"
        "transaction R { Read(X); Read(Y); }",
        "A = 0; B = 0; C = 0; transaction T1 { Read(A); B = A + 1; Write(B); }"
        "transaction T2 { Read(B); C = B + 1; Write(C); } transaction T3 { Read(C); A = C + 1; Write(A); }",
        "X = 1; transaction T1 { Read(X); X = X * 2; Write(X); X = X + 1; Write(X); Read(X); }"
        "transaction T2 { Read(X); X = X * 3; Write(X); } transaction T3 { }",
        "X = 0; transaction T1 { Lock(X); Unlock(X); } transaction T2 { Read(X); X = X + 1; Write(X); }",
    };
    for (const char* text : texts) {
        std::FILE* stream = text_stream(text);
        reset_scanner();
        CompiledScenario scenario = compile_scenario(parse_scenario(stream));
        std::fclose(stream);
        RunState start;
        std::string error;
        ASSERT_TRUE(initial_state(scenario, start, error)) << error;
        for (Isolation level : all_isolations) {
            Example at;
            at.name = text;
            at.scenario = program_at(scenario, level);
            at.start = start_at(at.scenario, start);
            expect_every_schedule(at, std::string(text) + " at " + isolation_name(level));
        }
    }
}

}  // namespace
