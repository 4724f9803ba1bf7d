#include "explore/level_list.hpp"

#include <fmt/format.h>

#include "console/json.hpp"
#include "engine/isolation.hpp"

namespace {

std::string level_list_json() {
    JsonWriter json(JsonWriter::Spacing::readable);
    json.begin_array(JsonLayout::on_lines);
    for (Isolation level : all_isolations) {
        json.begin_object();
        json.key("name");
        json.string(isolation_name(level));
        json.key("description");
        json.string(isolation_description(level));
        json.end_object();
    }
    json.end_array();
    return json.text + '\n';
}

}  // namespace

std::string level_list_text(bool json) {
    if (json) return level_list_json();
    std::string text;
    for (Isolation level : all_isolations) text += fmt::format("{:<23}{}\n", isolation_name(level), isolation_description(level));
    return text;
}
