// Tree nodes are never freed: the tree serves every run. They are carved out of blocks that
// stay linked from here, so every node, also of a tree that an error cut short, is reachable
// until the process ends, and a large scenario costs one allocation per block, not per node.
#include "trees.hpp"

#include <cassert>

#include "errors.hpp"
#include "scanner.hpp"
#include "symbols.hpp"

namespace {

constexpr int nodes_per_block = 256;

struct NodeBlock {
    NodeBlock* previous;  // the block filled before this one
    Node nodes[nodes_per_block];
};

NodeBlock* newest_block = nullptr;
int nr_nodes_in_newest_block = nodes_per_block;  // full: the first node takes a block

Node* new_node(const Node& contents) {
    if (nr_nodes_in_newest_block == nodes_per_block) {
        auto* block = new NodeBlock;
        block->previous = newest_block;
        newest_block = block;
        nr_nodes_in_newest_block = 0;
    }
    Node* n = &newest_block->nodes[nr_nodes_in_newest_block++];
    *n = contents;
    return n;
}

}  // namespace

Node* make_node(int type, Node* first, Node* second) { return new_node({type, {first, second}, 0}); }

Node* make_id_node(int symbol) { return new_node({ID, {nullptr, nullptr}, symbol}); }

Node* make_number_node(int value) { return new_node({NUMBER, {nullptr, nullptr}, value}); }

void reset_trees() {
    while (newest_block != nullptr) {
        NodeBlock* block = newest_block;
        newest_block = block->previous;
        delete block;
    }
    nr_nodes_in_newest_block = nodes_per_block;
}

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
