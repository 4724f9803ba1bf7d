// Tree nodes are made one at a time and never freed: the tree serves every run.
#include "trees.hpp"

#include <cassert>

#include "errors.hpp"
#include "scanner.hpp"
#include "symbols.hpp"

Node* make_node(int type, Node* first, Node* second) { return new Node{type, {first, second}, 0}; }

Node* make_id_node(int symbol) { return new Node{ID, {nullptr, nullptr}, symbol}; }

Node* make_number_node(int value) { return new Node{NUMBER, {nullptr, nullptr}, value}; }

Node* list_head(const Node* cons_node) {
    assert(cons_node->type == ';');
    return cons_node->args[0];
}

Node* list_tail(const Node* cons_node) {
    assert(cons_node->type == ';');
    return cons_node->args[1];
}

void set_list_tail(Node* cons_node, Node* rest) {
    assert(cons_node->type == ';');
    cons_node->args[1] = rest;
}

namespace {

void print_name(const Node* leaf) { output("%s", symbol_name(leaf->value)); }

void print_list(const Node* list) {
    for (; list != nullptr; list = list_tail(list)) {  // a loop: lists can be long
        print_node(list_head(list));
        output("; ");
    }
}

void print_call(const char* name, const Node* n) {
    output("%s(", name);
    print_name(n->args[0]);
    output(")");
}

}  // namespace

// The parser bounds the depth of expressions, so the recursion here is bounded too.
void print_node(const Node* n) {
    if (n == nullptr) return;
    switch (n->type) {
    case ID: print_name(n); break;
    case NUMBER: output("%d", n->value); break;
    case ';': print_list(n); break;
    case TRANSACTION:
        output("TRANSACTION ");
        print_name(n->args[0]);
        output("{ ");
        print_list(n->args[1]);
        output("}");
        break;
    case READ: print_call("Read", n); break;
    case WRITE: print_call("Write", n); break;
    case LOCK: print_call("Lock", n); break;
    case READLOCK: print_call("Readlock", n); break;
    case WRITELOCK: print_call("Writelock", n); break;
    case UNLOCK: print_call("Unlock", n); break;
    case '=':
        print_name(n->args[0]);
        output(" = ");
        print_node(n->args[1]);
        break;
    default:
        output("(");
        print_node(n->args[0]);
        output(" %c ", n->type);
        print_node(n->args[1]);
        output(")");
        break;
    }
}
