/*
 * Builds JSON by appending to one string, and decodes UTF-8 a character at a time for both the
 * escaping and the validity test. Keys and values first pass through value_start, which picks the
 * separator from the innermost open container and from whether a key was just written. The open
 * containers form a stack, so each end must match the latest begin. A flush leaves that stack
 * alone, so the text can go out in pieces.
 */
#include "console/json.hpp"

#include <fmt/format.h>

#include "console/output.hpp"

namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 character at the start of text, or 0 with bad set to how many
// bytes form the maximal part that could have begun one (at least 1).
std::size_t character_length(std::string_view text, std::size_t& bad) {
    // The text must not be empty, as its first byte is read unchecked; both callers ask only while
    // bytes remain.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;  // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        bad = 1;
        return 0;
    }
    std::size_t i = 1;
    for (; i < length && i < text.size(); i++) {
        unsigned char b = byte(i);
        if (i == 1 ? (b < low || b > high) : !continuation(b)) break;
    }
    if (i == length) return length;
    // The bytes before i fitted, the one at i did not: E2 82 41 gives 2, so one replacement covers
    // E2 82 and 41 is read afresh.
    bad = i;
    return 0;
}

}  // namespace

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
            i++;
        } else if (byte < 0x20) {
            out += fmt::format("\\u{:04x}", byte);
            i++;
        } else {
            std::size_t bad = 0;
            std::size_t length = character_length(text.substr(i), bad);
            if (length > 0) {
                out.append(text.substr(i, length));
                i += length;
            } else {
                // U+FFFD in UTF-8. Since bad is at least 1, the loop always moves on.
                out += "\xEF\xBF\xBD";
                i += bad;
            }
        }
    }
    return out + "\"";
}

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t bad = 0;
        std::size_t length = character_length(text.substr(i), bad);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

void JsonWriter::new_line() {
    text += '\n';
    text.append(2 * depth_on_lines, ' ');
}

void JsonWriter::value_start() {
    // The key already placed the comma and line for the pair, so its value adds neither.
    if (after_key) {
        after_key = false;
        return;
    }
    if (open.empty()) return;
    Open& container = open.back();
    // No blank follows the comma when a line end comes next, which would leave it trailing.
    if (!container.empty) text += readable && !container.on_lines ? ", " : ",";
    container.empty = false;
    if (container.on_lines) new_line();
}

void JsonWriter::begin(char bracket, JsonLayout layout) {
    // Must come before the push: the bracket is itself a value of the outer container, whose
    // separator it needs.
    value_start();
    text += bracket;
    open.push_back(Open{layout == JsonLayout::on_lines});
    if (layout == JsonLayout::on_lines) depth_on_lines++;
}

void JsonWriter::end(char bracket) {
    Open container = open.back();
    open.pop_back();
    if (container.on_lines) {
        // Lowered before the new line, so the closing bracket aligns with the line that opened the
        // container.
        depth_on_lines--;
        if (!container.empty) new_line();
    }
    text += bracket;
}

void JsonWriter::begin_object(JsonLayout layout) { begin('{', layout); }
void JsonWriter::end_object() { end('}'); }
void JsonWriter::begin_array(JsonLayout layout) { begin('[', layout); }
void JsonWriter::end_array() { end(']'); }

void JsonWriter::flush_to_output() {
    if (text.empty()) return;
    output_text(text);
    text.clear();
}

void JsonWriter::key(std::string_view name) {
    value_start();
    text += json_string(name);
    text += readable ? ": " : ":";
    after_key = true;
}

void JsonWriter::string(std::string_view value) {
    value_start();
    text += json_string(value);
}

void JsonWriter::integer(std::int64_t value) {
    value_start();
    text += std::to_string(value);
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
    value_start();
    text += std::to_string(value);
}

void JsonWriter::number(double value) {
    value_start();
    text += fmt::format("{}", value);
}

void JsonWriter::fixed(double value, int decimals) {
    value_start();
    // The inner braces take decimals as the precision: 2.5 with 2 gives "2.50".
    text += fmt::format("{:.{}f}", value, decimals);
}

void JsonWriter::boolean(bool value) {
    value_start();
    text += value ? "true" : "false";
}

void JsonWriter::null() {
    value_start();
    text += "null";
}
