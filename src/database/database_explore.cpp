/*
 * Runs a scenario through its schedules on a real database and stores the result in the explorer's
 * own answer form, next to the answer of the nearest model level. explore_on_database drives it:
 * it opens the database, grows a statement tree over it with extra lanes, searches the tree, then
 * adds the serial orders and ranks the outcomes. A scenario that fails before its first step skips
 * the search and gets an answer of one certain outcome. The database is released before the
 * model's search starts.
 */
#include "database/database_explore.hpp"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <thread>

#include "database/schedules.hpp"
#include "database/sqlite.hpp"
#ifdef QUORVEL_POSTGRESQL
#include "database/postgresql.hpp"
#endif
#include "database/statement_tree.hpp"
#include "engine/isolation.hpp"
#include "engine/step.hpp"
#include "explore/checks.hpp"
#include "explore/explore.hpp"

namespace {

// The serial orders of each outcome, as the model judges them (an outcome with aborts by its
// committed transactions alone): a serial run waits for nobody, so the model's run of the
// instructions is the database's too.
void add_serial_orders(const CompiledScenario& program, const RunState& start, Answer& answer) {
    // The number of orders grows as a factorial, so above the limit none is tried and the answer
    // says so.
    if (program.transactions.size() > max_serial_transactions) {
        answer.serial = Answer::Serial::too_many;
        return;
    }
    // The facts keep the order of the outcomes, since the lists of serial orders are matched to
    // outcomes by position. Ranking must therefore come later, on the whole answer.
    std::vector<OutcomeFacts> facts;
    for (const FoundOutcome& o : answer.search.outcomes) facts.push_back(o.facts);
    answer.serial = Answer::Serial::checked;
    serial_orders(program, start, facts, CheckBudget{}, answer.serial_orders);
}

// A run that fails before its first step ends in that error on the database too, untouched.
void answer_early_error(const CompiledScenario& program, Answer& answer, const std::string& message) {
    FoundOutcome outcome;
    outcome.facts = error_facts(message);
    outcome.identity = outcome_text(outcome.facts);
    // Together with the powers' base of 1 set below, this makes the probability 1 over a power of
    // 1: the outcome is certain.
    outcome.probability.numerator = 1;
    outcome.schedules = 1;
    answer.search.powers.base = 1;
    answer.search.outcomes.push_back(std::move(outcome));
    std::size_t transactions = program.transactions.size();
    if (transactions > max_serial_transactions) {
        answer.serial = Answer::Serial::too_many;
        return;
    }
    answer.serial = Answer::Serial::checked;
    std::vector<int> order(transactions);
    // next_permutation visits every order only when it starts from the sorted one. Three
    // transactions give six orders, from 0 1 2 to 2 1 0, and all of them belong to the single
    // outcome, because the error comes before any transaction moves.
    std::iota(order.begin(), order.end(), 0);
    answer.serial_orders.assign(1, {});
    do answer.serial_orders[0].push_back(order);
    while (std::next_permutation(order.begin(), order.end()));
}

// The model level beside the database's; PostgreSQL settles every deadlock by aborting a victim,
// and so does the model beside it.
ExploredRun run_model(const DatabaseRequest& request, const std::string& file_name, const LoadedScenario& loaded,
                      DatabaseLevel database_level, std::size_t input_bytes, const std::atomic<bool>& interrupted) {
    Isolation level = nearest_model_level(database_level);
    bool victims = level_engine(database_level) == Engine::postgresql;
    ExploreOptions options;
    options.abort_deadlock_victims = victims;
    options.file_names = {file_name};
    options.levels = {level};
    options.levels_given = true;
    // The limits and switches come from the same request as the database's search, so that the two
    // answers can be compared.
    options.max_states = request.max_states;
    options.nr_seeds = 0;
    options.threads = request.threads;
    options.phenomena = request.phenomena;
    options.retries = request.retries;
    // The program is built first because the search reads it from the run. It gets the same
    // victims and retries as the options, and the two must agree.
    ExploredRun run{program_at(loaded.scenario, level, victims, request.retries), {}};
    run.answer = explore_scenario(options, file_name, loaded, run.program, input_bytes, interrupted);
    return run;
}

// Turns the search's counted figures into fractions, one row per transaction in the program's
// order. It needs the powers in found.search, so it must run before that search is moved away.
std::vector<TransactionShare> shares(const CompiledScenario& program, DatabaseSearch& found) {
    std::vector<TransactionShare> shares;
    for (std::size_t t = 0; t < program.transactions.size(); t++) {
        TransactionFigures& figures = found.transactions[t];
        shares.push_back({program.transactions[t].name, to_fraction(figures.blocked, found.search.powers),
                          to_fraction(figures.aborted, found.search.powers), to_fraction(figures.retries, found.search.powers),
                          figures.abort_texts});
    }
    return shares;
}

}  // namespace

// A given --threads is taken as it is, even above the default cap. Otherwise the core count is
// clamped: 16 cores give 4 lanes, and an unknown count, which the library reports as 0, gives 1.
std::size_t database_lanes(const DatabaseRequest& request) {
    if (request.threads > 0) return static_cast<std::size_t>(request.threads);
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, default_database_lanes);
}

// Only PostgreSQL is told the lane. Without it in the build, the cast to void keeps the compiler
// from warning about an unused parameter.
std::unique_ptr<Database> open_database(const DatabaseRequest& request, DatabaseLevel level, int lane) {
#ifdef QUORVEL_POSTGRESQL
    if (level_engine(level) == Engine::postgresql) return open_postgresql(request.place, level, lane);
#else
    (void)lane;
#endif
    return open_sqlite(request.place, level);
}

CompiledScenario database_program(const LoadedScenario& loaded, DatabaseLevel level, int retries) {
    CompiledScenario program = program_at(
        loaded.scenario, level_engine(level) == Engine::sqlite ? Isolation::as_written : nearest_model_level(level));
    program.retries = retries;
    return program;
}

// Makes a build-time choice visible at run time: the command line accepts "postgresql" only when
// this is true.
bool postgresql_built() {
#ifdef QUORVEL_POSTGRESQL
    return true;
#else
    return false;
#endif
}

// Goes through the transactions in their stored order, so "first" need not mean the lowest line
// number. An unlock counts too. The texts run parallel to the instructions, hence the loop by
// index.
std::string first_lock_statement(const CompiledScenario& scenario) {
    for (const CompiledTransaction& transaction : scenario.transactions)
        for (std::size_t i = 0; i < transaction.instructions.size(); i++)
            if (transaction.instructions[i].op == Op::lock_exclusive || transaction.instructions[i].op == Op::lock_shared ||
                transaction.instructions[i].op == Op::unlock)
                return std::string(transaction.texts[i].form) + " at line " + std::to_string(transaction.instructions[i].line) +
                       " of " + transaction.name;
    return "";
}

DatabaseRun explore_on_database(const DatabaseRequest& request, const std::string& file_name, const LoadedScenario& loaded,
                                DatabaseLevel level, std::size_t input_bytes, const std::atomic<bool>& interrupted) {
    auto started = std::chrono::steady_clock::now();
    DatabaseRun run;
    run.level = level;
    Engine engine = level_engine(level);
    run.program = database_program(loaded, level, request.retries);
    Answer& answer = run.answer;
    answer.file_name = file_name;
    if (engine == Engine::postgresql && !first_lock_statement(loaded.scenario).empty())
        answer.notes.push_back("The scenario's lock statements are left out: the database's level protects its accesses.");
    answer.isolation = nearest_model_level(level);  // no seeds: quorvel runs no database
    // Opened even when the scenario has an early error, so the version is still reported and a
    // database that cannot be made is still an error.
    std::unique_ptr<Database> database = open_database(request, level);
    run.version = database->version();
    if (!loaded.early_error.empty()) {
        answer_early_error(run.program, answer, loaded.early_error);
        answer.search.phenomena = request.phenomena;
        for (const CompiledTransaction& transaction : run.program.transactions)
            run.transactions.push_back({transaction.name, 0, 0, 0, {}});
    } else {
        RunState start = start_at(run.program, loaded.start);
        int lanes = 0;
        // Numbers the further lanes 1, 2, 3 and so on; the database opened above is lane 0.
        LaneOpener open_lane = [&] { return open_database(request, level, ++lanes); };
        StatementTree tree = new_statement_tree(run.program, start, *database, open_lane, database_lanes(request));
        DatabaseSearch found = search_database(
            tree, {request.max_states, request.phenomena, &interrupted, request.progress ? database_level_name(level) : ""});
        run.statements = found.statements;
        // The lanes the tree really holds, which is not taken from the number asked for.
        answer.threads = static_cast<int>(tree.lanes.size());
        run.transactions = shares(run.program, found);
        answer.search = std::move(found.search);
        // An interrupted search may lack outcomes, so no serial orders are worked out for it.
        if (interrupted.load()) {
            answer.serial = Answer::Serial::interrupted;
        } else {
            add_serial_orders(run.program, start, answer);
        }
    }
    // The tree that uses this database ended with the block above, so it can go now. Closing it
    // counts in the measured time; the model's search does not.
    database.reset();
    answer.seeds.assign(answer.search.outcomes.size(), -1);
    rank_outcomes(answer);
    answer.search_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    answer.total_seconds = answer.search_seconds;
    run.model = run_model(request, file_name, loaded, level, input_bytes, interrupted);
    return run;
}
