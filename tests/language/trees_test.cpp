// The syntax tree: the constructors, the list accessors and the compact printer, on trees
// made by hand.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "language/scanner.hpp"
#include "support.hpp"
#include "language/symbols.hpp"
#include "language/trees.hpp"

namespace {

// The printer writes to standard output, so its text is caught there. A null node gives an empty
// string.
std::string printed(const Node* n) {
    return capture([n] { print_node(n); });
}

// Interning lets the tests repeat a name: each call makes a new leaf, but leaves of one name hold
// the same symbol index.
Node* id(const char* name) { return make_id_node(symbol_intern(name, ID)); }

// Builds a chain of ';' cells with the element in args[0] and the next cell in args[1]; null ends
// it. With two elements a and b the result is ;(a, ;(b, null)).
Node* list(Node* first, Node* second = nullptr) {
    Node* cell = make_node(';', first, nullptr);
    if (second != nullptr) set_list_tail(cell, make_node(';', second, nullptr));
    return cell;
}

TEST(Trees, Constructors) {
    Node* left = make_number_node(1);
    Node* right = make_number_node(2);
    Node* sum = make_node('+', left, right);
    EXPECT_EQ(sum->type, '+');
    EXPECT_EQ(sum->args[0], left);
    EXPECT_EQ(sum->args[1], right);
    Node* empty = make_node(';', nullptr, nullptr);
    EXPECT_EQ(empty->args[0], nullptr);
    EXPECT_EQ(empty->args[1], nullptr);

    int symbol = symbol_intern("tree_leaf", ID);
    Node* leaf = make_id_node(symbol);
    EXPECT_EQ(leaf->type, ID);
    EXPECT_EQ(leaf->value, symbol);
    // Zero, a negative number and both ends of int must come back unchanged.
    for (int value : {0, 42, -7, INT_MAX, INT_MIN}) {
        Node* number = make_number_node(value);
        EXPECT_EQ(number->type, NUMBER);
        EXPECT_EQ(number->value, value);
    }
}

TEST(Trees, ListCells) {
    Node* a = make_number_node(1);
    Node* b = make_number_node(2);
    Node* first = make_node(';', a, nullptr);
    Node* second = make_node(';', b, nullptr);
    EXPECT_EQ(list_head(first), a);
    EXPECT_EQ(list_tail(first), nullptr);
    set_list_tail(first, second);
    EXPECT_EQ(list_tail(first), second);
    EXPECT_EQ(list_head(list_tail(first)), b);
    EXPECT_EQ(list_head(first), a);  // the element is left alone
    // A null tail cuts the list after this cell, so a link can be replaced or removed at will.
    set_list_tail(first, nullptr);
    EXPECT_EQ(list_tail(first), nullptr);
}

#ifndef NDEBUG
// The checks are assertions, which NDEBUG compiles out, so the test exists only in builds that
// keep them. The patterns quote the asserted expression, so renaming cons_node means changing them
// too.
TEST(TreesDeathTest, ListAccessorsTakeOnlyCells) {
    Node* number = make_number_node(1);
    EXPECT_DEATH(list_head(number), "cons_node->type == ';'");
    EXPECT_DEATH(list_tail(number), "cons_node->type == ';'");
    EXPECT_DEATH(set_list_tail(number, nullptr), "cons_node->type == ';'");
}
#endif

TEST(Trees, PrintNode) {
    // The expected texts need tx, ty and tt to be first interned in lower case, because a name
    // prints in the spelling the table met first.
    Node* x = id("tx");
    // Each call builds a fresh subtree, so the rows of the table share no nodes through these
    // helpers.
    auto read = [] { return make_node(READ, id("tx"), nullptr); };
    auto write = [] { return make_node(WRITE, id("tx"), nullptr); };
    // Arithmetic gets parentheses at each level, even the outermost, while an assignment gets
    // none. A list element is followed by "; ", the last one included, which is why a transaction
    // body ends in "; }" and a null body leaves "{ }".
    const struct { const Node* node; const char* text; } cases[] = {
        {nullptr, ""},
        {x, "tx"},
        {make_number_node(42), "42"},
        {make_number_node(-7), "-7"},
        {make_number_node(INT_MIN), "-2147483648"},
        {read(), "Read(tx)"},
        {write(), "Write(tx)"},
        {make_node(LOCK, id("tx"), nullptr), "Lock(tx)"},
        {make_node(READLOCK, id("tx"), nullptr), "Readlock(tx)"},
        {make_node(WRITELOCK, id("tx"), nullptr), "Writelock(tx)"},
        {make_node(UNLOCK, id("tx"), nullptr), "Unlock(tx)"},
        {make_node('=', id("tx"), make_number_node(5)), "tx = 5"},
        {make_node('+', id("tx"), make_number_node(1)), "(tx + 1)"},
        {make_node('-', id("tx"), make_number_node(1)), "(tx - 1)"},
        {make_node('*', id("tx"), make_number_node(1)), "(tx * 1)"},
        {make_node('/', id("tx"), make_number_node(1)), "(tx / 1)"},
        {make_node('%', id("tx"), make_number_node(1)), "(tx % 1)"},
        {make_node('*', make_node('+', id("tx"), make_number_node(1)), id("ty")), "((tx + 1) * ty)"},
        {make_node('=', id("ty"), make_node('-', id("tx"), make_node('/', id("ty"), make_number_node(2)))),
         "ty = (tx - (ty / 2))"},
        {list(read()), "Read(tx); "},
        {list(read(), write()), "Read(tx); Write(tx); "},
        {list(make_node('=', id("tx"), make_number_node(0))), "tx = 0; "},
        {make_node(TRANSACTION, id("tt"), list(read(), write())), "TRANSACTION tt{ Read(tx); Write(tx); }"},
        {make_node(TRANSACTION, id("tt"), nullptr), "TRANSACTION tt{ }"},
    };
    for (const auto& c : cases) EXPECT_EQ(printed(c.node), c.text);
}

// A name prints as the symbol table spells it, whichever spelling the leaf was made from.
TEST(Trees, NamesPrintInTheirFirstSpelling) {
    // The leaves are made in separate statements because C++ leaves the order of evaluating
    // arguments open; inside one call the upper-case spelling could be interned first.
    Node* first = id("TreeMixed");
    Node* later = id("TREEMIXED");
    EXPECT_EQ(printed(make_node('+', first, later)), "(TreeMixed + TreeMixed)");
}

}  // namespace
