// JSON strings for any bytes: escapes, valid UTF-8 kept, and each malformed sequence replaced by
// one U+FFFD; and the writer's separators, compact and laid out for reading.
#include <gtest/gtest.h>

#include <string>

#include "console/json.hpp"

namespace {

// U+FFFD encoded in UTF-8, three bytes.
const std::string replacement = "\xEF\xBF\xBD";

TEST(JsonString, EscapesAndReplacesMalformedUtf8) {
    struct Case {
        const char* name;
        // A std::string rather than a C string, since the control character case holds a zero
        // byte, which would end a C string.
        std::string text;
        std::string json;  // without the quotes
        bool utf8;
    };
    // The number of replacements follows how far a sequence could still have been valid. E2 82 is
    // a good start cut short, so it gives one for both bytes. In E0 80 AF the 80 may not follow
    // E0, so each of the three bytes gives its own. A byte that ends a cut sequence, as the full
    // stop after F0 9F 98, is kept.
    const Case cases[] = {
        {"plain", "lost_update.scn", "lost_update.scn", true},
        {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c", true},
        {"control characters", std::string("\n\t\x01\x1f", 4) + std::string(1, '\0'), "\\u000a\\u0009\\u0001\\u001f\\u0000", true},
        {"delete is no control character", "\x7f", "\x7f", true},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"Latin-1 byte", "caf\xE9.scn", "caf" + replacement + ".scn", false},
        {"lone continuation bytes", "\x80\xBF", replacement + replacement, false},
        {"overlong two bytes", "\xC0\xAF", replacement + replacement, false},
        {"overlong three bytes", "\xE0\x80\xAF", replacement + replacement + replacement, false},
        {"surrogate", "\xED\xA0\x80", replacement + replacement + replacement, false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement, false},
        {"cut short at the end", "x\xE2\x82", "x" + replacement, false},
        {"cut short before ASCII", "\xF0\x9F\x98.", replacement + ".", false},
        {"lead byte F5", "\xF5\x80", replacement + replacement, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json_string(c.text), "\"" + c.json + "\"");
        EXPECT_EQ(is_utf8(c.text), c.utf8);
    }
}

// A comma depends on whether the container already holds something, and this must be remembered
// per depth: after the inner {} closes, the array goes on with a comma before [], and after the
// array closes, the object does so before "b". A value right after its key gets none.
TEST(JsonWriter, PutsCommasBetweenValuesAndMembers) {
    JsonWriter json;
    json.begin_object();
    json.key("a");
    json.begin_array();
    json.integer(-1);
    json.boolean(true);
    json.null();
    json.begin_object();
    json.end_object();
    json.begin_array();
    json.end_array();
    json.end_array();
    json.key("b");
    json.string("x");
    json.key("c");
    json.begin_object();
    json.key("d");
    json.integer(0);
    json.end_object();
    json.end_object();
    EXPECT_EQ(json.text, "{\"a\":[-1,true,null,{},[]],\"b\":\"x\",\"c\":{\"d\":0}}");
}

// Writes {"a": [1, {}], "b": [], "c": {"d": [true]}} with the containers named in on_lines
// laid out on lines ('o' the outer object, 'a', 'b', 'c' and 'd' the members' containers).
std::string nested(JsonWriter json, std::string_view on_lines) {
    // The writer came in by value, so the text gathers in this call's own copy and the writers
    // shared by the cases stay empty.
    auto layout = [&](char name) { return on_lines.find(name) != std::string_view::npos ? JsonLayout::on_lines : JsonLayout::in_line; };
    json.begin_object(layout('o'));
    json.key("a");
    json.begin_array(layout('a'));
    json.integer(1);
    // Given no layout, this object stays in line even when the array around it is on lines.
    json.begin_object();
    json.end_object();
    json.end_array();
    json.key("b");
    json.begin_array(layout('b'));
    json.end_array();
    json.key("c");
    json.begin_object(layout('c'));
    json.key("d");
    json.begin_array(layout('d'));
    json.boolean(true);
    json.end_array();
    json.end_object();
    json.end_object();
    return json.text;
}

TEST(JsonWriter, LaysOutReadableContainersOnLinesIndentedByTheirDepth) {
    const JsonWriter compact, readable(JsonWriter::Spacing::readable);
    struct Case {
        const char* name;
        const JsonWriter& writer;
        const char* on_lines;
        std::string json;
    };
    // The indent is two blanks for each enclosing container that is itself on lines, not for each
    // level of nesting. In "oad", true lies inside o, c and d, but c is in line, so it gets four
    // blanks and not six.
    const Case cases[] = {
        {"compact, all in line", compact, "", "{\"a\":[1,{}],\"b\":[],\"c\":{\"d\":[true]}}"},
        {"readable, all in line", readable, "", "{\"a\": [1, {}], \"b\": [], \"c\": {\"d\": [true]}}"},
        {"the outer object on lines", readable, "o",
         "{\n  \"a\": [1, {}],\n  \"b\": [],\n  \"c\": {\"d\": [true]}\n}"},
        {"an empty container on lines stays []", readable, "ob",
         "{\n  \"a\": [1, {}],\n  \"b\": [],\n  \"c\": {\"d\": [true]}\n}"},
        {"nested on lines, two blanks deeper each", readable, "oad",
         "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": [],\n  \"c\": {\"d\": [\n    true\n  ]}\n}"},
        {"an in-line container between does not indent", readable, "cd", "{\"a\": [1, {}], \"b\": [], \"c\": {\n  \"d\": [\n    true\n  ]\n}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nested(c.writer, c.on_lines), c.json);
    }
}

TEST(JsonWriter, WritesNumbersInEachForm) {
    JsonWriter json;
    json.begin_array();
    // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal
    // before the minus applies.
    json.integer(-9223372036854775807 - 1);
    json.unsigned_integer(18446744073709551615u);
    // Must come out as 0.1, not as the longer decimal expansion of the nearest double.
    json.number(0.1);
    // The second argument is the number of digits after the point: small values get no exponent,
    // and 1 with three digits is padded to 1.000.
    json.fixed(0.000186, 6);
    json.fixed(1, 3);
    json.end_array();
    EXPECT_EQ(json.text, "[-9223372036854775808,18446744073709551615,0.1,0.000186,1.000]");
}

}  // namespace
