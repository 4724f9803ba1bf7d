// JSON for the programs' machine-readable output: strings valid for any bytes, and a writer of
// objects and arrays that puts the separators.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The text as a JSON string, quotes included: quotes, backslashes and control characters
// escaped, and every sequence of bytes that is not UTF-8 replaced by U+FFFD (one for each
// maximal part of a sequence that could have begun a character).
std::string json_string(std::string_view text);

// True when the text is valid UTF-8, so that json_string keeps every character of it.
bool is_utf8(std::string_view text);

// Where the members or elements of a container go: all on the line of its bracket, or each on
// a line of its own, indented two blanks deeper than the container's own line.
enum class JsonLayout { in_line, on_lines };

// JSON built in a string: begin and end an object or array, name a member with key, and the
// writer puts the comma before every value or member but the first. Compact (no blank at all)
// for the answers that only programs read; readable for the explorer's answers, which people
// read too: a blank after each comma and colon, and the containers begun on_lines laid out so
// (an empty one stays "[]" or "{}").
struct JsonWriter {
    enum class Spacing { compact, readable };
    JsonWriter() = default;
    explicit JsonWriter(Spacing spacing) : readable(spacing == Spacing::readable) {}

    std::string text;

    void begin_object(JsonLayout layout = JsonLayout::in_line);
    void end_object();
    void begin_array(JsonLayout layout = JsonLayout::in_line);
    void end_array();
    void key(std::string_view name);
    void string(std::string_view value);
    void integer(std::int64_t value);
    void unsigned_integer(std::uint64_t value);
    void number(double value);  // finite: the shortest text that reads back as the value
    void fixed(double value, int decimals);  // finite: with exactly that many decimals
    void boolean(bool value);
    void null();
    // Writes the text so far to standard output (console/output) and empties it, keeping what
    // decides the next separator: for an answer that grows with its input, so that it need not
    // all be held at once.
    void flush_to_output();

private:
    struct Open {
        bool on_lines;
        bool empty = true;
    };
    bool readable = false;
    bool after_key = false;
    std::vector<Open> open;  // the containers begun and not yet ended, innermost last
    std::size_t depth_on_lines = 0;  // how many of them are on_lines
    void value_start();
    void begin(char bracket, JsonLayout layout);
    void end(char bracket);
    void new_line();
};
