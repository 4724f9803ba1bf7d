// quorvel-step: one run of a scenario step by step, or the tally of quorvel's runs, as JSON for
// the playground's pictures and its "be the scheduler" view. Reads the scenario as quorvel does,
// with the same messages, and draws as quorvel draws, so a seed gives quorvel's runs. The JSON
// is described by --help.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "console/exit_status.hpp"
#include "console/fatal.hpp"
#include "console/help_text.hpp"
#include "console/key_press.hpp"
#include "console/output.hpp"
#include "engine/compiled.hpp"
#include "engine/isolation.hpp"
#include "engine/load.hpp"
#include "engine/schedule.hpp"
#include "explore/stepping.hpp"

namespace {

// Printed by bad_request after the reason for a refusal. It ends in a line end of its own, so the
// format string there adds none after it.
constexpr const char* usage_text =
    "Usage: quorvel-step --seed S [--run K] FILE\n"
    "       quorvel-step --schedule \"NAMES\" FILE\n"
    "       quorvel-step --tally --seed S [--runs N] FILE\n";

// The help is held in two pieces because the --isolation paragraph between them is put together at
// run time from the level names. This piece must end in a line end, since print_help appends the
// next option's paragraph directly to it.
constexpr const char* help_before_levels = R"(quorvel-step: one run of a scenario, step by step, or the tally of quorvel's runs, as JSON.

  --seed S --run K     the K-th run (default 1) of quorvel -s S: the same draws, the same picks
  --schedule "NAMES"   the run that moves the named transactions in turn (blank-separated,
                       any letter case); it stops at a name that cannot move
)";

// The options after --isolation.
constexpr const char* help_after_levels = R"(  --on-deadlock stop|abort
                       at a level that locks, end the run in a deadlock (stop, the default) or
                       abort the transaction whose lock request closes the cycle of waits,
                       its writes undone, its locks released (with --isolation only)
  --retries N          start an aborted transaction (first committer or updater wins, an
                       rw-flag abort, a deadlock victim) again, up to N times (0 to 100,
                       default 0), as a new attempt: fresh locals, no locks, a new snapshot
                       at its next step
  --tally --seed S --runs N
                       the tally of quorvel -v 0 -s S -r N (N default 1)
  --help               this text

A step run prints one object:
  isolation      with --isolation only: the level's name
  transactions   the names, in file order; a transaction is named by its index below
  start          the state before the first step
  steps          per step: transaction, instruction (its text), line, op (assign, read, write,
                 lock_exclusive, lock_shared, unlock, finish for an empty body), variable, value
                 (read, assign: the local's new value; write: the variable's, or under a
                 snapshot level the buffered one; none when the step blocked), blocked, error
                 (a runtime error ends the run), trace (as quorvel -v 3 prints the step), state
                 (after it), parts {kind, variable, local, line} (kind as op; names or null),
                 and events, in the order they happened:
                   {kind: "read", transaction, variable, value, writer}  writer: the
                      transaction whose write was read, null for the initial value
                   {kind: "write", transaction, variable, value}
                   {kind: "assign", transaction, local, value}
                   {kind: "lock", transaction, variable, type, before}  type now held
                      ("shared", "exclusive"), before: "none" for a new lock
                   {kind: "unlock", transaction, variable, type}  the type released
                   {kind: "block", transaction, variable}  the variable waited for
                   {kind: "wake", transaction, variable}  woken by a release of the variable
                   {kind: "finish", transaction}  the transaction's last step: its commit
                   {kind: "buffer", transaction, variable, value}  a snapshot level's write,
                      kept until the finish, where it is installed as a "write" event
                   {kind: "abort", transaction, reason ("first committer wins", "dangerous
                      structure", "committed pivot", "deadlock victim": variable is the one
                      it waited for, "first updater wins"), retry (the attempt that aborted, 0 for the first; with
                      --retries a later one starts at once), variable (or null), other (the other
                      transaction's index, or null)}  the transaction ends without committing
                 graph_edges: how many edges of growing_graph the steps up to this one make
                 (they come first there), graph_cycle: whether those edges make a cycle
                 (both left out where growing_graph is null)
  end            "finished", "deadlock", "open" (the schedule stopped first) or "error"
  rejected       with --schedule, why a name could not move
  error          the runtime error, with end "error"
  wait_for       at a deadlock, per blocked transaction: {waiter, variable, holders}
  outcome        the database at the end as [[name, value], ...]
  growing_graph  the conflict graph of the steps as if every unfinished transaction were to
                 commit (the graph as it grows), edges as in theory's conflict_graph, in_cycle
                 for a cycle of the whole run's; null under snapshot and
                 serializable-snapshot, where an unfinished transaction's writes are still
                 buffered and a conflict is ordered by version, not by step, and with
                 --on-deadlock abort, where a victim's writes are undone
  theory         the history of the run (each finish a commit; a deadlock leaves the
                 unfinished uncommitted; under snapshot and serializable-snapshot a read is
                 of its snapshot's version, a write counts where it is installed, conflicts
                 are ordered by version and an abort is one, its transaction not
                 committed), null after a runtime error, which leaves none:
                   committed     the names, in commit order
                   conflict_graph  over the committed transactions, per edge {from, to
                      (indices), variable, kind ("ww", "wr", "rw"), from_step, to_step (the
                      steps, from 1, of the two operations that make it), in_cycle (one of
                      cycle's edges)}, in the order of to_step, then from_step
                   dependencies  the direct serialization graph of the installed versions,
                      edges the same (in_cycle: on some cycle of the dependencies), and read
                      (wr, rw: the version read, {writer (index, null for the initial
                      version), intermediate}; null for ww) and versions (the versions
                      that make it, in words, as quorvel-explore --replay prints them)
                   graphs_agree  every edge of conflict_graph is a dependency
                   conflicts_without_dependency  the edges of conflict_graph that are none,
                      as there, without in_cycle, with why (in words)
                   conflict_serializable, cycle (names round a cycle of the conflict graph,
                      or null), serial_orders (the conflict-equivalent orders as lists of
                      names, at most 24), serial_orders_complete (false when there are more)
                   view_serializable  true, false, or null (not checked: more than 8
                      committed)
                   phenomena     each that holds, as {name ("G0", "G1a", "G1b", "G1c",
                      "G-single", "G2-item", "P0", "P1", "P4", "A2", "A5A", "A5B"), plain
                      (its plain name), steps (those that show it), sentence, dependency_cycle
                      (for G0, G1c, G-single and G2-item the indices in dependencies of the
                      cycle's edges, in order; null for the others)}
A state is {database, locks [{variable, holder, type}], transactions [{state, next (the next
instruction's text or null), waiting_for}], runnable (indices, in the scheduler's order)}.
With --isolation each transaction also has: aborted (at a snapshot level, or a deadlock victim;
with --retries its last attempt), retries (the retries it has taken), snapshot (the
values its snapshot holds of the variables it reads, as [[name, value], ...], a variable absent
from the database then left out; null before its first step, after its finish and at the
levels without snapshots), buffered (its writes not yet installed, [[name, value], ...]) and locks
([{variable, type}], those it holds).

A tally prints {seed, runs, outcomes, error}: outcomes as quorvel prints them, newest first,
each {text (exactly as quorvel prints it, line ends included), listing (the variables' part
of it), count, deadlock, database [[name, value], ...]}; error: the runtime error that ended
the runs, or null.
)";

// The command line after reading. read_request fills it in any order of options, check_request
// then judges the combination, and main hands the stepping member on to write_stepping_answer
// while it uses up the other members itself.
struct Request {
    // Points into argv, not at a copy. Null means that no file argument has been met yet, which is
    // also how read_request notices a second one.
    const char* file_name = nullptr;
    // Holds the seed, run, runs and tally settings directly from the options; its schedule is
    // filled later, in main, because the names need the loaded scenario.
    SteppingRequest stepping;
    // Kept apart from the text below, so that --schedule "" still counts as a given schedule and
    // is not taken for an absent option.
    bool scheduled = false;
    // The names as typed. They stay unparsed until main has a program to check them against.
    std::string schedule;
    // Stays at this value without --isolation, and then the scenario's own locks apply.
    Isolation level = Isolation::as_written;
    bool abort_deadlock_victims = false;
    // A long because number returns one; read_request holds it to at most 100, so the cast to int
    // in main loses nothing.
    long retries = 0;
};

// Ends the process with exit_usage, so callers rely on it not returning and go on as if the
// checked condition held. The message goes to standard error, which keeps standard output free for
// the JSON.
[[noreturn]] void bad_request(const std::string& why) {
    std::fprintf(stderr, "quorvel-step: %s\n%s", why.c_str(), usage_text);
    std::exit(exit_usage);
}

// Reads the whole of text as a decimal number from least to 2147483647, or ends in bad_request.
// The upper limit is the largest 32-bit int, so callers can narrow the result to 32 bits without
// loss.
long number(const char* option, const char* text, long least) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // Two different failures show in end: it equals text when no digit was read, as for "", and it
    // stops at a leftover character otherwise. "12x" leaves it at the x, and "0x10" also stops at
    // its x, since base 10 reads just the 0.
    if (end == text || *end != '\0' || value < least || value > 2147483647)
        bad_request(std::string(option) + " wants a number from " + std::to_string(least) + " to 2147483647, not '" +
                    text + "'");
    return value;
}

// Joins the two fixed pieces round a paragraph whose level names come from isolation_names, so the
// list printed is the one the level code supplies. It goes to standard output and ends with
// exit_done, because asking for help is not an error.
[[noreturn]] void print_help() {
    output_text(help_before_levels +
                help_option("  --isolation LEVEL    ",
                            "run at an isolation level in place of the scenario's own locks, as quorvel-explore "
                            "--isolation does: " +
                                isolation_names(true) +
                                "; with --schedule only, since quorvel's runs (--seed) use the scenario's own locks",
                            91) +
                help_after_levels);
    // Flushed by hand before std::exit, as main does before it returns.
    flush_output();
    std::exit(exit_done);
}

// Its checks after the loop: which options go together.
void check_request(const Request& request) {
    // The first failing check ends the program, so the user sees one complaint at a time and each
    // later check can count on the earlier ones.
    if (request.file_name == nullptr) bad_request("no scenario file");
    // The two flags are equal both when neither option was given and when both were, so one
    // comparison refuses the two cases. Below this line exactly one of them is true.
    if (request.scheduled == request.stepping.seeded) bad_request("give either --seed or --schedule");
    if (request.stepping.tally && request.scheduled) bad_request("--tally counts seeded runs: give --seed");
    // A level with own_locks runs the locks written in the scenario, and there a deadlock ends the
    // run instead of choosing a victim. The default level is refused here too when --on-deadlock
    // abort comes without --isolation.
    if (request.abort_deadlock_victims && level_properties(request.level).own_locks)
        bad_request("--on-deadlock abort applies at the isolation levels: give --isolation with a level other than as-written");
    // Seeded runs must match quorvel's runs for the same seed, and those use the scenario's own
    // locks. Naming a level that keeps the own locks is therefore accepted with --seed.
    if (request.stepping.seeded && !level_properties(request.level).own_locks)
        bad_request(std::string("--isolation ") + isolation_name(request.level) +
                    " wants --schedule: quorvel's runs (--seed) use the scenario's own locks only");
}

// Goes over the arguments once. Each value is checked where it is read, but the combinations wait
// until after the loop, so the order of the options does not matter. When an option is repeated
// its later value wins, whereas a second file name is refused.
Request read_request(int argc, char** argv) {
    Request request;
    for (int i = 1; i < argc; i++) {
        std::string_view argument = argv[i];
        // False for the last argument. An option that needs a value then fails its own branch and
        // drops through to the one for arguments starting with '-', whose message names both
        // causes.
        bool has_value = i + 1 < argc;
        if (argument == "--help") {
            // Does not return, so arguments after --help are not looked at, while a bad one before
            // it has already ended the program.
            print_help();
        } else if (argument == "--tally") {
            request.stepping.tally = true;
        } else if (argument == "--seed" && has_value) {
            request.stepping.seeded = true;
            // The ++i takes the next argument as the value whatever it looks like, so "--seed
            // --run" complains about the number "--run". The result lies between 0 and 2147483647,
            // and the cast to 32 bits keeps it.
            request.stepping.seed = static_cast<std::uint32_t>(number("--seed", argv[++i], 0));
        } else if (argument == "--run" && has_value) {
            // Counted from 1, so 0 is refused.
            request.stepping.run = number("--run", argv[++i], 1);
        } else if (argument == "--runs" && has_value) {
            request.stepping.runs = number("--runs", argv[++i], 1);
        } else if (argument == "--isolation" && has_value) {
            // Set for as-written as well, so that asking for that level by name can be told from
            // leaving the option out, although request.level is the same in both cases.
            request.stepping.level_given = true;
            std::string_view name = argv[++i];
            if (!isolation_from_name(name, request.level)) {
                bad_request("option '--isolation' wants a level (" + isolation_names(false) + "), not '" +
                            std::string(name) + "'");
            }
        } else if (argument == "--on-deadlock" && has_value) {
            std::string_view policy = argv[++i];
            if (policy != "stop" && policy != "abort")
                bad_request("option '--on-deadlock' wants stop or abort, not '" + std::string(policy) + "'");
            // Just two spellings get this far. An explicit stop also undoes an abort given earlier
            // on the line.
            request.abort_deadlock_victims = policy == "abort";
        } else if (argument == "--retries" && has_value) {
            request.retries = number("--retries", argv[++i], 0);
            // number knows only a lower limit and the general upper one, so the tighter limit is
            // tested here. The index has already moved on, and argv[i] is the value, not the
            // option.
            if (request.retries > 100)
                bad_request("--retries wants a number from 0 to 100, not '" + std::string(argv[i]) + "'");
        } else if (argument == "--schedule" && has_value) {
            request.scheduled = true;
            // Copied into a string, unlike the file name, and left unparsed until main has the
            // program.
            request.schedule = argv[++i];
        } else if (argument.empty() || argument[0] == '-') {
            // Reached by an empty argument, an unknown option, a lone "-" and a known option at
            // the end of the line without its value. Emptiness is tested first, because an empty
            // argument has no first character to look at.
            bad_request("unknown option or missing value: " + std::string(argument));
        } else if (request.file_name != nullptr) {
            bad_request("more than one scenario file");
        } else {
            request.file_name = argv[i];
        }
    }
    // Needs the complete request: a --tally may stand before or after the --seed it depends on.
    check_request(request);
    return request;
}

}  // namespace

// The order is fixed by what each step needs: the request gives the file name, the loaded scenario
// gives the program, and only the program can tell whether the schedule's names are valid. The
// JSON is written last, after every check made here has passed.
int main(int argc, char** argv) {
    // Installed before the first allocation of this function, so that running out of memory later
    // ends with a message and not with an uncaught exception.
    std::set_new_handler([] { fatal_error("Memory full."); });
    // Cleared before read_request, which can already end the program, so the setting holds on
    // every way out from there. quorvel's main, in contrast, waits for a key at its end.
    key_press_wanted = false;
    Request request = read_request(argc, argv);
    LoadOptions load_options;
    load_options.bounded = true;
    LoadedScenario loaded = load_scenario(request.file_name, load_options);
    // Covers errors found while loading, including those in the initial assignments. Nothing has
    // been printed yet, so a failed load leaves no half-written object behind.
    if (!loaded.early_error.empty()) fatal_message(loaded.early_error);
    // The level and the deadlock policy are built into the program here, before any step is taken.
    CompiledScenario program = program_at(loaded.scenario, request.level, request.abort_deadlock_victims,
                                          static_cast<int>(request.retries));
    std::string error;
    // A seeded run skips the parsing. A name the program does not accept is treated as a mistake
    // in the command line, so it ends with the usage text like the other refusals.
    if (request.scheduled && !parse_schedule(program, request.schedule, request.stepping.schedule, error))
        bad_request(error);
    write_stepping_answer(loaded, program, request.stepping);
    flush_output();
    return exit_done;
}
