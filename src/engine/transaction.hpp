// A transaction: one TRANSACTION block while a run executes it.
#pragma once
#include "engine/environment.hpp"
#include "language/trees.hpp"

enum TransactionState : int { RUNNABLE, BLOCKED, FINISHED };

struct Transaction {
    Node* name;              // the ID leaf of the block's name; not owned
    Node* body;              // the instruction list, null for an empty block; not owned
    Node* next_instruction;  // the cell whose head runs next; null when all have run
    Environment* locals;     // owned
    TransactionState state;
    int waiting_for;  // the variable a BLOCKED transaction waits for
    int place;        // its position in the scheduler's runnable or blocked array
};

// A RUNNABLE transaction at the first instruction of body, with no local variables.
Transaction* new_transaction(Node* name, Node* body);
void free_transaction(Transaction* t);

// "Transaction %s is %s." and, while there is one, the next instruction; ends the line.
void print_transaction(const Transaction* t);

// The symbol index of the transaction's name.
inline int transaction_symbol(const Transaction* t) { return t->name->value; }
