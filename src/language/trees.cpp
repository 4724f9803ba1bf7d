// Tree nodes are carved out of blocks that stay linked from here, so every node, also of a tree
// that an error cut short, is reachable until the blocks are freed together, and a large
// scenario costs one allocation per block, not per node.
#include "language/trees.hpp"

#include <cassert>
#include <string>

#include "console/fatal.hpp"
#include "console/output.hpp"
#include "language/scanner.hpp"
#include "language/symbols.hpp"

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

Node* make_node(int type, Node* first, Node* second) { return new_node({type, {first, second}, 0, line_number}); }

Node* make_id_node(int symbol) { return new_node({ID, {nullptr, nullptr}, symbol, line_number}); }

Node* make_number_node(int value) { return new_node({NUMBER, {nullptr, nullptr}, value, line_number}); }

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

void render(const Node* n, std::string& text);

void render_name(const Node* leaf, std::string& text) { text += symbol_name(leaf->value); }

void render_list(const Node* list, std::string& text) {
    for (; list != nullptr; list = list_tail(list)) {  // a loop: lists can be long
        render(list_head(list), text);
        text += "; ";
    }
}

void render_call(const char* name, const Node* n, std::string& text) {
    text += name;
    text += '(';
    render_name(n->args[0], text);
    text += ')';
}

// Appends the compact form of n. The parser bounds the depth of expressions, so the recursion
// here is bounded too.
void render(const Node* n, std::string& text) {
    if (n == nullptr) return;
    switch (n->type) {
    case ID: render_name(n, text); break;
    case NUMBER: text += std::to_string(n->value); break;
    case ';': render_list(n, text); break;
    case TRANSACTION:
        text += "TRANSACTION ";
        render_name(n->args[0], text);
        text += "{ ";
        render_list(n->args[1], text);
        text += '}';
        break;
    case READ: render_call("Read", n, text); break;
    case WRITE: render_call("Write", n, text); break;
    case LOCK: render_call("Lock", n, text); break;
    case READLOCK: render_call("Readlock", n, text); break;
    case WRITELOCK: render_call("Writelock", n, text); break;
    case UNLOCK: render_call("Unlock", n, text); break;
    case '=':
        render_name(n->args[0], text);
        text += " = ";
        render(n->args[1], text);
        break;
    default:  // the arithmetic operators
        text += '(';
        render(n->args[0], text);
        text += ' ';
        text += static_cast<char>(n->type);
        text += ' ';
        render(n->args[1], text);
        text += ')';
        break;
    }
}

}  // namespace

void capture_node(const Node* n, std::string& text) { render(n, text); }

void print_node(const Node* n) {
    std::string text;
    render(n, text);
    output_text(text);
}
