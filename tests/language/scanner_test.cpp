// The scanner: bytes in, token codes, values and line numbers out. line_number is never reset,
// so lines are counted from the line the scanner stood on when a text began.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "language/scanner.hpp"
#include "support.hpp"
#include "language/symbols.hpp"

using namespace std::string_literals;

namespace {

const char* keyword_code_name(int code) {
    switch (code) {
    case TRANSACTION: return "TRANSACTION";
    case READ: return "READ";
    case WRITE: return "WRITE";
    case LOCK: return "LOCK";
    case READLOCK: return "READLOCK";
    case WRITELOCK: return "WRITELOCK";
    case UNLOCK: return "UNLOCK";
    default: return nullptr;
    }
}

// One token as text: N7 for a number, a name as the symbol table spells it, READ/2 for a
// keyword with its symbol index, DONE, '$' for a printable character, #12 for any other
// byte; then @ and its line, counted from 1 at the start of the text.
std::string describe(int code, int first_line) {
    std::string text;
    if (code == NUMBER) {
        text = "N" + std::to_string(token_value);
    } else if (code == ID) {
        text = symbol_name(token_value);
    } else if (code == DONE) {
        text = "DONE";
    } else if (const char* name = keyword_code_name(code)) {
        text = std::string(name) + "/" + std::to_string(token_value);
    } else if (code >= 32 && code <= 126) {
        text = std::string("'") + static_cast<char>(code) + "'";
    } else {
        text = "#" + std::to_string(code);
    }
    return text + "@" + std::to_string(line_number - first_line + 1);
}

// Every token of text up to and including DONE, separated by blanks.
std::string scan(std::string_view text) {
    std::FILE* stream = text_stream(text);
    int first_line = line_number;
    std::string tokens;
    for (int code = 0; code != DONE;) {
        code = next_token(stream);
        if (!tokens.empty()) tokens += ' ';
        tokens += describe(code, first_line);
    }
    EXPECT_EQ(next_token(stream), DONE) << "the end of the file is reported again";
    std::fclose(stream);
    return tokens;
}

const std::string name_100(100, 'n');
const std::string name_101(101, 'm');

TEST(Scanner, Tokens) {
    const struct { std::string text; std::string tokens; } cases[] = {
        // lines and white space
        {""s, "DONE@1"},
        {"apple\npear\nplum\n"s, "apple@1 pear@2 plum@3 DONE@4"},
        {"apple\r\npear\r\n\r\nplum\r\n"s, "apple@1 pear@2 plum@4 DONE@5"},
        {" \t\r apple \t\r"s, "apple@1 DONE@1"},
        // characters that are tokens of their own
        {"apple\fpear\vplum"s, "apple@1 #12@1 pear@1 #11@1 plum@1 DONE@1"},
        {"$"s, "'$'@1 DONE@1"},
        {"\xc8"s, "#200@1 DONE@1"},
        {"apple\xffpear"s, "apple@1 #255@1 pear@1 DONE@1"},  // byte 255 is not the end of the file
        {"apple\0pear"s, "apple@1 #0@1 pear@1 DONE@1"},
        {"\x7f\x01~"s, "#127@1 #1@1 '~'@1 DONE@1"},
        {";=(){}+-*%"s, "';'@1 '='@1 '('@1 ')'@1 '{'@1 '}'@1 '+'@1 '-'@1 '*'@1 '%'@1 DONE@1"},
        // numbers
        {"007"s, "N7@1 DONE@1"},
        {"12ab_pear"s, "N12@1 ab_pear@1 DONE@1"},
        {"-5"s, "'-'@1 N5@1 DONE@1"},
        {"0 42"s, "N0@1 N42@1 DONE@1"},
        {"2147483647"s, "N2147483647@1 DONE@1"},
        {"000000000002147483647"s, "N2147483647@1 DONE@1"},
        // names
        {"_ _x1 count1"s, "_@1 _x1@1 count1@1 DONE@1"},
        {"apple2pear"s, "apple2pear@1 DONE@1"},
        {"Grape grape GRAPE"s, "Grape@1 Grape@1 Grape@1 DONE@1"},
        {"Read READ rEaD Trans transaction write lock ReadLock WRITELOCK unlock"s,
         "READ/2@1 READ/2@1 READ/2@1 TRANSACTION/1@1 TRANSACTION/0@1 WRITE/3@1 LOCK/6@1 READLOCK/7@1 "
         "WRITELOCK/8@1 UNLOCK/9@1 DONE@1"},
        {"rea reads"s, "rea@1 reads@1 DONE@1"},
        {name_100, name_100 + "@1 DONE@1"},
        {name_100 + ";", name_100 + "@1 ';'@1 DONE@1"},
        // slashes and comments
        {"apple/pear"s, "apple@1 '/'@1 pear@1 DONE@1"},
        {"apple/"s, "apple@1 '/'@1 DONE@1"},
        {"apple/*x*/pear"s, "apple@1 pear@1 DONE@1"},
        {"/**/apple"s, "apple@1 DONE@1"},
        {"/***/apple"s, "apple@1 DONE@1"},
        {"/* x ***/apple"s, "apple@1 DONE@1"},
        {"/*/ still open */apple"s, "apple@1 DONE@1"},
        {"/*/*/apple"s, "apple@1 DONE@1"},
        {"/* /* */apple */"s, "apple@1 '*'@1 '/'@1 DONE@1"},
        {"/*\n\n*/apple"s, "apple@3 DONE@3"},
        {"/* a\r\n*/\r\napple"s, "apple@3 DONE@3"},
        {"/*\n*/"s, "DONE@2"},
        {"apple//*c*/pear"s, "apple@1 '/'@1 pear@1 DONE@1"},
        {"/*\0\xc8\f*/apple"s, "apple@1 DONE@1"},
    };
    for (const auto& c : cases) EXPECT_EQ(scan(c.text), c.tokens) << '"' << c.text << '"';
}

TEST(Scanner, DoneAndGoCarryTheirSymbols) {
    const struct { const char* text; int index; } cases[] = {{"done", 4}, {"Done", 4}, {"GO", 5}, {"go", 5}};
    for (const auto& c : cases) {
        std::FILE* stream = text_stream(c.text);
        EXPECT_EQ(next_token(stream), DONE) << c.text;
        EXPECT_EQ(token_value, c.index) << c.text;
        std::fclose(stream);
    }
}

TEST(ScannerDeathTest, Errors) {
    const struct { std::string text; const char* message; } cases[] = {
        {name_101, "Identifier too long.\n"},
        {name_101 + " apple", "Identifier too long.\n"},
        {"apple " + name_100 + "9", "Identifier too long.\n"},
        {"/* apple", "Unterminated comment"},
        {"/* apple *", "Unterminated comment"},
        {"/*", "Unterminated comment"},
        {"/*/", "Unterminated comment"},
        {"apple\n/* one */ /* two", "Unterminated comment"},
        {"\n\n2147483648", "Number too large on line 3"},
        {"apple\r\n99999999999999999999;", "Number too large on line 2"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                std::FILE* stream = text_stream(c.text);
                while (next_token(stream) != DONE) {
                }
            },
            testing::ExitedWithCode(1), fatal_frame(c.message))
            << '"' << c.text << '"';
    }
}

}  // namespace
