// An expectations file (NAME.expect, TOML) read into claims: what a teacher expects of a
// scenario, each expectation with a name, its points and one claim. The file is never part of
// the scenario; the claims name outcomes, phenomena and levels as the explorer prints them.
//
//     level = "read-committed"      # optional: the level of every claim below (as-written)
//
//     [[expect]]
//     name = "The balance is always right"
//     points = 2
//     level = "serializable"        # optional: this claim's own level
//     outcomes = { equal = ["Balance = 120"] }
//
// The claims, one per expectation:
//     outcomes = { equal | includes | excludes = ["Total = 150", ...] }
//     probability = { outcome = "Total = 140", equal | at-most | at-least = "1/32" }
//     serial = "every-outcome" | "every-committed"
//     conflict-serializable = true
//     phenomenon = { name = "P4" }                  (never), or with equal | at-most | at-least
//     deadlock = "never", or { equal | at-most | at-least = "1/8" }
//     warnings = "none", or ["Transaction T reads X on line 4 without a lock.", ...]  (the
//                explorer's notes and the lock statements' warnings as quorvel prints them)
//     same-work-as = "original.scn"                 (beside the expectations file)
//     locks = { at-most = 4 }
//     schedule = { steps = "T1 T2 T1", outcome = "X = 2" } or { steps = ..., phenomenon = "P1" }
//     weakest-level = "repeatable-read"            (at most one; it sets the level of the claims
//                                                    without one of their own, which must hold
//                                                    there and not all at each weaker level)
// An outcome text is a part of an outcome as the explorer prints it: "Total = 150" matches
// "A = 90, B = 60, Total = 150".
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gmpxx.h>

#include "engine/compiled.hpp"
#include "theory/analysis.hpp"

enum class ClaimKind : std::uint8_t { outcomes, probability, serial, conflict_serializable, phenomenon, deadlock,
                                      warnings, same_work_as, locks, schedule, weakest_level };

enum class Comparison : std::uint8_t { equal, at_most, at_least };

// A fraction claimed of a probability: "= 1/4", "<= 1/8", ">= 1/2".
struct FractionClaim {
    Comparison comparison = Comparison::equal;
    mpq_class value;
};

enum class SetClaim : std::uint8_t { equal, includes, excludes };

// One outcome text of a claim and where it stands, for a name the scenario lacks.
struct OutcomeText {
    std::string text;
    std::vector<std::string> parts;  // split at ", "
    std::string key;                 // the key it was given with
    int line = 0;
};

// The options of one exploration that a claim can set: its level, and beside it any other
// option of a level's runs (retrying aborted transactions, say) as the explorer gains them. The
// claims with equal settings share one search; other settings get a search of their own.
struct RunSettings {
    Isolation level = Isolation::as_written;
    friend bool operator==(const RunSettings&, const RunSettings&) = default;
};

struct Expectation {
    std::string name;
    double points = 0;
    int line = 0;  // of its [[expect]]
    ClaimKind kind = ClaimKind::outcomes;
    std::string key;  // the claim's key, as written
    RunSettings settings;
    bool own_level = false;  // level given in the expectation itself
    SetClaim set = SetClaim::equal;
    std::vector<OutcomeText> outcomes;  // outcomes; probability's and schedule's one
    FractionClaim fraction;             // probability, phenomenon, deadlock
    bool committed_only = false;        // serial
    Phenomenon phenomenon = PHENOMENON_COUNT;  // phenomenon, schedule
    std::vector<std::string> warnings;  // warnings: the exact set ("none": empty)
    std::string original;               // same-work-as: the file name, beside the expectations
    std::int64_t most_locks = 0;        // locks
    std::string steps;                  // schedule
    int steps_line = 0;
    Isolation weakest = Isolation::as_written;  // weakest-level
};

struct Expectations {
    std::string file_name;
    std::vector<Expectation> list;
};

// The expectations of the file, or false with the message "FILE:LINE: ..." naming the key and
// what was expected there.
bool read_expectations(const std::string& file_name, Expectations& expectations, std::string& message);

// The parts of an outcome's text, split at ", ": "A = 90", "B = 60", "deadlock".
std::vector<std::string> outcome_parts(const std::string& text);

// The phenomenon a name gives ("G1b", "A5B": any letter case), or false.
bool phenomenon_from_name(const std::string& name, Phenomenon& phenomenon);

// The chain of levels the weakest-level claim climbs, weakest first: the locking levels (the
// snapshot levels are neither weaker nor stronger than all of them).
inline constexpr Isolation level_chain[] = {Isolation::none, Isolation::read_uncommitted, Isolation::read_committed,
                                            Isolation::repeatable_read, Isolation::serializable};

// The largest expectations file read.
constexpr std::size_t max_expectations_bytes = std::size_t{1} << 20;
