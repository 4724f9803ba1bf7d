/*
 * Decides whether each expectation holds for a scenario, from explorations made beforehand, and
 * writes the evidence. Before judge runs, settings_needed must have named the searches to make and
 * check_names must have accepted the claims' names. For each expectation judge picks the
 * exploration with the claim's settings, wraps it in a Judging that gathers output and witnesses,
 * and lets judge_at pass it to the function for its kind. A weakest-level claim instead judges the
 * claims that follow the file's level again, at one level of the chain after another.
 */
#include "check/judge.hpp"

#include <algorithm>

#include "engine/isolation.hpp"
#include "engine/schedule.hpp"
#include "explore/outcome.hpp"
#include "explore/replay.hpp"
#include "theory/run_history.hpp"

namespace {

// Every part of the claimed text is a part of the outcome.
bool matches(const OutcomeText& claimed, const std::string& outcome) {
    // Parts are compared whole and in any order: "Total = 15" does not match an outcome with
    // "Total = 150", while "Total = 150" matches whatever other parts stand beside it.
    std::vector<std::string> parts = outcome_parts(outcome);
    return std::all_of(claimed.parts.begin(), claimed.parts.end(),
                       [&](const std::string& part) { return std::find(parts.begin(), parts.end(), part) != parts.end(); });
}

// The exact arithmetic here keeps to what the browser's stand-in for GMP has.
std::string fraction_text(const mpq_class& value) {
    // A whole number is written without its denominator: 1, not 1/1.
    return value.get_den() == 1 ? value.get_num().get_str() : value.get_num().get_str() + "/" + value.get_den().get_str();
}

// Adds by cross-multiplying, then reduces: 1/4 + 1/4 gives 8/16, stored as 1/2. Without
// canonicalize the comparisons and the printed fraction would work on an unreduced value.
void add_to(mpq_class& sum, const mpq_class& term) {
    sum = mpq_class(sum.get_num() * term.get_den() + term.get_num() * sum.get_den(), sum.get_den() * term.get_den());
    sum.canonicalize();
}

// The bounds are inclusive and exact: 1/32 found satisfies "at most 1/32" and "at least 1/32"
// alike.
bool holds(const FractionClaim& claim, const mpq_class& found) {
    switch (claim.comparison) {
    case Comparison::equal: return found == claim.value;
    case Comparison::at_most: return !(found > claim.value);
    case Comparison::at_least: return !(claim.value > found);
    }
    return false;
}

std::string claimed_text(const FractionClaim& claim) {
    // Indexed by the Comparison value, so the words must keep the order in which the enumerators
    // are declared.
    const char* words[] = {"", "at most ", "at least "};
    return words[static_cast<int>(claim.comparison)] + fraction_text(claim.value);
}

// Judging one claim at one exploration.
struct Judging {
    // Both are references: the subject and the exploration must outlive the Judging.
    const CheckSubject& subject;
    const Explored& explored;
    std::string output;
    std::vector<Witness> witnesses;

    // Outcomes are named by their index in search.outcomes. The same index is used for the
    // answer's probabilities, conflict_probabilities and phenomenon_probabilities, and
    // answer.order holds such indices in the order for showing.
    const Answer& answer() const { return *explored.answer; }
    const CompiledScenario& program() const { return *explored.program; }
    std::string outcome(std::size_t o) const { return outcome_text(answer().search.outcomes[o].facts); }

    void line(const std::string& text) { output += text + "\n"; }

    // The schedule, and the command that replays it.
    void witness(const std::vector<int>& schedule, const std::string& title) {
        // The schedule comes as transaction indices and is kept as names. An empty schedule is
        // recorded as a witness too, but gets no replay command.
        Witness shown{title, explored.settings.level, {}};
        for (int t : schedule) shown.schedule.push_back(program().transactions[static_cast<std::size_t>(t)].name);
        witnesses.push_back(shown);
        if (schedule.empty()) {
            line("  witness: the empty schedule (the run fails before its first step)");
            return;
        }
        std::string names;
        for (const std::string& name : shown.schedule) names += (names.empty() ? "" : " ") + name;
        line("  witness: " + names);
        // A level that runs the scenario's own locks needs no option in the command; any other
        // level must be named, or the replay would run under different rules from those the
        // witness was found under.
        std::string level = level_properties(explored.settings.level).own_locks
                                ? ""
                                : std::string(" --isolation ") + isolation_name(explored.settings.level);
        line("  quorvel-explore --replay \"" + names + "\"" + level + " " + subject.file_name);
    }

    void outcome_with_witness(const char* what, std::size_t o) {
        line(std::string(what) + outcome(o) + " (probability " + fraction_text(answer().probabilities[o]) + ")");
        witness(answer().search.outcomes[o].witness, outcome(o));
    }
};

// A claim about the whole answer needs the whole search.
bool complete(Judging& j) {
    // A stopped search fails even a claim that the outcomes found so far would settle, such as one
    // that includes an outcome already reached.
    if (j.answer().search.end == SearchEnd::complete) return true;
    j.line("The search stopped before the end: the claim is not proved.");
    return false;
}

bool theory_known(Judging& j) {
    // Without the histories there are no figures for conflicts or phenomena, so the claim fails
    // rather than passing on missing data.
    if (j.answer().search.phenomena) return true;
    j.line("The schedules' histories were not followed (the scenario's are too large): nothing to judge.");
    return false;
}

// An equal claim runs both halves: no outcome outside the claimed texts, and no claimed text
// unreached. An excludes claim needs only the first half and an includes claim only the second.
bool judge_outcomes(const Expectation& e, Judging& j) {
    const Answer& answer = j.answer();
    bool passed = true;
    if (e.set != SetClaim::includes) {
        for (std::size_t o : answer.order) {
            std::string text = j.outcome(o);
            bool claimed = std::any_of(e.outcomes.begin(), e.outcomes.end(), [&](const OutcomeText& c) { return matches(c, text); });
            // One test serves two claims. For excludes, an outcome is wrong when some text matches
            // it; for equal, when none does. With "Balance = 120" claimed as equal, a reachable
            // "Balance = 100" gives false == false and is reported.
            if (claimed == (e.set == SetClaim::excludes)) {
                j.outcome_with_witness("Reachable: ", o);
                passed = false;
            }
        }
    }
    if (e.set != SetClaim::excludes) {
        for (const OutcomeText& claimed : e.outcomes) {
            // A text is reached as soon as one outcome matches it, so several outcomes may share
            // one claimed text, and one outcome may satisfy several texts.
            bool reached = std::any_of(answer.search.outcomes.begin(), answer.search.outcomes.end(),
                                       [&](const FoundOutcome& o) { return matches(claimed, outcome_text(o.facts)); });
            if (!reached) {
                j.line("Never reached: " + claimed.text);
                passed = false;
            }
        }
    }
    return passed;
}

// Sums the probabilities of all outcomes that match the text, since a partial text can match more
// than one. Two matching outcomes of 1/64 each give 1/32, which meets "at most 1/32". A text that
// matches nothing gives 0, which can still satisfy an equal or at-most claim. The figure is
// written whether the claim holds or not.
bool judge_probability(const Expectation& e, Judging& j) {
    mpq_class found = 0;
    for (std::size_t o = 0; o < j.answer().search.outcomes.size(); o++)
        if (matches(e.outcomes.front(), j.outcome(o))) add_to(found, j.answer().probabilities[o]);
    j.line("Probability of " + e.outcomes.front().text + ": " + fraction_text(found) + ", expected " + claimed_text(e.fraction));
    return holds(e.fraction, found);
}

bool judge_serial(const Expectation& e, Judging& j) {
    const Answer& answer = j.answer();
    // With no serial results to compare against, no outcome could be excused, so the claim fails
    // here with its reason.
    if (answer.serial != Answer::Serial::checked) {
        j.line("The serial orders were not run: nothing to compare with.");
        return false;
    }
    bool passed = true;
    for (std::size_t o : answer.order) {
        // An outcome is accepted if a serial order gives it too. With committed_only, a failed
        // outcome is also passed over, so only the remaining ones must match a serial order.
        if (same_as_serial(answer, o) || (e.committed_only && outcome_failed(answer.search.outcomes[o].facts))) continue;
        j.outcome_with_witness("No serial order gives: ", o);
        passed = false;
    }
    return passed;
}

bool judge_conflict(const Expectation&, Judging& j) {
    const Answer& answer = j.answer();
    if (!theory_known(j)) return false;
    j.line("Conflict-serializable: " + fraction_text(answer.conflict_total) + ", expected 1");
    for (std::size_t o : answer.order) {
        // The part of this outcome's probability that comes from runs that are not
        // conflict-serializable. An outcome of 1/4 with 1/8 conflict-serializable leaves 1/8 to
        // report.
        mpq_class rest = answer.probabilities[o];
        rest -= answer.conflict_probabilities[o];
        if (rest == 0) continue;
        j.line("Not conflict-serializable: " + fraction_text(rest) + " of " + j.outcome(o));
        // The stored witness is just one schedule that reaches the outcome. Only when none of the
        // outcome's probability is conflict-serializable is that schedule sure to be an example of
        // the failure; in a mixed outcome it might be a serializable one.
        if (answer.conflict_probabilities[o] == 0) j.witness(answer.search.outcomes[o].witness, j.outcome(o));
    }
    return answer.conflict_total == 1;
}

bool judge_phenomenon(const Expectation& e, Judging& j) {
    const Answer& answer = j.answer();
    if (!theory_known(j)) return false;
    // The enum value is the index into the totals, the probabilities per outcome and the
    // witnesses, so all of them must follow the order of Phenomenon.
    auto p = static_cast<std::size_t>(e.phenomenon);
    const mpq_class& found = answer.phenomenon_totals[p];
    j.line(std::string(phenomenon_name(e.phenomenon)) + " (" + phenomenon_plain_name(e.phenomenon) + "): " + fraction_text(found) +
           ", expected " + claimed_text(e.fraction));
    // The shortest witness of the phenomenon over every outcome.
    const std::vector<int>* shortest = nullptr;
    // Outcomes in which the phenomenon has probability 0 are skipped, so their witness is not
    // taken for an example. The comparison is strict: of equally short witnesses the first in
    // answer.order stays.
    for (std::size_t o : answer.order) {
        const PhenomenonFound& shown = answer.search.outcomes[o].phenomena[p];
        if (answer.phenomenon_probabilities[o][p] != 0 && (shortest == nullptr || shown.witness.size() < shortest->size()))
            shortest = &shown.witness;
    }
    bool passed = holds(e.fraction, found);
    // When an at-least claim fails because the phenomenon never occurs, there is no schedule to
    // show and the figures stand alone.
    if (!passed && shortest != nullptr)
        j.witness(*shortest, std::string(phenomenon_name(e.phenomenon)) + " (" + phenomenon_plain_name(e.phenomenon) + ")");
    return passed;
}

bool judge_deadlock(const Expectation& e, Judging& j) {
    mpq_class found = deadlock_probability(j.answer());
    j.line("Deadlock: " + fraction_text(found) + ", expected " + claimed_text(e.fraction));
    bool passed = holds(e.fraction, found);
    if (passed) return true;
    // One example is enough: the loop stops after the first deadlocked outcome in answer.order,
    // adding its first recorded wait if it has one.
    for (std::size_t o : j.answer().order) {
        const FoundOutcome& outcome = j.answer().search.outcomes[o];
        if (!outcome.facts.deadlocked) continue;
        j.outcome_with_witness("Reachable: ", o);
        if (!outcome.waits.empty()) j.line("  " + outcome.waits.front().text);
        break;
    }
    return false;
}

// The warnings that the scenario's own lock statements give each time they run: a lock asked
// for again, an unlock of a lock not held. A transaction's own locks change only by its own
// statements, so following its text is enough.
std::vector<std::string> lock_request_warnings(const CompiledScenario& program) {
    std::vector<std::string> warnings;
    if (!level_properties(program.isolation).own_locks) return warnings;  // a level's program has no lock statements
    // Each text is kept once, however often the statement that causes it is repeated.
    auto warn = [&](std::string text) {
        if (std::find(warnings.begin(), warnings.end(), text) == warnings.end()) warnings.push_back(std::move(text));
    };
    for (const CompiledTransaction& t : program.transactions) {
        // Each transaction starts with no locks, one slot per variable. What other transactions
        // hold plays no part in these warnings.
        std::vector<LockType> held(program.variable_names.size(), UNLOCKED);
        for (const Instruction& i : t.instructions) {
            if (i.op == Op::assign || i.op == Op::read || i.op == Op::write) continue;
            const std::string& variable = program.variable_names[static_cast<std::size_t>(i.variable)];
            LockType& lock = held[static_cast<std::size_t>(i.variable)];
            // Only a repeated request for the same kind of lock warns. Going from shared to
            // exclusive or from exclusive to shared is silent and just changes the slot.
            if (i.op == Op::lock_shared && lock == SHARED) warn("Warning! Transaction " + t.name + " already had a shared lock on " + variable + ".");
            if (i.op == Op::lock_exclusive && lock == EXCLUSIVE)
                warn("Warning! Transaction " + t.name + " already had an exclusive lock on " + variable + ".");
            if (i.op == Op::unlock && lock == UNLOCKED) warn("Warning! Transaction " + t.name + " tried to unlock " + variable + ", but had no lock.");
            // Updated after the checks, which need the lock held before the statement. For
            // lock-shared, lock-shared, unlock, unlock on X the slot goes SHARED, SHARED,
            // UNLOCKED, UNLOCKED, with warnings at the second and fourth statements.
            lock = i.op == Op::lock_shared ? SHARED : i.op == Op::lock_exclusive ? EXCLUSIVE : UNLOCKED;
        }
    }
    return warnings;
}

// The explorer's notes and the lock statements' warnings, against the set claimed.
bool judge_warnings(const Expectation& e, Judging& j) {
    // Copied, because the lock statements' warnings are added to it and the answer itself is
    // shared with other claims.
    std::vector<std::string> found = j.answer().notes;
    for (std::string& warning : lock_request_warnings(j.program())) found.push_back(std::move(warning));
    bool passed = true;
    for (const std::string& warning : found) {
        // Compares as sets, by exact text and in both directions. Order and repeats do not matter,
        // and an empty claimed list means that any warning at all fails the claim.
        if (std::find(e.warnings.begin(), e.warnings.end(), warning) != e.warnings.end()) continue;
        j.line("Unexpected warning: " + warning);
        passed = false;
    }
    for (const std::string& warning : e.warnings) {
        if (std::find(found.begin(), found.end(), warning) != found.end()) continue;
        j.line("Missing warning: " + warning);
        passed = false;
    }
    return passed;
}

bool lock_statement(const Instruction& i) { return i.op == Op::lock_exclusive || i.op == Op::lock_shared || i.op == Op::unlock; }

// The work of a transaction: its instructions but the lock statements, as a trace writes them.
std::vector<std::string> work(const CompiledTransaction& t) {
    // The texts run parallel to the instructions, so the index of an instruction also finds its
    // written form.
    std::vector<std::string> forms;
    for (std::size_t i = 0; i < t.instructions.size(); i++)
        if (!lock_statement(t.instructions[i])) forms.emplace_back(t.texts[i].form);
    return forms;
}

bool judge_same_work(const Expectation& e, Judging& j) {
    const CompiledScenario* original = nullptr;
    // The original must already be loaded under the claimed name: the pointer is used below
    // without another test.
    for (const auto& [name, program] : j.subject.originals)
        if (name == e.original) original = program;
    const CompiledScenario& scenario = *j.subject.scenario;
    std::vector<std::string> names, original_names;
    for (const CompiledTransaction& t : scenario.transactions) names.push_back(t.name);
    for (const CompiledTransaction& t : original->transactions) original_names.push_back(t.name);
    // Names must agree in number and order, because the comparison below pairs the transactions by
    // index.
    if (names != original_names) {
        j.line("The transactions differ from those of " + e.original + ".");
        return false;
    }
    bool passed = true;
    for (std::size_t t = 0; t < names.size(); t++) {
        std::vector<std::string> mine = work(scenario.transactions[t]), theirs = work(original->transactions[t]);
        // Finds the first place where the two lists part, or where one ends before the other. The
        // four-iterator form stops at the shorter list, so lists of unequal length are fine.
        auto [differs, other] = std::mismatch(mine.begin(), mine.end(), theirs.begin(), theirs.end());
        if (differs == mine.end() && other == theirs.end()) continue;
        // Counted from 1 among the statements left after the locks are taken out, so it is not a
        // line number. If the first difference is at index 1, the message says statement 2. Later
        // differences in the same transaction are not listed.
        auto at = static_cast<std::size_t>(differs - mine.begin()) + 1;
        j.line("Transaction " + names[t] + ", statement " + std::to_string(at) + " apart from locks: " +
               (differs == mine.end() ? "none" : *differs) + " where " + e.original + " has " +
               (other == theirs.end() ? "none" : *other));
        passed = false;
    }
    return passed;
}

bool judge_locks(const Expectation& e, Judging& j) {
    std::int64_t count = 0;
    std::string lines;
    // Counts in the scenario as written, not in the explored program, which has no lock statements
    // when a level supplies the locking. Both kinds of lock request count, unlocks do not, and a
    // repeated request counts again.
    for (const CompiledTransaction& t : j.subject.scenario->transactions) {
        for (const Instruction& i : t.instructions) {
            if (i.op != Op::lock_exclusive && i.op != Op::lock_shared) continue;
            count++;
            if (!lines.empty()) lines += ", ";
            lines += std::to_string(i.line);
        }
    }
    j.line("Lock statements: " + std::to_string(count) + (count > 0 ? " (lines " + lines + ")" : "") + ", expected at most " +
           std::to_string(e.most_locks));
    return count <= e.most_locks;
}

bool judge_schedule(const Expectation& e, Judging& j) {
    // With such an error there is no first step to follow, so the claim fails whatever outcome or
    // phenomenon it names.
    if (!j.subject.early_error.empty()) {
        j.line("The run ends before step 1 with the error \"" + j.subject.early_error + "\".");
        return false;
    }
    std::vector<int> schedule;
    std::string message;
    parse_schedule(j.program(), e.steps, schedule, message);  // the names were checked
    // Runs this one schedule from the subject's start state, independently of the search, so the
    // claim can be judged even when the search was stopped early.
    FollowedSchedule run = follow_schedule(j.program(), start_at(j.program(), j.subject.start), schedule, Trace{});
    if (!run.valid) {
        j.line(run.message);
        return false;
    }
    j.line("Outcome: " + run.outcome);
    // A schedule claim with an outcome is settled by it; the phenomenon is looked at only when no
    // outcome was given.
    if (!e.outcomes.empty()) return matches(e.outcomes.front(), run.outcome);
    // A run that ended in an error is not analysed, and its phenomenon claim fails.
    if (run.error) return false;
    Analysis analysis = analyse_run(run.history);
    std::string shown;
    for (const Finding& finding : analysis.findings) shown += std::string(shown.empty() ? "" : " ") + phenomenon_name(finding.phenomenon);
    j.line("Phenomena: " + (shown.empty() ? std::string("none") : shown));
    return has_phenomenon(analysis, e.phenomenon);
}

bool judge_at(const Expectation& e, Judging& j) {
    // These four kinds are judged before the test for a finished search, so a stopped search does
    // not fail them by itself. The kinds in the second switch speak of all schedules and do need
    // it.
    switch (e.kind) {
    case ClaimKind::same_work_as: return judge_same_work(e, j);
    case ClaimKind::locks: return judge_locks(e, j);
    case ClaimKind::schedule: return judge_schedule(e, j);
    case ClaimKind::warnings: return judge_warnings(e, j);
    default: break;
    }
    if (!complete(j)) return false;
    switch (e.kind) {
    case ClaimKind::outcomes: return judge_outcomes(e, j);
    case ClaimKind::probability: return judge_probability(e, j);
    case ClaimKind::serial: return judge_serial(e, j);
    case ClaimKind::conflict_serializable: return judge_conflict(e, j);
    case ClaimKind::phenomenon: return judge_phenomenon(e, j);
    case ClaimKind::deadlock: return judge_deadlock(e, j);
    // A weakest-level claim would end here as failed; judge and failing_at keep that kind away
    // from this function.
    default: return false;
    }
}

const Explored& explored_with(const CheckSubject& subject, const RunSettings& settings) {
    // The result refers into subject.explored, which must hold at least one exploration and must
    // not change while a Judging uses it.
    for (const Explored& explored : subject.explored)
        if (explored.settings == settings) return explored;
    return subject.explored.front();  // settings_needed names every one
}

// The claims weakest-level speaks of: those that follow the file's level.
bool follows_file_level(const Expectation& e) { return !e.own_level && e.kind != ClaimKind::weakest_level; }

// The names of the claims that fail at the level, "" when all hold.
std::string failing_at(const Expectations& expectations, const CheckSubject& subject, const RunSettings& settings) {
    std::string names;
    for (const Expectation& e : expectations.list) {
        if (!follows_file_level(e)) continue;
        // A fresh Judging for each claim, looked up with the settings passed in rather than the
        // claim's own. Its output and witnesses are dropped; only the names of the failing claims
        // are kept, in quotes.
        Judging j{subject, explored_with(subject, settings), {}, {}};
        if (!judge_at(e, j)) names += (names.empty() ? "\"" : ", \"") + e.name + "\"";
    }
    return names;
}

// Climbs the chain up to the claimed level and wants at least one failing claim at each weaker
// level and none at the claimed one. If no claim follows the file's level, every level counts as
// holding, so only the first level of the chain can be claimed successfully.
bool judge_weakest(const Expectations& expectations, const Expectation& e, const CheckSubject& subject, std::string& output) {
    bool passed = true, reached = false;
    for (Isolation level : level_chain) {
        RunSettings settings = e.settings;
        settings.level = level;
        std::string failing = failing_at(expectations, subject, settings);
        output += std::string(isolation_name(level)) + ": " + (failing.empty() ? "every claim holds" : "fails " + failing) + "\n";
        reached = reached || level == e.weakest;
        // Holding is wrong below the claimed level and failing is wrong at it. For a claimed
        // read-committed, the first two levels need a failure (false against false), and
        // read-committed needs none (true against true); any other pairing fails the claim.
        if (reached != failing.empty()) passed = false;
        // Stronger levels are not judged, and settings_needed does not ask for their searches on
        // behalf of this claim.
        if (reached) break;
    }
    if (!passed)
        output += std::string("Expected every claim to hold at ") + isolation_name(e.weakest) + " and one to fail at each weaker level.\n";
    return passed;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// One part of an outcome text: "X = 1", "T1 aborted", "deadlock", "error: ..." or "empty
// database", with a variable or transaction that the scenario has.
bool check_outcome_names(const Expectations& expectations, const OutcomeText& outcome, const CompiledScenario& scenario,
                         std::string& message) {
    std::vector<std::string> transactions;
    for (const CompiledTransaction& t : scenario.transactions) transactions.push_back(t.name);
    // Writes the message with its file, line and key, and returns false so that a caller can
    // return the call itself.
    auto fail = [&](const std::string& what) {
        message = expectations.file_name + ":" + std::to_string(outcome.line) + ": key '" + outcome.key + "': " + what;
        return false;
    };
    for (const std::string& part : outcome.parts) {
        // These parts name no variable or transaction, so there is nothing to look up.
        if (part == "deadlock" || part == "empty database" || part.rfind("error: ", 0) == 0) continue;
        std::size_t equals = part.find(" = ");
        // For "X = -5" the equals text is found at 1 and the value starts at 4; the minus moves
        // the digit search to 5, and finding no other character makes it a value. The size test
        // comes first, so that part[equals + 3] exists.
        bool value = equals != std::string::npos && equals + 3 < part.size() &&
                     part.find_first_not_of("0123456789", equals + 3 + (part[equals + 3] == '-' ? 1 : 0)) == std::string::npos;
        // The ending " aborted" has 8 characters, and the part must be longer so that a name is
        // left. "T1 aborted" has 10, which leaves "T1".
        bool aborted = part.size() > 8 && part.compare(part.size() - 8, 8, " aborted") == 0;
        if (!value && !aborted)
            return fail("expected parts such as \"X = 1\", \"T1 aborted\" or \"deadlock\", not \"" + part + "\"");
        std::string name = part.substr(0, value ? equals : part.size() - 8);
        const std::vector<std::string>& names = value ? scenario.variable_names : transactions;
        if (std::find(names.begin(), names.end(), name) == names.end())
            return fail(std::string("the scenario has no ") + (value ? "variable " : "transaction ") + name + ", expected one of " +
                        joined(names));
    }
    return true;
}

}  // namespace

// Lists each distinct setting once, in the order first needed, so that claims with equal settings
// share a search. Every setting that judge will look up must be here, since explored_with
// otherwise falls back to the first exploration.
std::vector<RunSettings> settings_needed(const Expectations& expectations) {
    std::vector<RunSettings> needed;
    auto need = [&](const RunSettings& settings) {
        if (std::find(needed.begin(), needed.end(), settings) == needed.end()) needed.push_back(settings);
    };
    for (const Expectation& e : expectations.list) {
        if (e.kind != ClaimKind::weakest_level) {
            need(e.settings);
            continue;
        }
        for (Isolation level : level_chain) {
            RunSettings settings = e.settings;
            settings.level = level;
            need(settings);
            // Stops where judge_weakest stops. The two loops must visit the same levels, or one
            // would be judged on another level's search.
            if (level == e.weakest) break;
        }
    }
    return needed;
}

// Stops at the first name that does not fit and leaves its message. It must succeed before judge
// is called: judge_schedule parses the steps again and ignores whether that worked.
bool check_names(const Expectations& expectations, const CompiledScenario& scenario, std::string& message) {
    for (const Expectation& e : expectations.list) {
        for (const OutcomeText& outcome : e.outcomes)
            if (!check_outcome_names(expectations, outcome, scenario, message)) return false;
        std::vector<int> schedule;
        std::string why;
        // Parsed only to test the names; the resulting schedule is thrown away.
        if (e.kind == ClaimKind::schedule && !parse_schedule(scenario, e.steps, schedule, why)) {
            message = expectations.file_name + ":" + std::to_string(e.steps_line) + ": key 'schedule.steps': " + why;
            return false;
        }
    }
    return true;
}

// Gives one verdict per expectation, in the order of the list, which the grade writers rely on
// when they pair the two by index.
std::vector<Verdict> judge(const Expectations& expectations, const CheckSubject& subject) {
    std::vector<Verdict> verdicts;
    for (const Expectation& e : expectations.list) {
        Verdict verdict;
        if (e.kind == ClaimKind::weakest_level) {
            // The output lists the levels tried and the names of failing claims; the verdict gets
            // no witnesses.
            verdict.passed = judge_weakest(expectations, e, subject, verdict.output);
        } else {
            Judging j{subject, explored_with(subject, e.settings), {}, {}};
            verdict.passed = judge_at(e, j);
            // Moved out only after judge_at has returned, when the evidence is complete.
            verdict.output = std::move(j.output);
            verdict.witnesses = std::move(j.witnesses);
        }
        verdicts.push_back(std::move(verdict));
    }
    return verdicts;
}
