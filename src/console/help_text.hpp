// An option's line in a program's --help: the option and its words, wrapped at blanks under the
// column where the words begin, so that a text made at run time (such as a list of names) reads
// as the written ones do.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// head is the option as it starts its line, padded to the column of the words ("  --isolation
// LEVEL  "); every line is at most width columns (a longer word stands alone) and ends in a line end.
std::string help_option(std::string_view head, std::string_view words, std::size_t width);
