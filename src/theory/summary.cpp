/*
 * Folds a history event by event into byte tables of fixed size and reads the verdicts off them,
 * without keeping the events. new_summary sizes the tables, fold_event updates them, and
 * summary_verdicts joins a conflict graph test, a view test and the phenomena found. A version is
 * known by its writer and by its rank among the writers of the same variable. Events must be
 * folded in history order, since many marks depend on the ranks and statuses of that moment; which
 * transactions committed in the end is looked up when the verdicts are drawn.
 */
#include "theory/summary.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>

namespace {

// Both bits share one accessed byte, so a nonzero byte means the transaction touched the variable
// in either way.
constexpr std::uint8_t READ_BIT = 1, WROTE_BIT = 2;

std::size_t at(int index) { return static_cast<std::size_t>(index); }

// Offsets into the flat tables. Rows indexed by a version's writer have T + 1 entries, the last
// for the initial version. With 3 transactions and 2 variables, tx(2, 1) is 5, from(2, 1, 3) is 5
// * 4 + 3 = 23 and pending(2, 1, 2, 3) is (5 * 3 + 2) * 4 + 3 = 71, the last of 72.
struct Shape {
    int t;  // transactions
    int v;  // variables
    std::size_t tx(int transaction, int variable) const { return at(transaction * v + variable); }
    std::size_t pair(int from, int to) const { return at(from * t + to); }
    std::size_t from(int reader, int variable, int writer) const { return tx(reader, variable) * at(t + 1) + at(writer); }
    std::size_t since(int reader, int variable, int writer) const { return tx(reader, variable) * at(t) + at(writer); }
    std::size_t pending(int ti, int variable, int tj, int tk) const { return since(ti, variable, tj) * at(t + 1) + at(tk); }
};

Shape shape(const HistorySummary& s) { return Shape{s.transactions, s.variables}; }

// A version's writer as the summary codes it: the transaction, or T for the initial version.
std::uint8_t writer_code(const HistorySummary& s, int writer) {
    // T fits in the byte and differs from SUMMARY_NONE because new_summary asserts that it is
    // smaller.
    return static_cast<std::uint8_t>(writer == INITIAL_VERSION ? s.transactions : writer);
}

// Whether t wrote two variables or more: a committed writer's writes are all done, and only
// those of such a writer can be seen in part.
bool writes_several(const HistorySummary& s, int t) {
    int written = 0;
    for (int x = 0; x < s.variables; x++) written += (s.accessed[shape(s).tx(t, x)] & WROTE_BIT) != 0;
    return written > 1;
}

// The initial version ranks at -1, below the first installed one at 0. A transaction that has not
// written the variable yields SUMMARY_NONE, which is above any real rank.
int rank_of(const HistorySummary& s, int code, int variable) {
    return code == s.transactions ? -1 : s.write_rank[shape(s).tx(code, variable)];
}

// A read by t of another's version of X, ranked r, is a read after the commit of every
// installer of X that has committed (before it) and ranks at or below r: for A5A it is noted
// per installer; for A2 it completes the evidence of each earlier read of the same stretch that
// ranks below one of them, the highest being the easiest to rank below.
void fold_repeated_read(HistorySummary& s, int t, int x, int r) {
    Shape d = shape(s);
    // Stays -1 when no committed installer qualifies, and then no earlier read ranks below it. If
    // t read the initial version, u installed rank 0 and committed, and t now reads u's version,
    // best is 0 and -1 < 0 marks the earlier read.
    int best = -1;
    for (int u = 0; u < s.transactions; u++) {
        int rank = s.write_rank[d.tx(u, x)];
        if (u == t || s.status[at(u)] != SUMMARY_COMMITTED || rank == SUMMARY_NONE || rank > r) continue;
        best = std::max(best, rank);
        if (writes_several(s, u)) s.newer_read[d.since(t, x, u)] = 1;
    }
    for (int k = 0; k <= s.transactions; k++)
        if (s.a2_seen[d.from(t, x, k)] && rank_of(s, k, x) < best) s.a2_pending[d.from(t, x, k)] = 1;
}

// Draws the conflict edges by the history's order, then notes the version read. A read of t's own
// write leaves no reads_from mark, as it tells nothing about other transactions.
void fold_read(HistorySummary& s, const Event& e) {
    Shape d = shape(s);
    int t = e.transaction, x = e.variable;
    std::uint8_t code = writer_code(s, e.writer);
    if (s.order == ORDER_BY_STEP) {
        // Under step order each write of x so far came before this read, whichever version the
        // read names.
        for (int u = 0; u < s.transactions; u++)
            if (u != t && (s.accessed[d.tx(u, x)] & WROTE_BIT)) s.conflict[d.pair(u, t)] = 1;
        s.accessed[d.tx(t, x)] |= READ_BIT;
    } else if (e.writer != t) {
        // The read stands right after the write of its version: writes up to it precede it, later ones follow.
        int seen = e.writer == INITIAL_VERSION ? -1 : s.write_rank[d.tx(e.writer, x)];
        for (int u = 0; u < s.transactions; u++) {
            std::uint8_t rank = s.write_rank[d.tx(u, x)];
            if (u == t || rank == SUMMARY_NONE) continue;
            if (rank <= seen) s.conflict[d.pair(u, t)] = 1;
            else s.conflict[d.pair(t, u)] = 1;
        }
        s.accessed[d.tx(t, x)] |= READ_BIT;
    }
    if (e.writer != t) {
        s.reads_from[d.from(t, x, code)] = 1;
        // Must be decided now: a commit or abort by the writer later would hide that it was still
        // running. Once set, the flag stays.
        if (e.writer != INITIAL_VERSION && s.status[at(e.writer)] == SUMMARY_RUNNING) s.dirty_read = true;
        // In a serial order t would find its own write here, so another's version rules out view
        // equivalence.
        if (s.accessed[d.tx(t, x)] & WROTE_BIT) s.view_broken[at(t)] = 1;
        fold_repeated_read(s, t, x, rank_of(s, code, x));
        s.a2_seen[d.from(t, x, code)] = 1;
    }
    // A new read starts a new stretch: writes by others before it no longer lie between t's last
    // read and t's next write, so their marks are cleared.
    s.p4_last[d.tx(t, x)] = code;
    for (int u = 0; u < s.transactions; u++) s.since_read[d.since(t, x, u)] = 0;
}

// Gives t's version of x the highest rank while ranks stay dense from 0. If A, B and C hold 0, 1
// and 2 and A writes again, B and C drop to 0 and 1 and A takes 2; a first write simply takes the
// next free rank.
void move_to_latest(HistorySummary& s, int t, int x) {
    Shape d = shape(s);
    std::uint8_t old = s.write_rank[d.tx(t, x)];
    int writers = 0;
    for (int u = 0; u < s.transactions; u++) {
        std::uint8_t& rank = s.write_rank[d.tx(u, x)];
        if (rank == SUMMARY_NONE) continue;
        writers++;
        if (old != SUMMARY_NONE && rank > old) rank--;
    }
    s.write_rank[d.tx(t, x)] = static_cast<std::uint8_t>(old == SUMMARY_NONE ? writers : writers - 1);
}

// Besides adding edges from earlier users of x, a write withdraws evidence that rested on t's
// previous version of x, since a rank belongs to a writer's latest write only.
void fold_write(HistorySummary& s, const Event& e) {
    Shape d = shape(s);
    int t = e.transaction, x = e.variable;
    for (int u = 0; u < s.transactions; u++) {
        if (u == t) continue;
        if (s.accessed[d.tx(u, x)]) s.conflict[d.pair(u, t)] = 1;
        if ((s.accessed[d.tx(u, x)] & WROTE_BIT) && s.status[at(u)] == SUMMARY_RUNNING) s.dirty_write = true;
        if (s.reads_from[d.from(u, x, t)]) s.intermediate[d.pair(u, t)] = 1;  // u's read of t's X is now intermediate
        // t's version of X now ranks above every installer that committed before u's later read.
        s.a2_pending[d.from(u, x, t)] = 0;
        // t's last write of X is now after every pending write of X: it is between none of them.
        for (int k = 0; k <= s.transactions; k++) s.p4_pending[d.pending(u, x, t, k)] = 0;
    }
    // A pending entry stands for the pattern: t read version last, j wrote x, t wrote x. If j
    // writes again the entry is dropped above, yet since_read stays set, so another write by t
    // puts it back.
    std::uint8_t last = s.p4_last[d.tx(t, x)];
    if (last != SUMMARY_NONE)
        for (int j = 0; j < s.transactions; j++)
            if (s.since_read[d.since(t, x, j)]) s.p4_pending[d.pending(t, x, j, last)] = 1;
    for (int u = 0; u < s.transactions; u++)
        if (u != t && s.p4_last[d.tx(u, x)] != SUMMARY_NONE) s.since_read[d.since(u, x, t)] = 1;
    // t's own write ends its stretch of reads, so reads before it are not compared with those
    // after it.
    for (int k = 0; k <= s.transactions; k++) s.a2_seen[d.from(t, x, k)] = 0;
    move_to_latest(s, t, x);
    s.accessed[d.tx(t, x)] |= WROTE_BIT;
}

// Whether some path of one or more edges of the relation leads from a to b, for all a, b.
std::vector<std::uint8_t> closure(std::vector<std::uint8_t> relation, int n) {
    // The middle node k has to be the outermost loop: after round k the relation covers paths
    // whose inner nodes are numbered up to k. The argument is a copy, so the caller's edges stay
    // as they were.
    for (int k = 0; k < n; k++)
        for (int a = 0; a < n; a++)
            if (relation[at(a * n + k)])
                for (int b = 0; b < n; b++)
                    if (relation[at(k * n + b)]) relation[at(a * n + b)] = 1;
    return relation;
}

// No reflexive pairs are added by closure, so a marked diagonal entry means a real path from a
// node back to itself.
bool has_cycle(const std::vector<std::uint8_t>& relation, int n) {
    std::vector<std::uint8_t> reach = closure(relation, n);
    for (int a = 0; a < n; a++)
        if (reach[at(a * n + a)]) return true;
    return false;
}

// An rw edge a -> b with a way back from b to a in the closure.
bool rw_cycle(const std::vector<std::uint8_t>& rw, const std::vector<std::uint8_t>& back, int n) {
    // The relation given for the way back sets how many rw edges a cycle may hold: ww and wr edges
    // alone leave exactly one, while all edges allow further ones.
    std::vector<std::uint8_t> reach = closure(back, n);
    for (int a = 0; a < n; a++)
        for (int b = 0; b < n; b++)
            if (rw[at(a * n + b)] && reach[at(b * n + a)]) return true;
    return false;
}

// Read-only questions about a summary as it stands. It holds a reference, so the summary must
// outlive it. Rank comparisons against a writer make sense only if that writer wrote the variable,
// which callers check first.
struct Ends {
    const HistorySummary& s;
    Shape d;
    bool committed(int t) const { return s.status[at(t)] == SUMMARY_COMMITTED; }
    bool wrote(int t, int x) const { return (s.accessed[d.tx(t, x)] & WROTE_BIT) != 0; }
    int rank(int code, int x) const { return code == s.transactions ? -1 : s.write_rank[d.tx(code, x)]; }
    // Whether t read a version of x older than writer's installed one.
    bool read_older(int t, int x, int writer) const {
        for (int k = 0; k <= s.transactions; k++)
            if (s.reads_from[d.from(t, x, k)] && k != writer && rank(k, x) < rank(writer, x)) return true;
        return false;
    }
    // The committed writers of x by their installed versions, oldest first.
    std::vector<int> version_order(int x) const {
        std::vector<int> order;
        for (int t = 0; t < s.transactions; t++)
            if (committed(t) && wrote(t, x)) order.push_back(t);
        // Ranks of one variable are distinct, so the order has no ties.
        std::sort(order.begin(), order.end(), [&](int a, int b) { return rank(a, x) < rank(b, x); });
        return order;
    }
};

std::uint32_t bit(Phenomenon p) { return 1u << p; }

// Builds the dependency graph of the committed transactions: ww joins neighbouring versions, wr
// leads from a version's writer to its reader, and rw from the reader to the writer of the next
// version. With versions by A and then B, a read of A's by C gives wr from A to C and rw from C to
// B.
std::uint32_t dependency_phenomena(const Ends& e) {
    int n = e.s.transactions;
    std::vector<std::uint8_t> ww(at(n * n)), wr(at(n * n)), rw(at(n * n)), all(at(n * n));
    for (int x = 0; x < e.s.variables; x++) {
        std::vector<int> order = e.version_order(x);
        for (std::size_t p = 1; p < order.size(); p++) ww[at(order[p - 1] * n + order[p])] = 1;
        for (int reader = 0; reader < n; reader++) {
            if (!e.committed(reader)) continue;
            for (int k = 0; k <= n; k++) {
                if (!e.s.reads_from[e.d.from(reader, x, k)] || (k < n && !e.committed(k))) continue;
                if (k < n) wr[at(k * n + reader)] = 1;
                auto place = std::find(order.begin(), order.end(), k);
                // After the initial version comes the oldest committed one. If the next version is
                // the reader's own, no edge is drawn, as it would be a loop.
                auto next = k == n ? order.begin() : place + 1;
                if (next != order.end() && *next != reader) rw[at(reader * n + *next)] = 1;
            }
        }
    }
    std::vector<std::uint8_t> flow(at(n * n));
    for (std::size_t i = 0; i < flow.size(); i++) {
        flow[i] = ww[i] | wr[i];
        all[i] = flow[i] | rw[i];
    }
    std::uint32_t found = 0;
    if (has_cycle(ww, n)) found |= bit(G0);
    if (has_cycle(flow, n)) found |= bit(G1C);
    if (rw_cycle(rw, flow, n)) found |= bit(G_SINGLE);
    if (rw_cycle(rw, all, n)) found |= bit(G2_ITEM);
    return found;
}

// Whether t read a version of x ranked below writer's installed one and with no installed
// version of t's own ranked between them.
bool read_before(const Ends& e, int t, int x, int writer) {
    // The value -2 lies below even the initial version, so without a committed write of its own
    // nothing counts as between. With a read at -1, an own version at 0 and the writer's at 1, the
    // read is passed over.
    int own = e.committed(t) && e.wrote(t, x) ? e.rank(t, x) : -2;
    for (int k = 0; k <= e.s.transactions; k++) {
        int rank = e.rank(k, x);
        if (e.s.reads_from[e.d.from(t, x, k)] && rank < e.rank(writer, x) && !(rank < own && own < e.rank(writer, x)))
            return true;
    }
    return false;
}

// A2 and G1a, of a committed reader ti.
std::uint32_t reader_phenomena(const Ends& e, int ti) {
    const HistorySummary& s = e.s;
    int n = s.transactions;
    std::uint32_t found = 0;
    if (!e.committed(ti)) return found;
    for (int x = 0; x < s.variables; x++)
        for (int k = 0; k <= n; k++) {
            if (s.a2_pending[e.d.from(ti, x, k)]) found |= bit(A2);
            // Aborted writers keep their reads_from marks, so an abort that comes after the read
            // is found as well.
            if (k < n && s.status[at(k)] == SUMMARY_ABORTED && s.reads_from[e.d.from(ti, x, k)]) found |= bit(G1A);
        }
    return found;
}

// G1b, P4, A5A and A5B of ti with a committed tj.
std::uint32_t pair_phenomena(const Ends& e, int ti, int tj) {
    const HistorySummary& s = e.s;
    int n = s.transactions;
    std::uint32_t found = 0;
    if (e.committed(ti) && s.intermediate[e.d.pair(ti, tj)]) found |= bit(G1B);
    for (int x = 0; x < s.variables; x++) {
        // The ranks confirm the pending pattern: the version ti read must be older than tj's.
        // Reading tj's own version and then overwriting it loses nothing.
        for (int k = 0; k <= n && e.committed(ti); k++)
            if (s.p4_pending[e.d.pending(ti, x, tj, k)] && k != tj && e.rank(k, x) < e.rank(tj, x)) found |= bit(P4);
        for (int y = 0; y < s.variables; y++) {
            if (y == x || !e.wrote(tj, x)) continue;
            // ti saw y at or past tj's version but x from before it, so it saw only part of tj's
            // writes. An aborted ti counts too; a running one does not.
            if (s.status[at(ti)] != SUMMARY_RUNNING && s.newer_read[e.d.since(ti, y, tj)] && read_before(e, ti, x, tj))
                found |= bit(A5A);
            // Each read what the other overwrote, and neither wrote the other's variable. For
            // example, both read x and y in their initial versions, then ti writes y and tj writes
            // x.
            if (e.committed(ti) && !e.wrote(ti, x) && e.wrote(ti, y) && !e.wrote(tj, y) && e.read_older(ti, x, tj) &&
                e.read_older(tj, y, ti))
                found |= bit(A5B);
        }
    }
    return found;
}

// The two dirty flags were settled while folding and hold whatever the outcome of the
// transactions; the pair patterns need a committed tj.
std::uint32_t pattern_phenomena(const Ends& e) {
    const HistorySummary& s = e.s;
    std::uint32_t found = 0;
    if (s.dirty_write) found |= bit(P0);
    if (s.dirty_read) found |= bit(P1);
    for (int ti = 0; ti < s.transactions; ti++) {
        found |= reader_phenomena(e, ti);
        for (int tj = 0; tj < s.transactions; tj++)
            if (tj != ti && e.committed(tj)) found |= pair_phenomena(e, ti, tj);
    }
    return found;
}

// conflict holds edges between transactions of whatever outcome, so those with an end that is not
// committed are left out here.
bool conflict_acyclic(const Ends& e) {
    int n = e.s.transactions;
    std::vector<std::uint8_t> edges(at(n * n));
    for (int a = 0; a < n; a++)
        for (int b = 0; b < n; b++)
            edges[at(a * n + b)] = e.committed(a) && e.committed(b) && e.s.conflict[e.d.pair(a, b)];
    return !has_cycle(edges, n);
}

ViewVerdict view_verdict(const Ends& e) {
    const HistorySummary& s = e.s;
    int n = s.transactions;
    std::vector<int> nodes;
    for (int t = 0; t < n; t++)
        if (e.committed(t)) nodes.push_back(t);
    // Checked before the search, which may try every order of the nodes, a number that grows as a
    // factorial.
    if (static_cast<int>(nodes.size()) > max_view_transactions) return VIEW_NOT_CHECKED;
    for (int t : nodes) {
        // These cases fail in any serial order of the committed transactions, where a reader sees
        // the last write of a committed transaction or the initial version.
        if (s.view_broken[at(t)]) return VIEW_NOT_SERIALIZABLE;
        for (int k = 0; k < n; k++)
            if (s.intermediate[e.d.pair(t, k)]) return VIEW_NOT_SERIALIZABLE;
        for (int x = 0; x < s.variables; x++)
            for (int k = 0; k < n; k++)
                if (s.reads_from[e.d.from(t, x, k)] && !e.committed(k)) return VIEW_NOT_SERIALIZABLE;
    }
    std::vector<int> final_writer(at(s.variables));
    for (int x = 0; x < s.variables; x++) {
        std::vector<int> order = e.version_order(x);
        final_writer[at(x)] = order.empty() ? n : order.back();
    }
    std::vector<int> last(at(s.variables));
    // nodes was filled in ascending order, which next_permutation needs to visit every order. With
    // no committed transaction the body runs once, finds the initial versions in place and
    // accepts.
    do {
        std::fill(last.begin(), last.end(), n);
        bool same = true;
        for (int t : nodes) {
            // Reads are compared before t's own writes take effect. If t read x from two different
            // writers, one of the two marks fails in each order.
            for (int x = 0; x < s.variables; x++)
                for (int k = 0; k <= n; k++)
                    if (s.reads_from[e.d.from(t, x, k)] && last[at(x)] != k) same = false;
            for (int x = 0; x < s.variables; x++)
                if (e.wrote(t, x)) last[at(x)] = t;
        }
        if (same && last == final_writer) return VIEW_SERIALIZABLE;
    } while (std::next_permutation(nodes.begin(), nodes.end()));
    return VIEW_NOT_SERIALIZABLE;
}

}  // namespace

// The strict bound on transactions keeps SUMMARY_NONE apart from both ranks, at most T - 1, and
// writer codes, at most T.
HistorySummary new_summary(int transactions, int variables, ConflictOrder order) {
    assert(transactions >= 0 && transactions < SUMMARY_NONE && variables >= 0);
    HistorySummary s;
    s.transactions = transactions;
    s.variables = variables;
    s.order = order;
    std::size_t t = at(transactions), tv = at(transactions * variables);
    s.status.assign(t, SUMMARY_RUNNING);
    s.accessed.assign(tv, 0);
    s.write_rank.assign(tv, SUMMARY_NONE);
    s.reads_from.assign(tv * (t + 1), 0);
    s.conflict.assign(t * t, 0);
    s.intermediate.assign(t * t, 0);
    s.a2_seen.assign(tv * (t + 1), 0);
    s.a2_pending.assign(tv * (t + 1), 0);
    s.newer_read.assign(tv * t, 0);
    s.p4_last.assign(tv, SUMMARY_NONE);
    s.since_read.assign(tv * t, 0);
    // The largest table: 6 transactions and 4 variables take 24 * 6 * 7 = 1008 bytes.
    s.p4_pending.assign(tv * t * (t + 1), 0);
    s.view_broken.assign(t, 0);
    return s;
}

// A commit or abort changes only the status; its effect on edges and patterns shows when later
// events are folded or the verdicts are drawn.
void fold_event(HistorySummary& summary, const Event& event) {
    switch (event.kind) {
    case READ_EVENT: fold_read(summary, event); break;
    case WRITE_EVENT: fold_write(summary, event); break;
    case COMMIT_EVENT: summary.status[at(event.transaction)] = SUMMARY_COMMITTED; break;
    case ABORT_EVENT: summary.status[at(event.transaction)] = SUMMARY_ABORTED; break;
    }
}

// Aborted writers keep their rank but are passed over. If A holds rank 0 and B holds rank 1 and
// aborts, the answer is A again; a running writer does count.
int current_writer(const HistorySummary& summary, int variable) {
    Shape d = shape(summary);
    int writer = INITIAL_VERSION, best = -1;
    for (int t = 0; t < summary.transactions; t++) {
        std::uint8_t rank = summary.write_rank[d.tx(t, variable)];
        if (rank != SUMMARY_NONE && rank > best && summary.status[at(t)] != SUMMARY_ABORTED) {
            best = rank;
            writer = t;
        }
    }
    return writer;
}

// The tables are mixed in a fixed order, so equal contents give equal hashes. The numbers of
// transactions and variables are not mixed in, and different summaries may collide, so an equal
// hash does not prove equality.
std::uint64_t hash_summary(const HistorySummary& s) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    auto mix = [&](const std::vector<std::uint8_t>& bytes) {
        for (std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
    };
    for (const auto* part : {&s.status, &s.accessed, &s.write_rank, &s.reads_from, &s.conflict, &s.intermediate,
                             &s.a2_seen, &s.a2_pending, &s.newer_read, &s.p4_last, &s.since_read, &s.p4_pending,
                             &s.view_broken})
        mix(*part);
    // The three flags use separate bits, so each combination changes the hash differently before
    // the last multiplication.
    return (hash ^ (s.dirty_write ? 1u : 0u) ^ (s.dirty_read ? 2u : 0u) ^ (s.order == ORDER_BY_VERSION ? 4u : 0u)) *
           1099511628211ull;
}

// Changes nothing in the summary, so it may be asked after any prefix of the history and folding
// can go on. Transactions still running are left out of both serializability verdicts.
SummaryVerdicts summary_verdicts(const HistorySummary& summary) {
    Ends ends{summary, shape(summary)};
    return {conflict_acyclic(ends), view_verdict(ends), dependency_phenomena(ends) | pattern_phenomena(ends)};
}
