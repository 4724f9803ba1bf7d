// The exit statuses of every program, as the man pages' table lists them.
#pragma once

constexpr int exit_done = 0;     // the work is done (and every check passed)
constexpr int exit_failure = 1;  // a failure: a bad scenario, a failed run or write, a failed check;
                                 // also quorvel's bad command line, which its definition fixes
constexpr int exit_usage = 2;    // a usage error: a bad command line or a bad expectations file
