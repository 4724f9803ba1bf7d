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

// What is known of a figure's two sides: the same, a difference, or (a run having stopped)
// neither.
enum class Agreement { same, differs, not_known };

// One figure of both sides: an outcome's probability, a verdict's or a phenomenon's share of
// all runs, a transaction's probability of aborting.
struct ComparedFigure {
    // "outcome", "conflict-serializable", "view-serializable", "phenomenon", "aborted", and with
    // retries "retries" (a mean, not a probability)
    std::string kind;
    std::string label;  // the outcome's text, the phenomenon's name, the transaction's name; "" for a verdict
    mpq_class database, model;
    Agreement agreement = Agreement::same;
};

// What is known of one figure, whole or stopped on each side. A stopped run's figure only grows
// with what it did not explore (a mean of retries as a probability does), so it may yet reach
// the other side's unless it already exceeds a whole one.
Agreement agreement_of(const mpq_class& database, const mpq_class& model, bool database_whole, bool model_whole);

// Every outcome of either side (the database's first, most likely first), the verdicts, every
// phenomenon that either side shows, every transaction's abort, each with what is known of it.
std::vector<ComparedFigure> compare_with_model(const DatabaseRun& run);

void print_database_runs(const std::vector<DatabaseRun>& runs);
void print_database_runs_json(const std::vector<DatabaseRun>& runs);
