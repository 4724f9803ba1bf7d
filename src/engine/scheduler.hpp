// The scheduler: every transaction of the current run, sorted into runnable and blocked ones.
#pragma once
#include "engine/transaction.hpp"

// Registers a new RUNNABLE transaction; the scheduler owns it until reset_scheduler.
void add_transaction(Transaction* t);

// The first registered transaction named by the symbol, or null.
Transaction* find_transaction(int symbol);

// A random runnable transaction, drawing one rand() for it; null, drawing none, if none is.
Transaction* pick_transaction();

// Moves a RUNNABLE transaction to the blocked ones, waiting for the variable.
void block_transaction(Transaction* t, int variable);

// Makes every transaction that waits for the variable runnable again.
void wake_transactions(int variable);

// Takes a RUNNABLE or BLOCKED transaction out of play; it stays registered.
void finish_transaction(Transaction* t);

int nr_blocked();

// Releases every registered transaction; the arrays keep their storage for the next run.
void reset_scheduler();

// "[Transactions: %d runnable, %d blocked, %d finished.]"
void print_schedule_counts();

// The names of all registered transactions, comma-separated, without a line end.
void print_transaction_names();

// The end-of-run summary with the status line of each unfinished transaction.
void print_scheduler_summary();
