// The parser: the shapes of the trees it builds, seen through the nodes and print_node; the
// display names of tokens; every syntax error with its exact message and line; the depth bound.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "language/parser.hpp"
#include "language/scanner.hpp"
#include "support.hpp"
#include "language/trees.hpp"

using namespace std::string_literals;

namespace {

// The stream is closed before the tree is handed back, so a caller looks at nodes that can no
// longer read from it. On a syntax error parse_scenario ends the process and nothing is returned,
// which is why the error cases call this inside EXPECT_EXIT.
Node* parse(const std::string& text) {
    std::FILE* stream = text_stream(text);
    Node* root = parse_scenario(stream);
    std::fclose(stream);
    return root;
}

// Takes a single node or a whole list, as print_node does. A list prints "; " behind each element,
// the last included, so expected texts for lists end in a blank while those for one statement do
// not.
std::string printed(const Node* n) {
    return capture([n] { print_node(n); });
}

// An empty list is a null pointer, not a node, so it counts as 0 and callers may pass a child
// without testing it first.
int length(const Node* list) {
    int n = 0;
    for (; list != nullptr; list = list_tail(list)) n++;
    return n;
}

// White space, comments alone and an immediate "done" or "go" still give a root node, with null
// for both lists. In "done = 1;" the keyword ends the scenario, so the "= 1;" behind it is no
// syntax error.
TEST(Parser, EmptyScenarios) {
    for (const char* text : {"", "  \r\n\t\n", "/* nothing */\n/* at all */", "done", "GO", "done = 1;"}) {
        Node* root = parse(text);
        ASSERT_NE(root, nullptr) << text;
        EXPECT_EQ(root->type, ';') << text;
        EXPECT_EQ(root->args[0], nullptr) << text;
        EXPECT_EQ(root->args[1], nullptr) << text;
    }
}

// The first child of the root is the list of initial assignments and the second the list of
// transactions, both in the order of the text. A part the scenario lacks is a null child.
TEST(Parser, RootHoldsBothLists) {
    Node* root = parse("pa = 1;\npb = pa + 2;\npc = 3;\n");
    EXPECT_EQ(root->type, ';');
    EXPECT_EQ(root->args[1], nullptr);
    EXPECT_EQ(length(root->args[0]), 3);
    EXPECT_EQ(list_head(root->args[0])->type, '=');
    EXPECT_EQ(printed(root->args[0]), "pa = 1; pb = (pa + 2); pc = 3; ");

    root = parse("pa = 1; transaction pt { } transaction pu { Read(pa); Write(pa); } done");
    EXPECT_EQ(printed(root->args[0]), "pa = 1; ");
    // An ASSERT, because the lines below take the head and the tail of this list and would go
    // through null if it were shorter.
    ASSERT_EQ(length(root->args[1]), 2);
    const Node* empty = list_head(root->args[1]);
    EXPECT_EQ(empty->type, TRANSACTION);
    EXPECT_EQ(empty->args[0]->type, ID);
    // "{ }" leaves the body null; the transaction node itself is still there, with its name as
    // first child.
    EXPECT_EQ(empty->args[1], nullptr);
    const Node* second = list_head(list_tail(root->args[1]));
    EXPECT_EQ(printed(second), "TRANSACTION pu{ Read(pa); Write(pa); }");
    EXPECT_EQ(list_head(second->args[1])->args[1], nullptr);  // a Read has no second child

    // Transactions need no assignment before them and no "done" behind them: the end of the file
    // closes the scenario too.
    root = parse("transaction pt { Read(pa); }");
    EXPECT_EQ(root->args[0], nullptr);
    EXPECT_EQ(length(root->args[1]), 1);
}

// Each statement alone in a transaction, and the statement as print_node shows it.
TEST(Parser, StatementsPrint) {
    // The printed text is not the source text. Each operator gets its own parentheses, those of
    // the source vanish as in "px = (px);", and lock names come out as Readlock and Writelock
    // however they were written.
    const struct { const char* statement; const char* text; } cases[] = {
        {"px = px + 1 * py;", "px = (px + (1 * py))"},
        {"px = (px);", "px = px"},
        {"px = px - py - pz;", "px = ((px - py) - pz)"},
        {"ReadLock(px);", "Readlock(px)"},
        {"WriteLock(px);", "Writelock(px)"},
        {"Lock(px);", "Lock(px)"},
        {"Unlock(px);", "Unlock(px)"},
        {"Read(px);", "Read(px)"},
        {"Write(px);", "Write(px)"},
    };
    for (const auto& c : cases) {
        // The s suffix makes the first operand a std::string; two char pointers could not be
        // joined with +.
        Node* root = parse("transaction pt { "s + c.statement + " }");
        const Node* body = list_head(root->args[1])->args[1];
        ASSERT_EQ(length(body), 1) << c.statement;
        EXPECT_EQ(printed(list_head(body)), c.text);
    }
    // The same statements at three levels: a body list keeps its trailing "; ", a transaction
    // wraps that list in "{ " and "}", and an empty body leaves just "{ }".
    Node* root = parse("transaction pt { Read(px); Write(px); }");
    EXPECT_EQ(printed(list_head(root->args[1])->args[1]), "Read(px); Write(px); ");
    EXPECT_EQ(printed(list_head(root->args[1])), "TRANSACTION pt{ Read(px); Write(px); }");
    EXPECT_EQ(printed(list_head(parse("transaction pt {}")->args[1])), "TRANSACTION pt{ }");
}

// Expressions as the value of an initial assignment: precedence and left association.
TEST(Parser, ExpressionShapes) {
    // The parentheses in the expected text show the grouping. In "1 + 2 * 3 - 4 / 5 % 6" the
    // products bind first, giving (2 * 3) and ((4 / 5) % 6), then + and - group from the left.
    // Numbers print by value, so "007" comes back as 7.
    const struct { const char* expression; const char* text; } cases[] = {
        {"px + py * pz", "(px + (py * pz))"},
        {"(px + py) * pz", "((px + py) * pz)"},
        {"px * py + pz", "((px * py) + pz)"},
        {"px - py - pz", "((px - py) - pz)"},
        {"px - (py - pz)", "(px - (py - pz))"},
        {"px / py % pz", "((px / py) % pz)"},
        {"px / py * pz", "((px / py) * pz)"},
        {"px % py * pz + 1 - 2", "((((px % py) * pz) + 1) - 2)"},
        {"1 + 2 * 3 - 4 / 5 % 6", "((1 + (2 * 3)) - ((4 / 5) % 6))"},
        {"((((7))))", "7"},
        {"(1) * ((2) + 3)", "(1 * (2 + 3))"},
        {"007+0", "(7 + 0)"},
        {"2147483647", "2147483647"},
    };
    for (const auto& c : cases) {
        Node* root = parse("pv = "s + c.expression + ";");
        EXPECT_EQ(printed(list_head(root->args[0])->args[1]), c.text) << c.expression;
    }
    // Checks node types directly, without going through print_node: the operator applied last is
    // the root of the expression, '+' in the first text and '*' once parentheses force the sum
    // below it.
    const Node* sum = list_head(parse("pv = px + py * pz;")->args[0])->args[1];
    EXPECT_EQ(sum->type, '+');
    EXPECT_EQ(sum->args[0]->type, ID);
    EXPECT_EQ(sum->args[1]->type, '*');
    const Node* product = list_head(parse("pv = (px + py) * pz;")->args[0])->args[1];
    EXPECT_EQ(product->type, '*');
    EXPECT_EQ(product->args[0]->type, '+');
    EXPECT_EQ(product->args[1]->type, ID);
}

TEST(Parser, KeywordsInAnyLetterCase) {
    // "trans" is accepted as a short form and gives the same node as the full word.
    Node* root = parse("TRANS pa { } Transaction pb { } TRANSACTION pc { } tRaNs pd { } transaction pe { }");
    EXPECT_EQ(length(root->args[1]), 5);
    root = parse(
        "trans pt { READLOCK(px); ReadLock(px); readlock(px); LOCK(px); WRITELOCK(px); writeLock(px);\n"
        "  UNLOCK(px); READ(px); wRiTe(px); } Done");
    EXPECT_EQ(printed(list_head(root->args[1])),
              "TRANSACTION pt{ Readlock(px); Readlock(px); Readlock(px); Lock(px); Writelock(px); Writelock(px); "
              "Unlock(px); Read(px); Write(px); }");
}

// A name prints in the spelling under which the scenario first used it.
TEST(Parser, NamesKeepTheirFirstSpelling) {
    // This name occurs in no other test here, so a spelling met earlier cannot decide the result.
    Node* root = parse("ParserMixed = 1; transaction pt { Read(parsermixed); PARSERMIXED = parserMixed + 1; }");
    EXPECT_EQ(printed(list_head(root->args[1])),
              "TRANSACTION pt{ Read(ParserMixed); ParserMixed = (ParserMixed + 1); }");
}

// Duplicate names are the run's concern, not the parser's.
TEST(Parser, SameNamesAreAccepted) {
    // Here pt is a variable, a transaction and the target of an assignment inside that
    // transaction. PT is the same name in other letters, and still three separate transactions are
    // built.
    Node* root = parse("pt = 1; transaction pt { pt = 2; } transaction pt { } transaction PT { }");
    EXPECT_EQ(length(root->args[0]), 1);
    EXPECT_EQ(length(root->args[1]), 3);
}

// Nothing behind "done" or "go" is read: the next byte of the stream is the one right after it.
TEST(Parser, NothingBehindDoneIsRead) {
    // One character more than the scanner accepts in a name, so reading it would be a fatal error.
    const std::string long_name(101, 'q');
    // Most of the tails would end the process if they were scanned: a stray $, a comment left
    // open, a name or number too large. The last text is built in pieces because a hex escape
    // swallows the hex digits that follow it, and its final "\0"s needs the suffix to keep the
    // zero byte.
    const struct { std::string text; std::string keyword; int transactions; } cases[] = {
        {"pa = 1;\ndone\n$ /* \xc8 pa = ;", "done", 0},
        {"transaction pt { } go } } } /*", "go", 1},
        {"pa = 1; GO transaction pu { Read(pa); }", "GO", 0},
        {"DONE " + long_name, "DONE", 0},
        {"Go/* never closed", "Go", 0},
        {"done\x01"s + "2147483648" + "\0"s, "done", 0},
    };
    for (const auto& c : cases) {
        // parse() is of no use here, since it closes the stream whose remaining bytes are the
        // point of the test.
        std::FILE* stream = text_stream(c.text);
        Node* root = parse_scenario(stream);
        EXPECT_EQ(length(root->args[1]), c.transactions) << c.text;
        std::string rest;
        // ch is an int so that EOF stays distinct from every byte value.
        for (int ch; (ch = std::getc(stream)) != EOF;) rest += static_cast<char>(ch);
        std::fclose(stream);
        // The offset just behind the keyword. In the first case "done" starts at 8 and has 4
        // characters, so the rest must begin at 12, with the newline. The byte that showed the
        // scanner where the word ended must therefore be back in the stream.
        std::size_t end = c.text.find(c.keyword) + c.keyword.size();
        EXPECT_EQ(rest, c.text.substr(end)) << c.text;
    }
}

TEST(Parser, TokenNames) {
    // Codes 32 to 126 stand for themselves. The cases at 31, 127 and 128 lie just outside that
    // range and, like 0 and 255, share one fallback name.
    const struct { int code; const char* name; } cases[] = {
        {TRANSACTION, "Transaction"}, {READ, "Read"},         {WRITE, "Write"},
        {ID, "identifier"},           {NUMBER, "number"},     {DONE, "DONE"},
        {LOCK, "LOCK"},               {READLOCK, "ReadLock"}, {WRITELOCK, "WriteLock"},
        {UNLOCK, "Unlock"},           {';', ";"},             {'}', "}"},
        {' ', " "},                   {'~', "~"},             {'$', "$"},
        {0, "something strange"},     {'\f', "something strange"}, {31, "something strange"},
        {127, "something strange"},   {128, "something strange"},  {200, "something strange"},
        {255, "something strange"},
    };
    for (const auto& c : cases) EXPECT_STREQ(token_name(c.code), c.name) << c.code;
}

// expect() needs two names at once: the results of the last two calls stay valid together.
TEST(Parser, TwoTokenNamesAtOnce) {
    const char* first = token_name(';');
    const char* second = token_name('}');
    EXPECT_STREQ(first, ";");
    EXPECT_STREQ(second, "}");
    // After a third call only the second and third results are compared; the first may be
    // overwritten by then.
    const char* third = token_name('(');
    EXPECT_STREQ(second, "}");
    EXPECT_STREQ(third, "(");
}

// The expected lines count from 1, yet the scanner does not reset line_number between texts.
// GoogleTest runs suites whose names end in DeathTest ahead of the others, and each parse happens
// in a child process, so no earlier parse shifts the count. Renaming the suite or parsing in the
// parent would put that at risk.
TEST(ParserDeathTest, SyntaxErrors) {
    // "Unexpected X" is the message where several tokens could have followed, "Expected A but got
    // B" where the grammar left one. So a stray number is "Unexpected" after a transaction but
    // "Expected }" inside one. The line is that of the offending token, and the end of the file is
    // reported as DONE. The texts are std::string so that one can hold a zero byte.
    const struct { std::string text; const char* message; } cases[] = {
        // after the transactions, or where a statement is needed
        {"transaction pt { }\npx = 1;", "Syntax error on line 2: Unexpected identifier"},
        {"Lock(px);", "Syntax error on line 1: Unexpected LOCK"},
        {"pa = 1;\nReadLock(px);", "Syntax error on line 2: Unexpected ReadLock"},
        {"WriteLock(px);", "Syntax error on line 1: Unexpected WriteLock"},
        {"unlock(px);", "Syntax error on line 1: Unexpected Unlock"},
        {"READ(px);", "Syntax error on line 1: Unexpected Read"},
        {"Write(px);", "Syntax error on line 1: Unexpected Write"},
        {"}", "Syntax error on line 1: Unexpected }"},
        {"px = 1;;", "Syntax error on line 1: Unexpected ;"},
        {"transaction pt { } 5", "Syntax error on line 1: Unexpected number"},
        {"transaction\n\npt\n{\n}\n}", "Syntax error on line 6: Unexpected }"},
        {"px = 1;\n$", "Syntax error on line 2: Unexpected $"},
        {"px = 1;\f", "Syntax error on line 1: Unexpected something strange"},
        // operands
        {"px = -1;", "Syntax error on line 1: Unexpected -"},
        {"px = +1;", "Syntax error on line 1: Unexpected +"},
        {"px = (-1);", "Syntax error on line 1: Unexpected -"},
        {"px =\n\n-1;", "Syntax error on line 3: Unexpected -"},
        {"px = 1 +;", "Syntax error on line 1: Unexpected ;"},
        {"px = 1 * ;", "Syntax error on line 1: Unexpected ;"},
        {"px = ;", "Syntax error on line 1: Unexpected ;"},
        {"px == 1;", "Syntax error on line 1: Unexpected ="},
        {"px = ~;", "Syntax error on line 1: Unexpected ~"},
        {"px = \xc8;", "Syntax error on line 1: Unexpected something strange"},
        {"px = \x7f;", "Syntax error on line 1: Unexpected something strange"},
        {"px = \0;"s, "Syntax error on line 1: Unexpected something strange"},
        // tokens the grammar requires
        {"px 1;", "Syntax error on line 1. Expected = but got number"},
        {"pa = 1; pa;", "Syntax error on line 1. Expected = but got ;"},
        {"px = 1", "Syntax error on line 1. Expected ; but got DONE"},
        {"px = 1 2;", "Syntax error on line 1. Expected ; but got number"},
        {"px = (1;", "Syntax error on line 1. Expected ) but got ;"},
        {"px = (1 }", "Syntax error on line 1. Expected ) but got }"},
        {"px = 1);", "Syntax error on line 1. Expected ; but got )"},
        {"transaction { }", "Syntax error on line 1. Expected identifier but got {"},
        {"transaction read { }", "Syntax error on line 1. Expected identifier but got Read"},
        {"transaction pt ;", "Syntax error on line 1. Expected { but got ;"},
        {"transaction pt Read(px);", "Syntax error on line 1. Expected { but got Read"},
        {"transaction pt { Read(px) }", "Syntax error on line 1. Expected ; but got }"},
        {"transaction pt { px = py }", "Syntax error on line 1. Expected ; but got }"},
        {"transaction pt { Lock(px) Unlock(px); }", "Syntax error on line 1. Expected ; but got Unlock"},
        {"transaction pt {\n  Read(5);\n}", "Syntax error on line 2. Expected identifier but got number"},
        {"transaction pt { WriteLock(); }", "Syntax error on line 1. Expected identifier but got )"},
        {"transaction pt { Write(done); }", "Syntax error on line 1. Expected identifier but got DONE"},
        {"transaction pt { Read px; }", "Syntax error on line 1. Expected ( but got identifier"},
        {"transaction pt { Read(px; }", "Syntax error on line 1. Expected ) but got ;"},
        {"transaction pt { px + 1; }", "Syntax error on line 1. Expected = but got +"},
        {"transaction pt { transaction pu { } }", "Syntax error on line 1. Expected } but got Transaction"},
        {"transaction pt { 5; }", "Syntax error on line 1. Expected } but got number"},
        {"transaction pt {\n Read(px);\f }", "Syntax error on line 2. Expected } but got something strange"},
        {"px = 1;\n/* a\n*/ transaction pt { Read(px) Write(px); }",
         "Syntax error on line 3. Expected ; but got Write"},
        // the end of the file, or "done" or "go", inside a transaction
        {"transaction pt {\n  Read(px);\n", "Syntax error on line 3. Expected } but got DONE"},
        {"transaction pt {\r\n  Read(px);\r\n", "Syntax error on line 3. Expected } but got DONE"},
        {"transaction pt { Read(px);\n done }", "Syntax error on line 2. Expected } but got DONE"},
        {"transaction pt { Read(px);\n\n GO }", "Syntax error on line 3. Expected } but got DONE"},
    };
    for (const auto& c : cases) {
        // A parse that returns instead of exiting with status 1 fails the case too, so a text
        // wrongly accepted is noticed.
        EXPECT_EXIT(parse(c.text), testing::ExitedWithCode(1), fatal_frame(c.message)) << '"' << c.text << '"';
    }
}

// The depth of an expression is bounded, counted in open parentheses and in levels of the
// tree alike; the bound itself is allowed.
std::string parenthesised(int depth) { return std::string(depth, '(') + "1" + std::string(depth, ')'); }

// op carries its own right operand: chain(3, " + 1") is "1 + 1 + 1". A lone number is one level
// and each operator puts a new node on top of the left side, so the tree has as many levels as
// there are operands.
std::string chain(int operands, const char* op) {
    std::string text = "1";
    for (int i = 1; i < operands; i++) text += op;
    return text;
}

// 1 + (1 + (... (1 + 1) ...)): every parenthesis adds a level to the tree as well.
std::string right_nested(int parentheses) {
    std::string text;
    for (int i = 0; i < parentheses; i++) text += "1 + (";
    // right_nested(2) is "1 + (1 + (1 + 1))": 2 parentheses, 3 operators, 4 levels. The tree is
    // thus two levels deeper than the number of parentheses.
    return text + "1 + 1" + std::string(parentheses, ')');
}

// The assignment in front moves the expression off the first line, so the line in the message has
// to be counted. It also makes pv the second element, reached through list_tail.
std::string on_line_2(const std::string& expression) { return "pa = 1;\npv = " + expression + ";\n"; }

TEST(Parser, DepthAtTheBound) {
    // The literals below, from 998 to 1001, are worked out from this bound and have to change
    // together with it.
    ASSERT_EQ(max_expression_depth, 1000);
    // Parentheses make no nodes, so this tree is a single number and only the count of open
    // parentheses reaches 1000.
    Node* root = parse(on_line_2(parenthesised(1000)));
    EXPECT_EQ(printed(list_tail(root->args[0])), "pv = 1; ");

    root = parse(on_line_2(chain(1000, " + 1")));  // 999 operators: 1000 levels
    // Left nesting puts all the opening parentheses in front: three operands would print as "((1 +
    // 1) + 1)".
    std::string expected = std::string(999, '(') + "1";
    for (int i = 0; i < 999; i++) expected += " + 1)";
    EXPECT_EQ(printed(list_head(list_tail(root->args[0]))->args[1]), expected);

    root = parse(on_line_2(chain(1000, "*1")));
    EXPECT_EQ(list_head(list_tail(root->args[0]))->args[1]->type, '*');

    root = parse(on_line_2(right_nested(998)));  // 998 parentheses, 1000 levels
    EXPECT_EQ(list_head(list_tail(root->args[0]))->args[1]->type, '+');
}

TEST(ParserDeathTest, DepthBeyondTheBound) {
    // A million levels must end in this message with status 1, not in an exhausted stack, which
    // would kill the child by a signal.
    const std::string too_deep = fatal_frame("Expression too deeply nested on line 2");
    EXPECT_EXIT(parse(on_line_2(parenthesised(1001))), testing::ExitedWithCode(1), too_deep);
    EXPECT_EXIT(parse(on_line_2(parenthesised(1000000))), testing::ExitedWithCode(1), too_deep);
    // 1001 operands have no parentheses at all, so only the count of tree levels can refuse them.
    EXPECT_EXIT(parse(on_line_2(chain(1001, " + 1"))), testing::ExitedWithCode(1), too_deep);
    EXPECT_EXIT(parse(on_line_2(chain(1001, "%1"))), testing::ExitedWithCode(1), too_deep);
    EXPECT_EXIT(parse(on_line_2(chain(1000000, "-1"))), testing::ExitedWithCode(1), too_deep);
    // 999 parentheses are within the bound, but they make 1001 levels; this case fails if
    // parentheses alone are counted.
    EXPECT_EXIT(parse(on_line_2(right_nested(999))), testing::ExitedWithCode(1), too_deep);
    // inside a transaction as well
    EXPECT_EXIT(parse("transaction pt {\n pv = " + parenthesised(1000000) + "; }"), testing::ExitedWithCode(1),
                too_deep);
}

}  // namespace
