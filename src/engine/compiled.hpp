// The compiled scenario: made once after parsing, read by every run. Database variables and
// each transaction's locals are numbered densely (slots); instructions sit in arrays with their
// operands as slots, and every text a trace prints for them is made here, once.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "language/trees.hpp"

enum class Op : std::uint8_t { assign, read, write, lock_exclusive, lock_shared, unlock };

// An expression in postfix form: operands are pushed left to right and every operator applies
// to the two values on top, so the left operand is always evaluated completely first.
struct Code {
    enum Kind : std::uint8_t { constant, variable, add, subtract, multiply, divide, modulo };
    Kind kind;
    int operand;  // the number of a constant, the slot of a variable
};

struct Instruction {
    Op op;
    int variable;    // database slot: read from, written to, locked (unused by assign)
    int local;       // local slot: assigned, read into, written from (unused by locks)
    int code_begin;  // assign: its expression is code[code_begin, code_end) of the transaction
    int code_end;
    // The texts live in the scenario's text store, made once each.
    std::string_view executing_line;  // "[Executing an instruction in T: Read(X)]\n"
    std::string_view next_text;       // " Next instruction: Read(X)" for the status line
    std::string_view warning;         // read/write: the unprotected-access warning, with its line end
    std::string_view blocked_line;    // locks: "[Transaction T blocked waiting for X]\n"
    int line;                    // the scenario line of the instruction, for notes and pictures
};

struct CompiledTransaction {
    int symbol;  // the name's symbol index
    std::string name;
    std::vector<Instruction> instructions;
    int nr_instructions;
    std::vector<Code> code;  // the expressions of its assignments; names are local slots
    int first_local;         // its locals are the slots first_local to first_local + nr_locals - 1
    int nr_locals;
    std::string finished_line;             // "[Transaction T finished]\n"
};

struct InitialAssignment {
    int variable;  // database slot
    int code_begin, code_end;
};

// A divisor with its reciprocal, so that a remainder costs two multiplications instead of a
// division: the pick divides a draw by the number of runnable transactions at every step.
struct Divisor {
    std::uint32_t divisor;
    std::uint64_t reciprocal;  // 2^64 / divisor, rounded up
};

// draw % divisor, exactly, for every 32-bit draw (Lemire, Kaser and Kurz, "Faster remainder by
// direct computation", 2019).
inline std::uint32_t remainder_by(std::uint32_t draw, const Divisor& d) {
    __extension__ using Wide = unsigned __int128;
    std::uint64_t fraction = d.reciprocal * draw;
    return static_cast<std::uint32_t>((static_cast<Wide>(fraction) * d.divisor) >> 64);
}

// The untraced loop's form of an instruction: all that one step reads, in a few bytes, the
// instructions of all transactions in one array.
struct HotInstruction {
    enum Kind : std::uint8_t { finish_empty, assign, load, store, lock_exclusive, lock_shared, unlock };
    Kind kind;
    bool last;  // the transaction finishes when it has run this one
    int variable;
    int local;
    int code_begin;  // into the transaction's code
    int code_end;
};

// Where the instructions' texts are kept: blocks that never move, so that the views into them
// stay valid however the scenario is moved or copied (copies share the store).
struct TextStore {
    std::vector<std::unique_ptr<char[]>> blocks;
    char* free = nullptr;  // the free end of the last block
    std::size_t room = 0;  // its length
    bool enabled = true;   // false: no instruction has texts
    std::string_view keep(std::string_view text);
};

struct CompiledScenario {
    std::shared_ptr<TextStore> texts = std::make_shared<TextStore>();
    std::vector<std::string> variable_names;  // database slot -> name
    std::vector<int> variable_symbols;        // database slot -> symbol index
    std::vector<InitialAssignment> initial_assignments;
    std::vector<Code> initial_code;  // expressions of the initial assignments; names are database slots
    std::vector<CompiledTransaction> transactions;  // in file order
    std::vector<std::string> local_names;           // local slot -> name, all transactions' together
    std::string duplicate_name;  // the first name that a second block repeats, "" when none
    std::string names_line;      // "[Found 2 transactions to run: T1, T2]\n"
    std::vector<Divisor> pick_divisors;  // index n: for the pick among n runnable transactions
    std::vector<HotInstruction> program;  // every transaction's instructions, an empty one's as finish_empty
    std::vector<int> program_start;       // transaction -> where its instructions begin in program
};

// Compiles the tree that parse_scenario returned. Never fails: a duplicate transaction name is
// recorded, for the run to report. Without traces, the instructions' texts are left empty: a
// run that prints nothing needs none, and a large scenario's texts take more room than the rest.
CompiledScenario compile_scenario(const Node* tree, bool with_traces = true);
