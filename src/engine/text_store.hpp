// Where the compiled scenario keeps the texts that traces print for its instructions: blocks
// that never move, so that the views into them stay valid however the scenario is moved or
// copied (copies share the store), and a large scenario's texts cost no allocation each.
#pragma once
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

struct TextStore {
    std::vector<std::unique_ptr<char[]>> blocks;
    char* free = nullptr;  // the free end of the last block
    std::size_t room = 0;  // its length
    bool enabled = true;   // false: no instruction has texts
    std::string_view keep(std::string_view text);
};
