// The lock table: every row of request_lock's decisions with its result, effect and warning,
// the listing, removal order, held_lock_type, and the database record reused from run to run.
// The transactions are real ones, registered with the scheduler, which every test leaves reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/database.hpp"
#include "console/fatal.hpp"
#include "console/key_press.hpp"
#include "console/output.hpp"
#include "language/scanner.hpp"
#include "engine/scheduler.hpp"
#include "support.hpp"
#include "language/symbols.hpp"
#include "language/trees.hpp"

namespace {

// Drives request_lock with real transactions and judges it from three sides: the returned number,
// the captured listing of the lock table, and the scheduler states of the requester and the
// waiters. Names become symbols first, transactions are registered under them, and only then are
// locks requested. The fixture gives each test a new database, while the scheduler and the
// verbosity are global and have to be put back afterwards. Listings are compared as whole strings,
// so the position of an entry in the table matters as much as its content.
int sym(const std::string& name) { return symbol_intern(name.c_str(), ID); }

Transaction* add(const std::string& name) {
    Transaction* t = new_transaction(make_id_node(sym(name)), nullptr);
    add_transaction(t);
    return t;
}

// Owns the database of the running test. A test that swaps the record itself must leave a live one
// in db, because TearDown releases whatever db points to.
class DatabaseTest : public testing::Test {
protected:
    void SetUp() override {
        saved_verbosity = verbosity;
        // Warnings are expected only above verbosity 0, so each test starts at 1 whatever an
        // earlier one left behind.
        verbosity = 1;
        db = new_database();
    }
    void TearDown() override {
        // The environment is released by its own call, so its pointer has to be fetched before the
        // record that holds it is given back.
        Environment* vars = db->variables;
        free_database(db);
        free_environment(vars);
        reset_scheduler();
        verbosity = saved_verbosity;
    }
    std::string locks() const {
        const Database* d = db;
        return capture([d] { print_locks(d); });
    }
    // Requests the lock and returns what it printed; the result goes to result.
    std::string request(int variable, Transaction* t, LockType type, int& result) {
        Database* d = db;
        return capture([&] { result = request_lock(d, variable, t, type); });
    }
    int saved_verbosity = 1;
    Database* db = nullptr;
};

TEST_F(DatabaseTest, NewDatabaseIsEmpty) {
    EXPECT_EQ(locks(), "There are 0 locks:\n");
    EXPECT_EQ(capture([this] { print_variables(db->variables); }), "No variables\n");
}

// Each row: the locks on VarX before (VarY is held EXCLUSIVE by Own2 in every row, and WaitX
// and WaitY are blocked on the two variables), the request of Req on VarX, and what follows.
TEST_F(DatabaseTest, DecisionTable) {
    // The values index who[] and names[] below, so all three must keep the same order.
    enum Who { REQ, OWN1, OWN2 };
    struct Holding {
        Who who;
        LockType type;
    };
    struct Row {
        const char* name;
        std::vector<Holding> before;
        LockType requested;
        // 1 means a lock was granted, -1 that one was given up in whole or in part (release or
        // downgrade), and 0 that the table stays as it was. A 0 comes either with a warning or
        // with a blocked requester, not both.
        int result;
        std::vector<Holding> after;  // the entries on VarX afterwards, in table order
        const char* warning;         // with the names Req and VarX
        bool blocks;
        // True in just the rows with result -1: giving up a lock makes WaitX runnable, while a
        // grant or a refusal leaves it blocked.
        bool wakes;
    };
    const char* no_lock = "Warning! Transaction Req tried to unlock VarX, but had no lock.\n";
    const char* had_shared = "Warning! Transaction Req already had a shared lock on VarX.\n";
    const char* had_exclusive = "Warning! Transaction Req already had an exclusive lock on VarX.\n";
    const Row rows[] = {
        {"release a shared lock beside another", {{REQ, SHARED}, {OWN1, SHARED}}, UNLOCKED, -1, {{OWN1, SHARED}}, "", false, true},
        {"release an exclusive lock", {{REQ, EXCLUSIVE}}, UNLOCKED, -1, {}, "", false, true},
        {"unlock while others hold", {{OWN1, SHARED}}, UNLOCKED, 0, {{OWN1, SHARED}}, no_lock, false, false},
        {"unlock with no lock at all", {}, UNLOCKED, 0, {}, no_lock, false, false},
        {"shared on a free variable", {}, SHARED, 1, {{REQ, SHARED}}, "", false, false},
        {"exclusive on a free variable", {}, EXCLUSIVE, 1, {{REQ, EXCLUSIVE}}, "", false, false},
        {"shared beside shared", {{OWN1, SHARED}}, SHARED, 1, {{OWN1, SHARED}, {REQ, SHARED}}, "", false, false},
        {"shared again", {{REQ, SHARED}, {OWN1, SHARED}}, SHARED, 0, {{REQ, SHARED}, {OWN1, SHARED}}, had_shared, false, false},
        {"upgrade by the sole reader", {{REQ, SHARED}}, EXCLUSIVE, 1, {{REQ, EXCLUSIVE}}, "", false, false},
        {"upgrade among readers", {{OWN1, SHARED}, {REQ, SHARED}}, EXCLUSIVE, 0, {{OWN1, SHARED}, {REQ, SHARED}}, "", true, false},
        {"exclusive over readers", {{OWN1, SHARED}, {OWN2, SHARED}}, EXCLUSIVE, 0, {{OWN1, SHARED}, {OWN2, SHARED}}, "", true, false},
        {"exclusive again", {{REQ, EXCLUSIVE}}, EXCLUSIVE, 0, {{REQ, EXCLUSIVE}}, had_exclusive, false, false},
        {"exclusive over exclusive", {{OWN1, EXCLUSIVE}}, EXCLUSIVE, 0, {{OWN1, EXCLUSIVE}}, "", true, false},
        {"downgrade", {{REQ, EXCLUSIVE}}, SHARED, -1, {{REQ, SHARED}}, "", false, true},
        {"shared over exclusive", {{OWN1, EXCLUSIVE}}, SHARED, 0, {{OWN1, EXCLUSIVE}}, "", true, false},
    };
    const char* names[] = {"Req", "Own1", "Own2"};
    // Indexed by LockType, so the order here relies on the numeric values of UNLOCKED, SHARED and
    // EXCLUSIVE.
    const char* type_names[] = {"unlocked", "shared", "exclusive"};
    int x = sym("VarX");
    int y = sym("VarY");
    // The second pass repeats all rows at verbosity 0: the warning text must vanish, while result,
    // table and states stay the same.
    for (int level : {1, 0}) {
        verbosity = level;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + " at verbosity " + std::to_string(level));
            Transaction* who[] = {add("Req"), add("Own1"), add("Own2")};
            Transaction* wait_x = add("WaitX");
            Transaction* wait_y = add("WaitY");
            // 99 is none of the expected results, so a request that failed to set it would be
            // noticed.
            int result = 99;
            // Taken before any lock on VarX, which makes it entry 0 in each row's listing.
            ASSERT_EQ(request(y, who[OWN2], EXCLUSIVE, result), "");
            for (const Holding& h : row.before) {
                ASSERT_EQ(request(x, who[h.who], h.type, result), "");
                // The locks in before must be grantable in the order given; a row whose own setup
                // conflicts stops the test here and does not go on with a wrong table.
                ASSERT_EQ(result, 1);
            }
            // The waiters are blocked only after the setup, so a wake-up seen below can come only
            // from the request under test.
            block_transaction(wait_x, x);
            block_transaction(wait_y, y);

            EXPECT_EQ(request(x, who[REQ], row.requested, result), level > 0 ? row.warning : "");
            EXPECT_EQ(result, row.result);

            // Builds the listing from VarY's entry followed by the row's after list. In the first
            // row the table is VarY, Req, Own1; releasing Req moves Own1 from position 2 to 1, and
            // the text expected is "1. VarX locked by transaction Own1 (type: shared)".
            std::vector<std::string> entries = {"VarY locked by transaction Own2 (type: exclusive)"};
            for (const Holding& h : row.after)
                entries.push_back(std::string("VarX locked by transaction ") + names[h.who] + " (type: " +
                                  type_names[h.type] + ")");
            std::string expected = "There are " + std::to_string(entries.size()) + " locks:\n";
            if (entries.size() == 1) expected = "There is 1 lock:\n";
            for (std::size_t i = 0; i < entries.size(); i++)
                expected += "    " + std::to_string(i) + ". " + entries[i] + "\n";
            EXPECT_EQ(locks(), expected);

            EXPECT_EQ(who[REQ]->state, row.blocks ? BLOCKED : RUNNABLE);
            if (row.blocks) {
                EXPECT_EQ(who[REQ]->waiting_for, x);
            }
            EXPECT_EQ(wait_x->state, row.wakes ? RUNNABLE : BLOCKED);
            // Whatever happens on VarX, a waiter for another variable must not be woken.
            EXPECT_EQ(wait_y->state, BLOCKED);
            // WaitY counts in each row, WaitX unless woken, Req if refused by a conflict. "upgrade
            // among readers" gives 1 + 1 + 1 = 3, "downgrade" gives 1 + 0 + 0 = 1.
            EXPECT_EQ(nr_blocked(), 1 + (row.wakes ? 0 : 1) + (row.blocks ? 1 : 0));
            EXPECT_EQ(who[OWN1]->state, RUNNABLE);
            EXPECT_EQ(who[OWN2]->state, RUNNABLE);

            // Each row starts from an empty table and an empty scheduler, since the same five
            // names are registered again. The new database made at the end also leaves TearDown
            // something valid to release.
            Environment* vars = db->variables;
            free_database(db);
            free_environment(vars);
            reset_scheduler();
            db = new_database();
        }
    }
}

TEST_F(DatabaseTest, HeldLockType) {
    Transaction* a = add("Req");
    Transaction* b = add("Own1");
    int x = sym("VarX");
    int y = sym("VarY");
    EXPECT_EQ(held_lock_type(db, x, a), UNLOCKED);
    request_lock(db, x, a, SHARED);
    request_lock(db, y, b, EXCLUSIVE);
    EXPECT_EQ(held_lock_type(db, x, a), SHARED);
    EXPECT_EQ(held_lock_type(db, y, a), UNLOCKED);  // another's lock is not a's
    EXPECT_EQ(held_lock_type(db, y, b), EXCLUSIVE);
    EXPECT_EQ(held_lock_type(db, x, b), UNLOCKED);
    // Succeeds because Req is the only reader of VarX; Own1's exclusive lock is on VarY and does
    // not count.
    request_lock(db, x, a, EXCLUSIVE);
    EXPECT_EQ(held_lock_type(db, x, a), EXCLUSIVE);
    request_lock(db, x, a, UNLOCKED);
    EXPECT_EQ(held_lock_type(db, x, a), UNLOCKED);
}

// finish_transaction takes no lock out of the table: entry 0 stays where it was, and the listing
// marks its holder.
TEST_F(DatabaseTest, ListingMarksFinishedHolders) {
    Transaction* a = add("Req");
    Transaction* b = add("Own1");
    request_lock(db, sym("VarX"), a, EXCLUSIVE);
    EXPECT_EQ(locks(), "There is 1 lock:\n    0. VarX locked by transaction Req (type: exclusive)\n");
    request_lock(db, sym("VarY"), b, SHARED);
    finish_transaction(a);
    EXPECT_EQ(locks(), "There are 2 locks:\n"
                       "    0. VarX locked by ***FINISHED*** transaction Req (type: exclusive)\n"
                       "    1. VarY locked by transaction Own1 (type: shared)\n");
    // The finished holder's lock still conflicts.
    int result = 99;
    EXPECT_EQ(request(sym("VarX"), b, SHARED, result), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(b->state, BLOCKED);
}

TEST_F(DatabaseTest, RemovalMovesTheLastEntryIntoThePlace) {
    Transaction* a = add("Req");
    Transaction* b = add("Own1");
    Transaction* c = add("Own2");
    request_lock(db, sym("VarX"), a, SHARED);
    request_lock(db, sym("VarY"), b, EXCLUSIVE);
    request_lock(db, sym("VarZ"), c, SHARED);
    // The table is VarX, VarY, VarZ. Removing position 0 puts VarZ there and leaves VarY at 1, so
    // the order of requests is not kept after a release.
    EXPECT_EQ(request_lock(db, sym("VarX"), a, UNLOCKED), -1);
    EXPECT_EQ(locks(), "There are 2 locks:\n"
                       "    0. VarZ locked by transaction Own2 (type: shared)\n"
                       "    1. VarY locked by transaction Own1 (type: exclusive)\n");
    EXPECT_EQ(request_lock(db, sym("VarY"), b, UNLOCKED), -1);  // the last one: nothing moves
    EXPECT_EQ(locks(), "There is 1 lock:\n    0. VarZ locked by transaction Own2 (type: shared)\n");
}

// Past the table's first room (16) and its second (64), entries keep their order.
TEST_F(DatabaseTest, ManyLocks) {
    Transaction* a = add("Req");
    // 70 locks exceed both 16 and 64, so the table has to grow twice.
    const int count = 70;
    for (int i = 0; i < count; i++)
        EXPECT_EQ(request_lock(db, sym("VarM" + std::to_string(i)), a, i % 2 ? EXCLUSIVE : SHARED), 1);
    // Leaves 69 entries, with VarM69 moved from the end into position 0.
    request_lock(db, sym("VarM0"), a, UNLOCKED);
    std::string expected = "There are 69 locks:\n";
    for (int i = 0; i < count - 1; i++) {
        // Position 0 now shows VarM69, which is exclusive because 69 is odd; the other positions
        // still match their number. The type must therefore follow m and not i.
        int m = i == 0 ? count - 1 : i;
        expected += "    " + std::to_string(i) + ". VarM" + std::to_string(m) + " locked by transaction Req (type: " +
                    (m % 2 ? "exclusive" : "shared") + ")\n";
    }
    EXPECT_EQ(locks(), expected);
    // Starts at 1 because VarM0 was released. VarM69 must be found by its holder even though its
    // entry moved.
    for (int i = 1; i < count; i++) EXPECT_EQ(held_lock_type(db, sym("VarM" + std::to_string(i)), a), i % 2 ? EXCLUSIVE : SHARED);
}

// A waiter for EXCLUSIVE among two readers: woken by the first Unlock, blocked again on its
// retry, granted once the second reader is gone.
TEST_F(DatabaseTest, WokenWriterBlocksAgainWhileAReaderRemains) {
    Transaction* writer = add("Req");
    Transaction* r1 = add("Own1");
    Transaction* r2 = add("Own2");
    int x = sym("VarX");
    request_lock(db, x, r1, SHARED);
    request_lock(db, x, r2, SHARED);
    EXPECT_EQ(request_lock(db, x, writer, EXCLUSIVE), 0);
    EXPECT_EQ(writer->state, BLOCKED);
    EXPECT_EQ(request_lock(db, x, r1, UNLOCKED), -1);
    // Waking grants nothing and does not look at whether the request could now succeed: Own2 still
    // reads VarX. The writer has to ask again, and that retry blocks it once more.
    EXPECT_EQ(writer->state, RUNNABLE);
    EXPECT_EQ(request_lock(db, x, writer, EXCLUSIVE), 0);
    EXPECT_EQ(writer->state, BLOCKED);
    EXPECT_EQ(locks(), "There is 1 lock:\n    0. VarX locked by transaction Own2 (type: shared)\n");
    EXPECT_EQ(request_lock(db, x, r2, UNLOCKED), -1);
    EXPECT_EQ(writer->state, RUNNABLE);
    // With no entry left on VarX this is a plain grant on a free variable, not an upgrade.
    EXPECT_EQ(request_lock(db, x, writer, EXCLUSIVE), 1);
    EXPECT_EQ(locks(), "There is 1 lock:\n    0. VarX locked by transaction Req (type: exclusive)\n");
}

// The record serves the next run with no locks and no variables of the last one.
TEST_F(DatabaseTest, NextDatabaseStartsEmpty) {
    // The scheduler is not reset between the two databases, so the same transaction asks again. A
    // leftover entry would match it exactly.
    Transaction* a = add("Req");
    set_variable(db->variables, sym("VarX"), 4);
    request_lock(db, sym("VarX"), a, EXCLUSIVE);
    request_lock(db, sym("VarY"), a, SHARED);
    Environment* vars = db->variables;
    free_database(db);
    free_environment(vars);
    db = new_database();
    EXPECT_EQ(locks(), "There are 0 locks:\n");
    EXPECT_EQ(held_lock_type(db, sym("VarX"), a), UNLOCKED);
    EXPECT_EQ(capture([this] { print_variables(db->variables); }), "No variables\n");
    // A surviving exclusive entry would turn this request into a downgrade and return -1; the 1
    // shows that VarX was really free.
    EXPECT_EQ(request_lock(db, sym("VarX"), a, SHARED), 1);
    EXPECT_EQ(locks(), "There is 1 lock:\n    0. VarX locked by transaction Req (type: shared)\n");
}

}  // namespace
