// The lock table. Finishing a transaction releases nothing: its entries stay until the run
// ends and keep conflicting with the requests of others.
#include "engine/database.hpp"

#include <cassert>
#include <memory>

#include "console/fatal.hpp"
#include "console/key_press.hpp"
#include "console/output.hpp"
#include "engine/scheduler.hpp"
#include "language/symbols.hpp"

// Warnings about lock requests are printed only when this is above 0, so the initial value keeps
// them silent.
int verbosity = -1;

namespace {

// Owns the object that new_database hands out as a plain pointer. Clearing the lock vector keeps
// its capacity, so later runs need not allocate it again.
std::unique_ptr<Database> the_database;  // reused from run to run with its lock storage

int nr_locks(const Database* db) { return static_cast<int>(db->locks.size()); }

// Returns the entry's place or -1. add_lock refuses a second entry for the same variable and
// transaction, so the direction of the search does not affect the result.
int find_lock(const Database* db, int variable, const Transaction* t) {
    for (int i = nr_locks(db) - 1; i >= 0; i--) {
        const Lock& lock = db->locks[static_cast<std::size_t>(i)];
        if (lock.variable == variable && lock.transaction == t) return i;
    }
    return -1;
}

// The new entry is UNLOCKED only until grant sets its type; request_lock asserts that it meets no
// such entry in the table.
int add_lock(Database* db, int variable, Transaction* t) {
    if (find_lock(db, variable, t) >= 0) fatal_error("Tried to insert a duplicate lock.");
    int place = nr_locks(db);
    if (place == static_cast<int>(db->locks.capacity()))
        db->locks.reserve(static_cast<std::size_t>(grown_capacity(place, 16)));
    db->locks.push_back({UNLOCKED, variable, t});
    return place;
}

// The last entry fills the gap, which avoids shifting the rest but changes the order: a place or
// pointer found earlier may now mean another lock.
void remove_lock(Database* db, int lock_place) {
    assert(lock_place >= 0 && lock_place < nr_locks(db));
    db->locks[static_cast<std::size_t>(lock_place)] = db->locks.back();
    db->locks.pop_back();
}

const char* lock_type_name(LockType type) {
    switch (type) {
    case UNLOCKED: return "unlocked";
    case SHARED: return "shared";
    case EXCLUSIVE: return "exclusive";
    }
    return "impossible";
}

// The format is chosen at run time, so it bypasses the compile-time check: it must have two
// placeholders, the transaction first and then the variable.
void warn(const char* format, const Transaction* t, int variable) {
    if (verbosity > 0) output(fmt::runtime(format), symbol_name(transaction_symbol(t)), symbol_name(variable));
}

void grant(Database* db, int variable, Transaction* t, LockType type) {
    db->locks[static_cast<std::size_t>(add_lock(db, variable, t))].type = type;
}

}  // namespace

Database* new_database() {
    if (!the_database) the_database.reset(new Database{});
    Database* db = the_database.get();
    db->variables = new_environment();
    db->locks.clear();
    return db;
}

// Keeps the object and its lock storage for the next run and only lets go of the variables, so
// that reset_database will not free what now belongs elsewhere.
void free_database(Database* db) {
    assert(db == the_database.get());
    db->variables = nullptr;  // the tally's now
}

// Frees the variables only if free_database has not already detached them, then drops the lock
// storage as well.
void reset_database() {
    if (the_database && the_database->variables != nullptr) free_environment(the_database->variables);
    the_database.reset();
}

LockType held_lock_type(const Database* db, int variable, const Transaction* t) {
    int place = find_lock(db, variable, t);
    return place < 0 ? UNLOCKED : db->locks[static_cast<std::size_t>(place)].type;
}

// Returns 1 when t gains or strengthens a lock, -1 when it releases or weakens one, and 0 when the
// table stays as it was, whether t was blocked or merely warned. A type of UNLOCKED asks for a
// release.
int request_lock(Database* db, int variable, Transaction* t, LockType type) {
    // The survey: the strongest lock on the variable, how many share it, and t's own entry.
    LockType strongest_type = UNLOCKED;
    int nr_shared_locks = 0;
    int my_lock_place = -1;
    for (int i = 0; i < nr_locks(db); i++) {
        const Lock& lock = db->locks[static_cast<std::size_t>(i)];
        assert(lock.type != UNLOCKED);
        if (lock.variable != variable) continue;
        // The comparison relies on the lock types being ordered from weakest to strongest.
        if (lock.type > strongest_type) strongest_type = lock.type;
        if (lock.type == SHARED) nr_shared_locks++;
        if (lock.transaction == t) my_lock_place = i;
    }
    Lock* mine = my_lock_place < 0 ? nullptr : &db->locks[static_cast<std::size_t>(my_lock_place)];
    // An exclusive lock has no other holder beside it and shared locks coexist only with shared
    // ones, so t's own entry is as strong as any on the variable.
    assert(mine == nullptr || mine->type == strongest_type);

    if (type == UNLOCKED) {
        if (mine == nullptr) {
            warn("Warning! Transaction {} tried to unlock {}, but had no lock.\n", t, variable);
            return 0;
        }
        // The entry goes before the waiters are woken, so the table already shows the release;
        // mine must not be used after this.
        remove_lock(db, my_lock_place);
        wake_transactions(variable);
        return -1;
    }
    // Granted at once when nobody holds the variable, or when t joins other readers. With T1 and
    // T2 sharing X, T3 gets a shared lock, but its exclusive request falls through to the block
    // below.
    if (strongest_type == UNLOCKED || (type == SHARED && strongest_type == SHARED && mine == nullptr)) {
        grant(db, variable, t, type);
        return 1;
    }
    if (mine == nullptr) {  // every other request on a variable another holds conflicts
        block_transaction(t, variable);
        return 0;
    }
    // From here on t holds an entry, and its type equals strongest_type.
    if (type == strongest_type) {
        warn(type == SHARED ? "Warning! Transaction {} already had a shared lock on {}.\n"
                            : "Warning! Transaction {} already had an exclusive lock on {}.\n",
             t, variable);
        return 0;
    }
    if (type == SHARED) {  // a downgrade from EXCLUSIVE
        mine->type = SHARED;
        wake_transactions(variable);
        return -1;
    }
    // Here t holds SHARED and asks for EXCLUSIVE, so a count of 1 can only be its own entry. With
    // a second reader the count is 2 and t has to wait.
    if (nr_shared_locks == 1) {  // the sole reader upgrades in place
        mine->type = EXCLUSIVE;
        return 1;
    }
    block_transaction(t, variable);  // other readers share it; t keeps its SHARED entry
    return 0;
}

// The printed numbers are places in the table, starting at 0, so a release can renumber the
// remaining locks.
void print_locks(const Database* db) {
    int count = nr_locks(db);
    output("There {} {} lock{}:\n", count == 1 ? "is" : "are", count, plural(count));
    for (int i = 0; i < count; i++) {
        const Lock& lock = db->locks[static_cast<std::size_t>(i)];
        output("    {}. {} locked by {}transaction {} (type: {})\n", i, symbol_name(lock.variable),
               lock.transaction->state == FINISHED ? "***FINISHED*** " : "",
               symbol_name(transaction_symbol(lock.transaction)), lock_type_name(lock.type));
    }
}
