#include "engine/text_store.hpp"

#include <cstring>

std::string_view TextStore::keep(std::string_view text) {
    constexpr std::size_t block_size = 1 << 16;
    if (text.size() > room) {  // a text longer than a block gets a block of its own
        std::size_t size = text.size() > block_size ? text.size() : block_size;
        blocks.push_back(std::make_unique<char[]>(size));
        free = blocks.back().get();
        room = size;
    }
    if (!text.empty()) std::memcpy(free, text.data(), text.size());
    std::string_view kept(free, text.size());
    free += text.size();
    room -= text.size();
    return kept;
}
