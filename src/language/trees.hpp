// The syntax tree: one node type for leaves, expressions, statements, transactions and lists.
#pragma once
#include <string>

// type is a token code or a character code (';' list cell, '=' assignment, + - * / %).
// An ID or NUMBER leaf keeps its symbol index or number in value and has no children.
// A list is a chain of ';' cells: args[0] the element, args[1] the rest (null at the end).
struct Node {
    int type;
    Node* args[2];
    int value;
    int line;  // the scenario line of the token that completed the node
};

Node* make_node(int type, Node* first, Node* second);
Node* make_id_node(int symbol);
Node* make_number_node(int value);

Node* list_head(const Node* cons_node);  // the element of a ';' cell
Node* list_tail(const Node* cons_node);  // the rest of the list, null after the last element
void set_list_tail(Node* cons_node, Node* rest);

// Appends the node's compact one-line form to text, without a line end.
void capture_node(const Node* n, std::string& text);

// Writes the node's compact one-line form to standard output, without a line end.
void print_node(const Node* n);

// Frees every node made so far: a compiled scenario no longer needs its tree.
void reset_trees();
