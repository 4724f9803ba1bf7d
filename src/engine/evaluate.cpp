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

bool evaluate(const Code* begin, const Code* end, const int* values, const int* set,
              const std::vector<std::string>& names, int& result, std::string& error) {
    // The parser bounds the depth of expressions, and with it the depth of this stack.
    int stack[max_expression_depth + 2];
    int top = 0;
    for (const Code* c = begin; c != end; c++) {
        switch (c->kind) {
        case Code::constant: stack[top++] = c->operand; continue;
        case Code::variable: {
            auto slot = static_cast<std::size_t>(c->operand);
            if (!set[slot]) return no_such_variable(names[slot], error);
            stack[top++] = values[slot];
            continue;
        }
        default: break;
        }
        assert(top >= 2);
        int right = stack[--top];
        int& left = stack[top - 1];
        switch (c->kind) {
        case Code::add: left = wrap(bits(left) + bits(right)); break;
        case Code::subtract: left = wrap(bits(left) - bits(right)); break;
        case Code::multiply: left = wrap(bits(left) * bits(right)); break;
        case Code::divide:
        case Code::modulo:
            if (right == 0) {
                error = "Division by zero";
                return false;
            }
            left = c->kind == Code::divide ? divide(left, right) : remainder_of(left, right);
            break;
        default: assert(!"an operator");
        }
    }
    assert(top == 1);
    result = stack[0];
    return true;
}
