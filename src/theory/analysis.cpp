/*
 * Judges one history of reads, writes, commits and aborts: whether its committed transactions are
 * conflict and view serializable, and which phenomena it shows. analyse_history indexes the events
 * once in Facts, which the other steps consult. The version orders come first, because the
 * dependency graph and the view check are built on them. Both graphs are edge lists searched by
 * the same find_cycle, and the cycle phenomena differ only in the edge kinds they pass to it. The
 * other phenomena are looked for directly in the indexed events, each reporting the first instance
 * met. An event's index serves as its time.
 */
#include "theory/analysis.hpp"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <utility>

namespace {

// Differs from -1, which version_event returns for the initial version. Both are negative, so
// make_finding drops either from its evidence.
constexpr int UNRESOLVED = -2;  // a read of a buffered write that was never installed

// Turns an int index into a subscript without a sign warning. A negative index would become a huge
// one, so the -1 and -2 markers must be tested before they get here.
std::size_t at(int index) { return static_cast<std::size_t>(index); }

// The history indexed once: each transaction's reads and writes of each variable, its finish.
struct Facts {
    // A reference, so the history must outlive the Facts; analyse_history keeps its Facts only for
    // the length of one call.
    const History& history;
    int nr_transactions;
    int nr_variables;
    // Each list ascends, because events are entered in history order. The code relies on this:
    // back() is the last write, front() the first, and a loop over reads can stop early.
    std::vector<std::vector<int>> writes;  // transaction * variables + variable -> its write events
    std::vector<std::vector<int>> reads;   // the same for its read events
    std::vector<int> commit;               // transaction -> its commit event, -1
    // Together with commit this tells three states apart: a commit of 0 or more is committed, a
    // commit of -1 with a finish of 0 or more is aborted, and -1 in both is unfinished.
    std::vector<int> finish;               // transaction -> its commit or abort event, -1
    std::vector<std::vector<int>> written; // transaction -> the variables it wrote, ascending

    // Sizes the tables from the counts in the history and then fills them in one pass over the
    // events. Every transaction and variable index in the events must lie below those counts,
    // since no subscript is checked.
    explicit Facts(const History& h)
        : history(h), nr_transactions(h.transactions), nr_variables(h.variables),
          writes(at(h.transactions * h.variables)), reads(at(h.transactions * h.variables)),
          commit(at(h.transactions), -1), finish(at(h.transactions), -1), written(at(h.transactions)) {
        for (std::size_t i = 0; i < h.events.size(); i++) {
            const Event& e = h.events[i];
            int index = static_cast<int>(i);
            if (e.kind == READ_EVENT) reads[cell(e.transaction, e.variable)].push_back(index);
            if (e.kind == WRITE_EVENT) writes[cell(e.transaction, e.variable)].push_back(index);
            // The test for a negative entry keeps the first commit, should a transaction have more
            // than one.
            if (e.kind == COMMIT_EVENT && commit[at(e.transaction)] < 0) commit[at(e.transaction)] = index;
            if ((e.kind == COMMIT_EVENT || e.kind == ABORT_EVENT) && finish[at(e.transaction)] < 0)
                finish[at(e.transaction)] = index;
        }
        // Runs after the event pass, when the write lists are complete. Walking the variables
        // upwards gives the ascending order in which read_skew and write_skew try them.
        for (int t = 0; t < h.transactions; t++)
            for (int x = 0; x < h.variables; x++)
                if (!writes[cell(t, x)].empty()) written[at(t)].push_back(x);
    }
    // Row by transaction, column by variable: with 3 variables, transaction 2 and variable 1 share
    // cell 2 * 3 + 1 = 7.
    std::size_t cell(int transaction, int variable) const { return at(transaction * nr_variables + variable); }
    const Event& event(int index) const { return history.events[at(index)]; }
    bool committed(int transaction) const { return commit[at(transaction)] >= 0; }
    // The event of transaction's installed version of variable, -1 when it never wrote it.
    int installed(int transaction, int variable) const {
        // The last write counts as the installed one, also for a transaction that aborted or never
        // finished, so callers that need a committed version test committed themselves.
        const std::vector<int>& list = writes[cell(transaction, variable)];
        return list.empty() ? -1 : list.back();
    }
    bool wrote(int transaction, int variable) const { return !writes[cell(transaction, variable)].empty(); }
    bool read_any(int transaction, int variable) const { return !reads[cell(transaction, variable)].empty(); }
    // The write a read saw: -1 for the initial version.
    int version_event(int read) const {
        const Event& r = event(read);
        // -1 lies below every event index, so the initial version compares as older than any write
        // without a special case.
        if (r.writer == INITIAL_VERSION) return -1;
        const std::vector<int>& list = writes[cell(r.writer, r.variable)];
        // write_number counts the writer's writes of this variable from 0. If they are events 3
        // and 8, number 0 gives 3, number 1 gives 8, and number 2 gives UNRESOLVED.
        return r.write_number < static_cast<int>(list.size()) ? list[at(r.write_number)] : UNRESOLVED;
    }
    // Where the version a read saw stands when versions are compared: its writer's installed write.
    int rank(int read) const {
        const Event& r = event(read);
        if (r.writer == INITIAL_VERSION) return -1;
        int installed_event = installed(r.writer, r.variable);
        // A read of an early write takes the rank of the writer's last one: with writes at 3 and
        // 8, a read that saw 3 still ranks 8. A writer without any installed write ranks above all
        // versions, so such a read never counts as having seen an older one.
        return installed_event < 0 ? INT_MAX : installed_event;
    }
};

// Lets callers list their evidence in any order and with markers for absent events: {9, -1, 4, 9}
// becomes {4, 9}. The cycle is left empty here and filled by add_cycle_finding alone.
Finding make_finding(Phenomenon phenomenon, std::vector<int> events, int subject, int other, int variable) {
    events.erase(std::remove_if(events.begin(), events.end(), [](int e) { return e < 0; }), events.end());
    std::sort(events.begin(), events.end());
    events.erase(std::unique(events.begin(), events.end()), events.end());
    Finding finding{phenomenon, std::move(events), {}, subject, other, variable};
    return finding;
}

// One edge per (from, to, variable, kind): the first one offered is kept. A hashed set, not a
// table of every possible edge: the edges are few, the possible ones T^2 V.
struct EdgeSet {
    int nr_transactions;
    std::unordered_set<std::uint64_t> seen;  // ((variable * T + from) * T + to) * 3 + kind
    // The caller's vector, to which add appends; it must outlive the set.
    std::vector<Edge>& edges;
    void add(const Edge& edge) {
        auto t = static_cast<std::uint64_t>(nr_transactions);
        // Mixes the four parts so that different edges get different keys, given from and to below
        // T and a kind below 3. With T = 4, variable 1, from 2 and to 3 the key is ((1 * 4 + 2) *
        // 4 + 3) * 3 = 81 plus the kind.
        std::uint64_t key = ((static_cast<std::uint64_t>(edge.variable) * t + static_cast<std::uint64_t>(edge.from)) * t +
                             static_cast<std::uint64_t>(edge.to)) * 3 + edge.kind;
        // A repeated edge is dropped, events and all, so the order in which a graph offers its
        // edges decides which two events stand for each.
        if (seen.insert(key).second) edges.push_back(edge);
    }
};

EdgeSet edge_set(const Facts& facts, std::vector<Edge>& edges) { return EdgeSet{facts.nr_transactions, {}, edges}; }

// For each variable, lists the committed transactions that wrote it, from the oldest installed
// version to the newest. The initial version has no entry, and a variable nobody committed a write
// to gets an empty list.
std::vector<std::vector<int>> version_orders(const Facts& facts) {
    std::vector<std::vector<int>> orders(at(facts.nr_variables));
    for (int x = 0; x < facts.nr_variables; x++) {
        for (int t = 0; t < facts.nr_transactions; t++)
            if (facts.committed(t) && facts.wrote(t, x)) orders[at(x)].push_back(t);
        // Compares last writes, not first ones. If transaction 0 writes x at events 2 and 9 and
        // transaction 1 writes it at 5, the order is 1, 0. Event indices are distinct, so there
        // are no ties.
        std::sort(orders[at(x)].begin(), orders[at(x)].end(),
                  [&](int a, int b) { return facts.installed(a, x) < facts.installed(b, x); });
    }
    return orders;
}

// Builds the graph over versions: WW from each version's writer to the next one's, WR from a
// version's writer to its reader, and RW from a reader to the writer of the version that follows
// the one it read.
std::vector<Edge> dependency_graph(const Facts& facts, const std::vector<std::vector<int>>& orders) {
    std::vector<Edge> edges;
    EdgeSet set = edge_set(facts, edges);
    for (int x = 0; x < facts.nr_variables; x++) {
        const std::vector<int>& order = orders[at(x)];
        // The inverse of order: transaction to position, or -1 for one that installed no committed
        // version of x.
        std::vector<int> place(at(facts.nr_transactions), -1);
        for (std::size_t p = 0; p < order.size(); p++) place[at(order[p])] = static_cast<int>(p);
        // Only neighbours get an edge. A dependency between versions further apart follows from
        // the path through those between them, so cycles are not lost.
        for (std::size_t p = 1; p < order.size(); p++)
            set.add({order[p - 1], order[p], x, WW, facts.installed(order[p - 1], x), facts.installed(order[p], x)});
        for (int reader = 0; reader < facts.nr_transactions; reader++) {
            if (!facts.committed(reader)) continue;
            for (int r : facts.reads[facts.cell(reader, x)]) {
                int writer = facts.event(r).writer;
                // Reads of the reader's own writes and of versions by uncommitted writers
                // contribute no edge. The first test also protects the lookups by writer, as the
                // initial version is no transaction.
                if (writer != INITIAL_VERSION && (writer == reader || !facts.committed(writer))) continue;
                if (writer != INITIAL_VERSION) set.add({writer, reader, x, WR, facts.version_event(r), r});
                // The position of the version after the one read. With order 2, 0, 1, a read of
                // transaction 0's version (position 1) gives position 2, transaction 1, while a
                // read of the initial version gives position 0, transaction 2.
                std::size_t next = at(writer == INITIAL_VERSION ? 0 : place[at(writer)] + 1);
                // A position past the end means the newest version was read, which nobody
                // overwrote. If the reader itself wrote the next version, there is no edge, since
                // a transaction does not depend on itself.
                if (next < order.size() && order[next] != reader)
                    set.add({reader, order[next], x, RW, r, facts.installed(order[next], x)});
            }
        }
    }
    return edges;
}

// Where an operation stands when the conflict graph orders it: a write at its place in the
// history; a read at its own place, or (ordered by version) just after the write it saw.
long long conflict_place(const Facts& facts, int index) {
    // Doubling the indices leaves an odd number free after each write. A write at event 5 stands
    // at 10 and one at 6 at 12; a read at event 9 that saw event 5 stands at 18 by step but at 11
    // by version. A read of the initial version lands at -1, before everything.
    const Event& e = facts.event(index);
    if (e.kind == WRITE_EVENT || facts.history.order == ORDER_BY_STEP) return 2LL * index;
    return 2LL * facts.version_event(index) + 1;
}

// For each variable, walks the committed operations in their order and draws an edge from each
// other transaction whose earlier operation conflicts with the current one. Unlike the dependency
// graph, this links operations at any distance, not only neighbouring versions.
std::vector<Edge> conflict_graph(const Facts& facts) {
    std::vector<Edge> edges;
    EdgeSet set = edge_set(facts, edges);
    for (int x = 0; x < facts.nr_variables; x++) {
        std::vector<std::pair<long long, int>> operations;
        for (int t = 0; t < facts.nr_transactions; t++) {
            if (!facts.committed(t)) continue;
            for (int w : facts.writes[facts.cell(t, x)]) operations.emplace_back(conflict_place(facts, w), w);
            // A read whose write was never installed has no place in an order by version, so it is
            // left out under both orders.
            for (int r : facts.reads[facts.cell(t, x)])
                if (facts.version_event(r) != UNRESOLVED) operations.emplace_back(conflict_place(facts, r), r);
        }
        // Pairs compare by place and then by event index, so reads of the same version, which
        // share a place when ordered by version, keep their order in the history.
        std::sort(operations.begin(), operations.end());
        // The first operation of each transaction is enough: EdgeSet keeps one edge per pair,
        // variable and kind, so later operations of the same transaction would add nothing.
        std::vector<int> first_write(at(facts.nr_transactions), -1), first_read(at(facts.nr_transactions), -1);
        for (const auto& [place, index] : operations) {
            const Event& e = facts.event(index);
            bool write = e.kind == WRITE_EVENT;
            for (int u = 0; u < facts.nr_transactions; u++) {
                if (u == e.transaction) continue;
                // An earlier write conflicts with both kinds of operation, so the kind of edge
                // depends on the current one.
                if (first_write[at(u)] >= 0) set.add({u, e.transaction, x, write ? WW : WR, first_write[at(u)], index});
                // An earlier read conflicts only with a write; two reads can change places without
                // effect and get no edge.
                if (write && first_read[at(u)] >= 0) set.add({u, e.transaction, x, RW, first_read[at(u)], index});
            }
            // Recorded only after the edges of this operation are drawn, and only once for each
            // transaction and kind, so the entry stays at the earliest event.
            int& first = write ? first_write[at(e.transaction)] : first_read[at(e.transaction)];
            if (first < 0) first = index;
        }
    }
    return edges;
}

// Turns a kind into one bit, so that a set of kinds fits in one unsigned and find_cycle can test
// membership with a single &.
constexpr unsigned kind_bit(DependencyKind kind) { return 1u << kind; }
constexpr unsigned ALL_KINDS = kind_bit(WW) | kind_bit(WR) | kind_bit(RW);

// A cycle that contains an edge of a kind in must and otherwise only edges of kinds in allowed:
// the first such edge in the list, closed by a shortest way back. The edge indices round it,
// starting at its smallest transaction; empty when there is none.
std::vector<int> find_cycle(const std::vector<Edge>& edges, int nr_transactions, unsigned must, unsigned allowed) {
    // An edge in must need not be in allowed. G_SINGLE uses this: must is RW and allowed is WW and
    // WR, so the way back holds no second RW edge.
    std::size_t n = at(nr_transactions);
    std::vector<std::vector<int>> out(n);  // transaction -> allowed edges leaving it
    for (std::size_t i = 0; i < edges.size(); i++)
        if (allowed & kind_bit(edges[i].kind)) out[at(edges[i].from)].push_back(static_cast<int>(i));
    // Breadth first from source: the edge by which each transaction was first reached, -1.
    auto search = [&](int source, std::vector<int>& reached) {
        // Cleared for each source. The source's own entry stays -1, as it is marked visited before
        // the search begins.
        reached.assign(n, -1);
        std::vector<int> queue{source};
        std::vector<bool> visited(n);
        visited[at(source)] = true;
        // Goes by position and not by iterator, because the queue grows inside the loop and may
        // move its storage.
        for (std::size_t head = 0; head < queue.size(); head++)
            for (int e : out[at(queue[head])]) {
                int to = edges[at(e)].to;
                if (visited[at(to)]) continue;
                visited[at(to)] = true;
                reached[at(to)] = e;
                queue.push_back(to);
            }
    };
    // One search is kept per source, so several candidate edges into the same transaction share
    // its result, and no transaction is searched from unless a candidate edge leads to it.
    std::vector<std::vector<int>> reached_by(n);
    std::vector<bool> searched(n);
    for (std::size_t i = 0; i < edges.size(); i++) {
        const Edge& edge = edges[i];
        if (!(must & kind_bit(edge.kind))) continue;
        if (!searched[at(edge.to)]) {
            search(edge.to, reached_by[at(edge.to)]);
            searched[at(edge.to)] = true;
        }
        const std::vector<int>& back = reached_by[at(edge.to)];
        // The start of the edge cannot be reached from its end, so no cycle of the wanted form
        // goes through this edge and the next candidate is tried.
        if (back[at(edge.from)] < 0) continue;
        std::vector<int> path;
        // Follows the reaching edges backwards from the edge's start to its end, so path comes out
        // reversed. With edge 0 from T2 to T0, edge 1 from T0 to T1 and edge 2 from T1 to T2, the
        // path for edge 0 is 2, 1.
        for (int t = edge.from; t != edge.to; t = edges[at(back[at(t)])].from) path.push_back(back[at(t)]);
        std::vector<int> cycle{static_cast<int>(i)};
        // Reversing the path puts the edges in walking order: the example becomes 0, 1, 2, each
        // edge starting where the one before it ends.
        cycle.insert(cycle.end(), path.rbegin(), path.rend());
        auto smallest = std::min_element(cycle.begin(), cycle.end(),
                                         [&](int a, int b) { return edges[at(a)].from < edges[at(b)].from; });
        // Rotation keeps the walking order and only moves the starting point. In the example edge
        // 1 leaves the smallest transaction, T0, and the result is 1, 2, 0, so the same cycle is
        // shown alike whichever edge led to it.
        std::rotate(cycle.begin(), smallest, cycle.end());
        return cycle;
    }
    return {};
}

// The topological orders of the committed transactions, at most cap of them, by backtracking
// over an explicit stack; more is set when there are others.
void topological_orders(const Facts& facts, const std::vector<Edge>& edges, int cap,
                        std::vector<std::vector<int>>& orders, bool& more) {
    std::size_t n = at(facts.nr_transactions);
    // Folds parallel edges into one, so that indegree counts distinct predecessors. The same pair
    // may have several edges, of different variables or kinds.
    std::vector<std::vector<bool>> successor(n, std::vector<bool>(n));
    std::vector<int> indegree(n, 0);
    for (const Edge& edge : edges)
        if (!successor[at(edge.from)][at(edge.to)]) {
            successor[at(edge.from)][at(edge.to)] = true;
            indegree[at(edge.to)]++;
        }
    std::vector<int> nodes;
    // Ascending, so the orders are produced in lexicographic order and the cap keeps the smallest
    // ones.
    for (int t = 0; t < facts.nr_transactions; t++)
        if (facts.committed(t)) nodes.push_back(t);
    std::vector<bool> used(n);
    std::vector<int> order;
    // One entry per depth: the position in nodes to try next there. While the search goes on it
    // has one entry more than order has transactions.
    std::vector<std::size_t> next_try{0};
    // With delta 1 it removes t's outgoing edges from the counts, with -1 it puts them back. Each
    // placement must be undone by exactly one reverse call, or the counts drift.
    auto take = [&](int t, int delta) {
        for (std::size_t s = 0; s < n; s++)
            if (successor[at(t)][s]) indegree[s] -= delta;
    };
    more = false;
    while (!next_try.empty()) {
        // The cap is tested only when a further order is complete, so more becomes true only if
        // one beyond the cap exists. With no committed transaction the empty order counts as
        // complete and is the single result.
        if (order.size() == nodes.size()) {
            if (static_cast<int>(orders.size()) == cap) {
                more = true;
                return;
            }
            orders.push_back(order);
        }
        // A reference into next_try, so the entry must be advanced before push_back below, which
        // may move the storage. A transaction can be placed when it is unused and all its
        // predecessors have been placed.
        std::size_t& k = next_try.back();
        while (k < nodes.size() && (used[at(nodes[k])] || indegree[at(nodes[k])] != 0)) k++;
        if (k < nodes.size()) {
            int t = nodes[k++];
            used[at(t)] = true;
            take(t, 1);
            order.push_back(t);
            next_try.push_back(0);
            continue;
        }
        // Nothing is left to try at this depth: drop it and take back the transaction that led
        // here. The depth above has already advanced its entry and goes on with the next
        // candidate.
        next_try.pop_back();
        // An empty order here means that the outermost depth is used up and the search is over.
        if (order.empty()) break;
        used[at(order.back())] = false;
        take(order.back(), -1);
        order.pop_back();
    }
}

// View serializability: every read of another transaction's version must see a committed
// writer's installed one with no write of its own before it; then some order of the committed
// transactions must give each such read its writer as the last writer before it, and each
// variable its final installer.
ViewVerdict view_check(const Facts& facts, const std::vector<std::vector<int>>& orders, std::vector<int>& found) {
    // Built in ascending order, which next_permutation needs in order to reach every arrangement
    // before it returns false.
    std::vector<int> nodes;
    for (int t = 0; t < facts.nr_transactions; t++)
        if (facts.committed(t)) nodes.push_back(t);
    // The search below may try every arrangement, n! of them for n committed transactions, so
    // larger histories get their own verdict instead of a wrong one.
    if (static_cast<int>(nodes.size()) > max_view_transactions) return VIEW_NOT_CHECKED;
    std::vector<std::vector<std::pair<int, int>>> reads_from(at(facts.nr_transactions));  // (variable, writer)
    std::vector<std::vector<int>> written(at(facts.nr_transactions));
    for (int t : nodes)
        for (int x = 0; x < facts.nr_variables; x++) {
            if (facts.wrote(t, x)) written[at(t)].push_back(x);
            for (int r : facts.reads[facts.cell(t, x)]) {
                const Event& e = facts.event(r);
                // A read of the transaction's own write puts no condition on where the others
                // stand.
                if (e.writer == t) continue;
                // In a serial run a transaction that has written x reads its own value, so a later
                // read of another's version fits no order at all.
                if (facts.wrote(t, x) && facts.writes[facts.cell(t, x)].front() < r) return VIEW_NOT_SERIALIZABLE;
                if (e.writer != INITIAL_VERSION && (!facts.committed(e.writer) || facts.version_event(r) != facts.installed(e.writer, x)))
                    return VIEW_NOT_SERIALIZABLE;
                reads_from[at(t)].emplace_back(x, e.writer);
            }
        }
    // While an arrangement is replayed, this holds the last writer of each variable so far.
    std::vector<int> last(at(facts.nr_variables));
    do {
        std::fill(last.begin(), last.end(), INITIAL_VERSION);
        bool same = true;
        for (std::size_t i = 0; i < nodes.size() && same; i++) {
            // The reads are compared before the transaction's own writes are applied. That is
            // right because the test above has refused every read of another's version that comes
            // after a write of its own.
            for (const auto& [x, writer] : reads_from[at(nodes[i])]) same = same && last[at(x)] == writer;
            for (int x : written[at(nodes[i])]) last[at(x)] = nodes[i];
        }
        // The final state must match as well: each variable's last writer has to be the last one
        // in its version order, or the initial version where nobody wrote it.
        for (int x = 0; x < facts.nr_variables && same; x++)
            same = last[at(x)] == (orders[at(x)].empty() ? INITIAL_VERSION : orders[at(x)].back());
        if (same) {
            // The first fitting arrangement in lexicographic order. With no committed transaction
            // the loop body still runs once and accepts the empty one.
            found = nodes;
            return VIEW_SERIALIZABLE;
        }
    } while (std::next_permutation(nodes.begin(), nodes.end()));
    return VIEW_NOT_SERIALIZABLE;
}

// Looks for one cycle of the given kinds and reports it if there is one. The events are those at
// both ends of every edge, sorted by make_finding, while the cycle keeps the edges in walking
// order. Subject, other and variable are -1, as a cycle has no single one of them.
void add_cycle_finding(Analysis& analysis, Phenomenon phenomenon, unsigned must, unsigned allowed, int nr_transactions) {
    std::vector<int> cycle = find_cycle(analysis.dependencies, nr_transactions, must, allowed);
    if (cycle.empty()) return;
    std::vector<int> events;
    for (int e : cycle) {
        events.push_back(analysis.dependencies[at(e)].from_event);
        events.push_back(analysis.dependencies[at(e)].to_event);
    }
    Finding finding = make_finding(phenomenon, events, -1, -1, -1);
    for (int e : cycle) finding.cycle.push_back(analysis.dependencies[at(e)]);
    analysis.findings.push_back(finding);
}

// A committed transaction's read of a version whose writer aborted.
bool aborted_read(const Facts& facts, Finding& finding) {
    for (std::size_t i = 0; i < facts.history.events.size(); i++) {
        const Event& r = facts.history.events[i];
        int index = static_cast<int>(i);
        if (r.kind != READ_EVENT || r.writer == INITIAL_VERSION || r.writer == r.transaction) continue;
        // The writer must have finished without a commit, which means an abort. One still
        // unfinished at the end of the history does not count here.
        if (!facts.committed(r.transaction) || facts.committed(r.writer) || facts.finish[at(r.writer)] < 0) continue;
        finding = make_finding(G1A,
                               {facts.version_event(index), index, facts.finish[at(r.writer)],
                                facts.commit[at(r.transaction)]},
                               r.transaction, r.writer, r.variable);
        return true;
    }
    return false;
}

// Finds the first committed transaction that read a committed writer's version other than its
// last. If the writer wrote x at events 3 and 8 and the read saw 3, the values 3 and 8 differ and
// the read is reported.
bool intermediate_read(const Facts& facts, Finding& finding) {
    for (std::size_t i = 0; i < facts.history.events.size(); i++) {
        const Event& r = facts.history.events[i];
        int index = static_cast<int>(i);
        if (r.kind != READ_EVENT || r.writer == INITIAL_VERSION || r.writer == r.transaction) continue;
        if (!facts.committed(r.transaction) || !facts.committed(r.writer)) continue;
        if (facts.version_event(index) == facts.installed(r.writer, r.variable)) continue;
        finding = make_finding(G1B,
                               {facts.version_event(index), index, facts.installed(r.writer, r.variable),
                                facts.commit[at(r.writer)], facts.commit[at(r.transaction)]},
                               r.transaction, r.writer, r.variable);
        return true;
    }
    return false;
}

// Finds the first write to a variable that another transaction has written and not yet finished
// with. Neither has to commit, now or later. The later writer becomes the subject and the earlier
// one the other.
bool dirty_write(const Facts& facts, Finding& finding) {
    std::vector<int> last_write(facts.writes.size(), -1);
    std::vector<bool> finished(at(facts.nr_transactions));
    for (std::size_t i = 0; i < facts.history.events.size(); i++) {
        const Event& e = facts.history.events[i];
        // Marked as the scan passes the event, so finished describes the state at the current
        // event and not at the end of the history.
        if (e.kind == COMMIT_EVENT || e.kind == ABORT_EVENT) finished[at(e.transaction)] = true;
        if (e.kind != WRITE_EVENT) continue;
        for (int u = 0; u < facts.nr_transactions; u++) {
            int earlier = last_write[facts.cell(u, e.variable)];
            if (u == e.transaction || earlier < 0 || finished[at(u)]) continue;
            finding = make_finding(P0, {earlier, static_cast<int>(i)}, e.transaction, u, e.variable);
            return true;
        }
        // Recorded after the comparison. Only the latest write of each transaction is kept, which
        // is enough to show that one is pending.
        last_write[facts.cell(e.transaction, e.variable)] = static_cast<int>(i);
    }
    return false;
}

// Finds the first read of another transaction's write made before that transaction finished. The
// reader's fate does not matter, and neither does how the writer ends: a writer that commits later
// still counts.
bool dirty_read(const Facts& facts, Finding& finding) {
    for (std::size_t i = 0; i < facts.history.events.size(); i++) {
        const Event& r = facts.history.events[i];
        int index = static_cast<int>(i);
        if (r.kind != READ_EVENT || r.writer == INITIAL_VERSION || r.writer == r.transaction) continue;
        int finish = facts.finish[at(r.writer)];
        // The writer had already finished when the read took place. A finish of -1, for a writer
        // that never ends, fails this test and the read is reported.
        if (finish >= 0 && finish < index) continue;
        finding = make_finding(P1, {facts.version_event(index), index}, r.transaction, r.writer, r.variable);
        return true;
    }
    return false;
}

// Looks for a read of x, then another committed transaction's installed write of x, then a write
// of x by the reader, which commits. The subject is the transaction whose update is overwritten;
// the other is the one that overwrites it.
bool lost_update(const Facts& facts, Finding& finding) {
    std::vector<int> last_read(facts.reads.size(), -1);
    for (std::size_t i = 0; i < facts.history.events.size(); i++) {
        const Event& e = facts.history.events[i];
        int index = static_cast<int>(i);
        // Holds each transaction's latest read of each variable, so a transaction that reads x
        // again after the other's write is judged by that newer read.
        if (e.kind == READ_EVENT) last_read[facts.cell(e.transaction, e.variable)] = index;
        if (e.kind != WRITE_EVENT || !facts.committed(e.transaction)) continue;
        int read = last_read[facts.cell(e.transaction, e.variable)];
        if (read < 0) continue;
        for (int other = 0; other < facts.nr_transactions; other++) {
            int installed = facts.installed(other, e.variable);
            // The other's installed write must fall strictly between the read and this write. A
            // transaction that never wrote the variable has -1 and drops out through the first
            // comparison.
            if (other == e.transaction || !facts.committed(other) || installed <= read || installed >= index) continue;
            // The read may already count as having seen the other's version. If the other writes
            // at 2 and 6 and the read at 4 saw 2, the read ranks 6, and nothing is reported.
            if (facts.rank(read) >= installed) continue;
            finding = make_finding(P4, {read, installed, index, facts.commit[at(e.transaction)]}, other, e.transaction,
                                   e.variable);
            return true;
        }
    }
    return false;
}

// Reads of another transaction's version: a read of one's own write is neither read of a pattern.
bool foreign_read(const Facts& facts, int read) { return facts.event(read).writer != facts.event(read).transaction; }

// Whether transaction wrote variable strictly between the events first and second.
bool wrote_between(const Facts& facts, int transaction, int variable, int first, int second) {
    const std::vector<int>& list = facts.writes[facts.cell(transaction, variable)];
    return std::any_of(list.begin(), list.end(), [&](int w) { return w > first && w < second; });
}

// r1[x]...w2[x]...c2...r1[x]...c1: committed T1 reads X below T2's installed version and, after
// T2's commit and with no write of its own to X between, at or above it.
bool non_repeatable_read(const Facts& facts, Finding& finding) {
    for (std::size_t i = 0; i < facts.history.events.size(); i++) {
        const Event& e = facts.history.events[i];
        int second = static_cast<int>(i);
        if (e.kind != READ_EVENT || !foreign_read(facts, second) || !facts.committed(e.transaction)) continue;
        for (int first : facts.reads[facts.cell(e.transaction, e.variable)]) {
            // The reads ascend, so from here on none lies before the second one.
            if (first >= second) break;
            // A write of its own in between would explain by itself why the two reads differ.
            if (!foreign_read(facts, first) || wrote_between(facts, e.transaction, e.variable, first, second)) continue;
            for (int t2 = 0; t2 < facts.nr_transactions; t2++) {
                int installed = facts.installed(t2, e.variable), commit = facts.commit[at(t2)];
                if (t2 == e.transaction || commit < 0 || installed < 0 || commit > second) continue;
                // The second read need not have seen t2's version itself; a newer one will do. If
                // t2 installed at 4, a first read ranking -1 and a second one ranking 7 qualify.
                if (facts.rank(first) >= installed || facts.rank(second) < installed) continue;
                finding = make_finding(A2, {first, installed, commit, second, facts.commit[at(e.transaction)]},
                                       e.transaction, t2, e.variable);
                return true;
            }
        }
    }
    return false;
}

// A read by t1 of x below t2's installed version with no installed version of t1's own ranked
// between the two (that would put t1's write between, a cycle of writes rather than skew); -1.
int read_before(const Facts& facts, int t1, int t2, int x) {
    // -1 for an uncommitted t1 or one that never wrote x. No rank lies below -1, so the test on
    // own then never excludes a read.
    int installed = facts.installed(t2, x), own = facts.committed(t1) ? facts.installed(t1, x) : -1;
    for (int r : facts.reads[facts.cell(t1, x)])
        if (foreign_read(facts, r) && facts.rank(r) < installed && !(facts.rank(r) < own && own < installed)) return r;
    return -1;
}

// A read by t1 of y after t2's commit at or above t2's installed version; -1.
int read_after(const Facts& facts, int t1, int t2, int y) {
    // The caller must pass a committed t2 that wrote y. Otherwise both limits would be -1 and
    // almost any read would pass.
    for (int r : facts.reads[facts.cell(t1, y)])
        if (foreign_read(facts, r) && r > facts.commit[at(t2)] && facts.rank(r) >= facts.installed(t2, y)) return r;
    return -1;
}

// r1[x]...w2[x]...w2[y]...c2...r1[y]...(c1 or a1): T1 ends having read X before committed T2's
// writes and Y after them.
bool read_skew(const Facts& facts, Finding& finding) {
    for (int t1 = 0; t1 < facts.nr_transactions; t1++) {
        // t1 only has to end, by commit or abort, whereas t2 has to commit.
        if (facts.finish[at(t1)] < 0) continue;
        for (int t2 = 0; t2 < facts.nr_transactions; t2++) {
            if (t2 == t1 || !facts.committed(t2)) continue;
            for (int x : facts.written[at(t2)]) {
                int old_read = read_before(facts, t1, t2, x);
                if (old_read < 0) continue;
                for (int y : facts.written[at(t2)]) {
                    // Two reads of the same variable belong to non_repeatable_read, so y has to
                    // differ from x.
                    int new_read = y == x ? -1 : read_after(facts, t1, t2, y);
                    if (new_read < 0) continue;
                    // The variable is -1 because two variables take part; the events show which
                    // ones.
                    finding = make_finding(A5A,
                                           {old_read, facts.installed(t2, x), facts.installed(t2, y), facts.commit[at(t2)],
                                            new_read, facts.finish[at(t1)]},
                                           t1, t2, -1);
                    return true;
                }
            }
        }
    }
    return false;
}

// The first read of variable by transaction that saw a version older than the event installed.
int older_read(const Facts& facts, int transaction, int variable, int installed) {
    // Compares by rank, so a read of an early write of some transaction counts as a read of its
    // installed version.
    for (int r : facts.reads[facts.cell(transaction, variable)])
        if (facts.rank(r) < installed) return r;
    return -1;
}

// Looks for two committed transactions that each read what the other wrote, in the version before
// that write. If both read x and y from the initial state, T0 then writes y and T1 writes x, the
// pair 0, 1 is reported. The pattern is symmetric, so each pair is tried once.
bool write_skew(const Facts& facts, Finding& finding) {
    for (int ti = 0; ti < facts.nr_transactions; ti++)
        for (int tj = ti + 1; tj < facts.nr_transactions; tj++) {
            if (!facts.committed(ti) || !facts.committed(tj)) continue;
            // X among Tj's writes, Y among Ti's, in the order of the variables.
            for (int x : facts.written[at(tj)])
                for (int y : facts.written[at(ti)]) {
                    // Neither may write the variable it is to have read: if both wrote x, their
                    // writes would conflict directly, which is another pattern.
                    if (x == y || facts.wrote(ti, x) || facts.wrote(tj, y)) continue;
                    int read_x = older_read(facts, ti, x, facts.installed(tj, x));
                    int read_y = older_read(facts, tj, y, facts.installed(ti, y));
                    // Both reads must have missed the other's version. With only one of them the
                    // two could still be put in order, the reader first.
                    if (read_x < 0 || read_y < 0) continue;
                    finding = make_finding(A5B,
                                           {read_x, read_y, facts.installed(ti, y), facts.installed(tj, x),
                                            facts.commit[at(ti)], facts.commit[at(tj)]},
                                           ti, tj, -1);
                    return true;
                }
        }
    return false;
}

}  // namespace

// Gives the short names that the help text of quorvel-step lists for its output. The switch has no
// default, so a compiler that checks enums can point out a phenomenon added without a name; "?" is
// what remains for the count or a value outside the enum.
const char* phenomenon_name(Phenomenon phenomenon) {
    switch (phenomenon) {
    case G0: return "G0";
    case G1A: return "G1a";
    case G1B: return "G1b";
    case G1C: return "G1c";
    case G_SINGLE: return "G-single";
    case G2_ITEM: return "G2-item";
    case P0: return "P0";
    case P1: return "P1";
    case P4: return "P4";
    case A2: return "A2";
    case A5A: return "A5A";
    case A5B: return "A5B";
    case PHENOMENON_COUNT: break;
    }
    return "?";
}

// The wording for readers, parallel to phenomenon_name; a new phenomenon needs an entry in both.
const char* phenomenon_plain_name(Phenomenon phenomenon) {
    switch (phenomenon) {
    case G0: return "write cycle";
    case G1A: return "aborted read";
    case G1B: return "intermediate read";
    case G1C: return "circular information flow";
    case G_SINGLE: return "single anti-dependency cycle";
    case G2_ITEM: return "item anti-dependency cycle";
    case P0: return "dirty write";
    case P1: return "dirty read";
    case P4: return "lost update";
    case A2: return "non-repeatable read";
    case A5A: return "read skew";
    case A5B: return "write skew";
    case PHENOMENON_COUNT: break;
    }
    return "?";
}

// Runs the whole analysis; max_orders limits how many serial orders are listed, not the verdict
// itself. The findings are appended in a fixed order, at most one per phenomenon.
Analysis analyse_history(const History& history, int max_orders) {
    Facts facts(history);
    Analysis analysis;
    for (int t = 0; t < history.transactions; t++) analysis.committed.push_back(facts.committed(t));
    // Must precede the dependency graph and the view check, which both take it as input.
    analysis.version_order = version_orders(facts);
    analysis.dependencies = dependency_graph(facts, analysis.version_order);
    analysis.conflicts = conflict_graph(facts);
    // With every kind in both sets, any cycle will do, so an empty result proves the graph free of
    // cycles.
    analysis.conflict_cycle = find_cycle(analysis.conflicts, history.transactions, ALL_KINDS, ALL_KINDS);
    analysis.conflict_serializable = analysis.conflict_cycle.empty();
    // A graph with a cycle has no topological order, so the search would only waste time there.
    if (analysis.conflict_serializable)
        topological_orders(facts, analysis.conflicts, max_orders, analysis.serial_orders, analysis.more_orders);
    // Run whatever the conflict verdict was: a history with blind writes can be view serializable
    // although its conflict graph has a cycle.
    analysis.view = view_check(facts, analysis.version_order, analysis.view_order);

    const unsigned ww = kind_bit(WW), wr = kind_bit(WR), rw = kind_bit(RW);
    add_cycle_finding(analysis, G0, ww, ww, history.transactions);
    // Shared by the searches below. Each assigns it before returning true, and a copy is stored at
    // once, so nothing carries over from one to the next.
    Finding finding{};
    if (aborted_read(facts, finding)) analysis.findings.push_back(finding);
    if (intermediate_read(facts, finding)) analysis.findings.push_back(finding);
    // The kinds include WW alone, so a write cycle found as G0 is reported here as well.
    add_cycle_finding(analysis, G1C, ww | wr, ww | wr, history.transactions);
    add_cycle_finding(analysis, G_SINGLE, rw, ww | wr, history.transactions);
    // Here the way back may use RW edges too, so every history with a G_SINGLE cycle also yields
    // this finding.
    add_cycle_finding(analysis, G2_ITEM, rw, ALL_KINDS, history.transactions);
    if (dirty_write(facts, finding)) analysis.findings.push_back(finding);
    if (dirty_read(facts, finding)) analysis.findings.push_back(finding);
    if (lost_update(facts, finding)) analysis.findings.push_back(finding);
    if (non_repeatable_read(facts, finding)) analysis.findings.push_back(finding);
    if (read_skew(facts, finding)) analysis.findings.push_back(finding);
    if (write_skew(facts, finding)) analysis.findings.push_back(finding);
    return analysis;
}

// A plain scan is enough, since analyse_history adds at most one finding for each phenomenon.
bool has_phenomenon(const Analysis& analysis, Phenomenon phenomenon) {
    for (const Finding& finding : analysis.findings)
        if (finding.phenomenon == phenomenon) return true;
    return false;
}
