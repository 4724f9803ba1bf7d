// The levels as --list-levels prints them: a line each, the name and its rule; or, as JSON, an
// array of {"name", "description"}.
#pragma once
#include <string>

std::string level_list_text(bool json);
