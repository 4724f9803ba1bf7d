// Every schedule of one run on a real database, as the model counts them: each step a uniform
// pick among the transactions that can move, so each schedule's probability is the product of
// 1/n over its steps. A schedule's state is its node in the statement tree (what the database
// did) and each transaction's next instruction (the assignments it ran since); everything else
// is a function of those two, so equal states merge and the answer stays exact. Every step adds
// one to the depth of the node or to an instruction count, so the states are visited in order of
// that sum, each after all the states that lead to it.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "database/statement_tree.hpp"
#include "explore/search.hpp"

struct ScheduleOptions {
    std::uint64_t max_states = 20000000;  // stop after about this many states
    bool phenomena = true;
    const std::atomic<bool>* interrupted = nullptr;
    // When not empty: a run longer than a second reports on standard error, once a second, under
    // this name, the states so far and the probability of the schedules followed to their end.
    std::string progress_name;
};

// What the database made one transaction do over all schedules.
struct TransactionFigures {
    Scaled blocked;                      // the schedules in which it waited at least once
    Scaled aborted;                      // those in which it aborted (its last attempt, with retries)
    Scaled retries;                      // its retries, each schedule's weighed by its probability: their mean
    std::vector<std::string> abort_texts;  // the database's texts of its aborts, each once, in the order met
};

struct DatabaseSearch {
    SearchResult search;  // outcomes, witnesses, theory, powers: as the explorer's
    std::vector<TransactionFigures> transactions;
    std::uint64_t statements = 0;  // the distinct database steps: the statement tree's nodes, its root aside
};

DatabaseSearch search_database(StatementTree& tree, const ScheduleOptions& options);
