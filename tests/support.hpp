// Helpers shared by the unit tests.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

// A regular expression matching exactly the standard error of a fatal error with message:
// the frame and the key-press prompt.
std::string fatal_frame(std::string_view message);

// A stream that reads the given bytes, as the scanner reads a scenario file.
std::FILE* text_stream(std::string_view text);

// Runs body and returns what it wrote to standard output through output().
std::string captured_output(void (*body)(const void*), const void* context);

// Everything written by fn, which takes no arguments, to standard output.
template <typename Fn>
std::string capture(Fn fn) {
    return captured_output([](const void* context) { (*static_cast<const Fn*>(context))(); }, &fn);
}

// Whether this build runs under AddressSanitizer, some ten times slower: the exhaustive
// comparisons with every schedule take a smaller sample there (the release and clang builds run
// them whole), and the sanitizer still sees every path they take.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitizer_build = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitizer_build = true;
#else
constexpr bool sanitizer_build = false;
#endif
#else
constexpr bool sanitizer_build = false;
#endif
