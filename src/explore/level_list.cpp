#include "explore/level_list.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "console/json.hpp"
#include "engine/isolation.hpp"

namespace {

std::string level_json(const LevelProperties& level) {
    auto flag = [](bool on) { return on ? "true" : "false"; };
    return fmt::format("{{\"name\": {}, \"description\": {}, \"default\": {}, \"lock_free\": {}, \"locks\": {}, "
                       "\"snapshot\": {}}}",
                       json_string(level.name), json_string(level.description), flag(level.own_locks),
                       flag(lock_free(level)), flag(takes_locks(level)), flag(level.reads == ReadSource::snapshot));
}

}  // namespace

std::string level_list_text(bool json) {
    std::size_t width = 0;
    for (Isolation level : all_isolations) width = std::max(width, std::strlen(isolation_name(level)) + 2);
    std::string text = json ? "[" : "";
    const char* separator = "\n";
    for (Isolation level : all_isolations) {
        if (json) {
            text += fmt::format("{}  {}", separator, level_json(level_properties(level)));
            separator = ",\n";
        } else {
            text += fmt::format("{:<{}}{}\n", isolation_name(level), width, isolation_description(level));
        }
    }
    return json ? text + "\n]\n" : text;
}
