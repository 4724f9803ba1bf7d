/*
 * Fills each line greedily, moving it to the text when the next word and its blank would pass the
 * width.
 */
#include "console/help_text.hpp"

std::string help_option(std::string_view head, std::string_view words, std::size_t width) {
    std::string text(head), line;
    const std::string indent(head.size(), ' ');
    for (std::size_t begin = 0; begin < words.size();) {
        std::size_t end = words.find(' ', begin);
        if (end == std::string_view::npos) end = words.size();
        std::string_view word = words.substr(begin, end - begin);
        // With a head of 8 and width 20, "abcdef ghijk" just fits: 8 + 6 + 1 + 5 = 20.
        if (!line.empty() && head.size() + line.size() + 1 + word.size() > width) {
            text += line + "\n" + indent;
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
        begin = end + 1;
    }
    return text + line + "\n";
}
