// The scheduler. Removal from the runnable or blocked array moves the former last entry into
// the freed place, so the order of those arrays, and with it the random pick, depends on the
// history of the run.
#include "engine/scheduler.hpp"

#include <cassert>
#include <cstdlib>
#include <vector>

#include "console/fatal.hpp"
#include "console/key_press.hpp"
#include "console/output.hpp"
#include "language/symbols.hpp"

namespace {

// The three arrays share one capacity, max_nr_transactions: no transaction is in two of them.
std::vector<Transaction*> all_transactions;
std::vector<Transaction*> runnable_transactions;
std::vector<Transaction*> blocked_transactions;
int nr_transactions = 0;
int nr_runnable_transactions = 0;
int nr_blocked_transactions = 0;
int max_nr_transactions = 0;

// transaction_by_symbol[s] is the first registered transaction named s, so that registering
// many transactions does not scan the ones before.
std::vector<Transaction*> transaction_by_symbol;

void append(std::vector<Transaction*>& array, int& count, Transaction* t) {
    assert(count < nr_transactions);
    t->place = count;
    array[static_cast<std::size_t>(count++)] = t;
}

// Each transaction knows its place, so that a removal costs no scan: when many transactions
// wait for one lock, every release wakes them all and each blocks again.
void remove(std::vector<Transaction*>& array, int& count, Transaction* t) {
    int place = t->place;
    assert(place >= 0 && place < count && array[static_cast<std::size_t>(place)] == t);
    count--;
    Transaction* last = array[static_cast<std::size_t>(count)];
    array[static_cast<std::size_t>(place)] = last;
    last->place = place;
}

void grow_arrays() {
    max_nr_transactions = grown_capacity(max_nr_transactions, 16);
    auto capacity = static_cast<std::size_t>(max_nr_transactions);
    all_transactions.resize(capacity);
    runnable_transactions.resize(capacity);
    blocked_transactions.resize(capacity);
}

int nr_finished() { return nr_transactions - nr_runnable_transactions - nr_blocked_transactions; }

void unblock_transaction(Transaction* t) {
    assert(t->state == BLOCKED);
    remove(blocked_transactions, nr_blocked_transactions, t);
    append(runnable_transactions, nr_runnable_transactions, t);
    t->state = RUNNABLE;
}

}  // namespace

void add_transaction(Transaction* t) {
    assert(t->state == RUNNABLE);
    if (nr_transactions == max_nr_transactions) grow_arrays();
    all_transactions[static_cast<std::size_t>(nr_transactions++)] = t;
    append(runnable_transactions, nr_runnable_transactions, t);
    auto symbol = static_cast<std::size_t>(transaction_symbol(t));
    if (symbol >= transaction_by_symbol.size()) transaction_by_symbol.resize(symbol + 1 + symbol / 2, nullptr);
    if (transaction_by_symbol[symbol] == nullptr) transaction_by_symbol[symbol] = t;
}

Transaction* find_transaction(int symbol) {
    auto place = static_cast<std::size_t>(symbol);
    return place < transaction_by_symbol.size() ? transaction_by_symbol[place] : nullptr;
}

Transaction* pick_transaction() {
    if (nr_runnable_transactions == 0) return nullptr;
    return runnable_transactions[static_cast<std::size_t>(std::rand() % nr_runnable_transactions)];
}

void block_transaction(Transaction* t, int variable) {
    assert(t->state == RUNNABLE);
    remove(runnable_transactions, nr_runnable_transactions, t);
    append(blocked_transactions, nr_blocked_transactions, t);
    t->state = BLOCKED;
    t->waiting_for = variable;
}

// The downward scan meets the entry that each unblock moves into a freed place before it
// moves, so every transaction blocked when the wake began is looked at exactly once.
void wake_transactions(int variable) {
    for (int i = nr_blocked_transactions - 1; i >= 0; i--) {
        Transaction* t = blocked_transactions[static_cast<std::size_t>(i)];
        assert(t->state == BLOCKED);
        if (t->waiting_for == variable) unblock_transaction(t);
    }
}

void finish_transaction(Transaction* t) {
    assert(t->state == RUNNABLE || t->state == BLOCKED);
    if (t->state == RUNNABLE)
        remove(runnable_transactions, nr_runnable_transactions, t);
    else
        remove(blocked_transactions, nr_blocked_transactions, t);
    t->state = FINISHED;
}

int nr_blocked() { return nr_blocked_transactions; }

void reset_scheduler() {
    for (int i = 0; i < nr_transactions; i++) {
        Transaction* t = all_transactions[static_cast<std::size_t>(i)];
        transaction_by_symbol[static_cast<std::size_t>(transaction_symbol(t))] = nullptr;
        free_transaction(t);
    }
    nr_transactions = 0;
    nr_runnable_transactions = 0;
    nr_blocked_transactions = 0;
}

// "[Transactions: %d runnable, %d blocked, %d finished.]\n", in pieces: a detailed trace
// prints it before every instruction.
void print_schedule_counts() {
    output_literal("[Transactions: ");
    output_int(nr_runnable_transactions);
    output_literal(" runnable, ");
    output_int(nr_blocked_transactions);
    output_literal(" blocked, ");
    output_int(nr_finished());
    output_literal(" finished.]\n");
}

void print_transaction_names() {
    for (int i = 0; i < nr_transactions; i++)
        output(fmt::runtime(i == 0 ? "{}" : ", {}"),
               symbol_name(transaction_symbol(all_transactions[static_cast<std::size_t>(i)])));
}

void print_scheduler_summary() {
    output("{} transactions ({} runnable, {} blocked, {} finished).", nr_transactions, nr_runnable_transactions,
           nr_blocked_transactions, nr_finished());
    int nr_unfinished = nr_runnable_transactions + nr_blocked_transactions;
    if (nr_unfinished == 0) {
        output("\n");
        return;
    }
    output(" Showing {} unfinished:\n", nr_unfinished);
    int counter = 1;
    for (int i = 0; i < nr_transactions; i++) {
        const Transaction* t = all_transactions[static_cast<std::size_t>(i)];
        if (t->state == FINISHED) continue;
        output("    {}. ", counter++);
        print_transaction(t);
    }
}
