// The scheduler: the random pick, the order of the runnable and blocked arrays after removals
// and wakes, finishing, the three listings, find_transaction, growth and reset. Every test leaves
// the scheduler reset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/execute.hpp"
#include "language/parser.hpp"
#include "language/scanner.hpp"
#include "engine/scheduler.hpp"
#include "support.hpp"
#include "language/symbols.hpp"
#include "language/trees.hpp"

namespace {

// Drives the scheduler through its own functions: transactions are registered under interned
// names, then blocked, woken and finished, and the effect is read back from picks and from the
// captured text of the listings. The scheduler is shared by the whole process, so the fixture
// resets it after each test, and tests that start over midway reset it themselves. Picks draw from
// the C library's generator, which the tests seed to know or repeat a draw; runnable_order reseeds
// it many times, so no test may count on its position afterwards.
int sym(const std::string& name) { return symbol_intern(name.c_str(), ID); }

// A list of lock-like statements (type, variable), as the parser builds it.
Node* body(std::initializer_list<std::pair<int, const char*>> statements) {
    // Stays null for an empty list, which gives a transaction with no instructions.
    Node* first = nullptr;
    Node* last = nullptr;
    for (const auto& [type, variable] : statements) {
        // Each statement sits on the left of a ';' cell whose right side is the rest of the list,
        // empty until the next cell is attached.
        Node* cell = make_node(';', make_node(type, make_id_node(sym(variable)), nullptr), nullptr);
        if (last == nullptr)
            first = cell;
        else
            set_list_tail(last, cell);
        // Keeping the last cell lets the next statement be appended in source order without
        // walking the list.
        last = cell;
    }
    return first;
}

class SchedulerTest : public testing::Test {
protected:
    // Runs after a failed assertion too, so leftovers of one test never reach the next.
    void TearDown() override { reset_scheduler(); }

    // Creates and registers in one go. The pointer is good until the next reset, which releases
    // the record for reuse.
    static Transaction* add(const std::string& name, Node* statements = nullptr) {
        Transaction* t = new_transaction(make_id_node(sym(name)), statements);
        add_transaction(t);
        return t;
    }
    // Names count from 1 but the vector from 0: all[0] is Sch1.
    static std::vector<Transaction*> add_all(int count, const std::string& prefix = "Sch") {
        std::vector<Transaction*> all;
        for (int i = 1; i <= count; i++) all.push_back(add(prefix + std::to_string(i)));
        return all;
    }
};

// The runnable array in its order, read through pick_transaction alone: for each position,
// a seed whose first number lands there is found and replayed.
std::vector<Transaction*> runnable_order(int nr_runnable) {
    // A position for which no seed is found stays null, so the caller's comparison fails instead
    // of the search running forever.
    std::vector<Transaction*> order(static_cast<std::size_t>(nr_runnable), nullptr);
    int found = 0;
    for (unsigned seed = 1; found < nr_runnable && seed < 100000; seed++) {
        std::srand(seed);
        // Repeats the scheduler's own reduction of the number, so nr_runnable must be the true
        // count of runnable transactions. With 3 runnable, a first number of 10 lands on position
        // 1. For a count of 0 the loop is never entered and nothing is divided.
        auto index = static_cast<std::size_t>(std::rand() % nr_runnable);
        if (order[index] != nullptr) continue;
        // The draw above used up the number; seeding again makes pick_transaction draw the same
        // one and so land on index.
        std::srand(seed);
        order[index] = pick_transaction();
        found++;
    }
    return order;
}

std::string counts() { return capture(print_schedule_counts); }
std::string names() { return capture(print_transaction_names); }
std::string summary() { return capture(print_scheduler_summary); }

TEST_F(SchedulerTest, PickDrawsOneNumberOnlyWhenSomethingIsRunnable) {
    // The first two numbers of seed 9 serve as a gauge: after a call, the next number tells how
    // many the call took.
    std::srand(9);
    int first = std::rand();
    int second = std::rand();

    std::srand(9);
    EXPECT_EQ(pick_transaction(), nullptr);
    EXPECT_EQ(std::rand(), first);  // nothing was drawn

    Transaction* only = add("SchOnly");
    // A single candidate needs no choice, yet a number is drawn all the same, so the sequence
    // moves on with every successful pick.
    std::srand(9);
    EXPECT_EQ(pick_transaction(), only);
    EXPECT_EQ(std::rand(), second);  // exactly one was drawn

    // Braced initializers are evaluated from left to right, so the two are registered in the order
    // they are listed.
    std::vector<Transaction*> more = {only, add("SchTwo"), add("SchThree")};
    std::srand(9);
    // Nothing has been removed yet, so the runnable array is still in registration order and first
    // % 3 indexes it directly.
    EXPECT_EQ(pick_transaction(), more[static_cast<std::size_t>(first % 3)]);
    EXPECT_EQ(std::rand(), second);

    // All three stay registered but none is runnable, which must count as nothing to pick.
    block_transaction(only, sym("SchX"));
    block_transaction(more[1], sym("SchX"));
    block_transaction(more[2], sym("SchX"));
    std::srand(9);
    EXPECT_EQ(pick_transaction(), nullptr);
    EXPECT_EQ(std::rand(), first);
}

TEST_F(SchedulerTest, BlockingMovesTheLastRunnableIntoThePlace) {
    std::vector<Transaction*> t = add_all(4);
    EXPECT_EQ(runnable_order(4), (std::vector{t[0], t[1], t[2], t[3]}));
    // From [0, 1, 2, 3] the last entry, 3, fills position 1, giving [0, 3, 2]; the others are not
    // shifted.
    block_transaction(t[1], sym("SchX"));
    EXPECT_EQ(t[1]->state, BLOCKED);
    EXPECT_EQ(t[1]->waiting_for, sym("SchX"));
    EXPECT_EQ(runnable_order(3), (std::vector{t[0], t[3], t[2]}));
    EXPECT_EQ(counts(), "[Transactions: 3 runnable, 1 blocked, 0 finished.]\n");
    block_transaction(t[2], sym("SchY"));  // the last entry: the array just gets shorter
    EXPECT_EQ(runnable_order(2), (std::vector{t[0], t[3]}));
    EXPECT_EQ(nr_blocked(), 2);
}

// Transaction 0 stays runnable; 1 to n block in turn, each on the variable its letter names;
// waking X scans the blocked array downward and appends what it wakes.
TEST_F(SchedulerTest, WakeScansTheBlockedDownward) {
    struct Case {
        const char* waits;  // the variable of each blocked transaction, in blocking order
        std::vector<int> woken;  // the order in which waking X appends them
        int nr_left;
    };
    // In XXYX the scan wakes 4, passes 3, then wakes 2 and 1. Going downward, whatever closes the
    // gap of a woken entry comes from above and has been looked at already, so none is skipped or
    // seen twice.
    const Case cases[] = {
        {"XYX", {3, 1}, 1},
        {"XXX", {3, 2, 1}, 0},
        {"XXYX", {4, 2, 1}, 1},
        {"YXY", {2}, 2},
        {"YY", {}, 2},
        {"X", {1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waits);
        std::string waits = c.waits;
        // One transaction more than there are letters: t[0] never blocks, and t[i + 1] waits for
        // letter i, which makes the numbers in woken direct indexes into t.
        std::vector<Transaction*> t = add_all(static_cast<int>(waits.size()) + 1, "SchW");
        for (std::size_t i = 0; i < waits.size(); i++)
            block_transaction(t[i + 1], sym(std::string("Sch") + waits[i]));
        ASSERT_EQ(runnable_order(1), std::vector{t[0]});

        wake_transactions(sym("SchX"));
        std::vector<Transaction*> expected = {t[0]};
        for (int i : c.woken) expected.push_back(t[static_cast<std::size_t>(i)]);
        EXPECT_EQ(runnable_order(static_cast<int>(expected.size())), expected);
        EXPECT_EQ(nr_blocked(), c.nr_left);
        for (std::size_t i = 0; i < waits.size(); i++) {
            EXPECT_EQ(t[i + 1]->state, waits[i] == 'X' ? RUNNABLE : BLOCKED) << i + 1;
            // The variable remains after the wake, so waiting_for means something only while the
            // state is BLOCKED.
            EXPECT_EQ(t[i + 1]->waiting_for, sym(std::string("Sch") + waits[i])) << "kept after waking";
        }
        // The next case registers the same names and expects its own counts, and TearDown comes
        // only after the last case.
        reset_scheduler();
    }
}

TEST_F(SchedulerTest, WakeAppendsAfterTheRunnableAlreadyThere) {
    std::vector<Transaction*> t = add_all(4);
    block_transaction(t[0], sym("SchX"));  // runnable [4, 2, 3]
    block_transaction(t[1], sym("SchY"));  // runnable [4, 3]
    block_transaction(t[2], sym("SchX"));  // runnable [4]
    // The blocked array is t[0], t[1], t[2]; scanned from its end, t[2] is woken before t[0], and
    // both go behind t[3].
    wake_transactions(sym("SchX"));
    EXPECT_EQ(runnable_order(3), (std::vector{t[3], t[2], t[0]}));
    EXPECT_EQ(nr_blocked(), 1);
    EXPECT_EQ(t[1]->state, BLOCKED);
    wake_transactions(sym("SchY"));
    EXPECT_EQ(runnable_order(4), (std::vector{t[3], t[2], t[0], t[1]}));
    EXPECT_EQ(nr_blocked(), 0);
}

TEST_F(SchedulerTest, FinishedTransactionsStayRegistered) {
    std::vector<Transaction*> t = add_all(3);
    finish_transaction(t[0]);  // runnable: the last moves into its place
    EXPECT_EQ(t[0]->state, FINISHED);
    EXPECT_EQ(runnable_order(2), (std::vector{t[2], t[1]}));
    block_transaction(t[1], sym("SchX"));
    // Finishing from the blocked state must take the entry out of the blocked array, not the
    // runnable one.
    finish_transaction(t[1]);  // blocked
    EXPECT_EQ(t[1]->state, FINISHED);
    EXPECT_EQ(nr_blocked(), 0);
    EXPECT_EQ(runnable_order(1), std::vector{t[2]});
    EXPECT_EQ(counts(), "[Transactions: 1 runnable, 0 blocked, 2 finished.]\n");
    EXPECT_EQ(names(), "Sch1, Sch2, Sch3");
    // The summary numbers the lines it shows, so the third registered transaction is listed as 1.
    EXPECT_EQ(summary(), "3 transactions (1 runnable, 0 blocked, 2 finished). Showing 1 unfinished:\n"
                         "    1. Transaction Sch3 is runnable.\n");
    // The last wait of t[1] was for SchX, so an entry left in the blocked array would become
    // runnable here.
    wake_transactions(sym("SchX"));  // a finished transaction is not woken
    EXPECT_EQ(t[1]->state, FINISHED);
    EXPECT_EQ(runnable_order(1), std::vector{t[2]});
}

TEST_F(SchedulerTest, ListingsOfAnEmptyScheduler) {
    EXPECT_EQ(counts(), "[Transactions: 0 runnable, 0 blocked, 0 finished.]\n");
    EXPECT_EQ(names(), "");
    EXPECT_EQ(summary(), "0 transactions (0 runnable, 0 blocked, 0 finished).\n");
}

TEST_F(SchedulerTest, SummaryKeepsThePluralNoun) {
    Transaction* only = add("SchLone");
    EXPECT_EQ(names(), "SchLone");
    EXPECT_EQ(summary(), "1 transactions (1 runnable, 0 blocked, 0 finished). Showing 1 unfinished:\n"
                         "    1. Transaction SchLone is runnable.\n");
    finish_transaction(only);
    EXPECT_EQ(summary(), "1 transactions (0 runnable, 0 blocked, 1 finished).\n");
    // Without this the summary below would count SchLone as a fourth transaction.
    reset_scheduler();

    for (Transaction* t : add_all(3)) finish_transaction(t);
    EXPECT_EQ(summary(), "3 transactions (0 runnable, 0 blocked, 3 finished).\n");
    EXPECT_EQ(counts(), "[Transactions: 0 runnable, 0 blocked, 3 finished.]\n");
}

TEST_F(SchedulerTest, SummaryShowsTheUnfinishedInRegistrationOrder) {
    Transaction* done = add("SchDone");
    Transaction* waiting = add("SchWaiting", body({{WRITELOCK, "SchX"}, {UNLOCK, "SchX"}}));
    Transaction* ready = add("SchReady", body({{LOCK, "SchY"}, {READ, "SchY"}}));
    Transaction* at_end = add("SchAtEnd", body({{READLOCK, "SchX"}}));
    finish_transaction(done);
    block_transaction(waiting, sym("SchX"));
    // Moves on to the last statement, so the listing has to show Read and not the Lock the body
    // starts with.
    ready->next_instruction = list_tail(ready->next_instruction);
    // A transaction past its last statement but not yet marked finished is still listed, without
    // an instruction.
    at_end->next_instruction = nullptr;
    EXPECT_EQ(summary(),
              "4 transactions (2 runnable, 1 blocked, 1 finished). Showing 3 unfinished:\n"
              "    1. Transaction SchWaiting is blocked. Next instruction: Writelock(SchX)\n"
              "    2. Transaction SchReady is runnable. Next instruction: Read(SchY)\n"
              "    3. Transaction SchAtEnd is runnable.\n");
    EXPECT_EQ(capture([done] { print_transaction(done); }), "Transaction SchDone is finished.\n");
    TransactionState kept = at_end->state;
    // A value outside the named states reaches the printer's fallback word. The real state is put
    // back afterwards for the reset to find.
    at_end->state = static_cast<TransactionState>(7);
    EXPECT_EQ(capture([at_end] { print_transaction(at_end); }), "Transaction SchAtEnd is impossible.\n");
    at_end->state = kept;
}

TEST_F(SchedulerTest, NewTransactionStartsRunnableAtItsFirstInstruction) {
    Node* statements = body({{READ, "SchX"}});
    Transaction* t = new_transaction(make_id_node(sym("SchNew")), statements);
    EXPECT_EQ(t->state, RUNNABLE);
    EXPECT_EQ(t->body, statements);
    // The same node as body: the transaction walks the tree it was given, not a copy.
    EXPECT_EQ(t->next_instruction, statements);
    EXPECT_EQ(capture([t] { print_variables(t->locals); }), "No variables\n");
    add_transaction(t);
    EXPECT_EQ(capture([t] { print_transaction(t); }), "Transaction SchNew is runnable. Next instruction: Read(SchX)\n");
}

TEST_F(SchedulerTest, FindTransactionByNameSymbol) {
    EXPECT_EQ(find_transaction(sym("SchFirst")), nullptr);
    Transaction* first = add("SchFirst");
    Transaction* second = add("SchSecond");
    EXPECT_EQ(find_transaction(sym("SchFirst")), first);
    EXPECT_EQ(find_transaction(sym("schsecond")), second);  // one symbol in any letter case
    EXPECT_EQ(find_transaction(sym("SchNobody")), nullptr);
    Transaction* again = add("SCHFIRST");  // registered twice: the first one is found
    EXPECT_EQ(find_transaction(sym("SchFirst")), first);
    // Both registrations share one symbol, which prints in the spelling it was first interned
    // with.
    EXPECT_EQ(names(), "SchFirst, SchSecond, SchFirst");
    finish_transaction(first);
    EXPECT_EQ(find_transaction(sym("SchFirst")), first);  // finished, still registered

    // The lookup by name must be cleared along with the arrays, or it would return a released
    // record.
    reset_scheduler();
    EXPECT_EQ(find_transaction(sym("SchFirst")), nullptr);
    EXPECT_EQ(find_transaction(sym("SchSecond")), nullptr);
    Transaction* next_run = add("SchSecond");
    EXPECT_EQ(find_transaction(sym("SchSecond")), next_run);
    // Registering one old name again must not bring back the other.
    EXPECT_EQ(find_transaction(sym("SchFirst")), nullptr);
    (void)again;
}

TEST_F(SchedulerTest, GrowthKeepsRegistrationOrder) {
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        const int count = run == 0 ? 70 : 17;  // past 16 and 64; then a run the arrays already fit
        std::vector<Transaction*> t = add_all(count, "SchG");
        std::string expected_names;
        for (int i = 1; i <= count; i++) expected_names += (i > 1 ? ", SchG" : "SchG") + std::to_string(i);
        EXPECT_EQ(names(), expected_names);
        EXPECT_EQ(runnable_order(count), t);
        for (int i = 0; i < count; i++) EXPECT_EQ(find_transaction(sym("SchG" + std::to_string(i + 1))), t[static_cast<std::size_t>(i)]);
        // Blocks every second transaction, 35 of 70 and then 9 of 17, so the blocked array is
        // filled well beyond a few entries. Waking them changes the runnable order, so only the
        // counts are checked afterwards.
        for (int i = 0; i < count; i += 2) block_transaction(t[static_cast<std::size_t>(i)], sym("SchX"));
        wake_transactions(sym("SchX"));
        EXPECT_EQ(nr_blocked(), 0);
        EXPECT_EQ(counts(), "[Transactions: " + std::to_string(count) + " runnable, 0 blocked, 0 finished.]\n");
        reset_scheduler();
    }
}

TEST_F(SchedulerTest, ResetEmptiesTheScheduler) {
    // One transaction is left in each state, blocked, finished and runnable, so the reset has
    // something to clear in every list.
    std::vector<Transaction*> t = add_all(3);
    block_transaction(t[0], sym("SchX"));
    finish_transaction(t[1]);
    reset_scheduler();
    EXPECT_EQ(counts(), "[Transactions: 0 runnable, 0 blocked, 0 finished.]\n");
    EXPECT_EQ(names(), "");
    EXPECT_EQ(nr_blocked(), 0);
    EXPECT_EQ(pick_transaction(), nullptr);
    Transaction* fresh = add("SchFresh");
    EXPECT_EQ(fresh->state, RUNNABLE);
    // A new transaction starts without locals even where it takes over a released record.
    EXPECT_EQ(capture([fresh] { print_variables(fresh->locals); }), "No variables\n");
    EXPECT_EQ(runnable_order(1), std::vector{fresh});
}

// The same seed gives the same runs, though the second run gets the records the first released.
TEST_F(SchedulerTest, SameSeedGivesTheSameRun) {
    std::FILE* scenario = text_stream(
        "SchA = 1; SchB = 2;\n"
        "transaction SchP { Lock(SchA); Read(SchA); SchA = SchA + 1; Write(SchA); Lock(SchB); Unlock(SchA); }\n"
        "transaction SchQ { ReadLock(SchB); ReadLock(SchA); Read(SchA); SchC = SchA * 3; Write(SchC); }\n"
        "transaction SchR { Lock(SchB); Unlock(SchB); }\n");
    const Node* tree = parse_scenario(scenario);
    std::fclose(scenario);
    for (unsigned seed : {3u, 11u, 12345u}) {
        std::srand(seed);
        std::string first = capture([tree] { run_scenario(tree, 3); });
        // Seeding again just before the second run gives it the same draws, so the whole printed
        // output can be compared as text.
        std::srand(seed);
        std::string second = capture([tree] { run_scenario(tree, 3); });
        EXPECT_EQ(first, second) << "seed " << seed;
        // A search limited to position 0 tests for a prefix.
        EXPECT_EQ(first.rfind("[Found 3 transactions to run: SchP, SchQ, SchR]\n", 0), 0u) << first;
        // The run cleans up after itself: the scheduler is empty before TearDown is reached.
        EXPECT_EQ(counts(), "[Transactions: 0 runnable, 0 blocked, 0 finished.]\n");
    }
}

}  // namespace
