// The database of one run: its variables and its lock table.
#pragma once
#include <vector>

#include "engine/environment.hpp"
#include "engine/transaction.hpp"

// The trace level from the command line: -1 until the command line is read, then 0 or more.
extern int verbosity;

enum LockType : int { UNLOCKED, SHARED, EXCLUSIVE };  // in order of strength

struct Lock {
    LockType type;  // SHARED or EXCLUSIVE; UNLOCKED is only ever requested
    int variable;
    Transaction* transaction;  // the holder; not owned
};

struct Database {
    Environment* variables;   // handed to the result tally at the end of the run, not freed here
    std::vector<Lock> locks;  // in insertion order until a removal moves the last entry
};

// One record serves every run in turn: new_database starts a run's use of it, with empty
// variables and no locks; free_database ends it, after the variables went to the tally.
Database* new_database();
void free_database(Database* db);

// Releases the record, with the variables of a run that an error cut short. Used only by the
// fuzz target, between two inputs.
void reset_database();

// The type of t's lock on the variable, UNLOCKED if it holds none.
LockType held_lock_type(const Database* db, int variable, const Transaction* t);

// Grants, strengthens, weakens or releases t's lock on the variable, blocks t when the request
// conflicts with another holder, wakes the waiters after a release or a weakening, and warns
// about requests that change nothing. 1 granted or strengthened, -1 released or weakened, else 0.
int request_lock(Database* db, int variable, Transaction* t, LockType type);

// "There %s %d lock%s:" and one numbered line per entry.
void print_locks(const Database* db);
