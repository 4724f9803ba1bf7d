// Expressions in postfix form, evaluated on a stack whose depth the parser bounds.
#include "engine/evaluate.hpp"

#include <cassert>
#include <climits>
#include <cstdint>

#include "language/parser.hpp"

namespace {

// Computed on unsigned values, whose arithmetic is defined to wrap.
int wrap(std::uint32_t value) { return static_cast<int>(value); }
std::uint32_t bits(int value) { return static_cast<std::uint32_t>(value); }

int divide(int left, int right) {
    if (left == INT_MIN && right == -1) return INT_MIN;  // the one quotient beyond 32 bits wraps
    return left / right;
}

int remainder_of(int left, int right) { return right == -1 ? 0 : left % right; }

}  // namespace

bool no_such_variable(const std::string& name, std::string& error) {
    error = "No such variable: " + name;
    return false;
}

// The top of the stack is kept in a register and only the values below it in memory, so that a
// push is one store and an operator with a stacked right operand one load: the untraced loop
// evaluates an assignment's few codes at a time, and a store followed by a load of the same word
// costs more than the arithmetic.
bool evaluate(const Code* begin, const Code* end, const int* values, const int* set,
              const std::vector<std::string>& names, int& result, std::string& error) {
    // The parser bounds the depth of expressions, and with it the depth of this stack; below the
    // first value, the first push stores the unused top.
    int below[max_expression_depth + 3];
    int depth = 0;
    int top = 0;
    for (const Code* c = begin; c != end; c++) {
        int operand = c->operand;
        if (reads_slot(*c)) {
            auto slot = static_cast<std::size_t>(operand);
            if (!set[slot]) return no_such_variable(names[slot], error);
            operand = values[slot];
        }
        if (c->kind <= Code::variable) {
            below[depth++] = top;
            top = operand;
            continue;
        }
        int left = top;
        int right = operand;
        if (c->right == Code::stacked) {
            assert(depth >= 2);
            left = below[--depth];
            right = top;
        }
        switch (c->kind) {
        case Code::add: top = wrap(bits(left) + bits(right)); break;
        case Code::subtract: top = wrap(bits(left) - bits(right)); break;
        case Code::multiply: top = wrap(bits(left) * bits(right)); break;
        case Code::divide:
        case Code::modulo:
            if (right == 0) {
                error = "Division by zero";
                return false;
            }
            top = c->kind == Code::divide ? divide(left, right) : remainder_of(left, right);
            break;
        default: assert(!"an operator");
        }
    }
    assert(depth == 1);
    result = top;
    return true;
}
