#include "explore/phenomena.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <utility>

#include "engine/isolation.hpp"
#include "theory/run_history.hpp"

namespace {


std::size_t at(int index) { return static_cast<std::size_t>(index); }

// Made at every step of a search: it writes through a pointer into room made beforehand.
struct BitWriter {
    // Moves on by one for each full word. The room is not checked here, so the caller must have
    // made enough for everything it puts.
    std::uint32_t* out;
    // Bits not yet written, the earliest lowest. Fewer than 32 wait between calls, so up to 32
    // more fit into the 64.
    std::uint64_t pending = 0;
    unsigned used = 0;
    // put(5, 3) and then put(1, 1) leave 13 pending with 4 bits used. A value wider than its width
    // would spill into the next field.
    void put(std::uint32_t value, unsigned width) {
        pending |= std::uint64_t{value} << used;
        used += width;
        // With 30 bits waiting and 7 more, one word goes out and 5 bits stay.
        if (used >= 32) {
            *out++ = static_cast<std::uint32_t>(pending);
            pending >>= 32;
            used -= 32;
        }
    }
    // The unused upper bits of the last word are zero, so equal contents give equal words.
    void flush() {
        if (used > 0) *out++ = static_cast<std::uint32_t>(pending);
    }
};

struct BitReader {
    const std::uint32_t* in;
    std::uint64_t pending = 0;
    unsigned left = 0;
    std::uint32_t get(unsigned width) {
        // Fetches a word only when bits are lacking, so nothing past the last written word is
        // read.
        if (left < width) {
            pending |= std::uint64_t{*in++} << left;
            left += 32;
        }
        auto value = static_cast<std::uint32_t>(pending & ((std::uint64_t{1} << width) - 1));
        pending >>= width;
        left -= width;
        return value;
    }
};

// The width of a writer code or rank: 0..T, or none (T + 1).
unsigned field_width(int transactions) { return static_cast<unsigned>(std::bit_width(static_cast<unsigned>(transactions) + 1)); }

std::uint32_t field(std::uint8_t value, int transactions) {
    return value == SUMMARY_NONE ? static_cast<std::uint32_t>(transactions) + 1 : value;
}
std::uint8_t unfield(std::uint32_t value, int transactions) {
    return value == static_cast<std::uint32_t>(transactions) + 1 ? SUMMARY_NONE : static_cast<std::uint8_t>(value);
}

// The status of a history's transaction, an attempt of one of the run's (history_transactions):
// an earlier attempt aborted, the latest is as the run state says, a later one has not begun.
std::uint8_t status_of(const RunState& state, int attempt) {
    auto nr_transactions = static_cast<int>(state.transactions.size());
    int t = attempt % nr_transactions, k = attempt / nr_transactions, latest = attempt_of(state, t);
    if (k != latest) return k < latest ? SUMMARY_ABORTED : SUMMARY_RUNNING;
    if (state.transactions[at(t)].state != FINISHED) return SUMMARY_RUNNING;
    return aborted(state, t) ? SUMMARY_ABORTED : SUMMARY_COMMITTED;
}

// Beyond this many transactions of a history the conflict pairs alone would pass the bound.
constexpr int most_transactions = 64;
using Statuses = std::array<std::uint8_t, most_transactions>;

// The status of each of the history's transactions, found once for a whole key rather than at
// each entry that depends on it.
Statuses statuses_of(const RunState& state, int transactions) {
    Statuses statuses{};
    for (int t = 0; t < transactions; t++) statuses[at(t)] = status_of(state, t);
    return statuses;
}

bool running(const Statuses& statuses, int attempt) { return statuses[at(attempt)] == SUMMARY_RUNNING; }

// Whether the attempt can still fold a read of x (with write: a write of x): it has not begun
// and its transaction accesses x so, or it runs and an instruction from its next on does. Under
// a level that buffers writes the writes are folded at the commit, so any write of x counts
// while the attempt runs.
bool accesses_later(const SummaryLayout& l, const RunState& state, const Statuses& statuses, int attempt, int x,
                    bool write) {
    if (statuses[at(attempt)] != SUMMARY_RUNNING) return false;
    auto nr_transactions = static_cast<int>(state.transactions.size());
    int t = attempt % nr_transactions;
    int last = (write ? l.last_write : l.last_read)[at(t * l.variables + x)];
    if (attempt / nr_transactions != attempt_of(state, t) || (write && l.buffered)) return last >= 0;
    return last >= state.transactions[at(t)].next;
}

// a2_seen (Ti, X, Tk) is read only at Ti's later reads of X; p4_last (Ti, X) and since_read
// (Ti, X, Tj) only at Ti's later writes of X. By their places.
bool a2_seen_live(const SummaryLayout& l, const RunState& state, const Statuses& statuses, std::uint32_t p) {
    int tx = static_cast<int>(p) / (l.transactions + 1);
    return accesses_later(l, state, statuses, tx / l.variables, tx % l.variables, false);
}
bool p4_last_live(const SummaryLayout& l, const RunState& state, const Statuses& statuses, std::uint32_t p) {
    int tx = static_cast<int>(p);
    return accesses_later(l, state, statuses, tx / l.variables, tx % l.variables, true);
}
bool since_read_live(const SummaryLayout& l, const RunState& state, const Statuses& statuses, std::uint32_t p) {
    int tx = static_cast<int>(p) / l.transactions;
    return accesses_later(l, state, statuses, tx / l.variables, tx % l.variables, true);
}

int rank_at(const HistorySummary& s, int code, std::size_t place) {
    return code == s.transactions ? -1 : s.write_rank[place];
}

// newer_read (Ti, Y, Tj), with Tj committed, counts only beside a read by Ti of another X that
// Tj wrote, at a version ranked below Tj's X and with no installed X of Ti's own between. Without
// such a read now, and with no read of X by Ti to come, there is none ever: the versions Ti read
// stay, Tj's rank stays among those of the writers that write X no more, and one that writes again
// moves above it. Where no transaction aborts, Ti ends committed or not at all, so an own X that
// it writes no more and that stands between now stays between. By its place.
bool newer_read_live(const SummaryLayout& l, const HistorySummary& s, const RunState& state, const Statuses& statuses,
                     std::uint32_t p) {
    int n = l.transactions, v = l.variables;
    int tj = static_cast<int>(p) % n, tx = static_cast<int>(p) / n, ti = tx / v, y = tx % v;
    for (int x = 0; x < v; x++) {
        std::size_t read = at(ti * v + x);
        int ceiling = s.write_rank[at(tj * v + x)];
        if (x == y || ceiling == SUMMARY_NONE) continue;
        if (accesses_later(l, state, statuses, ti, x, false)) return true;
        int own = l.aborts || s.write_rank[read] == SUMMARY_NONE || accesses_later(l, state, statuses, ti, x, true)
                      ? -2
                      : s.write_rank[read];
        for (int k = 0; k <= n; k++) {
            int rank = rank_at(s, k, at(k * v + x));
            if (s.reads_from[read * at(n + 1) + at(k)] && rank < ceiling && !(rank < own && own < ceiling)) return true;
        }
    }
    return false;
}

bool any_aborted(const Statuses& statuses, int transactions) {
    return std::any_of(statuses.begin(), statuses.begin() + transactions,
                       [](std::uint8_t status) { return status == SUMMARY_ABORTED; });
}

// Only the verdicts on committed transactions read the conflict pairs, and those on a committed
// reader its intermediate reads: an aborted one's need not be kept. By their places.
bool pair_live(const SummaryLayout& l, const Statuses& statuses, std::uint32_t p) {
    return statuses[p / at(l.transactions)] != SUMMARY_ABORTED && statuses[p % at(l.transactions)] != SUMMARY_ABORTED;
}
bool reader_live(const SummaryLayout& l, const Statuses& statuses, std::uint32_t p) {
    return statuses[p / at(l.transactions)] != SUMMARY_ABORTED;
}

void put_flags(BitWriter& w, const std::vector<std::uint8_t>& flags, const std::vector<std::uint32_t>& places) {
    for (std::uint32_t place : places) w.put(flags[place] != 0, 1);
}
void get_flags(BitReader& r, std::vector<std::uint8_t>& flags, const std::vector<std::uint32_t>& places) {
    for (std::uint32_t place : places) flags[place] = static_cast<std::uint8_t>(r.get(1));
}

// Wide enough for the count itself and not only for the indices: 8 entries need 4 bits, because
// all 8 may be set.
unsigned index_width(std::size_t size) { return static_cast<unsigned>(std::bit_width(size)); }

// The (transaction, variable) pairs that the instructions read and write, each once, ordered;
// and those read by two instructions or more.
struct Accesses {
    std::vector<std::pair<int, int>> reads, writes, rereads;
};

// By the history's transactions: each attempt accesses what its transaction does.
Accesses accesses_of(const CompiledScenario& scenario) {
    Accesses a;
    for (int t = 0; t < history_transactions(scenario); t++) {
        for (const Instruction& i : scenario.transactions[at(t) % scenario.transactions.size()].instructions) {
            if (i.op == Op::read) a.reads.emplace_back(t, i.variable);
            if (i.op == Op::write) a.writes.emplace_back(t, i.variable);
        }
    }
    for (auto* list : {&a.reads, &a.writes}) std::sort(list->begin(), list->end());
    for (std::size_t i = 1; i < a.reads.size(); i++)
        if (a.reads[i] == a.reads[i - 1] && (a.rereads.empty() || a.rereads.back() != a.reads[i]))
            a.rereads.push_back(a.reads[i]);
    for (auto* list : {&a.reads, &a.writes}) list->erase(std::unique(list->begin(), list->end()), list->end());
    return a;
}

bool has(const std::vector<std::pair<int, int>>& list, int t, int x) {
    return std::binary_search(list.begin(), list.end(), std::make_pair(t, x));
}

// Whether t writes two variables or more: only such a writer's writes can be skewed (A5A).
bool writes_several(const Accesses& a, int t) {
    auto first = std::lower_bound(a.writes.begin(), a.writes.end(), std::make_pair(t, 0));
    return first != a.writes.end() && first->first == t && first + 1 != a.writes.end() && (first + 1)->first == t;
}

// The bits of a summary given the numbers of entries that can be set.
// (a2_seen and a2_pending take repeats places each.)
std::uint64_t words_for(std::uint64_t t, std::uint64_t read_pairs, std::uint64_t write_pairs, std::uint64_t reads_from,
                        std::uint64_t repeats, std::uint64_t pairs, std::uint64_t since, std::uint64_t newer,
                        std::uint64_t pending) {
    std::uint64_t width = field_width(static_cast<int>(t));
    std::uint64_t bits = 2 + t + read_pairs + write_pairs + width * write_pairs + reads_from + 2 * repeats + pairs +
                         read_pairs * width + since + newer + 1 + pending;
    return (bits + 31) / 32 + 1;
}

}  // namespace

std::uint64_t summary_bytes(const CompiledScenario& scenario) {
    auto t = static_cast<std::uint64_t>(history_transactions(scenario));
    std::uint64_t tv = t * scenario.variable_names.size();
    return sizeof(HistorySummary) + 2 * t + 3 * tv + 3 * tv * (t + 1) + 2 * t * t + 2 * tv * t + tv * t * (t + 1);
}

bool summary_fits(const CompiledScenario& scenario) {
    auto t = static_cast<std::uint64_t>(history_transactions(scenario));
    // With no more than most_transactions the product below stays far from overflowing.
    if (t > most_transactions || scenario.variable_names.size() > max_summary_bytes || summary_bytes(scenario) > max_summary_bytes)
        return false;
    Accesses a = accesses_of(scenario);
    std::vector<std::uint64_t> writers(scenario.variable_names.size(), 0), skew_writers = writers;
    for (const auto& [w, x] : a.writes) {
        writers[at(x)]++;
        if (writes_several(a, w)) skew_writers[at(x)]++;
    }
    std::uint64_t reads_from = 0, since = 0, newer = 0, pending = 0;
    for (const auto& [r, x] : a.reads) {
        bool own = has(a.writes, r, x);
        std::uint64_t others = writers[at(x)] - (own ? 1 : 0);
        reads_from += others + 1;
        since += others;
        newer += skew_writers[at(x)] - (own && writes_several(a, r) ? 1 : 0);
        if (own) pending += others * (writers[at(x)] + 1);
    }
    // Counted as if every read variable were read twice and every pair of writers could skew.
    return words_for(t, a.reads.size(), a.writes.size(), reads_from, reads_from, 2 * t * t, since, newer, pending) <=
           max_summary_words;
}

SummaryLayout summary_layout(const CompiledScenario& scenario) {
    SummaryLayout l;
    int n = history_transactions(scenario), v = static_cast<int>(scenario.variable_names.size());
    l.transactions = n;
    l.variables = v;
    const LevelProperties& level = level_properties(scenario.isolation);
    l.buffered = orders_by_version(level);
    l.aborts = level.buffers_writes || aborts_by_rule(level) || scenario.abort_deadlock_victims;
    l.last_read.assign(scenario.transactions.size() * at(v), -1);
    l.last_write = l.last_read;
    for (std::size_t t = 0; t < scenario.transactions.size(); t++) {
        const std::vector<Instruction>& program = scenario.transactions[t].instructions;
        for (std::size_t i = 0; i < program.size(); i++) {
            std::size_t tx = t * at(v) + at(program[i].variable);
            if (program[i].op == Op::read) l.last_read[tx] = static_cast<int>(i);
            if (program[i].op == Op::write) l.last_write[tx] = static_cast<int>(i);
        }
    }
    Accesses a = accesses_of(scenario);
    auto reads = [&](int t, int x) { return has(a.reads, t, x); };
    auto writes = [&](int t, int x) { return has(a.writes, t, x); };
    auto place = [](std::size_t index) { return static_cast<std::uint32_t>(index); };
    // Whether k writes a variable other than x that t reads: only then can t's read of x be
    // the second read of a read skew of k's writes.
    auto skews = [&](int t, int k, int x) {
        for (int y = 0; y < v; y++)
            if (y != x && reads(t, y) && writes(k, y)) return true;
        return false;
    };
    for (const auto& [t, x] : a.reads) {
        std::size_t tx = at(t * v + x);
        l.read_access.push_back(place(tx));
        l.readers.push_back(place(tx));
        bool reread = has(a.rereads, t, x);
        for (int k = 0; k <= n; k++) {
            bool other_writer = k < n && k != t && writes(k, x);
            if (k == n || other_writer) l.reads_from.push_back(place(tx * at(n + 1) + at(k)));
            if ((k == n || other_writer) && reread) l.repeats.push_back(place(tx * at(n + 1) + at(k)));
            if (other_writer) l.since.push_back(place(tx * at(n) + at(k)));
            if (other_writer && skews(t, k, x)) l.newer.push_back(place(tx * at(n) + at(k)));
        }
        if (!writes(t, x)) continue;
        for (int j = 0; j < n; j++) {
            if (j == t || !writes(j, x)) continue;
            for (int k = 0; k <= n; k++)
                if (k == n || writes(k, x)) l.pending.push_back(place((tx * at(n) + at(j)) * at(n + 1) + at(k)));
        }
    }
    for (const auto& [t, x] : a.writes) {
        l.write_access.push_back(place(at(t * v + x)));
        l.ranks.push_back(place(at(t * v + x)));
    }
    for (int u = 0; u < n; u++) {
        for (int t = 0; t < n; t++) {
            bool conflict = false, intermediate = false;
            for (int x = 0; x < v && u != t; x++) {
                conflict = conflict || (writes(u, x) && reads(t, x)) || ((reads(u, x) || writes(u, x)) && writes(t, x));
                intermediate = intermediate || (reads(u, x) && writes(t, x));
            }
            if (conflict) l.conflict.push_back(place(at(u * n + t)));
            if (intermediate) l.intermediate.push_back(place(at(u * n + t)));
        }
    }
    l.most_words = words_for(static_cast<std::uint64_t>(n), l.read_access.size(), l.write_access.size(),
                             l.reads_from.size(), l.repeats.size(), l.conflict.size() + l.intermediate.size(),
                             l.since.size(), l.newer.size(), l.pending.size());
    return l;
}

std::uint64_t layout_bytes(const SummaryLayout& l) {
    std::uint64_t entries = 0;
    for (const auto* list : {&l.read_access, &l.write_access, &l.ranks, &l.reads_from, &l.repeats, &l.conflict,
                             &l.intermediate, &l.readers, &l.since, &l.newer, &l.pending})
        entries += list->capacity();
    return sizeof(SummaryLayout) + entries * sizeof(std::uint32_t) +
           (l.last_read.capacity() + l.last_write.capacity()) * sizeof(int);
}

void append_summary(const SummaryLayout& l, const HistorySummary& s, const RunState& state,
                    std::vector<std::uint32_t>& key) {
    std::size_t start = key.size();
    key.resize(start + l.most_words);
    BitWriter w{key.data() + start};
    int n = s.transactions, v = s.variables;
    unsigned width = field_width(n);
    Statuses statuses = statuses_of(state, n);
    w.put(s.dirty_write, 1);
    w.put(s.dirty_read, 1);
    for (std::uint8_t f : s.view_broken) w.put(f, 1);
    for (std::uint32_t p : l.read_access) w.put(s.accessed[p] & 1u, 1);
    for (std::uint32_t p : l.write_access) w.put(s.accessed[p] >> 1 & 1u, 1);
    for (std::uint32_t p : l.ranks) w.put(field(s.write_rank[p], n), width);
    put_flags(w, s.reads_from, l.reads_from);
    put_flags(w, s.a2_pending, l.repeats);
    // An entry that nothing to come reads is written as its initial value, so its liveness is
    // asked only where it is set, and the decoding needs none.
    for (std::uint32_t p : l.repeats)
        if (running(statuses, static_cast<int>(p) / ((n + 1) * v))) w.put(s.a2_seen[p] && a2_seen_live(l, state, statuses, p), 1);
    if (any_aborted(statuses, n)) {
        for (std::uint32_t p : l.conflict)
            if (pair_live(l, statuses, p)) w.put(s.conflict[p], 1);
        for (std::uint32_t p : l.intermediate)
            if (reader_live(l, statuses, p)) w.put(s.intermediate[p], 1);
    } else {
        put_flags(w, s.conflict, l.conflict);
        put_flags(w, s.intermediate, l.intermediate);
    }
    for (std::uint32_t p : l.readers) {
        bool live = s.p4_last[p] != SUMMARY_NONE && p4_last_live(l, state, statuses, p);
        if (running(statuses, static_cast<int>(p) / v)) w.put(field(live ? s.p4_last[p] : SUMMARY_NONE, n), width);
    }
    for (std::uint32_t p : l.since)
        if (running(statuses, static_cast<int>(p) / (v * n))) w.put(s.since_read[p] && since_read_live(l, state, statuses, p), 1);
    for (std::uint32_t p : l.newer) w.put(s.newer_read[p] && newer_read_live(l, s, state, statuses, p), 1);
    // p4_pending as the places in the layout's list of its set entries, when that is shorter.
    std::size_t size = l.pending.size(), set = 0;
    for (std::uint32_t p : l.pending) set += s.p4_pending[p];
    unsigned iw = index_width(size);
    bool sparse = (set + 1) * iw < size;
    w.put(sparse, 1);
    if (sparse) {
        w.put(static_cast<std::uint32_t>(set), iw);
        for (std::size_t i = 0; i < size; i++)
            if (s.p4_pending[l.pending[i]]) w.put(static_cast<std::uint32_t>(i), iw);
    } else {
        put_flags(w, s.p4_pending, l.pending);
    }
    w.flush();
    key.resize(static_cast<std::size_t>(w.out - key.data()));
    key.push_back(static_cast<std::uint32_t>(key.size() - start));
}

void summary_from_key(const SummaryLayout& l, const std::uint32_t* key, std::size_t length, const RunState& state,
                      HistorySummary& s) {
    assert(length > 0 && key[length - 1] < length);
    BitReader r{key + (length - 1 - key[length - 1])};
    int n = s.transactions, v = s.variables;
    unsigned width = field_width(n);
    Statuses statuses = statuses_of(state, n);
    std::copy_n(statuses.begin(), n, s.status.begin());
    s.dirty_write = r.get(1) != 0;
    s.dirty_read = r.get(1) != 0;
    for (std::uint8_t& f : s.view_broken) f = static_cast<std::uint8_t>(r.get(1));
    // Whatever the layout leaves out is at its initial value in every state (see the header),
    // so only the layout's entries are written.
    for (std::uint32_t p : l.read_access) s.accessed[p] = static_cast<std::uint8_t>(r.get(1));
    for (std::uint32_t p : l.write_access)
        s.accessed[p] = static_cast<std::uint8_t>((s.accessed[p] & 1u) | r.get(1) << 1);
    for (std::uint32_t p : l.ranks) s.write_rank[p] = unfield(r.get(width), n);
    get_flags(r, s.reads_from, l.reads_from);
    // These three hold entries that the fold sets and no verdict reads (the header): cleared, so
    // that a summary decoded into a used one keeps none of another state's.
    for (auto* part : {&s.a2_seen, &s.a2_pending, &s.newer_read}) std::fill(part->begin(), part->end(), 0);
    get_flags(r, s.a2_pending, l.repeats);
    for (std::uint32_t p : l.repeats)
        s.a2_seen[p] = running(statuses, static_cast<int>(p) / ((n + 1) * v)) ? static_cast<std::uint8_t>(r.get(1)) : 0;
    if (any_aborted(statuses, n)) {
        for (std::uint32_t p : l.conflict) s.conflict[p] = pair_live(l, statuses, p) ? static_cast<std::uint8_t>(r.get(1)) : 0;
        for (std::uint32_t p : l.intermediate)
            s.intermediate[p] = reader_live(l, statuses, p) ? static_cast<std::uint8_t>(r.get(1)) : 0;
    } else {
        get_flags(r, s.conflict, l.conflict);
        get_flags(r, s.intermediate, l.intermediate);
    }
    for (std::uint32_t p : l.readers)
        s.p4_last[p] = running(statuses, static_cast<int>(p) / v) ? unfield(r.get(width), n) : SUMMARY_NONE;
    for (std::uint32_t p : l.since)
        s.since_read[p] = running(statuses, static_cast<int>(p) / (v * n)) ? static_cast<std::uint8_t>(r.get(1)) : 0;
    get_flags(r, s.newer_read, l.newer);
    std::size_t size = l.pending.size();
    unsigned iw = index_width(size);
    if (r.get(1) != 0) {
        for (std::uint32_t p : l.pending) s.p4_pending[p] = 0;
        for (std::uint32_t set = r.get(iw); set > 0; set--) s.p4_pending[l.pending[r.get(iw)]] = 1;
    } else {
        get_flags(r, s.p4_pending, l.pending);
    }
}

void fold_step(HistorySummary& summary, const StepEvents& events, int transactions) {
    Event event{};
    for (const StepEvent& e : events.events) {
        if (!history_event(e, transactions, event)) continue;
        // A read of a snapshot's version, or of one's own buffered write, names its writer, which
        // the run state keeps; any other read sees the latest installed version.
        if (event.kind == READ_EVENT && !(summary.order == ORDER_BY_VERSION && e.writer_from_state))
            event.writer = current_writer(summary, event.variable);
        fold_event(summary, event);
    }
}
