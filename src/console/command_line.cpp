/*
 * Splits the arguments into file names and options for the table's reader, which calls next and
 * then, for an option, take_value. Both advance the same position, so a value taken from the
 * following argument is not met again as an argument. A false from next means the end or an error,
 * told apart only by message, which must therefore start empty.
 */
#include "console/command_line.hpp"

bool CommandLineScanner::next(CommandLineArgument& argument, std::string& message) {
    if (next_ >= argc_) return false;
    argument = CommandLineArgument{};
    argument.whole = argv_[next_++];
    const std::string& whole = argument.whole;
    if (whole == "--" && !only_file_names_) {
        only_file_names_ = true;
        // Recurses once at most: with the flag set, a second "--" is a file name.
        return next(argument, message);
    }
    if (only_file_names_ || whole.empty() || whole[0] != '-' || whole == "-") {
        if (whole.empty()) {
            message = "the scenario file name is empty";
            return false;
        }
        argument.is_file_name = true;
        argument.name = whole;
        return true;
    }
    std::size_t equals = whole.find('=');
    // Only long options split: "--seed=5" gives "--seed" and "5", but "-s=5" stays whole.
    argument.joined = whole.rfind("--", 0) == 0 && equals != std::string::npos;
    argument.name = argument.joined ? whole.substr(0, equals) : whole;
    if (argument.joined) argument.value = whole.substr(equals + 1);
    return true;
}

bool CommandLineScanner::take_value(CommandLineArgument& argument, bool takes_value, std::string& message) {
    if (!takes_value) {
        if (argument.joined) message = "option '" + argument.name + "' takes no value";
        return !argument.joined;
    }
    if (argument.joined) return true;
    if (next_ >= argc_) {
        message = "option '" + argument.name + "' needs a value";
        return false;
    }
    argument.value = argv_[next_++];
    return true;
}

bool decimal_number(const std::string& text, std::uint64_t min, std::uint64_t max, std::uint64_t& value) {
    // Nineteen nines still fit in 64 bits, so the sum below can't wrap; leading zeros count
    // towards the limit.
    if (text.empty() || text.size() > 19) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value >= min && value <= max;
}

std::string bad_value_message(std::string_view name, std::string_view what, const std::string& value) {
    return "option '" + std::string(name) + "' wants " + std::string(what) + ", not '" + value + "'";
}
