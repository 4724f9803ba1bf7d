// Helpers shared by the unit tests.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/session.hpp"
#include "engine/compiled.hpp"

// A regular expression matching exactly the standard error of a fatal error with message:
// the frame and the key-press prompt.
std::string fatal_frame(std::string_view message);

// A stream that reads the given bytes, as the scanner reads a scenario file.
std::FILE* text_stream(std::string_view text);

// The scenario of the text, compiled; line numbers count from 1, as in a fresh process.
CompiledScenario compile_text(std::string_view text);

// Runs body and returns what it wrote to standard output through output().
std::string captured_output(void (*body)(const void*), const void* context);

// Everything written by fn, which takes no arguments, to standard output.
template <typename Fn>
std::string capture(Fn fn) {
    return captured_output([](const void* context) { (*static_cast<const Fn*>(context))(); }, &fn);
}

// A database that answers as the one it wraps but says that more than its rows carries past a
// transaction's end: a statement tree on it merges no node, the answer to compare with.
class UnmergedDatabase : public Database {
public:
    explicit UnmergedDatabase(std::unique_ptr<Database> wrapped) : wrapped_(std::move(wrapped)) {}
    std::unique_ptr<Session> open_session() override { return wrapped_->open_session(); }
    void reset_rows(const std::vector<RowVersion>& rows) override { wrapped_->reset_rows(rows); }
    std::vector<RowVersion> committed_rows(int variables) override { return wrapped_->committed_rows(variables); }
    std::string version() override { return wrapped_->version(); }
    bool completes_waits() const override { return wrapped_->completes_waits(); }
    bool rows_are_the_state() const override { return false; }
    OpenTransactionState open_transaction_state() const override { return OpenTransactionState::hidden; }

private:
    std::unique_ptr<Database> wrapped_;
};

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
