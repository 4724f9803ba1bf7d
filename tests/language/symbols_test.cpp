// The symbol table: keywords, case-insensitive lookup, interning, copies and errors. The table
// lives for the whole process, so every check here is about names this file alone makes.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "language/scanner.hpp"
#include "support.hpp"
#include "language/symbols.hpp"

namespace {

// A message that ends in its own newline leaves an empty line before the key-press prompt; the
// second message has none. Both are patterns, so the message text must match letter for letter.
const std::string duplicate = fatal_frame("Tried to insert a symbol that already exists.\n");
const std::string invalid_index = fatal_frame("Invalid symbol index.");

TEST(Symbols, KeywordsAreTheFirstTenSymbols) {
    // Row order is index order. main calls init_keywords before the tests run, so the keywords
    // hold 0 to 9; the two spellings of a token, such as done and go, stay separate entries.
    const struct { const char* name; int token; } keywords[] = {
        {"transaction", TRANSACTION}, {"trans", TRANSACTION}, {"read", READ},         {"write", WRITE},
        {"done", DONE},               {"go", DONE},           {"lock", LOCK},         {"readlock", READLOCK},
        {"writelock", WRITELOCK},     {"unlock", UNLOCK}};
    for (int index = 0; index < 10; index++) {
        EXPECT_STREQ(symbol_name(index), keywords[index].name) << index;
        EXPECT_EQ(symbol_token(index), keywords[index].token) << index;
    }
}

TEST(Symbols, LookupIgnoresLetterCase) {
    // The result -1 means the name is unknown. The empty string is looked up like other names and
    // gives -1 too.
    const struct { const char* spelling; int index; } cases[] = {
        {"read", 2},      {"READ", 2},        {"Read", 2},      {"rEaD", 2},     {"trans", 1},
        {"TRANS", 1},     {"Trans", 1},       {"go", 5},        {"GO", 5},       {"gO", 5},
        {"Transaction", 0}, {"WRITE", 3},     {"DONE", 4},      {"Lock", 6},     {"ReadLock", 7},
        {"WriteLock", 8}, {"UNLOCK", 9},
        // a proper prefix or an extension of a name is another name
        {"writeloc", -1}, {"unlocks", -1},      {"transactions", -1}, {"g", -1},   {"", -1}};
    for (const auto& c : cases) EXPECT_EQ(symbol_lookup(c.spelling), c.index) << '"' << c.spelling << '"';
}

TEST(Symbols, OnlyAsciiLettersFold) {
    const struct { const char* inserted; const char* looked_up; bool same; } cases[] = {
        {"symtab_Case9", "SYMTAB_case9", true},
        {"symtab@", "symtab`", false},          // '@' and '`' differ by the case bit
        {"symtab[", "symtab{", false},          // so do '[' and '{'
        {"symtab_", "symtab\x7f", false},       // and '_' and DEL
        {"\xc9symtab", "\xe9symtab", false}};   // bytes above 127 are not letters
    for (const auto& c : cases) {
        // Insert ends the process on a known name, so these spellings must be new to the whole
        // test program. The returned index is what both lookups are measured against.
        int index = symbol_insert(c.inserted, ID);
        EXPECT_EQ(symbol_lookup(c.looked_up), c.same ? index : -1) << c.inserted << " / " << c.looked_up;
        EXPECT_EQ(symbol_lookup(c.inserted), index);
    }
}

TEST(Symbols, InternKeepsTheFirstSpellingAndCode) {
    int first = symbol_intern("SymtabCount", ID);
    // Keywords fill 0 to 9, so a new name lands at 10 or later; how much later depends on the
    // tests that ran before.
    EXPECT_GE(first, 10);
    EXPECT_EQ(symbol_intern("SYMTABCOUNT", ID), first);
    EXPECT_EQ(symbol_intern("symtabcount", READ), first);  // the token of a known name is ignored
    EXPECT_STREQ(symbol_name(first), "SymtabCount");
    EXPECT_EQ(symbol_token(first), ID);
}

TEST(Symbols, InternOfAKeywordGivesTheKeyword) {
    // The ID passed here has no effect: the keyword's index comes back, with its token and
    // lower-case spelling intact.
    EXPECT_EQ(symbol_intern("done", ID), 4);
    EXPECT_EQ(symbol_intern("Go", ID), 5);
    EXPECT_EQ(symbol_intern("WRITELOCK", ID), 8);
    EXPECT_EQ(symbol_token(4), DONE);
    EXPECT_EQ(symbol_token(5), DONE);
    EXPECT_EQ(symbol_token(8), WRITELOCK);
    EXPECT_STREQ(symbol_name(8), "writelock");
}

TEST(Symbols, InsertAppendsAtTheNextIndex) {
    int first = symbol_insert("symtab_first", ID);
    EXPECT_EQ(symbol_insert("symtab_second", WRITE), first + 1);
    // Intern of an unknown name appends just as insert does. The sums hold because nothing else is
    // inserted between these three calls.
    EXPECT_EQ(symbol_intern("symtab_third", ID), first + 2);
    EXPECT_EQ(symbol_token(first + 1), WRITE);
    EXPECT_EQ(symbol_lookup("SYMTAB_SECOND"), first + 1);
}

TEST(Symbols, TheTableKeepsItsOwnCopy) {
    char spelling[] = "symtab_copy";
    int index = symbol_insert(spelling, ID);
    // Changing the caller's buffer after the insert shows whether the table kept the pointer: if
    // it had, the entry would now read Xymtab_copy and the lookup below would find it.
    spelling[0] = 'X';
    EXPECT_STREQ(symbol_name(index), "symtab_copy");
    EXPECT_EQ(symbol_lookup("Xymtab_copy"), -1);
}

// Growth moves the entries but not their names: a name handed out stays valid and unchanged.
TEST(Symbols, NamesSurviveGrowth) {
    int first = symbol_insert("symtab_grow", ID);
    const char* name = symbol_name(first);
    for (int i = 1; i <= 300; i++) {
        std::string spelling = "symtab_grow_" + std::to_string(i);
        // ASSERT stops at the first wrong index, since the checks after the loop count from first
        // and would mean nothing.
        ASSERT_EQ(symbol_insert(spelling.c_str(), ID), first + i);
    }
    // Two char pointers compare by address here, so this proves that the text did not move; the
    // next line proves that its content did not change.
    EXPECT_EQ(symbol_name(first), name);
    EXPECT_STREQ(name, "symtab_grow");
    EXPECT_STREQ(symbol_name(first + 300), "symtab_grow_300");
    EXPECT_EQ(symbol_lookup("SYMTAB_GROW_150"), first + 150);
    EXPECT_STREQ(symbol_name(2), "read");
}

TEST(SymbolsDeathTest, IndexOutsideTheTable) {
    int past_end = symbol_intern("symtab_last", ID) + 1;  // nothing is inserted after it
    EXPECT_STREQ(symbol_name(past_end - 1), "symtab_last");
    // The indexes tested are the nearest ones outside each end. EXPECT_EXIT runs the call in a
    // child process, so the parent goes on to the next check.
    EXPECT_EXIT(symbol_name(-1), testing::ExitedWithCode(1), invalid_index);
    EXPECT_EXIT(symbol_name(past_end), testing::ExitedWithCode(1), invalid_index);
    EXPECT_EXIT(symbol_token(-1), testing::ExitedWithCode(1), invalid_index);
    EXPECT_EXIT(symbol_token(past_end), testing::ExitedWithCode(1), invalid_index);
}

TEST(SymbolsDeathTest, InsertingAKnownName) {
    // The threadsafe style runs this test again from its start in each child, so the name is
    // inserted there first and the second insert is the one that exits.
    symbol_insert("symtab_twice", ID);
    EXPECT_EXIT(symbol_insert("Symtab_Twice", ID), testing::ExitedWithCode(1), duplicate);
    EXPECT_EXIT(symbol_insert("READ", ID), testing::ExitedWithCode(1), duplicate);
    // main has already filled in the keywords, so a second call meets a name that exists.
    EXPECT_EXIT(init_keywords(), testing::ExitedWithCode(1), duplicate);
}

}  // namespace
