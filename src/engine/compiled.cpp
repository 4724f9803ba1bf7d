// Compiling the tree: slots for names, instruction arrays, postfix expressions and the texts
// that traces print.
#include "engine/compiled.hpp"

#include <algorithm>
#include <cassert>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "console/output.hpp"
#include "engine/text_store.hpp"
#include "language/scanner.hpp"
#include "language/symbols.hpp"

namespace {

// Gives each symbol one dense slot, in the order of first use.
struct Slots {
    // The key is a symbol and the value its index in symbols, so the two members must grow
    // together.
    std::unordered_map<int, int> by_symbol;
    std::vector<int> symbols;

    int of(int symbol) {
        // The current size is the candidate slot and is kept only when the symbol is new. Asking
        // for symbols 7, 3 and 7 gives 0, 1 and 0. A lookup can thus allocate, and the order of
        // the calls fixes the numbering.
        auto [entry, is_new] = by_symbol.try_emplace(symbol, static_cast<int>(symbols.size()));
        if (is_new) symbols.push_back(symbol);
        return entry->second;
    }
};

// Slots are dense from 0, so the name at index i belongs to slot i.
std::vector<std::string> names_of(const std::vector<int>& symbols) {
    std::vector<std::string> names;
    names.reserve(symbols.size());
    for (int symbol : symbols) names.emplace_back(symbol_name(symbol));
    return names;
}

// The expression in postfix form. A loop with an explicit stack, not recursion: the operands of
// each operator are emitted left first, then the operator.
void emit_expression(const Node* expression, Slots& slots, std::vector<Code>& code) {
    // An operator is taken from the stack twice: first to schedule its operands, then, with
    // operands_done set, to emit its own code after theirs.
    struct Pending {
        const Node* node;
        bool operands_done;
    };
    std::vector<Pending> pending{{expression, false}};
    while (!pending.empty()) {
        Pending top = pending.back();
        pending.pop_back();
        const Node* n = top.node;
        switch (n->type) {
        // A leaf first goes out as a stacked push. The operator above it may still rewrite that
        // entry when the leaf is its right operand.
        case NUMBER: code.push_back({Code::constant, Code::stacked, n->value}); continue;
        case ID: code.push_back({Code::variable, Code::stacked, slots.of(n->value)}); continue;
        default: break;
        }
        if (top.operands_done) {
            Code::Kind kind = Code::add;
            switch (n->type) {
            case '+': kind = Code::add; break;
            case '-': kind = Code::subtract; break;
            case '*': kind = Code::multiply; break;
            case '/': kind = Code::divide; break;
            case '%': kind = Code::modulo; break;
            default: assert(!"an expression node is a number, a name or one of the five operators");
            }
            // A right operand that is a number or a name is the code just pushed: the operator
            // takes its place.
            const Node* right = n->args[1];
            if (right->type == NUMBER || right->type == ID) {
                // The right operand is emitted last, so its code is at the back. For a + 2 * b the
                // result is four entries: a, 2, multiply by name b, and a stacked add, because the
                // right operand of the add is itself an operator.
                Code pushed = code.back();
                code.back() = {kind, pushed.kind == Code::constant ? Code::number : Code::name, pushed.operand};
            } else {
                code.push_back({kind, Code::stacked, 0});
            }
            continue;
        }
        // The stack returns the last entry first, so these go in reverse: the left operand comes
        // out first, then the right, then the operator. Subtract, divide and modulo depend on that
        // order.
        pending.push_back({n, true});
        pending.push_back({n->args[1], false});
        pending.push_back({n->args[0], false});
    }
}

std::string compact_form(const Node* instruction) {
    std::string text;
    capture_node(instruction, text);
    return text;
}

// The texts that traces print for an instruction.
InstructionTexts make_texts(const Instruction& instruction, const Node* n, const std::string& transaction,
                            TextStore& texts) {
    constexpr std::string_view next_prefix = " Next instruction: ";
    InstructionTexts made{};
    std::string form = compact_form(n);
    made.executing_line = texts.keep(fmt::format("[Executing an instruction in {}: {}]\n", transaction, form));
    made.next_text = texts.keep(std::string(next_prefix) + form);
    made.form = made.next_text.substr(next_prefix.size());
    // An assignment has neither a warning nor a blocked line; both texts name the database
    // variable that the other statements work on.
    if (n->type == '=') return made;
    std::string_view name = symbol_name(n->args[0]->value);
    switch (instruction.op) {
    case Op::read:
        made.warning =
            texts.keep(fmt::format("*** Warning! *** Transaction {} read {} without a lock.\n", transaction, name));
        break;
    case Op::write:
        made.warning = texts.keep(
            fmt::format("*** Warning! *** Transaction {} wrote {} without an exclusive lock.\n", transaction, name));
        break;
    default:
        made.blocked_line = texts.keep(fmt::format("[Transaction {} blocked waiting for {}]\n", transaction, name));
        break;
    }
    return made;
}

// Appends any expression to the transaction's shared code and returns slots counted from the
// transaction's own first local. compile_transaction shifts them afterwards.
Instruction compile_instruction(const Node* n, Slots& database, Slots& locals, std::vector<Code>& code) {
    Instruction instruction{};
    instruction.line = n->line;
    if (n->type == '=') {
        assert(n->args[0]->type == ID);
        instruction.op = Op::assign;
        // The expression occupies code_begin up to but not including code_end. For x = y + 1 with
        // no local seen before, y takes slot 0 and x slot 1.
        instruction.code_begin = static_cast<int>(code.size());
        emit_expression(n->args[1], locals, code);
        instruction.code_end = static_cast<int>(code.size());
        instruction.local = locals.of(n->args[0]->value);  // after the expression: slots in order of use
        instruction.variable = -1;
    } else {
        int symbol = n->args[0]->value;
        instruction.variable = database.of(symbol);
        // Stays -1 for lock and unlock statements, which touch no local; the shift in
        // compile_transaction relies on it.
        instruction.local = -1;
        switch (n->type) {
        // A read or write uses one name for two things, the database variable and the
        // transaction's local, each numbered in its own table.
        case READ: instruction.op = Op::read; instruction.local = locals.of(symbol); break;
        case WRITE: instruction.op = Op::write; instruction.local = locals.of(symbol); break;
        case LOCK: case WRITELOCK: instruction.op = Op::lock_exclusive; break;
        case READLOCK: instruction.op = Op::lock_shared; break;
        case UNLOCK: instruction.op = Op::unlock; break;
        default: assert(!"an instruction has one of the seven statement types");
        }
    }
    return instruction;
}

CompiledTransaction compile_transaction(const Node* tree, Slots& database, Slots& locals, int first_local,
                                        TextStore& texts) {
    assert(tree->type == TRANSACTION);
    CompiledTransaction t;
    t.name = symbol_name(tree->args[0]->value);
    t.finished_line = fmt::format("[Transaction {} finished]\n", t.name);
    t.first_local = first_local;
    std::size_t count = 0;
    for (const Node* cell = tree->args[1]; cell != nullptr; cell = list_tail(cell)) count++;
    t.instructions.reserve(count);
    t.texts.reserve(count);
    for (const Node* cell = tree->args[1]; cell != nullptr; cell = list_tail(cell)) {
        t.instructions.push_back(compile_instruction(list_head(cell), database, locals, t.code));
        // Without traces an empty entry is still added, so that texts and instructions share their
        // indices.
        t.texts.push_back(texts.enabled ? make_texts(t.instructions.back(), list_head(cell), t.name, texts)
                                        : InstructionTexts{});
    }
    // Turns the transaction's own slots into scenario-wide ones: with first_local 3, slots 0 and 1
    // become 3 and 4. The -1 of an instruction without a local must survive.
    for (Instruction& instruction : t.instructions)
        if (instruction.local >= 0) instruction.local += first_local;
    // Only operands that are slots move; shifting a constant would change the value of the
    // expression.
    for (Code& c : t.code)
        if (reads_slot(c)) c.operand += first_local;
    t.nr_locals = static_cast<int>(locals.symbols.size());
    return t;
}

}  // namespace

CompiledScenario compile_scenario(const Node* tree, bool with_traces) {
    CompiledScenario scenario;
    scenario.texts = std::make_shared<TextStore>();
    scenario.texts->enabled = with_traces;
    Slots database;
    for (const Node* cell = list_head(tree); cell != nullptr; cell = list_tail(cell)) {
        const Node* assignment = list_head(cell);
        assert(assignment->type == '=' && assignment->args[0]->type == ID);
        InitialAssignment initial{};
        initial.code_begin = static_cast<int>(scenario.initial_code.size());
        // Initial expressions number their names in the database table, not among locals. Running
        // before the transactions, they give their variables the lowest slots.
        emit_expression(assignment->args[1], database, scenario.initial_code);
        initial.code_end = static_cast<int>(scenario.initial_code.size());
        initial.variable = database.of(assignment->args[0]->value);
        scenario.initial_assignments.push_back(initial);
    }
    std::unordered_map<int, bool> registered;
    std::string names;
    for (const Node* cell = list_tail(tree); cell != nullptr; cell = list_tail(cell)) {
        assert(cell->type == ';');
        const Node* this_transaction_tree = list_head(cell);
        int symbol = this_transaction_tree->args[0]->value;
        // A repeated name is skipped before compiling, so it adds no slots, locals or
        // instructions. Only the first repeated name is recorded, and compilation goes on.
        if (!registered.emplace(symbol, true).second) {
            if (scenario.duplicate_name.empty()) scenario.duplicate_name = symbol_name(symbol);
            continue;
        }
        // Counts the locals of the earlier transactions, whose names were appended below.
        // Transactions with 2 and 3 locals start at 0 and 2, and local_names is indexed by the
        // shifted slot.
        int first_local = static_cast<int>(scenario.local_names.size());
        // A fresh table for each transaction keeps equal names in two transactions as separate
        // locals.
        Slots locals;
        scenario.transactions.push_back(compile_transaction(this_transaction_tree, database, locals, first_local, *scenario.texts));
        const CompiledTransaction& t = scenario.transactions.back();
        for (const std::string& name : names_of(locals.symbols)) scenario.local_names.push_back(name);
        if (!names.empty()) names += ", ";
        names += t.name;
    }
    int count = static_cast<int>(scenario.transactions.size());
    scenario.names_line = fmt::format("[Found {} transaction{} to run: {}]\n", count, plural(count), names);
    scenario.pick_divisors.push_back({0, 0});  // no pick among none
    for (std::uint32_t n = 1; n <= static_cast<std::uint32_t>(count); n++) scenario.pick_divisors.push_back(divisor_of(n));
    // Taken only now because each transaction may still add database variables. The lock count
    // that follows reads this size.
    scenario.variable_names = names_of(database.symbols);
    scenario.lock_entries = most_lock_entries(scenario);
    return scenario;
}

// An upper bound summed over the transactions; unlocks are not subtracted. It depends on
// accesses_lock, so a change of that flag calls for a new count.
std::size_t most_lock_entries(const CompiledScenario& program) {
    std::size_t entries = 0;
    for (const CompiledTransaction& t : program.transactions) {
        std::size_t taking = 0;
        for (const Instruction& i : t.instructions) {
            bool takes = i.op == Op::lock_exclusive || i.op == Op::lock_shared ||
                         (program.accesses_lock && (i.op == Op::read || i.op == Op::write));
            if (takes) taking++;
        }
        // A transaction counts at most one entry per variable, however often it locks. With 3
        // variables, transactions with 5 and 2 taking instructions add 3 and 2, giving 5.
        entries += std::min(taking, program.variable_names.size());
    }
    return entries;
}
