/*
 * Writes throttled progress reports to standard error. Each tick checks the steady clock against
 * next_ and returns early until a report is due, so a search can call it often at the cost of a
 * clock read. A due report goes through json_line or terminal_line, according to the form fixed at
 * construction. A terminal line stays on screen until finish erases it, so finish must come before
 * other text goes to that terminal.
 */
#include "explore/progress.hpp"

#include <cstdio>
#include <string>

#include <fmt/format.h>
#include <unistd.h>

#include "console/json.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto first_json_report = std::chrono::milliseconds(250);
constexpr auto first_terminal_report = std::chrono::seconds(1);
constexpr auto between_reports = std::chrono::milliseconds(250);

const char* phase_name(ProgressPhase phase) {
    switch (phase) {
    case ProgressPhase::search: return "search";
    case ProgressPhase::seeds: return "seeds";
    case ProgressPhase::serial: return "serial";
    }
    return "search";
}

std::string terminal_line(ProgressPhase phase, std::uint64_t states, double explored) {
    std::string line = "quorvel-explore: " + grouped_digits(states) + " states";
    switch (phase) {
    case ProgressPhase::search:
        return line + fmt::format(", {:.1f} % of the probability explored", 100 * explored);
    case ProgressPhase::seeds: return line + "; trying seeds";
    case ProgressPhase::serial: return line + "; running the serial orders";
    }
    return line;
}

// One line of --progress: {"progress":{"phase":"search","states":120,"explored":0.500}}, explored
// null outside the search.
std::string json_line(ProgressPhase phase, std::uint64_t states, double explored) {
    JsonWriter json;
    json.begin_object();
    json.key("progress");
    json.begin_object();
    json.key("phase");
    json.string(phase_name(phase));
    json.key("states");
    json.unsigned_integer(states);
    json.key("explored");
    if (explored < 0) {
        json.null();
    } else {
        json.fixed(explored, 3);
    }
    json.end_object();
    json.end_object();
    return json.text + '\n';
}

}  // namespace

std::string grouped_digits(std::uint64_t number) {
    std::string digits = std::to_string(number), grouped;
    for (std::size_t i = 0; i < digits.size(); i++) {
        // digits.size() - i digits are still to come, so a comma goes before each full group of
        // three: 1234567 gets one at i = 1 and i = 4. Testing i > 0 keeps 123456 from starting
        // with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

ProgressReport::Form ProgressReport::form_for(bool json_lines_asked) {
    if (json_lines_asked) return Form::json_lines;
#ifdef __EMSCRIPTEN__
    return Form::none;
#else
    return isatty(STDERR_FILENO) != 0 ? Form::terminal : Form::none;
#endif
}

ProgressReport::ProgressReport(Form form)
    : form_(form), started_(Clock::now()),
      next_(started_ + (form == Form::terminal ? Clock::duration(first_terminal_report) : Clock::duration(first_json_report))) {}

void ProgressReport::tick(ProgressPhase phase, std::uint64_t states, const std::function<double()>& explored) {
    if (form_ == Form::none) return;
    Clock::time_point now = Clock::now();
    if (now < next_) return;
    // Counted from now and not from the old next_, so a tick that comes late is not followed by a
    // burst of overdue reports.
    next_ = now + between_reports;
    // Outside the search the callback is not called; json_line turns the negative share into null.
    double share = phase == ProgressPhase::search ? explored() : -1;
    if (share > 1) share = 1;
    if (form_ == Form::json_lines) {
        std::fputs(json_line(phase, states, share).c_str(), stderr);
    } else {
        // The escape sequence erases the old line first, or a shorter text would leave its tail
        // behind.
        std::fprintf(stderr, "\r\033[K%s", terminal_line(phase, states, share).c_str());
        line_shown_ = true;
    }
    std::fflush(stderr);
}

void ProgressReport::finish() {
    if (!line_shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    line_shown_ = false;
}
