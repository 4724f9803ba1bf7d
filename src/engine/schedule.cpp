/*
 * Turns a text of names into transaction indices in one left-to-right scan, matching each word
 * without regard to case against the scenario's transactions in order. Found indices are appended
 * in text order, repeats included, and an empty or blank text adds none.
 */
#include "engine/schedule.hpp"

#include "language/symbols.hpp"

bool parse_schedule(const CompiledScenario& scenario, const std::string& text, std::vector<int>& schedule,
                    std::string& message) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t' || text[i] == '\n') {
            i++;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n') end++;
        std::string word = lower_case(text.substr(i, end - i));
        int found = -1;
        for (std::size_t t = 0; t < scenario.transactions.size() && found < 0; t++) {
            if (lower_case(scenario.transactions[t].name) == word) found = static_cast<int>(t);
        }
        if (found < 0) {
            message = "The schedule names '" + text.substr(i, end - i) + "', which is no transaction of the scenario.";
            // Indices of the words before the unknown one stay in schedule.
            return false;
        }
        schedule.push_back(found);
        i = end;
    }
    return true;
}
