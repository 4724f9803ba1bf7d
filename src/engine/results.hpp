// The tally of the distinct outcomes of all runs of the invocation.
#pragma once
#include "engine/environment.hpp"

struct Result {
    Environment* variables;  // the final database of the first run with this outcome; owned
    int deadlocked;          // 0 or 1
    int nr_times;            // runs with this outcome
    Result* next;            // the outcome recorded before this one
};

// Counts a run's outcome; the tally takes over vars, keeping it for a new outcome only.
void record_result(Environment* vars, int deadlocked);

// "There %s %d %s:" and one line per outcome, newest first.
void print_results();

// Empties the tally, releasing its outcomes. Used only by the fuzz target, between two inputs.
void reset_results();
