// JSON for the programs' machine-readable output: strings valid for any bytes, and a compact
// writer of objects and arrays that puts the commas.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The text as a JSON string, quotes included: quotes, backslashes and control characters
// escaped, and every sequence of bytes that is not UTF-8 replaced by U+FFFD (one for each
// maximal part of a sequence that could have begun a character).
std::string json_string(std::string_view text);

// True when the text is valid UTF-8, so that json_string keeps every character of it.
bool is_utf8(std::string_view text);

// Compact JSON built in a string: begin and end an object or array, name a member with key, and
// the writer puts the comma before every value or member but the first.
struct JsonWriter {
    std::string text;

    void begin_object() { value_start(); text += '{'; }
    void end_object() { text += '}'; }
    void begin_array() { value_start(); text += '['; }
    void end_array() { text += ']'; }
    void key(std::string_view name);
    void string(std::string_view value);
    void integer(std::int64_t value);
    void number(double value);  // finite: the shortest text that reads back as the value
    void boolean(bool value);
    void null();
    // Writes the text so far to standard output (console/output) and empties it, keeping what
    // decides the next comma: for an answer that grows with its input, so that it need not all
    // be held at once.
    void flush_to_output();

private:
    bool after_key = false;
    char last_flushed = 0;  // the last character of the text written out, 0 for none
    void value_start();
};
