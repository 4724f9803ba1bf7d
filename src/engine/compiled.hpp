// The compiled scenario: made once after parsing, read by every run. Database variables and
// each transaction's locals are numbered densely (slots); each transaction's instructions sit in
// an array of compact records with their operands as slots, and beside it the texts that a
// trace prints for them, made here once.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/divisor.hpp"
#include "language/trees.hpp"

enum class Op : std::uint8_t { assign, read, write, lock_exclusive, lock_shared, unlock };

// The isolation level a program runs at (engine/isolation makes the programs of the levels):
// as_written runs the scenario's own lock statements; every other level drops them and applies
// its rules to each read, write and finish.
enum class Isolation : std::uint8_t { as_written, none, read_uncommitted, read_committed, repeatable_read,
                                      serializable, snapshot, serializable_snapshot, read_committed_snapshot,
                                      snapshot_first_updater };

// An expression in postfix form: operands are pushed left to right and every operator applies
// to the two values on top, so the left operand is always evaluated completely first. An
// operator whose right operand is a number or a name carries it in place of a push just before
// it, so A + 1 is two codes, not three.
struct Code {
    enum Kind : std::uint8_t { constant, variable, add, subtract, multiply, divide, modulo };
    enum Right : std::uint8_t { stacked, number, name };  // where an operator's right operand is
    Kind kind;
    Right right;
    int operand;  // the number of a constant or the slot of a variable, pushed or an operator's right
};

// Whether the code reads the slot in its operand: a pushed variable, or an operator's right name.
inline bool reads_slot(const Code& code) { return code.kind == Code::variable || code.right == Code::name; }

// All that a step reads of an instruction.
struct Instruction {
    Op op;
    int variable;    // database slot: read from, written to, locked; -1 for assign
    int local;       // local slot: assigned, read into, written from; -1 for locks
    int code_begin;  // assign: its expression is code[code_begin, code_end) of the transaction
    int code_end;
    int line;        // the scenario line of the instruction, for notes and pictures
};

// What a trace prints for an instruction, kept in the scenario's text store; all empty in a
// scenario compiled without traces.
struct InstructionTexts {
    std::string_view form;            // "Read(X)", the instruction's compact form
    std::string_view executing_line;  // "[Executing an instruction in T: Read(X)]\n"
    std::string_view next_text;       // " Next instruction: Read(X)" for the status line
    std::string_view warning;         // read/write: the unprotected-access warning, with its line end
    std::string_view blocked_line;    // locks: "[Transaction T blocked waiting for X]\n"
};

struct CompiledTransaction {
    std::string name;
    std::vector<Instruction> instructions;
    std::vector<InstructionTexts> texts;  // texts[i] belongs to instructions[i]
    std::vector<Code> code;               // the expressions of its assignments; names are local slots
    int first_local;  // its locals are the slots first_local to first_local + nr_locals - 1
    int nr_locals;
    std::string finished_line;  // "[Transaction T finished]\n"
};

struct InitialAssignment {
    int variable;  // database slot
    int code_begin, code_end;
};

struct TextStore;

struct CompiledScenario {
    std::shared_ptr<TextStore> texts;         // where the instructions' texts live
    std::vector<std::string> variable_names;  // database slot -> name
    std::vector<InitialAssignment> initial_assignments;
    std::vector<Code> initial_code;  // expressions of the initial assignments; names are database slots
    std::vector<CompiledTransaction> transactions;  // in file order
    std::vector<std::string> local_names;           // local slot -> name, all transactions' together
    std::string duplicate_name;  // the first name that a second block repeats, "" when none
    std::string names_line;      // "[Found 2 transactions to run: T1, T2]\n"
    std::vector<Divisor> pick_divisors;  // index n: for the pick among n runnable transactions
    Isolation isolation = Isolation::as_written;
    // At a level: (transaction * variables + slot) -> bit 0 when the transaction reads the
    // variable anywhere, bit 1 when it writes it anywhere; empty under as_written.
    std::vector<std::uint8_t> level_accesses;
    // The length of RunState::isolation at this level (engine/isolation sets it): the last part of
    // a state's key.
    std::size_t isolation_words = 0;
    // At a level whose reads or writes take locks in place of the lock statements it leaves out
    // (engine/isolation sets it).
    bool accesses_lock = false;
    // The most lock entries a run state can hold (most_lock_entries), the lock table's room in
    // every state: set by compile_scenario and at a level.
    std::size_t lock_entries = 0;
    // At a locking level: a lock request that closes a cycle of waits aborts its transaction
    // (engine/isolation), where otherwise the run ends in a deadlock.
    bool abort_deadlock_victims = false;
    // At a level where transactions abort: how many times an aborted one starts again.
    int retries = 0;
};

// Compiles the tree that parse_scenario returned. Never fails: a duplicate transaction name is
// recorded, for the run to report. Without traces, the instructions' texts are left empty: a
// run that prints nothing needs none, and a large scenario's texts take more room than the rest.
CompiledScenario compile_scenario(const Node* tree, bool with_traces = true);

// The most lock entries a state of the program can hold: a transaction holds at most one per
// variable, and takes one only at a lock statement (as written) or at a read or a write (at a
// level that locks; a level leaves the lock statements out).
std::size_t most_lock_entries(const CompiledScenario& program);
