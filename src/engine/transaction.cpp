// Transaction records. Released records are kept and handed out again, like environments.
#include "engine/transaction.hpp"

#include <memory>
#include <vector>

#include "console/fatal.hpp"
#include "console/key_press.hpp"
#include "console/output.hpp"
#include "language/symbols.hpp"

namespace {

std::vector<std::unique_ptr<Transaction>> free_transactions;

const char* state_name(TransactionState state) {
    switch (state) {
    case RUNNABLE: return "runnable";
    case BLOCKED: return "blocked";
    case FINISHED: return "finished";
    }
    return "impossible";
}

}  // namespace

Transaction* new_transaction(Node* name, Node* body) {
    Transaction* t;
    if (free_transactions.empty()) {
        t = new Transaction;
    } else {
        t = free_transactions.back().release();
        free_transactions.pop_back();
    }
    *t = Transaction{name, body, body, new_environment(), RUNNABLE, -1, -1};
    return t;
}

void free_transaction(Transaction* t) {
    free_environment(t->locals);
    free_transactions.emplace_back(t);
}

void print_transaction(const Transaction* t) {
    output("Transaction {} is {}.", symbol_name(transaction_symbol(t)), state_name(t->state));
    if (t->next_instruction != nullptr) {
        output(" Next instruction: ");
        print_node(list_head(t->next_instruction));
    }
    output("\n");
}
