/*
 * Renders the table of isolation levels in the order of all_isolations, either as aligned text or
 * as JSON, without looking at any scenario; nothing is printed here, the caller gets the string.
 */
#include "explore/level_list.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "console/json.hpp"
#include "engine/isolation.hpp"

namespace {

std::string level_list_json() {
    JsonWriter json(JsonWriter::Spacing::readable);
    json.begin_array(JsonLayout::on_lines);
    for (Isolation level : all_isolations) {
        const LevelProperties& properties = level_properties(level);
        json.begin_object();
        json.key("name");
        json.string(properties.name);
        json.key("description");
        json.string(properties.description);
        json.key("default");
        json.boolean(properties.own_locks);
        json.key("lock_free");
        json.boolean(lock_free(properties));
        json.key("locks");
        json.boolean(takes_locks(properties));
        json.key("snapshot");
        json.boolean(properties.reads == ReadSource::snapshot);
        json.end_object();
    }
    json.end_array();
    return json.text + '\n';
}

}  // namespace

std::string level_list_text(bool json) {
    if (json) return level_list_json();
    std::size_t width = 0;
    // The longest name plus two sets the column: if it has 12 characters, width is 14 and a
    // 6-character name is padded with 8 spaces, so the descriptions line up.
    for (Isolation level : all_isolations) width = std::max(width, std::strlen(isolation_name(level)) + 2);
    std::string text;
    for (Isolation level : all_isolations)
        text += fmt::format("{:<{}}{}\n", isolation_name(level), width, isolation_description(level));
    return text;
}
