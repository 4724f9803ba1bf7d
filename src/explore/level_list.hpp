// The levels as --list-levels prints them: a line each, the name and its rule; or, as JSON, an
// array of {"name", "description", "default" (the scenario's own locks, the level when none is
// given), "lock_free" (no lock taken at all), "locks" (the level takes locks of its own),
// "snapshot" (reads see the transaction's snapshot)}.
#pragma once
#include <string>

std::string level_list_text(bool json);
