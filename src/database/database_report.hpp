// A database run as the student reads it: which database and level, the answer in the
// explorer's words, what the database made each transaction do (blocked, aborted, with the
// database's texts), and the figures side by side with the model level, each difference
// marked; and the same as JSON: the explorer's object for each side, with the engine, the
// level and the comparison around them.
#pragma once
#include <string>
#include <vector>

#include <gmpxx.h>

#include "database/database_explore.hpp"

// One figure of both sides: an outcome's probability, a verdict's or a phenomenon's share of
// all runs, a transaction's probability of aborting.
struct ComparedFigure {
    // "outcome", "conflict-serializable", "view-serializable", "phenomenon", "aborted", and with
    // retries "retries" (a mean, not a probability)
    std::string kind;
    std::string label;  // the outcome's text, the phenomenon's name, the transaction's name; "" for a verdict
    mpq_class database, model;
};

// Every outcome of either side (the database's first, most likely first), the verdicts, every
// phenomenon that either side shows, every transaction's abort.
std::vector<ComparedFigure> compare_with_model(const DatabaseRun& run);

void print_database_runs(const std::vector<DatabaseRun>& runs);
void print_database_runs_json(const std::vector<DatabaseRun>& runs);
