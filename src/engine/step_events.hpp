// What a step did, as events, for the programs that show or analyse a run (the stepping
// program's JSON, a history of reads and writes): filled only when a step is given a record,
// so the untraced loop, which gives none, pays a null test. A history is the sequence of the
// events of all steps: reads with the write they read, writes, and each transaction's finish,
// which is its commit. Under a snapshot level a read names the version of its snapshot, a write
// is kept (buffer) and recorded as a write where it is installed, just before its finish; a
// transaction that aborts (there, or as a deadlock victim) has an abort in place of a finish.
#pragma once
#include <cstdint>
#include <vector>

struct StepEvent {
    enum class Kind : std::uint8_t {
        read,     // variable, value; writer: the transaction whose write was read, -1 for the initial value
        write,    // variable, value
        assign,   // local, value
        lock,     // variable; value: the type now held (SHARED, EXCLUSIVE), before: the one held before
        unlock,   // variable; before: the type released
        block,    // variable: the one waited for
        wake,     // variable: the one released or weakened
        finish,
        buffer,   // variable, value: a write a snapshot level keeps until the finish, where it is
                  // installed as a write event just before the finish
        abort,    // the transaction ends without committing; value: an AbortReason, variable: the
                  // variable it happened on (-1 when none), writer: the other transaction, if one
    };
    Kind kind;
    int transaction;   // who moved, or who was woken
    int variable = -1; // database slot
    int local = -1;    // local slot
    int value = 0;
    int before = 0;    // lock, unlock: a LockType
    int writer = -1;   // read
    // With retries, which attempt of its transaction moved (0 the first, k its k-th retry),
    // and a read's writer's attempt; set on reads, writes, finishes and aborts.
    int attempt = 0;
    int writer_attempt = 0;
    // A read's writer kept by the run state (a snapshot's version, one's own buffered write), not
    // taken from StepEvents::last_writer, which only a program that follows one run keeps.
    bool writer_from_state = false;
};

// Why a transaction aborted.
enum class AbortReason : std::uint8_t {
    first_committer_wins,  // another transaction installed a variable of its write set after its snapshot
    dangerous_structure,   // at its finish it had both an incoming and an outgoing rw flag
    committed_pivot,       // its access would have given a committed transaction both flags
    deadlock_victim,       // at a locking level, its lock request closed a cycle of waits
    first_updater_wins,    // its write met a version committed after its snapshot
};

struct StepEvents {
    std::vector<StepEvent> events;  // appended in the order they happen; the caller clears them
    std::vector<int> last_writer;   // database slot -> the transaction that wrote it last, -1; sized by the caller
    // At a level that aborts deadlock victims: transaction * variables + slot -> the writer of
    // the version that the transaction's first write of the slot replaced, which an undo restores.
    std::vector<int> undone_writer;
};

inline void record(StepEvents* events, const StepEvent& event) {
    if (events != nullptr) events->events.push_back(event);
}
