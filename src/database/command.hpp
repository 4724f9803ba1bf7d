// quorvel-explore --database: the command line of a run on a real database, and the run. The
// explorer's program hands its whole command line here when it names a database.
#pragma once
#include <atomic>
#include <string>

#include "engine/load.hpp"

// Whether the command line asks for a database (--database, before any "--").
bool database_requested(int argc, char** argv);

// Reads the command line, loads each file with load (the program's loader, with its hints),
// runs it at each level asked for and prints the answer. The exit status.
int run_database_explorer(int argc, char** argv, LoadedScenario (*load)(const std::string& file_name),
                          const std::atomic<bool>& interrupted);
