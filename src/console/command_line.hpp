// A program's command line read against its table of options. "--name VALUE" and
// "--name=VALUE" give an option its value, "-" names standard input, and after "--" every
// argument is a file name. The arguments are read in order and reading stops at the first bad
// one, so the message is always about the earliest.
#pragma once
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One row of a program's table: a flag sets, an option with a value reads it (false with the
// message for a bad value). Exactly one of set and read is given.
template <class Settings>
struct CommandLineOption {
    std::string_view name;  // "--json", "-v"
    void (*set)(Settings& settings);
    bool (*read)(Settings& settings, const std::string& value, std::string& message);
};

// An argument as the reader meets it: a file name, or an option's name and its value when it
// was joined to it with "=".
struct CommandLineArgument {
    bool is_file_name = false;
    std::string name;   // the file name, or the option's name up to any "="
    std::string whole;  // the argument as given
    std::string value;
    bool joined = false;
};

// The arguments one at a time; the table's reader below is its one user.
class CommandLineScanner {
  public:
    CommandLineScanner(int argc, char** argv) : argc_(argc), argv_(argv) {}

    // The next argument: false at the end, or with the message for an empty file name.
    bool next(CommandLineArgument& argument, std::string& message);

    // Gives an option that takes one its value, joined or the next argument; false with the
    // message when it has none, or when one that takes none was given one.
    bool take_value(CommandLineArgument& argument, bool takes_value, std::string& message);

  private:
    int argc_;
    char** argv_;
    int next_ = 1;
    bool only_file_names_ = false;
};

// The message for an option the table does not have.
using UnknownOptionMessage = std::string (*)(const CommandLineArgument& argument);

// Reads the command line: each option through its row, each file name appended. False with the
// message for the first bad argument.
template <class Settings>
bool read_command_line(int argc, char** argv, std::span<const CommandLineOption<Settings>> table, Settings& settings,
                       std::vector<std::string>& file_names, UnknownOptionMessage unknown, std::string& message) {
    CommandLineScanner scanner(argc, argv);
    CommandLineArgument argument;
    while (scanner.next(argument, message)) {
        if (argument.is_file_name) {
            file_names.push_back(argument.name);
            continue;
        }
        auto named = [&](const CommandLineOption<Settings>& option) { return option.name == argument.name; };
        auto row = std::find_if(table.begin(), table.end(), named);
        if (row == table.end()) {
            message = unknown(argument);
            return false;
        }
        if (!scanner.take_value(argument, row->read != nullptr, message)) return false;
        if (row->set != nullptr) row->set(settings);
        if (row->read != nullptr && !row->read(settings, argument.value, message)) return false;
    }
    return message.empty();
}

// Decimal digits only, their number from min to max.
bool decimal_number(const std::string& text, std::uint64_t min, std::uint64_t max, std::uint64_t& value);

// "option 'NAME' wants WHAT, not 'VALUE'": a bad value's message.
std::string bad_value_message(std::string_view name, std::string_view what, const std::string& value);
