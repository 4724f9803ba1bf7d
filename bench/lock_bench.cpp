// request_lock on a busy table: sixteen registered transactions hold SHARED locks on many
// variables, and one request at a time goes through the survey of the whole table. The
// table keeps its size across iterations, so every iteration sees the same load.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.hpp"
#include "engine/database.hpp"
#include "console/fatal.hpp"
#include "console/key_press.hpp"
#include "console/output.hpp"
#include "language/scanner.hpp"
#include "engine/scheduler.hpp"
#include "language/symbols.hpp"

namespace {

constexpr int nr_holders = 16;

struct BusyTable {
    Database* db;
    std::vector<Transaction*> transactions;
    std::vector<int> variables;  // variables[i] is locked SHARED by transactions[i % nr_holders]
    int free_variable;           // locked by nobody

    explicit BusyTable(int nr_locks) {
        bench::ensure_keywords();
        verbosity = 0;
        db = new_database();
        for (int i = 0; i < nr_holders; i++) {
            int name = symbol_intern(("Holder" + std::to_string(i)).c_str(), ID);
            Transaction* t = new_transaction(make_id_node(name), nullptr);
            add_transaction(t);
            transactions.push_back(t);
        }
        for (int i = 0; i < nr_locks; i++) {
            int variable = symbol_intern(("Row" + std::to_string(i)).c_str(), ID);
            variables.push_back(variable);
            request_lock(db, variable, transactions[static_cast<std::size_t>(i % nr_holders)], SHARED);
        }
        free_variable = symbol_intern("Unlocked", ID);
    }
    ~BusyTable() {
        reset_scheduler();
        free_environment(db->variables);  // no run hands them to the tally here
        free_database(db);
    }
    BusyTable(const BusyTable&) = delete;
    BusyTable& operator=(const BusyTable&) = delete;
};

// A grant on a variable nobody holds, then its release: an append and a removal.
void BM_request_lock_grant_release(benchmark::State& state) {
    BusyTable table(static_cast<int>(state.range(0)));
    Transaction* t = table.transactions[0];
    for (auto _ : state) {
        benchmark::DoNotOptimize(request_lock(table.db, table.free_variable, t, EXCLUSIVE));
        benchmark::DoNotOptimize(request_lock(table.db, table.free_variable, t, UNLOCKED));
    }
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_request_lock_grant_release)->Arg(16)->Arg(256)->Arg(4096);

// The sole SHARED holder upgrades in place, then downgrades again, which wakes the waiters.
void BM_request_lock_upgrade_downgrade(benchmark::State& state) {
    BusyTable table(static_cast<int>(state.range(0)));
    Transaction* t = table.transactions[0];
    int variable = table.variables[0];
    for (auto _ : state) {
        benchmark::DoNotOptimize(request_lock(table.db, variable, t, EXCLUSIVE));
        benchmark::DoNotOptimize(request_lock(table.db, variable, t, SHARED));
    }
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_request_lock_upgrade_downgrade)->Arg(16)->Arg(256)->Arg(4096);

// A conflicting request blocks its transaction; waking the variable makes it runnable again.
void BM_request_lock_conflict(benchmark::State& state) {
    BusyTable table(static_cast<int>(state.range(0)));
    Transaction* t = table.transactions[1];
    int variable = table.variables[0];  // held SHARED by transactions[0]
    for (auto _ : state) {
        benchmark::DoNotOptimize(request_lock(table.db, variable, t, EXCLUSIVE));
        wake_transactions(variable);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_request_lock_conflict)->Arg(16)->Arg(256)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
