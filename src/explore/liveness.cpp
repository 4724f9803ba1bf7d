/*
 * Works out, once per transaction, which local slots are dead after each instruction, and clears
 * those slots in run states. transaction_liveness scans the instructions backward and packs the
 * lists into one array with offsets. A state must first go through forget_dead_at_start; after
 * that, calling forget_dead_after for each step keeps its dead locals cleared.
 */
#include "explore/liveness.hpp"

namespace {

// The value and the set flag both go to 0, so that states differing only in this local become
// equal.
void forget(RunState& state, int slot) {
    state.locals[static_cast<std::size_t>(slot)] = 0;
    state.local_set[static_cast<std::size_t>(slot)] = 0;
}

// The scan backward from the end, where every local is dead: at each instruction, first the
// locals it touches that are dead after it, then its own effect (an assignment's target or a
// Read's local is dead before it unless its expression uses it; what it uses is live).
TransactionLiveness transaction_liveness(const CompiledTransaction& t) {
    TransactionLiveness result;
    auto n = static_cast<std::size_t>(t.nr_locals);
    std::vector<std::uint8_t> live(n, 0);
    std::vector<std::size_t> seen(n, SIZE_MAX);  // the instruction that last listed the local
    std::size_t size = t.instructions.size();
    std::vector<std::vector<int>> dead_after(size);
    // Take a read of x, then y = x + 1, then a write of y. Going backward, y is dead after the
    // write and x after the assignment, while nothing is listed for the read; begin becomes 0, 0,
    // 1, 2 and dead becomes x, y.
    for (std::size_t p = size; p-- > 0;) {
        const Instruction& i = t.instructions[p];
        std::vector<int> touched;
        // An assignment's target must be pushed first, since the update of live below takes
        // touched[0] as the target and the rest as locals read.
        if (i.op == Op::assign || i.op == Op::read || i.op == Op::write) touched.push_back(i.local);
        if (i.op == Op::assign) {
            for (int c = i.code_begin; c < i.code_end; c++) {
                const Code& code = t.code[static_cast<std::size_t>(c)];
                if (reads_slot(code)) touched.push_back(code.operand);
            }
        }
        for (int slot : touched) {
            auto local = static_cast<std::size_t>(slot - t.first_local);
            // In x = x + 1 the slot is touched twice but must be listed once.
            if (seen[local] == p) continue;
            seen[local] = p;
            // live still describes the point after p here; it is moved to the point before p only
            // below.
            if (!live[local]) dead_after[p].push_back(slot);
        }
        if (i.op == Op::assign) {
            live[static_cast<std::size_t>(i.local - t.first_local)] = 0;
            // The operands are marked after the target is cleared, so in x = x + 1 x stays live
            // before the instruction.
            for (std::size_t l = 1; l < touched.size(); l++) live[static_cast<std::size_t>(touched[l] - t.first_local)] = 1;
        } else if (i.op == Op::read) {
            live[static_cast<std::size_t>(i.local - t.first_local)] = 0;
        } else if (i.op == Op::write) {
            live[static_cast<std::size_t>(i.local - t.first_local)] = 1;
        }
    }
    result.begin.reserve(size + 1);
    for (std::size_t p = 0; p < size; p++) {
        result.begin.push_back(static_cast<std::uint32_t>(result.dead.size()));
        result.dead.insert(result.dead.end(), dead_after[p].begin(), dead_after[p].end());
    }
    // One offset more than there are instructions, so that begin[p + 1] exists for the last one
    // too.
    result.begin.push_back(static_cast<std::uint32_t>(result.dead.size()));
    // live now describes the point before the first instruction; in a transaction with no
    // instructions every local is dead.
    for (std::size_t local = 0; local < n; local++) {
        if (!live[local]) result.dead_at_start.push_back(t.first_local + static_cast<int>(local));
    }
    return result;
}

}  // namespace

Liveness find_liveness(const CompiledScenario& scenario) {
    Liveness liveness;
    for (const CompiledTransaction& t : scenario.transactions) liveness.transactions.push_back(transaction_liveness(t));
    return liveness;
}

void forget_dead_at_start(const Liveness& liveness, RunState& state) {
    for (const TransactionLiveness& t : liveness.transactions) {
        for (int slot : t.dead_at_start) forget(state, slot);
    }
}

void forget_dead_after(const Liveness& liveness, RunState& state, std::size_t t, int ran) {
    const TransactionLiveness& transaction = liveness.transactions[t];
    auto p = static_cast<std::size_t>(ran);
    // ran is the index of the instruction just executed, not of the next one, and must lie within
    // the transaction.
    for (std::uint32_t d = transaction.begin[p]; d < transaction.begin[p + 1]; d++) forget(state, transaction.dead[d]);
}

std::uint64_t liveness_bytes(const Liveness& liveness) {
    std::uint64_t total = liveness.transactions.capacity() * sizeof(TransactionLiveness);
    for (const TransactionLiveness& t : liveness.transactions) {
        total += t.begin.capacity() * sizeof(std::uint32_t) + (t.dead.capacity() + t.dead_at_start.capacity()) * sizeof(int);
    }
    return total;
}
