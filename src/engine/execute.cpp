// One run: registration, initial assignments, the scheduling loop, the end-of-run block.
#include "engine/execute.hpp"

#include <cassert>
#include <climits>
#include <cstdint>
#include <cstring>

#include "engine/database.hpp"
#include "console/fatal.hpp"
#include "console/key_press.hpp"
#include "console/output.hpp"
#include "engine/results.hpp"
#include "language/scanner.hpp"
#include "engine/scheduler.hpp"
#include "language/symbols.hpp"

namespace {

// Sums, differences and products wrap around in 32-bit two's complement: computed on unsigned
// values, whose arithmetic is defined to wrap.
int wrap(std::uint32_t value) { return static_cast<int>(value); }
std::uint32_t bits(int value) { return static_cast<std::uint32_t>(value); }

int divide(int left, int right) {
    if (right == 0) fatal_error("Division by zero");
    if (left == INT_MIN && right == -1) return INT_MIN;  // the one quotient beyond 32 bits wraps
    return left / right;
}

int remainder_of(int left, int right) {
    if (right == 0) fatal_error("Division by zero");
    if (right == -1) return 0;
    return left % right;
}

// The parser bounds the depth of expressions, so this recursion is bounded too.
int evaluate(const Node* node, const Environment* env) {
    switch (node->type) {
    case NUMBER: return node->value;
    case ID: return get_variable(env, node->value);
    default: break;
    }
    int left = evaluate(node->args[0], env);  // the left operand first: its missing name is reported
    int right = evaluate(node->args[1], env);
    switch (node->type) {
    case '+': return wrap(bits(left) + bits(right));
    case '-': return wrap(bits(left) - bits(right));
    case '*': return wrap(bits(left) * bits(right));
    case '/': return divide(left, right);
    case '%': return remainder_of(left, right);
    default: fatal_error("Tried to evaluate unknown node type");
    }
}

void execute_assignment(const Node* c, Environment* env) {
    assert(c->type == '=');
    assert(c->args[0]->type == ID);
    set_variable(env, c->args[0]->value, evaluate(c->args[1], env));
}

const char* name_of(const Transaction* t) { return symbol_name(transaction_symbol(t)); }

int register_transactions(const Node* transaction_list) {
    int count = 0;
    for (; transaction_list != nullptr; transaction_list = list_tail(transaction_list)) {
        assert(transaction_list->type == ';');
        Node* this_transaction_tree = list_head(transaction_list);
        assert(this_transaction_tree->type == TRANSACTION);
        Node* name = this_transaction_tree->args[0];
        if (find_transaction(name->value) != nullptr)  // checked first: no record is made to be lost
            fatal_error("Duplicate transaction name '{}'", symbol_name(name->value));
        add_transaction(new_transaction(name, this_transaction_tree->args[1]));
        count++;
    }
    return count;
}

void execute_instruction(Database* db, Transaction* t, const Node* instruction, int level) {
    int x = instruction->type == '=' ? -1 : instruction->args[0]->value;
    switch (instruction->type) {
    case '=': execute_assignment(instruction, t->locals); break;
    case READ:
        set_variable(t->locals, x, get_variable(db->variables, x));
        if (level > 0 && held_lock_type(db, x, t) == UNLOCKED)
            output("*** Warning! *** Transaction {} read {} without a lock.\n", name_of(t), symbol_name(x));
        break;
    case WRITE:
        set_variable(db->variables, x, get_variable(t->locals, x));
        if (level > 0 && held_lock_type(db, x, t) != EXCLUSIVE)
            output("*** Warning! *** Transaction {} wrote {} without an exclusive lock.\n", name_of(t),
                   symbol_name(x));
        break;
    case LOCK: case WRITELOCK: request_lock(db, x, t, EXCLUSIVE); break;
    case READLOCK: request_lock(db, x, t, SHARED); break;
    case UNLOCK: request_lock(db, x, t, UNLOCKED); break;
    default: assert(!"an instruction has one of the seven statement types");
    }
}

void finish(Transaction* t, int level) {
    if (level > 1) output("[Transaction {} finished]\n", name_of(t));
    finish_transaction(t);
}

// One step of the scheduling loop; false when no transaction can move.
bool step(Database* db, int level) {
    Transaction* t = pick_transaction();
    if (t == nullptr) return false;
    assert(t->state == RUNNABLE);
    if (t->next_instruction == nullptr) {  // an empty body, picked for the first time
        finish(t, level);
        return true;
    }
    const Node* instruction = list_head(t->next_instruction);
    if (level > 2) {
        print_schedule_counts();
        // "[Executing an instruction in %s: ", the instruction, "]\n", in pieces: it is the
        // line printed most often
        output_literal("[Executing an instruction in ");
        const char* name = name_of(t);
        output_text(name, std::strlen(name));
        output_literal(": ");
        print_node(instruction);
        output_literal("]\n");
    }
    execute_instruction(db, t, instruction, level);
    if (t->state == BLOCKED) {  // the same instruction runs again once t is woken
        if (level > 2)
            output("[Transaction {} blocked waiting for {}]\n", name_of(t),
                   symbol_name(instruction->args[0]->value));
        return true;
    }
    t->next_instruction = list_tail(t->next_instruction);
    if (t->next_instruction == nullptr) finish(t, level);
    return true;
}

void print_end_of_run(const Database* db) {
    bool deadlocked = nr_blocked() > 0;
    output("\nThe scenario has finished.\n");
    if (deadlocked) output("*** Deadlock! ***\n");
    output("The database after transactions:\n");
    print_variables(db->variables);
    print_scheduler_summary();
    if (deadlocked) {
        print_locks(db);
        output("*** Deadlock! ***\n");
    }
    output("\n");
}

}  // namespace

void run_scenario(const Node* tree, int level) {
    const Node* assignments = list_head(tree);
    const Node* transaction_list = list_tail(tree);
    Database* db = new_database();
    int count = register_transactions(transaction_list);
    if (level > 0) {
        output("[Found {} transaction{} to run: ", count, plural(count));
        print_transaction_names();
        output("]\n");
    }
    for (; assignments != nullptr; assignments = list_tail(assignments))
        execute_assignment(list_head(assignments), db->variables);
    if (level > 1) {
        output("The database before transactions:\n");
        print_environment(db->variables);
    }
    while (step(db, level)) {
    }
    if (level > 0) print_end_of_run(db);
    record_result(db->variables, nr_blocked() > 0 ? 1 : 0);
    reset_scheduler();
    free_database(db);
}
