/*
 * Finds what a scenario's compiled text shows without a run, and guesses the keyword behind a
 * misspelt word. static_notes walks the transactions in order and lets two helpers append to one
 * shared vector, the two-phase check before the check of locks and locals. Both helpers read a
 * transaction's instructions once, front to back. keyword_hint stands apart: it takes the line
 * number out of a syntax error's message, then compares the words of that source line with a
 * keyword table.
 */
#include "explore/notes.hpp"

#include <algorithm>
#include <cstdlib>

#include "engine/isolation.hpp"
#include "engine/run_state.hpp"
#include "language/symbols.hpp"

namespace {

void two_phase_note(const CompiledScenario& scenario, const CompiledTransaction& t, std::vector<std::string>& notes) {
    const Instruction* first_unlock = nullptr;
    for (const Instruction& i : t.instructions) {
        if (i.op == Op::unlock && first_unlock == nullptr) first_unlock = &i;
        if ((i.op == Op::lock_shared || i.op == Op::lock_exclusive) && first_unlock != nullptr) {
            notes.push_back("Transaction " + t.name + " is not two-phase: it locks " +
                            scenario.variable_names[static_cast<std::size_t>(i.variable)] + " on line " +
                            std::to_string(i.line) + " after unlocking " +
                            scenario.variable_names[static_cast<std::size_t>(first_unlock->variable)] + " on line " +
                            std::to_string(first_unlock->line) + ".");
            return;
        }
    }
}

void access_notes(const CompiledScenario& scenario, const CompiledTransaction& t, std::vector<std::string>& notes) {
    // Each variable's lock held by the transaction, as it stands after each instruction.
    std::vector<LockType> held(scenario.variable_names.size(), UNLOCKED);
    std::vector<bool> has_value(scenario.local_names.size(), false);
    auto missing = [&](int local, int line) {
        notes.push_back("Transaction " + t.name + " uses its local " + scenario.local_names[static_cast<std::size_t>(local)] +
                        " on line " + std::to_string(line) + " before reading or assigning it: a run that gets there ends with \"No such variable: " +
                        scenario.local_names[static_cast<std::size_t>(local)] + "\".");
    };
    bool reported_missing = false;  // the first one ends the run; later ones would never be met
    bool own_locks = level_properties(scenario.isolation).own_locks;  // a level's rules cover every access
    for (const Instruction& i : t.instructions) {
        // An assign has no variable to look up, so both pointers stay null for it and only the
        // other cases may dereference them.
        const std::string* variable = i.op == Op::assign ? nullptr : &scenario.variable_names[static_cast<std::size_t>(i.variable)];
        LockType* lock = i.op == Op::assign ? nullptr : &held[static_cast<std::size_t>(i.variable)];
        switch (i.op) {
        case Op::assign:
            for (int c = i.code_begin; c < i.code_end && !reported_missing; c++) {
                const Code& code = t.code[static_cast<std::size_t>(c)];
                if (reads_slot(code) && !has_value[static_cast<std::size_t>(code.operand)]) {
                    missing(code.operand, i.line);
                    reported_missing = true;
                }
            }
            // Set after the expression has been checked, so x = x + 1 with x still unset is
            // reported instead of counting as its own first value.
            has_value[static_cast<std::size_t>(i.local)] = true;
            break;
        case Op::read:
            if (*lock == UNLOCKED && own_locks) {
                notes.push_back("Transaction " + t.name + " reads " + *variable + " on line " + std::to_string(i.line) +
                                " without a lock.");
            }
            has_value[static_cast<std::size_t>(i.local)] = true;
            break;
        case Op::write:
            if (!has_value[static_cast<std::size_t>(i.local)] && !reported_missing) {
                missing(i.local, i.line);
                reported_missing = true;
            }
            // A write needs the exclusive lock: after lock_shared on A, a write of A gets a note
            // while a read of A gets none.
            if (*lock != EXCLUSIVE && own_locks) {
                notes.push_back("Transaction " + t.name + " writes " + *variable + " on line " + std::to_string(i.line) +
                                (*lock == SHARED ? " with only a shared lock." : " without a lock."));
            }
            break;
        case Op::lock_shared:
            *lock = SHARED;  // a new shared lock, or a downgrade of the exclusive one
            break;
        case Op::lock_exclusive:
            *lock = EXCLUSIVE;
            break;
        case Op::unlock:
            *lock = UNLOCKED;
            break;
        }
    }
}

// True for exactly one edit, so equal words give false. That early return also guarantees a
// mismatch when the lengths are equal, which is why the scan for it needs no bound.
bool one_edit_apart(const std::string& a, const std::string& b) {
    if (a == b) return false;
    if (a.size() == b.size()) {
        std::size_t first = 0;
        while (a[first] == b[first]) first++;
        if (a.compare(first + 1, std::string::npos, b, first + 1, std::string::npos) == 0) return true;
        // Swapped neighbours: for "raed" and "read" the first mismatch is at 1, the letters at 1
        // and 2 match crosswise and the rest, "d", is equal. The size test comes first because
        // compare throws when its start lies past the end.
        return first + 1 < a.size() && a[first] == b[first + 1] && a[first + 1] == b[first] &&
               a.compare(first + 2, std::string::npos, b, first + 2, std::string::npos) == 0;
    }
    const std::string& longer = a.size() > b.size() ? a : b;
    const std::string& shorter = a.size() > b.size() ? b : a;
    if (longer.size() != shorter.size() + 1) return false;
    std::size_t first = 0;
    while (first < shorter.size() && shorter[first] == longer[first]) first++;
    // Skips one letter of the longer word: "unlok" and "unlock" part at 4, and "k" equals what
    // follows the "c". If the shorter word is a prefix of the longer, both remainders are empty
    // and match.
    return shorter.compare(first, std::string::npos, longer, first + 1, std::string::npos) == 0;
}

struct Keyword {
    const char* spelling;  // lower case, as the scanner knows it
    const char* shown;
};
// The order matters when a word is one edit from two spellings, as keyword_hint returns the first
// that fits.
constexpr Keyword keywords[] = {
    {"transaction", "Transaction"}, {"trans", "Trans"}, {"read", "Read"},         {"write", "Write"},
    {"done", "done"},               {"go", "go"},       {"lock", "Lock"},         {"readlock", "ReadLock"},
    {"writelock", "WriteLock"},     {"unlock", "Unlock"},
};

bool is_keyword(const std::string& word) {
    return std::any_of(std::begin(keywords), std::end(keywords), [&](const Keyword& k) { return word == k.spelling; });
}

}  // namespace

std::vector<std::string> static_notes(const CompiledScenario& scenario) {
    std::vector<std::string> notes;
    for (const CompiledTransaction& t : scenario.transactions) {
        two_phase_note(scenario, t, notes);
        access_notes(scenario, t, notes);
    }
    return notes;
}

std::string keyword_hint(std::string_view message, std::string_view source) {
    constexpr std::string_view prefix = "Syntax error on line ";
    if (message.substr(0, prefix.size()) != prefix) return "";
    // strtol stops at the first character that is not a digit, so text after the number does no
    // harm. The copy into a string gives it the terminating null that a string_view need not have.
    long line = std::strtol(std::string(message.substr(prefix.size())).c_str(), nullptr, 10);
    std::size_t begin = 0;
    for (long l = 1; l < line && begin != std::string_view::npos; l++) {
        begin = source.find('\n', begin);
        if (begin != std::string_view::npos) begin++;
    }
    if (begin == std::string_view::npos) return "";
    // On a last line without a newline the length comes out far too large, and substr cuts it at
    // the end of the source.
    std::string_view text = source.substr(begin, source.find('\n', begin) - begin);
    for (std::size_t i = 0; i < text.size();) {
        auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        auto name_char = [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '_'; };
        if (!letter(text[i]) && text[i] != '_') {
            i++;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && name_char(text[end])) end++;
        std::string word = lower_case(text.substr(i, end - i));
        if (word.size() >= 3 && !is_keyword(word)) {  // shorter words are too close to everything
            for (const Keyword& k : keywords) {
                if (one_edit_apart(word, k.spelling)) return std::string("did you mean ") + k.shown + "?";
            }
        }
        i = end;
    }
    return "";
}
