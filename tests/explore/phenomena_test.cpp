// The search's schedule theory against every schedule followed one by one, without merging and
// with the whole history of each judged by the theory's own analysis: for every example and for
// generated scenarios, each outcome's joint probabilities of conflict- and view-serializability
// and of each phenomenon must be exact, and each phenomenon's witness must reach its outcome,
// show the phenomenon and be a shortest such schedule with the fewest switches.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/compiled.hpp"
#include "engine/run.hpp"
#include "engine/run_state.hpp"
#include "engine/step.hpp"
#include "explore/outcome.hpp"
#include "engine/isolation.hpp"
#include "explore/phenomena.hpp"
#include "explore/search.hpp"
#include "language/parser.hpp"
#include "language/scanner.hpp"
#include "theory/analysis.hpp"
#include "theory/history.hpp"
#include "theory/run_history.hpp"
#include "theory/summary.hpp"

#include "support.hpp"

namespace {

struct Scenario {
    std::string name;
    CompiledScenario compiled;
    RunState start;
};

Scenario scenario_from(const std::string& name, std::FILE* stream) {
    Scenario s;
    s.name = name;
    reset_scanner();
    s.compiled = compile_scenario(parse_scenario(stream));
    std::string error;
    EXPECT_TRUE(initial_state(s.compiled, s.start, error)) << name << ": " << error;
    return s;
}

// A run with its history, step by step, as every program that judges a schedule records it.
struct Run {
    RunState state;
    History history;
    StepEvents events;
    int steps = 0;
};

Run new_run(const Scenario& s) {
    Run run{s.start, new_run_history(s.compiled), {}, 0};
    run.events.last_writer.assign(s.compiled.variable_names.size(), -1);
    return run;
}

// False, with the message in error, on a runtime error.
bool step(const Scenario& s, Run& run, int t, std::string& error) {
    run.events.events.clear();
    if (!step_transaction(s.compiled, run.state, t, Trace{}, error, &run.events)) return false;
    record_step(run.history, ++run.steps, run.events.events);
    return true;
}

using Cost = std::pair<std::size_t, std::size_t>;  // length, switches
constexpr Cost no_cost{SIZE_MAX, SIZE_MAX};

struct Tally {
    mpq_class conflict = 0, view = 0;
    bool view_checked = true;
    std::vector<mpq_class> phenomena = std::vector<mpq_class>(PHENOMENON_COUNT, 0);
    std::vector<Cost> best = std::vector<Cost>(PHENOMENON_COUNT, no_cost);
};

std::map<std::string, Tally> every_schedule(const Scenario& s, std::uint32_t& seen) {
    struct Path {
        Run run;
        mpq_class probability;
        int last;
        Cost cost;
    };
    std::map<std::string, Tally> tallies;
    std::vector<Path> stack{{new_run(s), 1, -1, {0, 0}}};
    std::vector<std::uint32_t> scratch;
    std::string error;
    while (!stack.empty()) {
        Path path = std::move(stack.back());
        stack.pop_back();
        if (!any_runnable(path.run.state)) {
            Tally& t = tallies[outcome_identity(path.run.state, scratch)];
            Analysis analysis = analyse_history(path.run.history, 1);
            if (analysis.conflict_serializable) t.conflict += path.probability;
            if (analysis.view == VIEW_SERIALIZABLE) t.view += path.probability;
            if (analysis.view == VIEW_NOT_CHECKED) t.view_checked = false;
            for (const Finding& f : analysis.findings) {
                t.phenomena[f.phenomenon] += path.probability;
                t.best[f.phenomenon] = std::min(t.best[f.phenomenon], path.cost);
                seen |= 1u << f.phenomenon;
            }
            continue;
        }
        mpq_class p = path.probability / static_cast<unsigned long>(path.run.state.runnable.size());
        for (int t : path.run.state.runnable) {
            Path next{path.run, p, t, {path.cost.first + 1, path.cost.second + (path.last >= 0 && path.last != t)}};
            if (step(s, next.run, t, error)) {
                stack.push_back(std::move(next));
            } else {
                tallies[error_identity(error)];  // no history: every figure stays 0
            }
        }
    }
    return tallies;
}

// Replays a phenomenon's witness: its outcome, whether it shows the phenomenon, and its cost.
std::string replay_witness(const Scenario& s, const std::vector<int>& witness, Phenomenon phenomenon, bool& shows,
                           Cost& cost) {
    Run run = new_run(s);
    std::string error;
    cost = {witness.size(), 0};
    for (std::size_t i = 0; i < witness.size(); i++) {
        cost.second += i > 0 && witness[i] != witness[i - 1];
        EXPECT_EQ(run.state.transactions[static_cast<std::size_t>(witness[i])].state, RUNNABLE) << s.name;
        if (!step(s, run, witness[i], error)) return error_identity(error);
    }
    shows = !any_runnable(run.state) && has_phenomenon(analyse_history(run.history, 1), phenomenon);
    std::vector<std::uint32_t> scratch;
    return outcome_identity(run.state, scratch);
}

// Checks the search against the enumeration; the phenomena the scenario's schedules show are
// added to seen.
void check_scenario(const Scenario& s, std::uint32_t& seen) {
    SearchOptions options;
    options.threads = 3;
    SearchResult result = search(s.compiled, s.start, options);
    ASSERT_EQ(result.end, SearchEnd::complete) << s.name;
    std::map<std::string, Tally> tallies = every_schedule(s, seen);
    ASSERT_EQ(tallies.size(), result.outcomes.size()) << s.name;
    for (const FoundOutcome& o : result.outcomes) {
        ASSERT_EQ(tallies.count(o.identity), 1u) << s.name << ": " << o.identity;
        const Tally& t = tallies[o.identity];
        EXPECT_EQ(to_fraction(o.conflict_serializable, result.powers), t.conflict) << s.name;
        EXPECT_EQ(to_fraction(o.view_serializable, result.powers), t.view) << s.name;
        EXPECT_EQ(o.view_checked, t.view_checked) << s.name;
        for (int p = 0; p < PHENOMENON_COUNT; p++) {
            auto phenomenon = static_cast<Phenomenon>(p);
            const PhenomenonFound& found = o.phenomena[static_cast<std::size_t>(p)];
            EXPECT_EQ(to_fraction(found.probability, result.powers), t.phenomena[static_cast<std::size_t>(p)])
                << s.name << " " << phenomenon_name(phenomenon);
            if (t.best[static_cast<std::size_t>(p)] == no_cost) {
                EXPECT_TRUE(found.witness.empty()) << s.name << " " << phenomenon_name(phenomenon);
                continue;
            }
            bool shows = false;
            Cost cost;
            EXPECT_EQ(replay_witness(s, found.witness, phenomenon, shows, cost), o.identity) << s.name;
            EXPECT_TRUE(shows) << s.name << " " << phenomenon_name(phenomenon);
            EXPECT_EQ(cost, t.best[static_cast<std::size_t>(p)]) << s.name << " " << phenomenon_name(phenomenon);
        }
    }
}

TEST(ExplorePhenomena, EveryExampleMatchesEverySchedule) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(QUORVEL_EXAMPLES_DIR)) {
        // bank.scn has some 7 * 10^11 schedules: too many to follow one by one.
        if (entry.path().extension() == ".scn" && entry.path().filename() != "bank.scn") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::uint32_t seen = 0;
    for (const auto& file : files) {
        std::FILE* stream = std::fopen(file.c_str(), "r");
        ASSERT_NE(stream, nullptr) << file;
        Scenario s = scenario_from(file.filename().string(), stream);
        std::fclose(stream);
        check_scenario(s, seen);
    }
    EXPECT_GE(files.size(), 10u);
    // The examples show lost updates, dirty and non-repeatable reads and read skew at least.
    for (Phenomenon p : {P1, P4, A2, A5A, G_SINGLE}) EXPECT_TRUE(seen >> p & 1u) << phenomenon_name(p);
}

// Small random scenarios of reads, increments, blind writes and locked groups on two
// variables, each followed schedule by schedule.
std::string generated_text(std::mt19937& random) {
    const char* groups[] = {"Read({0});", "Read({0}); {0} = {0} + 1; Write({0});", "{0} = 7; Write({0});",
                            "ReadLock({0}); Read({0}); Unlock({0});",
                            "WriteLock({0}); Read({0}); {0} = {0} + 1; Write({0}); Unlock({0});"};
    const int lengths[] = {1, 3, 2, 3, 5};
    std::string text = "A = 0;\nB = 0;\n";
    int transactions = 2 + static_cast<int>(random() % 2);
    for (int t = 0; t < transactions; t++) {
        text += "transaction T" + std::to_string(t + 1) + " {";
        int budget = transactions == 2 ? 6 : 4;
        for (int tries = 0; tries < 3; tries++) {
            std::size_t g = random() % 5;
            if (lengths[g] > budget) continue;
            budget -= lengths[g];
            std::string group = groups[g], variable = random() % 2 == 0 ? "A" : "B";
            for (std::size_t at; (at = group.find("{0}")) != std::string::npos;) group.replace(at, 3, variable);
            text += " " + group;
        }
        text += " }\n";
    }
    return text + "done\n";
}

TEST(ExplorePhenomena, GeneratedScenariosMatchEverySchedule) {
    std::mt19937 random(2020);
    std::uint32_t seen = 0;
    for (int n = 0; n < 120; n++) {
        std::string text = generated_text(random);
        std::FILE* stream = fmemopen(text.data(), text.size(), "r");
        ASSERT_NE(stream, nullptr);
        Scenario s = scenario_from(text, stream);
        std::fclose(stream);
        check_scenario(s, seen);
    }
    // Enough of the theory is exercised for the comparison to mean something.
    for (Phenomenon p : {G0, G1C, G_SINGLE, G2_ITEM, P0, P1, P4, A2, A5B}) EXPECT_TRUE(seen >> p & 1u) << phenomenon_name(p);
}

// The scenario as it runs at the level.
Scenario at_level(const Scenario& s, Isolation level, bool abort_deadlock_victims = false, int retries = 0) {
    Scenario leveled;
    leveled.name = s.name + " at " + isolation_name(level) + (abort_deadlock_victims ? ", victims aborted" : "") +
                   ", retries " + std::to_string(retries);
    leveled.compiled = program_at(s.compiled, level, abort_deadlock_victims, retries);
    leveled.start = start_at(leveled.compiled, s.start);
    return leveled;
}

// The same at every isolation level: the histories of automatic locks, of snapshot reads
// ordered by version, of installs at the finish and of aborts.
TEST(ExplorePhenomena, EveryExampleAndGeneratedScenarioMatchesEveryScheduleAtEveryLevel) {
    std::vector<Scenario> scenarios;
    for (const auto& entry : std::filesystem::directory_iterator(QUORVEL_EXAMPLES_DIR)) {
        if (entry.path().extension() != ".scn" || entry.path().filename() == "bank.scn") continue;
        std::FILE* stream = std::fopen(entry.path().c_str(), "r");
        ASSERT_NE(stream, nullptr) << entry.path();
        scenarios.push_back(scenario_from(entry.path().filename().string(), stream));
        std::fclose(stream);
    }
    std::mt19937 random(2121);
    for (int n = 0; n < 40; n++) {
        std::string text = generated_text(random);
        std::FILE* stream = fmemopen(text.data(), text.size(), "r");
        ASSERT_NE(stream, nullptr);
        scenarios.push_back(scenario_from(text, stream));
        std::fclose(stream);
    }
    std::uint32_t seen = 0;
    for (const Scenario& s : scenarios) {
        for (Isolation level : all_isolations) {
            if (level != Isolation::as_written) check_scenario(at_level(s, level), seen);
        }
    }
    // Write skew outlives snapshot isolation; lost updates and dirty reads are met below it.
    for (Phenomenon p : {P1, P4, A5A, A5B, G2_ITEM}) EXPECT_TRUE(seen >> p & 1u) << phenomenon_name(p);
}

// The key's words give back the summary they were made from, along random schedules of the
// examples and generated scenarios; the summary is folded from the step events as the search
// folds it. Left out of the key, and cleared here before comparing: the entries of a2_seen,
// a2_pending and newer_read that the scenario never reads; a2_seen of a variable that the
// transaction reads no more, p4_last and since_read of one it writes no more; newer_read
// (T, Y, Tj) when T read no other variable of Tj's below Tj's version, with no own version that
// it writes no more between, and reads none to come.
// Clears every entry but those at the places.
void keep_only(std::vector<std::uint8_t>& entries, const std::vector<std::uint32_t>& places) {
    std::vector<std::uint8_t> kept(entries.size(), 0);
    for (std::uint32_t p : places) kept[p] = entries[p];
    entries = kept;
}

// Whether transaction t runs an instruction of the kind on variable x from its next on.
bool to_come(const Scenario& s, const RunState& state, int t, int x, Op op) {
    const TransactionProgress& progress = state.transactions[static_cast<std::size_t>(t)];
    const std::vector<Instruction>& program = s.compiled.transactions[static_cast<std::size_t>(t)].instructions;
    for (std::size_t i = static_cast<std::size_t>(progress.next); progress.state != FINISHED && i < program.size(); i++)
        if (program[i].op == op && program[i].variable == x) return true;
    return false;
}

// Whether t read x at a version ranked below writer's, with no own version of x between that t
// writes no more (as written no transaction aborts: t ends committed or not at all).
bool read_below(const Scenario& s, const RunState& state, const HistorySummary& summary, int t, int x, int writer) {
    int n = summary.transactions, v = summary.variables;
    int ceiling = summary.write_rank[static_cast<std::size_t>(writer * v + x)];
    int own = summary.write_rank[static_cast<std::size_t>(t * v + x)];
    if (own == 255 || to_come(s, state, t, x, Op::write)) own = -2;
    for (int k = 0; k <= n; k++) {
        int rank = k == n ? -1 : summary.write_rank[static_cast<std::size_t>(k * v + x)];
        if (summary.reads_from[static_cast<std::size_t>((t * v + x) * (n + 1) + k)] && rank < ceiling &&
            !(rank < own && own < ceiling))
            return true;
    }
    return false;
}

// The summary as the key keeps it.
HistorySummary as_kept(const Scenario& s, const SummaryLayout& layout, const RunState& state, HistorySummary expected) {
    int n = expected.transactions, v = expected.variables;
    keep_only(expected.a2_seen, layout.repeats);
    keep_only(expected.a2_pending, layout.repeats);
    keep_only(expected.newer_read, layout.newer);
    for (int t = 0; t < n; t++) {
        for (int x = 0; x < v; x++) {
            auto tx = static_cast<std::size_t>(t * v + x);
            if (!to_come(s, state, t, x, Op::write)) {
                expected.p4_last[tx] = 255;
                for (int u = 0; u < n; u++) expected.since_read[tx * static_cast<std::size_t>(n) + static_cast<std::size_t>(u)] = 0;
            }
            if (!to_come(s, state, t, x, Op::read))
                for (int k = 0; k <= n; k++) expected.a2_seen[tx * static_cast<std::size_t>(n + 1) + static_cast<std::size_t>(k)] = 0;
        }
        for (int y = 0; y < v; y++) {
            for (int j = 0; j < n; j++) {
                bool live = false;
                for (int x = 0; x < v; x++)
                    live = live || (x != y && expected.write_rank[static_cast<std::size_t>(j * v + x)] != 255 &&
                                    (to_come(s, state, t, x, Op::read) || read_below(s, state, expected, t, x, j)));
                if (!live) expected.newer_read[static_cast<std::size_t>((t * v + y) * n + j)] = 0;
            }
        }
    }
    return expected;
}

void check_round_trips(const Scenario& s, std::mt19937& random) {
    int n = static_cast<int>(s.compiled.transactions.size()), v = static_cast<int>(s.compiled.variable_names.size());
    if (!summary_fits(s.compiled)) return;
    SummaryLayout layout = summary_layout(s.compiled);
    for (int walk = 0; walk < 50; walk++) {
        RunState state = s.start;
        HistorySummary summary = new_summary(n, v, ORDER_BY_STEP), decoded = summary;
        StepEvents events;
        std::string error;
        std::vector<std::uint32_t> key;
        for (;;) {
            HistorySummary expected = as_kept(s, layout, state, summary);
            canonical_key(state, key);
            append_summary(layout, summary, state, key);
            summary_from_key(layout, key.data(), key.size(), state, decoded);
            ASSERT_EQ(decoded, expected) << s.name;
            if (!any_runnable(state)) break;
            int t = state.runnable[random() % state.runnable.size()];
            events.events.clear();
            if (!step_transaction(s.compiled, state, t, Trace{}, error, &events)) break;
            fold_step(summary, events, static_cast<int>(s.compiled.transactions.size()));
        }
    }
}

// With deadlock victims aborted and with retries: the undone writes, the aborted attempts and
// the attempts after them, each a transaction of the history, whose reads may be of a victim.
TEST(ExplorePhenomena, AbortsAndRetriesMatchEverySchedule) {
    std::vector<Scenario> scenarios;
    for (const char* name : {"dirty_victim.scn", "lost_update.scn", "write_skew.scn", "upgrade_deadlock.scn"}) {
        std::string path = std::string(QUORVEL_EXAMPLES_DIR) + "/" + name;
        std::FILE* stream = std::fopen(path.c_str(), "r");
        ASSERT_NE(stream, nullptr) << path;
        scenarios.push_back(scenario_from(name, stream));
        std::fclose(stream);
    }
    std::mt19937 random(2626);
    for (int n = 0; n < (sanitizer_build ? 6 : 24); n++) {
        std::string text = generated_text(random);
        std::FILE* stream = fmemopen(text.data(), text.size(), "r");
        ASSERT_NE(stream, nullptr);
        scenarios.push_back(scenario_from(text, stream));
        std::fclose(stream);
    }
    std::uint32_t seen = 0;
    for (const Scenario& s : scenarios) {
        for (Isolation level : all_isolations) {
            if (takes_locks(level_properties(level))) {
                check_scenario(at_level(s, level, true, 0), seen);
                // A victim's retry at a locking level is followed whole in the release and clang
                // builds, and one by one under the sanitizer too (ExploreSampling).
                if (!sanitizer_build) check_scenario(at_level(s, level, true, 1), seen);
            } else if (aborts_by_rule(level_properties(level))) {
                check_scenario(at_level(s, level, false, 1), seen);
            }
        }
    }
    for (Phenomenon p : {G_SINGLE, G2_ITEM, P1, P4, A5B}) EXPECT_TRUE(seen >> p & 1u) << phenomenon_name(p);
}

// What the key leaves out of a running transaction's summary, each beside the history where
// it still counts, as written and at every level (with victims aborted and retried where it
// locks): a read skew whose first read, of X, is below the committed writer's X, or of a
// version whose writer writes X again and so passes it, or with the reader's own X between,
// kept or written again above; a
// lost update whose reader writes twice; a fuzzy read whose second read of X comes after
// reads of another variable.
TEST(ExplorePhenomena, WhatTheKeyLeavesOutMatchesEverySchedule) {
    const char* texts[] = {
        "X = 0;\nY = 0;\ntransaction T1 { Read(X); Read(Y); }\ntransaction T2 { X = 1; Write(X); Y = 1; Write(Y); }\ndone\n",
        "X = 0;\nY = 0;\ntransaction T1 { Read(Y); Read(X); Read(Y); }\n"
        "transaction T2 { X = 1; Write(X); Y = 1; Write(Y); }\ndone\n",
        "X = 0;\nY = 0;\ntransaction T1 { Read(X); Read(Y); }\ntransaction T2 { X = 1; Write(X); Y = 1; Write(Y); }\n"
        "transaction T3 { X = 2; Write(X); X = 3; Write(X); }\ndone\n",
        "X = 0;\nY = 0;\ntransaction T1 { Read(X); X = 5; Write(X); Read(Y); }\n"
        "transaction T2 { X = 1; Write(X); Y = 1; Write(Y); }\ndone\n",
        "X = 0;\nY = 0;\ntransaction T1 { Read(X); X = 5; Write(X); Read(Y); X = 6; Write(X); }\n"
        "transaction T2 { X = 1; Write(X); Y = 1; Write(Y); }\ndone\n",
        "X = 0;\ntransaction T1 { Read(X); X = X + 1; Write(X); X = X + 1; Write(X); }\n"
        "transaction T2 { Read(X); X = X + 2; Write(X); }\ndone\n",
        "X = 0;\nY = 0;\ntransaction T1 { Read(X); Read(Y); Read(X); }\ntransaction T2 { X = 1; Write(X); }\n"
        "transaction T3 { Y = 1; Write(Y); X = 2; Write(X); }\ndone\n",
    };
    std::uint32_t seen = 0;
    for (const char* text : texts) {
        std::string copy = text;
        std::FILE* stream = fmemopen(copy.data(), copy.size(), "r");
        ASSERT_NE(stream, nullptr);
        Scenario s = scenario_from(copy, stream);
        std::fclose(stream);
        check_scenario(s, seen);
        for (Isolation level : all_isolations) {
            if (level != Isolation::as_written) check_scenario(at_level(s, level), seen);
            if (takes_locks(level_properties(level))) check_scenario(at_level(s, level, true, 1), seen);
        }
    }
    for (Phenomenon p : {A2, P4, A5A}) EXPECT_TRUE(seen >> p & 1u) << phenomenon_name(p);
}

TEST(ExplorePhenomena, TheKeyHoldsTheSummary) {
    std::mt19937 random(7);
    for (const auto& entry : std::filesystem::directory_iterator(QUORVEL_EXAMPLES_DIR)) {
        if (entry.path().extension() != ".scn") continue;
        std::FILE* stream = std::fopen(entry.path().c_str(), "r");
        ASSERT_NE(stream, nullptr);
        Scenario s = scenario_from(entry.path().filename().string(), stream);
        std::fclose(stream);
        check_round_trips(s, random);
    }
    for (int n = 0; n < 40; n++) {
        std::string text = generated_text(random);
        std::FILE* stream = fmemopen(text.data(), text.size(), "r");
        ASSERT_NE(stream, nullptr);
        Scenario s = scenario_from(text, stream);
        std::fclose(stream);
        check_round_trips(s, random);
    }
}

// Without phenomena the search is the one without the theory: its keys are the run states'
// alone, so it stores no more states than the run states need, and its outcomes carry nothing.
TEST(ExplorePhenomena, OffLeavesTheSearchAsItWas) {
    std::string text = "X = 0;\ntransaction T1 { Read(X); X = X + 1; Write(X); }\n"
                       "transaction T2 { Read(X); X = X + 1; Write(X); }\ndone\n";
    std::FILE* stream = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(stream, nullptr);
    Scenario s = scenario_from("lost update", stream);
    std::fclose(stream);
    SearchOptions options;
    options.phenomena = false;
    SearchResult off = search(s.compiled, s.start, options);
    options.phenomena = true;
    SearchResult on = search(s.compiled, s.start, options);
    EXPECT_FALSE(off.phenomena);
    EXPECT_TRUE(on.phenomena);
    // Histories split states that the run state alone merges: T1's lost update and T2's end in
    // the same run state (X = 1, both finished), with the writes in the other order.
    EXPECT_EQ(off.states, 21u);
    EXPECT_GT(on.states, off.states);
    for (const FoundOutcome& o : off.outcomes) {
        EXPECT_EQ(o.conflict_serializable.numerator, 0);
        for (const PhenomenonFound& p : o.phenomena) EXPECT_TRUE(p.witness.empty());
    }
}

}  // namespace
