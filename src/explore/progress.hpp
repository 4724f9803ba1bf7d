// What the explorer says while it works, on standard error: with --progress one JSON line per
// report, for the page's worker,
//   {"progress":{"phase":"search","states":123456,"explored":0.632}}
// the first after a quarter second, then at most four a second; without it, when standard error
// is a terminal and the run has lasted a second, one line for a person, rewritten in place and
// cleared at the end. Otherwise nothing. "explored" is the share of the probability whose outcome
// is known, or null where the phase cannot tell (the seed search, the serial orders).
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

enum class ProgressPhase { search, seeds, serial };

class ProgressReport {
public:
    enum class Form { none, json_lines, terminal };

    // The form for the command line: JSON lines when asked for, else a terminal's line when
    // standard error is a terminal, else none.
    static Form form_for(bool json_lines_asked);

    explicit ProgressReport(Form form);
    ProgressReport(const ProgressReport&) = delete;
    ProgressReport& operator=(const ProgressReport&) = delete;

    // Reports, when it is time to, the phase and the states so far; explored gives the share
    // explored, negative for unknown, and is called only when a report is made.
    void tick(ProgressPhase phase, std::uint64_t states, const std::function<double()>& explored);

    // Clears the terminal's line, if one was written.
    void finish();

private:
    Form form_;
    std::chrono::steady_clock::time_point started_, next_;
    bool line_shown_ = false;
};

// "1,234,567".
std::string grouped_digits(std::uint64_t number);
