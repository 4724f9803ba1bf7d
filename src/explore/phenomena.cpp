#include "explore/phenomena.hpp"

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>

namespace {

constexpr std::uint8_t NONE = 255;  // the summary's "no writer, no rank"
constexpr std::uint8_t RUNNING = 0, COMMITTED = 1;

std::size_t at(int index) { return static_cast<std::size_t>(index); }

// Made at every step of a search: it writes through a pointer into room made beforehand.
struct BitWriter {
    std::uint32_t* out;
    std::uint64_t pending = 0;
    unsigned used = 0;
    void put(std::uint32_t value, unsigned width) {
        pending |= std::uint64_t{value} << used;
        used += width;
        if (used >= 32) {
            *out++ = static_cast<std::uint32_t>(pending);
            pending >>= 32;
            used -= 32;
        }
    }
    void flush() {
        if (used > 0) *out++ = static_cast<std::uint32_t>(pending);
    }
};

struct BitReader {
    const std::uint32_t* in;
    std::uint64_t pending = 0;
    unsigned left = 0;
    std::uint32_t get(unsigned width) {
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
    return value == NONE ? static_cast<std::uint32_t>(transactions) + 1 : value;
}
std::uint8_t unfield(std::uint32_t value, int transactions) {
    return value == static_cast<std::uint32_t>(transactions) + 1 ? NONE : static_cast<std::uint8_t>(value);
}

bool running(const RunState& state, int t) { return state.transactions[at(t)].state != FINISHED; }

// Flags of 0 or 1, eight bytes at a time: the eight bits of a word's bytes gathered by one multiply.
void put_bits(BitWriter& w, const std::vector<std::uint8_t>& bits) {
    std::size_t i = 0, size = bits.size();
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bits.data() + i, 8);
        w.put(static_cast<std::uint32_t>(((word & 0x0101010101010101u) * 0x0102040810204080u) >> 56), 8);
    }
    for (; i < size; i++) w.put(bits[i], 1);
}
void get_bits(BitReader& r, std::vector<std::uint8_t>& bits) {
    for (std::uint8_t& b : bits) b = static_cast<std::uint8_t>(r.get(1));
}

// The most entries of p4_pending written as a list; with more the bitmap is written.
constexpr std::size_t sparse_most = 64;

unsigned index_width(std::size_t size) { return static_cast<unsigned>(std::bit_width(size)); }

}  // namespace

void append_summary(const HistorySummary& s, const RunState& state, std::vector<std::uint32_t>& key) {
    std::size_t start = key.size();
    key.resize(start + longest_summary_words(s.transactions, s.variables));
    BitWriter w{key.data() + start};
    int n = s.transactions, v = s.variables;
    unsigned width = field_width(n);
    w.put(s.dirty_write, 1);
    w.put(s.dirty_read, 1);
    for (std::uint8_t f : s.flags) w.put(f, 2);
    for (std::uint8_t a : s.accessed) w.put(a, 2);
    for (std::uint8_t rank : s.write_rank) w.put(field(rank, n), width);
    put_bits(w, s.reads_from);
    put_bits(w, s.conflict);
    put_bits(w, s.intermediate);
    for (int t = 0; t < n; t++) {
        if (!running(state, t)) continue;
        for (int x = 0; x < v; x++) {
            w.put(field(s.a2_last[at(t * v + x)], n), width);
            w.put(field(s.p4_last[at(t * v + x)], n), width);
            for (int u = 0; u < n; u++) w.put(s.since_read[at((t * v + x) * n + u)], 1);
        }
    }
    // The set entries of p4_pending, found eight bytes at a time, while they are fewer than the
    // list can hold and stay shorter than the bitmap.
    std::size_t size = s.p4_pending.size();
    unsigned iw = index_width(size);
    std::size_t most = iw > 0 ? size / iw : 0;
    std::uint32_t found[sparse_most];
    std::size_t set = 0;
    const std::uint8_t* pending = s.p4_pending.data();
    std::size_t i = 0;
    for (; i + 8 <= size && set <= most && set < sparse_most; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, pending + i, 8);
        for (; word != 0 && set < sparse_most; word &= word - 1)
            found[set++] = static_cast<std::uint32_t>(i + static_cast<std::size_t>(std::countr_zero(word)) / 8);
    }
    for (; i < size && set < sparse_most; i++)
        if (pending[i]) found[set++] = static_cast<std::uint32_t>(i);
    bool sparse = set < sparse_most && (set + 1) * iw < size;
    w.put(sparse, 1);
    if (sparse) {
        w.put(static_cast<std::uint32_t>(set), iw);
        for (std::size_t k = 0; k < set; k++) w.put(found[k], iw);
    } else {
        put_bits(w, s.p4_pending);
    }
    w.flush();
    key.resize(static_cast<std::size_t>(w.out - key.data()));
    key.push_back(static_cast<std::uint32_t>(key.size() - start));
}

void summary_from_key(const std::uint32_t* key, std::size_t length, const RunState& state, HistorySummary& s) {
    assert(length > 0 && key[length - 1] < length);
    BitReader r{key + (length - 1 - key[length - 1])};
    int n = s.transactions, v = s.variables;
    unsigned width = field_width(n);
    for (int t = 0; t < n; t++) s.status[at(t)] = running(state, t) ? RUNNING : COMMITTED;
    s.dirty_write = r.get(1) != 0;
    s.dirty_read = r.get(1) != 0;
    for (std::uint8_t& f : s.flags) f = static_cast<std::uint8_t>(r.get(2));
    for (std::uint8_t& a : s.accessed) a = static_cast<std::uint8_t>(r.get(2));
    for (std::uint8_t& rank : s.write_rank) rank = unfield(r.get(width), n);
    get_bits(r, s.reads_from);
    get_bits(r, s.conflict);
    get_bits(r, s.intermediate);
    for (int t = 0; t < n; t++) {
        bool moving = running(state, t);
        for (int x = 0; x < v; x++) {
            s.a2_last[at(t * v + x)] = moving ? unfield(r.get(width), n) : NONE;
            s.p4_last[at(t * v + x)] = moving ? unfield(r.get(width), n) : NONE;
            for (int u = 0; u < n; u++)
                s.since_read[at((t * v + x) * n + u)] = moving ? static_cast<std::uint8_t>(r.get(1)) : 0;
        }
    }
    std::size_t size = s.p4_pending.size();
    unsigned iw = index_width(size);
    if (r.get(1) != 0) {
        std::fill(s.p4_pending.begin(), s.p4_pending.end(), 0);
        for (std::uint32_t set = r.get(iw); set > 0; set--) s.p4_pending[r.get(iw)] = 1;
    } else {
        get_bits(r, s.p4_pending);
    }
}

std::uint64_t longest_summary_words(int transactions, int variables) {
    std::uint64_t t = static_cast<std::uint64_t>(transactions), tv = t * static_cast<std::uint64_t>(variables);
    std::uint64_t width = field_width(transactions), pending = tv * t * (t + 1);
    std::uint64_t bits = 2 + 2 * t + 2 * tv + width * tv + tv * (t + 1) + 2 * t * t + tv * (2 * width + t) + 1 + pending;
    return (bits + 31) / 32 + 1;
}

bool summary_fits(std::size_t transactions, std::size_t variables) {
    // Checked in steps, so that no product overflows: 64 transactions pass the bound on one variable.
    return transactions <= 64 && variables <= max_summary_words * 32 &&
           longest_summary_words(static_cast<int>(transactions), static_cast<int>(variables)) <= max_summary_words;
}

void prepare_events(const HistorySummary& summary, StepEvents& events) {
    events.events.clear();
    events.last_writer.resize(at(summary.variables));
    for (int x = 0; x < summary.variables; x++) events.last_writer[at(x)] = current_writer(summary, x);
}

void fold_step(HistorySummary& summary, const StepEvents& events) {
    for (const StepEvent& e : events.events) {
        switch (e.kind) {
        case StepEvent::Kind::read:
            fold_event(summary, Event{READ_EVENT, 0, e.transaction, e.variable, e.writer < 0 ? INITIAL_VERSION : e.writer});
            break;
        case StepEvent::Kind::write: fold_event(summary, Event{WRITE_EVENT, 0, e.transaction, e.variable}); break;
        case StepEvent::Kind::finish: fold_event(summary, Event{COMMIT_EVENT, 0, e.transaction}); break;
        default: break;
        }
    }
}
