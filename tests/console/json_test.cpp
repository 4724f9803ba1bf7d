// JSON strings for any bytes: escapes, valid UTF-8 kept, and each malformed sequence replaced by
// one U+FFFD; and the writer's commas.
#include <gtest/gtest.h>

#include <string>

#include "console/json.hpp"

namespace {

// The three UTF-8 bytes of U+FFFD.
const std::string replacement = "\xEF\xBF\xBD";

TEST(JsonString, EscapesAndReplacesMalformedUtf8) {
    struct Case {
        const char* name;
        std::string text;
        std::string json;  // without the quotes
        bool utf8;
    };
    // A sequence that starts well but is cut short becomes one replacement, as with E2 82. Where
    // the second byte is not allowed after its lead, each byte is replaced on its own: E0 80 AF
    // gives three. The zero byte is appended as a counted string, since a plain literal would end
    // there.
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
        // Names the failing row in the test output, as all rows share the same two checks.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json_string(c.text), "\"" + c.json + "\"");
        // is_utf8 must be false exactly in the rows where something is replaced.
        EXPECT_EQ(is_utf8(c.text), c.utf8);
    }
}

// Walks through the places where a comma could go wrong: after a key, at the start of a container,
// after an empty one, and after a nested one closes.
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
    // The empty object and array take commas like plain values, and none follows a key or an
    // opening bracket.
    EXPECT_EQ(json.text, "{\"a\":[-1,true,null,{},[]],\"b\":\"x\",\"c\":{\"d\":0}}");
}

}  // namespace
