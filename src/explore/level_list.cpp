#include "explore/level_list.hpp"

#include <fmt/format.h>

#include "console/json.hpp"
#include "engine/isolation.hpp"

std::string level_list_text(bool json) {
    std::string text = json ? "[" : "";
    const char* separator = "\n";
    for (Isolation level : all_isolations) {
        if (json) {
            text += fmt::format("{}  {{\"name\": {}, \"description\": {}}}", separator,
                                json_string(isolation_name(level)), json_string(isolation_description(level)));
            separator = ",\n";
        } else {
            text += fmt::format("{:<23}{}\n", isolation_name(level), isolation_description(level));
        }
    }
    return json ? text + "\n]\n" : text;
}
