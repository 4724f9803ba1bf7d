// The schedule theory on hand-derived histories: the verdicts, the phenomena, the two graphs
// where they differ, snapshot histories ordered by version, the sentences and the DOT picture.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "theory/analysis.hpp"
#include "theory/describe.hpp"
#include "theory/history.hpp"
#include "theory/summary.hpp"

namespace {

// Checks the schedule analysis by turning short strings of operations into event lists and
// comparing the results with answers written out by hand. parse_history records events one at a
// time, so a read can ask which version is current at that point, and analyse_history then takes
// the finished history. Small helpers flatten findings, orders and edges into strings, so one
// comparison checks both content and order. Two tables of histories serve two tests each, while
// the other tests hold their own. The pattern histories also go event by event through the folded
// summary, which must reach the same phenomena. Transactions and variables are numbered from zero
// in the data, so T1 is 0 and X is 0.
const std::string variable_letters = "XYZ";

// A history in the textbooks' notation, one step per operation: r1(X) reads the current version,
// r1(X<-2) reads T2's latest write so far (T0 the initial version; one's own number a buffered
// write of its own), w1(X) writes (w1(X=5) the value 5, else the step's number), c1 commits and
// a1 aborts; a leading + keeps the step of the operation before, a trailing @N sets the step.
History parse_history(const std::string& text, int transactions, ConflictOrder order = ORDER_BY_STEP) {
    // A parsed history has all three variables even when its text names only X, so a result kept
    // per variable has empty entries for Y and Z, as in the version order {{1, 0}, {}, {}}
    // expected below.
    History history = new_history(transactions, static_cast<int>(variable_letters.size()), order);
    std::vector<int> values_written;  // event index -> value, for reads that name a version
    int step = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            i++;
            continue;
        }
        // The plus comes before the operation letter, so it has to be consumed first. It takes
        // effect further down, where the step is either kept or advanced by one.
        bool same_step = text[i] == '+';
        if (same_step) i++;
        char op = text[i++];
        // Transaction numbers are a single digit, and '1' becomes 0. The number must stay within
        // the transactions count the history was made with, because it is used as an index.
        int t = text[i++] - '1';
        // The step is left at 0 here because it is known only after the parentheses and a trailing
        // @N have been read. A letter other than r, w or c is taken as an abort.
        Event e{op == 'r' ? READ_EVENT : op == 'w' ? WRITE_EVENT : op == 'c' ? COMMIT_EVENT : ABORT_EVENT, 0, t};
        if (op == 'r' || op == 'w') {
            // At this point i stands on the opening parenthesis and the letter follows it. Moving
            // on by two leaves i at whatever comes after the letter: an arrow, an equals sign or
            // the closing parenthesis.
            e.variable = static_cast<int>(variable_letters.find(text[i + 1]));
            i += 2;
            if (op == 'r') {
                // This has to be asked before the read itself is recorded. It reflects the events
                // recorded so far, including aborts: in "w2(X) a2 r1(X) c1" the read gets the
                // restored version, not T2's.
                Event version = current_version(history, e.variable);
                if (text.compare(i, 2, "<-") == 0) {
                    // The same shift by '1' turns T0 into -1, a writer below zero, which therefore
                    // gets no write number from the counts.
                    int writer = text[i + 2] - '1';
                    i += 3;
                    version.writer = writer;
                    version.write_number = 0;
                    // The latest write is the count of the writer's writes of this variable minus
                    // one, so that writer must already have written it. After two writes of X by
                    // T1, r2(X<-1) reads write number 1. A transaction naming itself keeps number
                    // 0, since its buffered write may not be recorded yet, as in "r1(X<-0)
                    // r1(X<-1) w1(X)".
                    if (writer >= 0 && writer != t)
                        version.write_number =
                            history.write_counts[static_cast<std::size_t>(writer * history.variables + e.variable)] - 1;
                }
                e.writer = version.writer;
                e.write_number = version.write_number;
            }
            bool valued = text[i] == '=';
            if (valued) {
                // Leaves i on the closing parenthesis, the same place it has when no value is
                // given, so the shared increment below works for both forms.
                std::size_t end = text.find(')', i);
                e.value = std::stoi(text.substr(i + 1, end - i - 1));
                i = end;
            }
            i++;  // ')'
            step = same_step ? step : step + 1;
            if (op == 'w' && !valued) e.value = step;
        } else {
            // Commits and aborts take a step of their own unless a plus joins them to the
            // operation before: in "w2(X) r1(X) a2 c1" the abort is at step 3 and the commit at
            // step 4.
            step = same_step ? step : step + 1;
        }
        // The number replaces the running step, so later operations count on from it. In "r1(X=0)
        // r2(X) w2(X=1)@4 +c2 w1(X=1)@6 +c1" the steps are 1, 2, 4, 4, 6 and 6.
        if (i < text.size() && text[i] == '@') {
            std::size_t end = i + 1;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) end++;
            step = std::stoi(text.substr(i + 1, end - i - 1));
            i = end;
        }
        e.step = step;
        // A read of another transaction's version takes its value from the recorded write with the
        // same writer, variable and write number, replacing any value given in the text. In
        // "w1(X=5) r2(X)" the read therefore carries 5. Reads of the initial version or of one's
        // own write are left as parsed.
        if (e.kind == READ_EVENT && e.writer >= 0 && e.writer != t) {
            for (std::size_t k = 0; k < history.events.size(); k++) {
                const Event& w = history.events[k];
                if (w.kind == WRITE_EVENT && w.transaction == e.writer && w.variable == e.variable &&
                    w.write_number == e.write_number)
                    e.value = w.value;
            }
        }
        // Recording comes last because it stores the finished event. It also fills in a write's
        // number and updates the current version, on which the next operation's lookups depend.
        record_event(history, e);
    }
    return history;
}

// Joins the names in the order of the findings, separated by blanks, so the expected strings in
// the tables depend on that order as well as on the set. No findings give an empty string.
std::string phenomena(const Analysis& analysis) {
    std::string text;
    for (const Finding& finding : analysis.findings) {
        text += text.empty() ? "" : " ";
        text += phenomenon_name(finding.phenomenon);
    }
    return text;
}

// The position in each list is the number used in the events, so the first transaction name
// belongs to transaction 0 and the first variable name to variable 0.
const TheoryNames names{{"T1", "T2", "T3", "T4"}, {"X", "Y", "Z"}};

// Names within an order are run together and orders are separated by commas, as in "T1T2T3,
// T1T3T2". A single empty order yields the same empty string as no order at all.
std::string orders_text(const std::vector<std::vector<int>>& orders) {
    std::string text;
    for (const auto& order : orders) {
        text += text.empty() ? "" : ", ";
        for (int t : order) text += names.transactions[static_cast<std::size_t>(t)];
    }
    return text;
}

struct VerdictCase {
    const char* what;
    const char* history;
    // The size of the history, which must cover the highest transaction number in the text.
    // Transactions that never end still count here.
    int transactions;
    ConflictOrder order;
    // Also settles two other expectations: a conflict cycle must be reported exactly when this is
    // false, and at least one serial order exactly when it is true.
    bool conflict_serializable;
    ViewVerdict view;
    const char* phenomena;
};

// In the lost update T1 reads X at step 1 and T2 writes it at step 3, which puts T1 first, but
// T1's write at step 4 follows T2's, which puts T2 first: a cycle. In the blind-write case the
// conflicts at steps 1 and 2 and at steps 2 and 3 form a cycle too, yet the serial order T1, T2,
// T3 gives the same view: T1 still reads the initial X and T3 still writes last.
const VerdictCase verdict_cases[] = {
    {"serial", "r1(X) w1(X) +c1 r2(X) w2(X) +c2", 2, ORDER_BY_STEP, true, VIEW_SERIALIZABLE, ""},
    {"lost update", "r1(X) r2(X) w2(X) +c2 w1(X) +c1", 2, ORDER_BY_STEP, false, VIEW_NOT_SERIALIZABLE,
     "G-single G2-item P4"},
    {"non-repeatable read", "r1(X) r2(X) w2(X) +c2 r1(X) +c1", 2, ORDER_BY_STEP, false, VIEW_NOT_SERIALIZABLE,
     "G-single G2-item A2"},
    // Seen from the committed T2 alone the conflict graph is empty, but its read came from a
    // writer that never committed, which no serial order of T2 repeats.
    {"dirty read of an unfinished writer", "w1(X) r2(X) +c2", 2, ORDER_BY_STEP, true, VIEW_NOT_SERIALIZABLE, "P1"},
    {"dirty write, blind", "w1(X) w2(X) w2(Y) +c2 w1(Y) +c1", 2, ORDER_BY_STEP, false, VIEW_NOT_SERIALIZABLE,
     "G0 G1c P0"},
    {"blind writes: view- but not conflict-serializable", "r1(X) w2(X) +c2 w1(X) +c1 w3(X) +c3", 3, ORDER_BY_STEP,
     false, VIEW_SERIALIZABLE, "G-single G2-item P4"},
    // The conflict graph sees T1's first write before T2's; the dependencies see only T1's
    // installed one, after T2's.
    {"conflict graph and dependencies differ", "w1(X) w2(X) +c2 w1(X) +c1", 2, ORDER_BY_STEP, false,
     VIEW_SERIALIZABLE, "P0"},
    {"intermediate read", "w1(X) r2(X) +c2 w1(X) +c1", 2, ORDER_BY_STEP, false, VIEW_NOT_SERIALIZABLE, "G1b P1"},
    // Two intermediate versions of one writer count as its one installed version: no A2.
    {"two intermediate reads of one writer", "w1(X) r2(X) w1(X) r2(X) c1 c2", 2, ORDER_BY_STEP, false,
     VIEW_NOT_SERIALIZABLE, "G1b P1"},
    // T1 read T2's intermediate version: counted as T2's installed one, so not older than it.
    {"no lost update over an intermediate read", "w2(X) r1(X) w2(X) +c2 w1(X) +c1", 2, ORDER_BY_STEP, false,
     VIEW_NOT_SERIALIZABLE, "G1b P1"},
    {"read skew", "r1(X) w2(X) w2(Y) +c2 r1(Y) +c1", 2, ORDER_BY_STEP, false, VIEW_NOT_SERIALIZABLE,
     "G-single G2-item A5A"},
    {"write skew", "r1(X) r2(Y) w1(Y) +c1 w2(X) +c2", 2, ORDER_BY_STEP, false, VIEW_NOT_SERIALIZABLE, "G2-item A5B"},
    {"three-transaction cycle of reads", "w1(X) r2(X) w2(Y) r3(Y) w3(Z) r1(Z) c1 c2 c3", 3, ORDER_BY_STEP, false,
     VIEW_NOT_SERIALIZABLE, "G1c P1"},
    {"three-transaction cycle with one anti-dependency", "r1(X) w2(X) +c2 r3(X) w3(Y) +c3 r1(Y) +c1", 3,
     ORDER_BY_STEP, false, VIEW_NOT_SERIALIZABLE, "G-single G2-item"},
    {"deadlocked run: unfinished transactions never commit", "w1(X) r2(X) r3(Y) w3(Y) +c3", 3, ORDER_BY_STEP, true,
     VIEW_SERIALIZABLE, "P1"},
    {"reads of its own write", "r1(X) w1(X) r1(X) +c1 r2(X) +c2", 2, ORDER_BY_STEP, true, VIEW_SERIALIZABLE, ""},
    {"aborted transaction", "r1(X) r2(X) a2 w1(X) +c1", 2, ORDER_BY_STEP, true, VIEW_SERIALIZABLE, ""},
    // Snapshots: T2 read the initial Y after T1 installed its Y. By version the read comes
    // first (T2 -> T1); by step it would wrongly seem to follow T1's write.
    {"snapshot write skew, by version", "r1(X) w1(Y) +c1 r2(Y<-0) w2(X) +c2", 2, ORDER_BY_VERSION, false,
     VIEW_NOT_SERIALIZABLE, "G2-item A5B"},
    {"snapshot write skew, by step", "r1(X) w1(Y) +c1 r2(Y<-0) w2(X) +c2", 2, ORDER_BY_STEP, true,
     VIEW_NOT_SERIALIZABLE, "G2-item A5B"},
    {"snapshot: a read of its own buffered write", "r1(X<-0) r1(X<-1) w1(X) +c1 r2(X<-0) +c2", 2,
     ORDER_BY_VERSION, true, VIEW_SERIALIZABLE, ""},
};

TEST(TheoryTest, VerdictsAndPhenomena) {
    for (const VerdictCase& c : verdict_cases) {
        // Names the failing row in the output, since all rows run through the same expectations.
        SCOPED_TRACE(c.what);
        Analysis analysis = analyse_history(parse_history(c.history, c.transactions, c.order), 10);
        EXPECT_EQ(analysis.conflict_serializable, c.conflict_serializable);
        EXPECT_EQ(analysis.conflict_cycle.empty(), c.conflict_serializable);
        // An empty list means that no serial order exists. A history with nothing committed would
        // still have one order, the empty one, so this equivalence does not depend on a row having
        // commits.
        EXPECT_EQ(analysis.serial_orders.empty(), !c.conflict_serializable);
        EXPECT_EQ(analysis.view, c.view);
        EXPECT_EQ(phenomena(analysis), c.phenomena);
    }
}

// The patterns r1[x]...w2[x]...c2...r1[x]...c1 (A2), r1[x]...w2[x]...w2[y]...c2...r1[y]...(c1
// or a1) (A5A) and the aborted read (G1a), each with its near misses: the second read older, the
// writer committing after the second read, the newer version a third transaction's, the reader
// also writing. Every phenomenon that holds is listed, so that a near miss shows what it is
// instead. The summary the explorer folds must say the same (histories whose reads see the
// current version, or snapshot ones ordered by version).
const struct PatternCase {
    // There is no transaction count here because both tests that use these rows pass 3. In rows
    // that mention only T1 and T2, the third transaction has no events and never commits.
    const char* what;
    const char* history;
    ConflictOrder order;
    const char* phenomena;
} pattern_cases[] = {
    {"A2", "r1(X) w2(X) +c2 r1(X) +c1", ORDER_BY_STEP, "G-single G2-item A2"},
    {"A2: second read older", "r1(X) w2(X) +c2 r1(X<-0) +c1", ORDER_BY_STEP, ""},
    {"A2: second read older, snapshot", "r1(X<-0) w2(X) +c2 r1(X<-0) +c1", ORDER_BY_VERSION, ""},
    {"A2: writer commits after the second read", "r1(X) w2(X) r1(X) c2 c1", ORDER_BY_STEP, "G-single G2-item P1"},
    {"A2: newer version a third's, committed", "r1(X) w2(X) +c2 w3(X) +c3 r1(X) +c1", ORDER_BY_STEP,
     "G-single G2-item A2"},
    {"A2: newer version a third's, uncommitted", "r1(X) w2(X) +c2 w3(X) r1(X) c1 c3", ORDER_BY_STEP,
     "G-single G2-item P1 A2"},
    {"A2: newer version a third's, no commit before it", "r1(X) w3(X) r1(X) w2(X) c2 c3 c1", ORDER_BY_STEP,
     "G-single G2-item P0 P1"},
    {"A2: reader writes between", "r1(X) w1(X) w2(X) +c2 r1(X) +c1", ORDER_BY_STEP, "G1c P0"},
    {"A2: reader reads its own write", "r1(X) w2(X) +c2 w1(X) r1(X) +c1", ORDER_BY_STEP, "G-single G2-item P4"},
    {"A2: reader writes after", "r1(X) w2(X) +c2 r1(X) w1(X) +c1", ORDER_BY_STEP, "G-single G2-item A2"},
    {"A2: reader aborts", "r1(X) w2(X) +c2 r1(X) a1", ORDER_BY_STEP, ""},
    {"A5A", "r1(X) w2(X) w2(Y) +c2 r1(Y) +c1", ORDER_BY_STEP, "G-single G2-item A5A"},
    {"A5A: second read older, snapshot", "r1(X<-0) w2(X) w2(Y) +c2 r1(Y<-0) +c1", ORDER_BY_VERSION, ""},
    {"A5A: writer commits after the second read", "r1(X) w2(X) w2(Y) r1(Y) c2 c1", ORDER_BY_STEP,
     "G-single G2-item P1"},
    {"A5A: first read the writer's own, uncommitted", "w2(X) r1(X) r1(Y) w2(Y) c2 c1", ORDER_BY_STEP,
     "G-single G2-item P1"},
    {"A5A: newer version a third's, committed", "r1(X) w2(X) w2(Y) +c2 w3(Y) +c3 r1(Y) +c1", ORDER_BY_STEP,
     "G-single G2-item A5A"},
    {"A5A: newer version a third's, uncommitted", "r1(X) w2(X) w2(Y) +c2 w3(Y) r1(Y) c1 c3", ORDER_BY_STEP,
     "G-single G2-item P1 A5A"},
    {"A5A: reader writes Y", "r1(X) w2(X) w2(Y) +c2 r1(Y) w1(Y) +c1", ORDER_BY_STEP, "G-single G2-item A5A"},
    {"A5A: reader's installed X between", "r1(X) w1(X) w2(X) w2(Y) +c2 r1(Y) +c1", ORDER_BY_STEP, "G1c P0"},
    {"A5A: reader's installed X after", "r1(X) w2(X) w2(Y) +c2 r1(Y) w1(X) +c1", ORDER_BY_STEP,
     "G-single G2-item P4 A5A"},
    {"A5A: reader aborts", "r1(X) w2(X) w2(Y) +c2 r1(Y) a1", ORDER_BY_STEP, "A5A"},
    {"A5A: reader never ends", "r1(X) w2(X) w2(Y) +c2 r1(Y)", ORDER_BY_STEP, ""},
    {"G1a", "w2(X) r1(X) a2 c1", ORDER_BY_STEP, "G1a P1"},
    {"G1a: read after the abort, of the restored version", "w2(X) a2 r1(X) c1", ORDER_BY_STEP, ""},
    {"G1a: reader aborts too", "w2(X) r1(X) a2 a1", ORDER_BY_STEP, "P1"},
    {"G1a: writer commits", "w2(X) r1(X) c2 c1", ORDER_BY_STEP, "P1"},
    {"G1a: writer never ends", "w2(X) r1(X) c1", ORDER_BY_STEP, "P1"},
};

// Each phenomenon sets the bit at its enum value, so the result is a set: order and repeats
// disappear. This is the form in which the summary reports its phenomena, and the enum values must
// stay below 32 to fit.
std::uint32_t phenomenon_bits(const Analysis& analysis) {
    std::uint32_t bits = 0;
    for (const Finding& finding : analysis.findings) bits |= 1u << finding.phenomenon;
    return bits;
}

// What the guide's table says each pattern breaks: A2, and A5A of a committed reader, order the
// reader before the writer by the first read and after it by the second in the conflict graph;
// A2's two reads of one variable from two writers, and G1a's read of an aborted writer, are
// reads that no serial run of the committed transactions repeats.
TEST(TheoryTest, PatternsBreakWhatTheySayTheyBreak) {
    for (const PatternCase& c : pattern_cases) {
        SCOPED_TRACE(c.what);
        Analysis analysis = analyse_history(parse_history(c.history, 3, c.order), 10);
        // Transaction 0 is T1, the reader in the A5A rows. The row where the reader aborts still
        // shows A5A, but T2 alone is committed there and no cycle can form among committed
        // transactions, so it must not enter this check. A2 needs no such condition, because the
        // row with its aborted reader lists no phenomenon.
        if (has_phenomenon(analysis, A2) || (has_phenomenon(analysis, A5A) && analysis.committed[0])) {
            EXPECT_FALSE(analysis.conflict_serializable);
        }
        // Rows that show neither phenomenon pass without a check here; their exact phenomena are
        // compared in the next test.
        if (has_phenomenon(analysis, A2) || has_phenomenon(analysis, G1A)) {
            EXPECT_EQ(analysis.view, VIEW_NOT_SERIALIZABLE);
        }
    }
}

TEST(TheoryTest, PatternsAndTheirNearMisses) {
    for (const PatternCase& c : pattern_cases) {
        SCOPED_TRACE(c.what);
        History history = parse_history(c.history, 3, c.order);
        Analysis analysis = analyse_history(history, 10);
        EXPECT_EQ(phenomena(analysis), c.phenomena);
        // Only the step-ordered row whose second read names the initial version stops here, after
        // its full analysis has been compared. Its read is not of the current version, which the
        // summary requires of a history ordered by step.
        if (c.order == ORDER_BY_STEP && std::string(c.history).find("<-") != std::string::npos) continue;
        HistorySummary summary = new_summary(history.transactions, history.variables, c.order);
        // The events are taken from the recorded history rather than from the text, so the write
        // numbers that record_event filled in are present. They must be folded in recorded order.
        for (const Event& event : history.events) fold_event(summary, event);
        EXPECT_EQ(summary_verdicts(summary).phenomena, phenomenon_bits(analysis));
    }
}

// The implications between the verdicts and phenomena: G0 implies G1c, G-single implies
// G2-item, and a conflict-serializable schedule has no dependency cycle.
TEST(TheoryTest, ImplicationsHoldOnEveryCase) {
    for (const VerdictCase& c : verdict_cases) {
        SCOPED_TRACE(c.what);
        Analysis analysis = analyse_history(parse_history(c.history, c.transactions, c.order), 10);
        // A cycle made of write dependencies alone is also a cycle without anti-dependencies, so a
        // row with G0 has to list G1c too, as the blind dirty write does.
        if (has_phenomenon(analysis, G0)) {
            EXPECT_TRUE(has_phenomenon(analysis, G1C));
        }
        // A cycle with exactly one anti-dependency is a special case of a cycle with at least one,
        // which is what G2-item covers.
        if (has_phenomenon(analysis, G_SINGLE)) {
            EXPECT_TRUE(has_phenomenon(analysis, G2_ITEM));
        }
        // Read by step, a history whose reads see the current version has every dependency in
        // its conflict graph; a snapshot history has it only when ordered by version.
        bool current_reads = std::string(c.history).find("<-") == std::string::npos;
        // The snapshot write skew ordered by step shows why the condition is needed. T1 writes Y
        // at step 2 and T2 reads the initial Y at step 3, so by step both conflicts run from T1 to
        // T2 and there is no cycle, while the dependencies still hold the edge from T2 back to T1
        // and give G2-item.
        if (analysis.conflict_serializable && (current_reads || c.order == ORDER_BY_VERSION)) {
            EXPECT_FALSE(has_phenomenon(analysis, G1C) || has_phenomenon(analysis, G2_ITEM));
        }
    }
}

// One line for each edge, in the order of the vector, so the expected texts fix the order of the
// edges as well. No edges give an empty string.
std::string edges_text(const History& history, const std::vector<Edge>& edges) {
    std::string text;
    for (const Edge& edge : edges) text += edge_text(history, edge, names) + "\n";
    return text;
}

TEST(TheoryTest, ConflictGraphAndDependenciesDiffer) {
    // T1 writes X at steps 1 and 3 with T2's write at step 2 between them. The conflict graph uses
    // both of T1's writes and has a cycle, while the dependencies use only the one at step 3 and
    // have a single edge.
    History history = parse_history("w1(X) w2(X) +c2 w1(X) +c1", 2);
    Analysis analysis = analyse_history(history, 10);
    EXPECT_EQ(edges_text(history, analysis.conflicts),
              "T1 -> T2 ww(X), steps 1 and 2\n"
              "T2 -> T1 ww(X), steps 2 and 3\n");
    EXPECT_EQ(edges_text(history, analysis.dependencies), "T2 -> T1 ww(X), steps 2 and 3\n");
    std::vector<Edge> cycle;
    // The cycle is stored as positions in the conflicts vector, so it must be resolved against
    // that same analysis before it can be printed.
    for (int e : analysis.conflict_cycle) cycle.push_back(analysis.conflicts[static_cast<std::size_t>(e)]);
    EXPECT_EQ(cycle_text(cycle, names), "T1 -ww(X)-> T2 -ww(X)-> T1");
    // For X the installed versions are T2's and then T1's. The entries for Y and Z are empty
    // because nothing wrote them.
    EXPECT_EQ(analysis.version_order, (std::vector<std::vector<int>>{{1, 0}, {}, {}}));
    // The serial order T2, T1 leaves T1's write as the last one, as in the history, so the
    // schedule is view-serializable despite its conflict cycle.
    EXPECT_EQ(analysis.view_order, (std::vector<int>{1, 0}));
}

// Each way a conflict can be no dependency, in the words the replay gives it.
TEST(TheoryTest, WhyAConflictIsNoDependency) {
    // Only conflicts that are missing from the dependencies are listed. With writes of X by T1, T2
    // and T3 in turn, the edges between neighbours are dependencies and only T1 -> T3 needs a
    // reason. The last row has no such conflict, so its text is empty.
    const struct {
        const char* history;
        int transactions;
        const char* differences;
    } cases[] = {
        {"w1(X) w2(X) +c2 w1(X) +c1", 2,
         "T1 -> T2 ww(X), steps 1 and 2: T1's write at step 1 is intermediate, and its installed version of X comes "
         "after T2's\n"},
        {"w1(X) +c1 w2(X) +c2 w3(X) +c3", 3, "T1 -> T3 ww(X), steps 1 and 3: T2's version of X comes between T1's and T3's\n"},
        {"w2(X) +c2 w1(X) r1(X) +c1", 2, "T2 -> T1 wr(X), steps 1 and 3: T1's read at step 3 is of its own write\n"},
        {"w1(X) +c1 w2(X) +c2 r3(X) +c3", 3,
         "T1 -> T3 wr(X), steps 1 and 3: T3's read at step 3 is of T2's version, not T1's\n"},
        {"w1(X) r1(X) +c1 w2(X) +c2", 2, "T1 -> T2 rw(X), steps 2 and 3: T1's read at step 2 is of its own write\n"},
        {"w3(X) r1(X) +c1 w2(X) +c2 a3", 3,
         "T1 -> T2 rw(X), steps 2 and 3: T1's read at step 2 is of T3's version, and T3 aborted: a version in no "
         "version order\n"},
        {"w3(X) r1(X) +c1 w2(X) +c2", 3,
         "T1 -> T2 rw(X), steps 2 and 3: T1's read at step 2 is of T3's version, and T3 never committed: a version "
         "in no version order\n"},
        {"w1(X) r2(X) +c2 w1(X) +c1", 2,
         "T2 -> T1 rw(X), steps 2 and 3: T2's read at step 2 is of T1's intermediate version, counted as T1's "
         "installed one, and no version of X follows it\n"},
        {"r1(X) r2(X) w2(X) +c2 w1(X) +c1", 2,
         "T2 -> T1 rw(X), steps 2 and 4: T2's read at step 2 is of the initial version, and the next version of X is "
         "its own\n"},
        {"r1(X) w2(X) +c2 w3(X) +c3 c1", 3,
         "T1 -> T3 rw(X), steps 1 and 3: T1's read at step 1 is of the initial version, and the next version of X is "
         "T2's\n"},
        {"r1(X) w2(X) w2(Y) +c2 r1(Y) +c1", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.history);
        History history = parse_history(c.history, c.transactions);
        Analysis analysis = analyse_history(history, 10);
        std::string differences;
        // The result holds positions in the conflicts vector, not edges, so it is valid only
        // together with the analysis it came from.
        for (int i : conflicts_without_dependency(analysis)) {
            const Edge& edge = analysis.conflicts[static_cast<std::size_t>(i)];
            differences += edge_text(history, edge, names) + ": " + difference_reason(history, analysis, edge, names) + "\n";
        }
        EXPECT_EQ(differences, c.differences);
    }
}

TEST(TheoryTest, DependenciesWithTheVersionsThatMakeThem) {
    // In the last row T3 reads X at step 3 and overwrites it at step 4, so the pair T2 and T3 has
    // two separate dependencies, one for the write at steps 2 and 4 and one for the read at steps
    // 2 and 3.
    const struct {
        const char* history;
        const char* dependencies;
    } cases[] = {
        {"r1(X) w2(X) w2(Y) +c2 r1(Y) +c1",
         "T1 -> T2 rw(X), steps 1 and 2: T1 read the initial version, T2 installed the next\n"
         "T2 -> T1 wr(Y), steps 3 and 4: T1 read T2's version\n"},
        {"w1(X) r2(X) +c2 w1(X) +c1", "T1 -> T2 wr(X), steps 1 and 2: T2 read T1's intermediate version\n"},
        {"w1(X) +c1 w2(X) r3(X) +c2 w3(X) +c3",
         "T1 -> T2 ww(X), steps 1 and 2: T2 installed the version after T1's\n"
         "T2 -> T3 ww(X), steps 2 and 4: T3 installed the version after T2's\n"
         "T2 -> T3 wr(X), steps 2 and 3: T3 read T2's version\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.history);
        // All rows are parsed with three transactions. Where T3 does not occur it never commits,
        // and the expected text shows no edge for it.
        History history = parse_history(c.history, 3);
        std::string text;
        for (const Edge& edge : analyse_history(history, 10).dependencies) text += dependency_text(history, edge, names) + "\n";
        EXPECT_EQ(text, c.dependencies);
    }
}

TEST(TheoryTest, EveryKindOfConflictEdgeWithItsFirstSteps) {
    // Each kind of edge reports its earliest pair of steps: T1 reads X at 1 and writes it at 2, T2
    // reads it at 3 and writes it at 4. The read of Y at step 5 adds no conflict, as nothing
    // writes Y, but lets T1 commit after T2, so the one serial order T1T2 differs from the commit
    // order.
    History history = parse_history("r1(X) w1(X) r2(X) w2(X) +c2 r1(Y) +c1", 2);
    Analysis analysis = analyse_history(history, 10);
    EXPECT_EQ(edges_text(history, analysis.conflicts),
              "T1 -> T2 wr(X), steps 2 and 3\n"
              "T1 -> T2 ww(X), steps 2 and 4\n"
              "T1 -> T2 rw(X), steps 1 and 4\n");
    EXPECT_EQ(orders_text(analysis.serial_orders), "T1T2");
}

TEST(TheoryTest, SerialOrdersAreTheTopologicalOrdersUpToTheCap) {
    // Three transactions that only read X have no conflicts, so all 3! = 6 orders are valid. A cap
    // of 4 returns the first four and reports more, while a cap of exactly 6 returns them all and
    // reports none.
    const struct {
        const char* history;
        int cap;
        const char* orders;
        bool more;
    } cases[] = {
        {"r1(X) +c1 r2(X) +c2 r3(X) +c3", 10, "T1T2T3, T1T3T2, T2T1T3, T2T3T1, T3T1T2, T3T2T1", false},
        {"r1(X) +c1 r2(X) +c2 r3(X) +c3", 4, "T1T2T3, T1T3T2, T2T1T3, T2T3T1", true},
        {"r1(X) +c1 r2(X) +c2 r3(X) +c3", 6, "T1T2T3, T1T3T2, T2T1T3, T2T3T1, T3T1T2, T3T2T1", false},
        {"w3(X) +c3 r2(X) w2(Y) +c2 r1(Y) +c1", 10, "T3T2T1", false},
        {"w1(X) +c1 r3(X) +c3 r2(X) +c2", 10, "T1T2T3, T1T3T2", false},
        {"w1(X) r2(X)", 10, "", false},  // nothing committed: the one empty order
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.history);
        Analysis analysis = analyse_history(parse_history(c.history, 3), c.cap);
        EXPECT_EQ(orders_text(analysis.serial_orders), c.orders);
        EXPECT_EQ(analysis.more_orders, c.more);
    }
}

TEST(TheoryTest, ViewCheckStopsAboveEightTransactions) {
    History history = new_history(9, 1, ORDER_BY_STEP);
    for (int t = 0; t < 9; t++) {
        // Each transaction writes the one variable at its own step, t + 1, and commits at that
        // same step. The writes therefore conflict in a single direction, from lower to higher
        // numbers.
        record_event(history, {WRITE_EVENT, t + 1, t, 0});
        record_event(history, {COMMIT_EVENT, t + 1, t});
    }
    Analysis analysis = analyse_history(history, 1);
    // With nine transactions the view verdict is withheld, but the conflict verdict and the serial
    // order below are still worked out.
    EXPECT_EQ(analysis.view, VIEW_NOT_CHECKED);
    EXPECT_TRUE(analysis.conflict_serializable);
    // The chain of writes allows just one order, so reaching the cap of 1 must not be mistaken for
    // having left orders out.
    EXPECT_TRUE(analysis.more_orders == false);
    EXPECT_EQ(analysis.serial_orders, (std::vector<std::vector<int>>{{0, 1, 2, 3, 4, 5, 6, 7, 8}}));
}

TEST(TheoryTest, DependencyCyclesRoundThreeTransactions) {
    // In the last row each transaction reads an initial version that another one replaces: T3
    // replaces the X that T1 read, T2 the Z that T3 read and T1 the Y that T2 read. All three
    // edges are anti-dependencies, so the cycle is G2-item and not G-single.
    const struct {
        const char* history;
        Phenomenon phenomenon;
        const char* cycle;
    } cases[] = {
        {"w1(X) w2(X) w2(Y) w3(Y) w3(Z) w1(Z) c1 c2 c3", G0, "T1 -ww(X)-> T2 -ww(Y)-> T3 -ww(Z)-> T1"},
        {"w1(X) r2(X) w2(Y) r3(Y) w3(Z) r1(Z) c1 c2 c3", G1C, "T1 -wr(X)-> T2 -wr(Y)-> T3 -wr(Z)-> T1"},
        {"r1(X) w2(X) +c2 r3(X) w3(Y) +c3 r1(Y) +c1", G_SINGLE, "T1 -rw(X)-> T2 -wr(X)-> T3 -wr(Y)-> T1"},
        {"r1(X) r2(Y) r3(Z) w1(Y) w2(Z) w3(X) c1 c2 c3", G2_ITEM, "T1 -rw(X)-> T3 -rw(Z)-> T2 -rw(Y)-> T1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.history);
        Analysis analysis = analyse_history(parse_history(c.history, 3), 10);
        std::string cycle;
        // Other phenomena may be found in the same history, so only the row's own is picked. If it
        // is missing, the string stays empty and the comparison fails.
        for (const Finding& finding : analysis.findings)
            if (finding.phenomenon == c.phenomenon) cycle = cycle_text(finding.cycle, names);
        EXPECT_EQ(cycle, c.cycle);
    }
}

TEST(TheoryTest, RecordingFillsWriteNumbersAndCurrentVersions) {
    History history = new_history(2, 2, ORDER_BY_STEP);
    EXPECT_EQ(current_version(history, 0).writer, INITIAL_VERSION);
    // The fields are kind, step, transaction, variable, writer, write number and value. All three
    // writes pass write number 0, which leaves it to record_event to set the right one.
    record_event(history, {WRITE_EVENT, 1, 1, 0, INITIAL_VERSION, 0, 7});
    record_event(history, {WRITE_EVENT, 2, 0, 1, INITIAL_VERSION, 0, 8});
    record_event(history, {WRITE_EVENT, 3, 1, 0, INITIAL_VERSION, 0, 9});
    // Writes are counted per transaction and variable: T2's second write of X gets number 1, while
    // T1's write of Y in between is its first and keeps 0.
    EXPECT_EQ(history.events[2].write_number, 1);
    EXPECT_EQ(history.events[1].write_number, 0);
    Event version = current_version(history, 0);
    EXPECT_EQ(version.writer, 1);
    EXPECT_EQ(version.write_number, 1);
    EXPECT_EQ(current_version(history, 1).writer, 0);
}

TEST(TheoryTest, Sentences) {
    // Reads without a written value show where their number comes from: the initial version reads
    // as 0, and a read of another transaction's write shows that write's value. In the G1b row T2
    // reads 1 from T1's first write, although T1 goes on to install 2.
    const struct {
        const char* history;
        Phenomenon phenomenon;
        const char* sentence;
    } cases[] = {
        {"r1(X=0) r2(X) w2(X=1)@4 +c2 w1(X=1)@6 +c1", P4,
         "T1 read X = 0 at step 1; T2 installed X = 1 at step 4; T1 installed X = 1 at step 6 and committed: "
         "T2's update is lost"},
        {"w1(X=5) w2(X=6) +c2 c1", P0,
         "T1 wrote X = 5 at step 1; T2 installed X = 6 at step 2: T2 overwrote T1's uncommitted write of X"},
        {"w1(X=5) r2(X) +c2", P1, "T1 wrote X = 5 at step 1; T2 read X = 5 at step 2: T2 read T1's uncommitted write of X"},
        {"r1(X) w2(X=3) +c2 r1(X) c1", A2,
         "T1 read X = 0 at step 1; T2 installed X = 3 at step 2 and committed; T1 read X = 3 at step 3 and committed "
         "at step 4: T1 read X twice and saw two versions"},
        {"w2(X=5) r1(X) a2 c1", G1A,
         "T2 wrote X = 5 at step 1; T1 read X = 5 at step 2; T2 aborted at step 3; T1 committed at step 4: T1 read "
         "T2's write of X, and T2 aborted"},
        {"r1(X) w2(X=1) w2(Y=1) +c2 r1(Y) +c1", A5A,
         "T1 read X = 0 at step 1; T2 wrote X = 1 at step 2; T2 installed Y = 1 at step 3 and committed; "
         "T1 read Y = 1 at step 4 and committed: T1 saw only part of T2's writes"},
        {"w1(X=1) r2(X) +c2 w1(X=2) +c1", G1B,
         "T1 wrote X = 1 at step 1; T2 read X = 1 at step 2 and committed; T1 installed X = 2 at step 3 and "
         "committed: T2 read an intermediate version of X by T1"},
        {"r1(X) r2(X) w2(X=1) +c2 w1(X=2) +c1", G_SINGLE,
         "T1 read X = 0 at step 1; T2 installed X = 1 at step 3; T1 installed X = 2 at step 4: a dependency cycle "
         "with one anti-dependency, T1 -rw(X)-> T2 -ww(X)-> T1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.history);
        History history = parse_history(c.history, 2);
        Analysis analysis = analyse_history(history, 10);
        std::string sentence;
        for (const Finding& finding : analysis.findings)
            if (finding.phenomenon == c.phenomenon) sentence = finding_sentence(history, finding, names);
        EXPECT_EQ(sentence, c.sentence);
    }
}

TEST(TheoryTest, BothGraphsAsDotClusters) {
    // T1 -> T2 through the read at step 2 is in both graphs, but T2 -> T1 is only a conflict,
    // because no version of X follows T1's installed one. The conflict graph thus has a cycle and
    // the dependency graph has none.
    History history = parse_history("w1(X) r2(X) +c2 w1(X) +c1", 2);
    Analysis analysis = analyse_history(history, 10);
    EXPECT_EQ(graphs_dot(history, analysis, names, DEPENDENCY_GRAPH),
              "digraph dependencies {\n"
              "  \"T1\";\n"
              "  \"T2\";\n"
              "  \"T1\" -> \"T2\" [label=\"X wr 1,2\"];\n"
              "}\n");
    // Node names in DOT are shared across clusters, so each graph puts its own prefix on them and
    // shows the plain name as a label; otherwise both clusters would refer to the same T1. Edges
    // of the cycle are red, so the same edge is red in the conflict cluster and plain in the
    // other.
    EXPECT_EQ(graphs_dot(history, analysis, names, BOTH_GRAPHS),
              "digraph schedule {\n"
              "  subgraph cluster_conflicts {\n"
              "    label=\"Conflict graph\";\n"
              "    \"conflicts: T1\" [label=\"T1\"];\n"
              "    \"conflicts: T2\" [label=\"T2\"];\n"
              "    \"conflicts: T1\" -> \"conflicts: T2\" [label=\"X wr 1,2\", color=red, fontcolor=red];\n"
              "    \"conflicts: T2\" -> \"conflicts: T1\" [label=\"X rw 2,3\", color=red, fontcolor=red];\n"
              "  }\n"
              "  subgraph cluster_dependencies {\n"
              "    label=\"Dependency graph\";\n"
              "    \"dependencies: T1\" [label=\"T1\"];\n"
              "    \"dependencies: T2\" [label=\"T2\"];\n"
              "    \"dependencies: T1\" -> \"dependencies: T2\" [label=\"X wr 1,2\"];\n"
              "  }\n"
              "}\n");
}

TEST(TheoryTest, ConflictGraphAsDot) {
    // T3 only reads Y, which nobody writes, so it has to appear as a node without edges. Of the
    // two edges from T2 to T1 only the one for steps 3 and 4 belongs to the reported cycle and is
    // red; the one for steps 2 and 4 stays plain.
    History history = parse_history("r1(X) r2(X) w2(X) +c2 w1(X) +c1 r3(Y) +c3", 3);
    EXPECT_EQ(graphs_dot(history, analyse_history(history, 10), names, CONFLICT_GRAPH),
              "digraph conflicts {\n"
              "  \"T1\";\n"
              "  \"T2\";\n"
              "  \"T3\";\n"
              "  \"T1\" -> \"T2\" [label=\"X rw 1,3\", color=red, fontcolor=red];\n"
              "  \"T2\" -> \"T1\" [label=\"X ww 3,4\", color=red, fontcolor=red];\n"
              "  \"T2\" -> \"T1\" [label=\"X rw 2,4\"];\n"
              "}\n");
}

}  // namespace
