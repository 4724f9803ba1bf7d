#include "support.hpp"

#include <unistd.h>

#include "console/fatal.hpp"
#include "console/key_press.hpp"
#include "console/output.hpp"
#include "language/parser.hpp"
#include "language/scanner.hpp"
#include "language/symbols.hpp"

std::string fatal_frame(std::string_view message) {
    std::string text = "\n*** Quorvel error: " + std::string(message) + "\nPress a key to exit Quorvel!\n";
    std::string pattern = "^";
    for (char c : text) {
        if (std::string_view(".[]{}()*+?^$|\\").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

std::FILE* text_stream(std::string_view text) {
    std::FILE* stream = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), stream);
    std::rewind(stream);
    return stream;
}

CompiledScenario compile_text(std::string_view text) {
    // A fresh language for each text, as the programs load each file: the symbol table keeps a
    // name's first spelling, so "A" from an earlier test would otherwise rename this one's "a".
    reset_scanner();
    reset_parser();
    reset_symbols();
    init_keywords();
    std::FILE* stream = text_stream(text);
    CompiledScenario scenario = compile_scenario(parse_scenario(stream));
    std::fclose(stream);
    return scenario;
}

std::string captured_output(void (*body)(const void*), const void* context) {
    // Text buffered earlier must leave before the switch, and the body's own before the switch
    // back, or each would land in the wrong place.
    flush_output();
    std::FILE* sink = std::tmpfile();
    int saved = dup(STDOUT_FILENO);
    dup2(fileno(sink), STDOUT_FILENO);
    body(context);
    flush_output();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    std::rewind(sink);
    for (int c; (c = std::getc(sink)) != EOF;) text += static_cast<char>(c);
    std::fclose(sink);
    return text;
}
