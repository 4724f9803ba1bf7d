// A recursive-descent parser with one token of lookahead; one function per grammar rule.
#include "language/parser.hpp"

#include <algorithm>

#include "console/fatal.hpp"
#include "console/output.hpp"
#include "language/scanner.hpp"

namespace {

int lookahead;
int nr_open_parentheses = 0;  // around the factor being parsed
int expression_depth;         // levels of the tree of the expression rule last returned

[[noreturn]] void unexpected_token() {
    fatal_error("Syntax error on line {}: Unexpected {}", line_number, token_name(lookahead));
}

void expect(int code, std::FILE* stream) {
    if (lookahead != code) {
        const char* expected = token_name(code);
        const char* got = token_name(lookahead);
        fatal_error("Syntax error on line {}. Expected {} but got {}", line_number, expected, got);
    }
    lookahead = next_token(stream);
}

// The evaluator and the printer walk expressions recursively, so their depth is bounded here.
void check_depth(int depth) {
    if (depth > max_expression_depth) fatal_error("Expression too deeply nested on line {}", line_number);
}

bool is_statement_start(int token) {
    switch (token) {
    case ID: case READ: case WRITE: case LOCK: case READLOCK: case WRITELOCK: case UNLOCK: return true;
    default: return false;
    }
}

Node* parse_expression(std::FILE* stream);

// factor: NUMBER | ID | '(' expression ')'
Node* parse_factor(std::FILE* stream) {
    int value = token_value;
    switch (lookahead) {
    case NUMBER:
        expect(NUMBER, stream);
        expression_depth = 1;
        return make_number_node(value);
    case ID:
        expect(ID, stream);
        expression_depth = 1;
        return make_id_node(value);
    case '(': {
        expect('(', stream);
        check_depth(++nr_open_parentheses);
        Node* inner = parse_expression(stream);
        nr_open_parentheses--;
        expect(')', stream);
        return inner;
    }
    default: unexpected_token();
    }
}

// A left-associative chain of operands joined by the operators that is_operator accepts.
Node* parse_chain(std::FILE* stream, bool (*is_operator)(int), Node* (*parse_operand)(std::FILE*)) {
    Node* tree = parse_operand(stream);
    int depth = expression_depth;
    while (is_operator(lookahead)) {
        int op = lookahead;
        expect(op, stream);
        Node* right = parse_operand(stream);
        depth = std::max(depth, expression_depth) + 1;
        check_depth(depth);
        tree = make_node(op, tree, right);
    }
    expression_depth = depth;
    return tree;
}

bool is_multiplying(int token) { return token == '*' || token == '/' || token == '%'; }
bool is_adding(int token) { return token == '+' || token == '-'; }

// term: factor { ('*' | '/' | '%') factor }
Node* parse_term(std::FILE* stream) { return parse_chain(stream, is_multiplying, parse_factor); }

// expression: term { ('+' | '-') term }
Node* parse_expression(std::FILE* stream) { return parse_chain(stream, is_adding, parse_term); }

// assignment: ID '=' expression ';'
Node* parse_assignment(std::FILE* stream) {
    int line = line_number;  // a statement's line is that of its first token, not of the one after it
    int target = token_value;
    expect(ID, stream);
    expect('=', stream);
    Node* value = parse_expression(stream);
    expect(';', stream);
    Node* node = make_node('=', make_id_node(target), value);
    node->line = line;
    return node;
}

// read-write or lock statement: one of the codes, then '(' ID ')' ';'
Node* parse_variable_statement(std::FILE* stream) {
    int line = line_number;
    int code = lookahead;
    expect(code, stream);
    expect('(', stream);
    int variable = token_value;
    expect(ID, stream);
    expect(')', stream);
    expect(';', stream);
    Node* node = make_node(code, make_id_node(variable), nullptr);
    node->line = line;
    return node;
}

// read-write: (READ | WRITE) '(' ID ')' ';'
Node* parse_read_write(std::FILE* stream) {
    if (lookahead != READ && lookahead != WRITE) unexpected_token();
    return parse_variable_statement(stream);
}

// lock statement: (LOCK | READLOCK | WRITELOCK | UNLOCK) '(' ID ')' ';'
Node* parse_lock_statement(std::FILE* stream) {
    if (lookahead != LOCK && lookahead != READLOCK && lookahead != WRITELOCK && lookahead != UNLOCK)
        unexpected_token();
    return parse_variable_statement(stream);
}

// statement: assignment | read-write | lock statement
Node* parse_statement(std::FILE* stream) {
    switch (lookahead) {
    case ID: return parse_assignment(stream);
    case READ: case WRITE: return parse_read_write(stream);
    case LOCK: case READLOCK: case WRITELOCK: case UNLOCK: return parse_lock_statement(stream);
    default: unexpected_token();
    }
}

// { element } while the lookahead begins one, built front to back by appending cells.
Node* parse_list(std::FILE* stream, bool (*begins_element)(int), Node* (*parse_element)(std::FILE*)) {
    Node* first = nullptr;
    Node* last = nullptr;
    while (begins_element(lookahead)) {
        Node* cell = make_node(';', parse_element(stream), nullptr);
        if (last == nullptr)
            first = cell;
        else
            set_list_tail(last, cell);
        last = cell;
    }
    return first;
}

Node* parse_statement_list(std::FILE* stream) { return parse_list(stream, is_statement_start, parse_statement); }

// transaction: TRANSACTION ID '{' { statement } '}'
Node* parse_transaction(std::FILE* stream) {
    expect(TRANSACTION, stream);
    int name = token_value;
    expect(ID, stream);
    expect('{', stream);
    Node* body = parse_statement_list(stream);
    expect('}', stream);
    return make_node(TRANSACTION, make_id_node(name), body);
}

bool is_id(int token) { return token == ID; }
bool is_transaction(int token) { return token == TRANSACTION; }

Node* parse_assignment_list(std::FILE* stream) { return parse_list(stream, is_id, parse_assignment); }
Node* parse_transaction_list(std::FILE* stream) { return parse_list(stream, is_transaction, parse_transaction); }

}  // namespace

// scenario: { assignment } { transaction } DONE
Node* parse_scenario(std::FILE* stream) {
    lookahead = next_token(stream);
    Node* assignments = parse_assignment_list(stream);
    Node* transactions = parse_transaction_list(stream);
    Node* root = make_node(';', assignments, transactions);
    if (lookahead != DONE) unexpected_token();
    return root;
}

void reset_parser() {
    lookahead = 0;
    nr_open_parentheses = 0;
    expression_depth = 0;
}

const char* token_name(int code) {
    static char buffers[2][2];
    static int next_buffer = 0;
    switch (code) {
    case TRANSACTION: return "Transaction";
    case READ: return "Read";
    case WRITE: return "Write";
    case ID: return "identifier";
    case NUMBER: return "number";
    case DONE: return "DONE";
    case LOCK: return "LOCK";
    case READLOCK: return "ReadLock";
    case WRITELOCK: return "WriteLock";
    case UNLOCK: return "Unlock";
    default: break;
    }
    if (code < 32 || code > 126) return "something strange";
    char* name = buffers[next_buffer];
    next_buffer = 1 - next_buffer;
    name[0] = static_cast<char>(code);
    name[1] = '\0';
    return name;
}
