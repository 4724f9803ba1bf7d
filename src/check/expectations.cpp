/*
 * Turns a TOML expectations file into a list of claims, each with its settings, its points and the
 * values that its kind of claim needs. The work goes from the whole file to the document, then to
 * each [[expect]] table, whose one claim key picks a reader from a table of functions. Those
 * readers fill the fields of one shared Expectation, so which fields mean something depends on its
 * kind. Helpers report failure by returning false, which every caller passes straight up, while
 * the Reader keeps the message. The level that a weakest-level claim gives to the others can only
 * be handed out after all the tables are read.
 */
#include "check/expectations.hpp"

#include <cctype>
#include <cmath>
#include <fstream>
#include <algorithm>

#include <toml++/toml.h>

#include "engine/isolation.hpp"

namespace {

// The article belongs to each phrase because wrong_type puts it straight after "not", as in
// "expected a string, not an integer". The default covers the date, time and date-time types.
const char* type_name(const toml::node& node) {
    switch (node.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a floating-point number";
    case toml::node_type::boolean: return "a boolean";
    default: return "a date or time";
    }
}

int line_of(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// Where the reading stands: the file, and the first error met (later ones are not looked for).
struct Reader {
    // A reference, so the string given to the Reader must outlive it.
    const std::string& file_name;
    std::string message;

    // Returns false in every case, so a caller can record the error and leave in one statement. A
    // message already present is kept. The result reads like "x.toml:4: key 'points': expected
    // ...".
    bool fail(int line, const std::string& key, const std::string& what) {
        if (message.empty()) message = file_name + ":" + std::to_string(line) + ": key '" + key + "': " + what;
        return false;
    }
    bool wrong_type(const toml::node& node, const std::string& key, const std::string& expected) {
        return fail(line_of(node), key, "expected " + expected + ", not " + type_name(node));
    }
};

// Decimal digits, at most 1000 of them (a fraction of the explorer's has no more).
bool read_digits(const std::string& text, mpz_class& value) {
    // Without the length limit a long string would be costly, since each digit multiplies the
    // whole number so far. Refusing empty text is what makes "3/" and "/8" fail in parse_fraction.
    if (text.empty() || text.size() > 1000) return false;
    value = 0;
    for (char c : text) {
        // Signs and blanks are refused here too, so a value read this way is never negative.
        if (c < '0' || c > '9') return false;
        // For "37" the value goes 0, 3, 37.
        value = value * 10 + (c - '0');
    }
    return true;
}

// "3/8", "1", "0": a fraction from 0 to 1.
bool parse_fraction(const std::string& text, mpq_class& value) {
    std::size_t slash = text.find('/');
    // The denominator stays 1 when there is no slash; substr with npos as its length then takes
    // the whole text as the numerator.
    mpz_class numerator, denominator = 1;
    if (!read_digits(text.substr(0, slash), numerator)) return false;
    // Only the first slash splits, so "3/8/2" leaves "8/2" as the denominator, which fails at its
    // slash.
    if (slash != std::string::npos && !read_digits(text.substr(slash + 1), denominator)) return false;
    // This has to come before canonicalize, which would divide by zero.
    if (denominator == 0) return false;
    value = mpq_class(numerator, denominator);
    // GMP expects fractions in lowest terms when it compares them: "6/8" becomes 3/4 here.
    value.canonicalize();
    // Only the upper bound needs a test, as neither part can be negative.
    return !(value > 1);
}

// The expected text completes the error message. On failure the value is left as it was.
bool read_string(Reader& reader, const toml::node& node, const std::string& key, const std::string& expected,
                 std::string& value) {
    if (!node.is_string()) return reader.wrong_type(node, key, expected);
    value = node.as_string()->get();
    return true;
}

// Two different errors are possible: the node is not a string, or it is a string that names no
// level. Both messages use the same expected text.
bool read_level(Reader& reader, const toml::node& node, const std::string& key, Isolation& level) {
    std::string name;
    const std::string expected = "an isolation level such as \"read-committed\"";
    if (!read_string(reader, node, key, expected, name)) return false;
    if (!isolation_from_name(name, level)) return reader.fail(line_of(node), key, "expected " + expected + ", not \"" + name + "\"");
    return true;
}

// Keeps the line and the key beside the text, so the place of the outcome in the file is still
// known after the TOML tree is gone.
bool read_outcome_text(Reader& reader, const toml::node& node, const std::string& key, OutcomeText& outcome) {
    if (!read_string(reader, node, key, "an outcome as the explorer prints it, such as \"Total = 150\"", outcome.text))
        return false;
    outcome.line = line_of(node);
    outcome.key = key;
    outcome.parts = outcome_parts(outcome.text);
    return true;
}

// The one comparison key of a table (equal, at-most, at-least) and its fraction, beside the
// other keys the claim allows.
bool read_comparison(Reader& reader, const toml::table& table, const std::string& key,
                     const std::vector<std::string>& others, bool required, FractionClaim& fraction, bool& found) {
    // Cleared first because the caller reads it when the comparison is optional, whatever it held
    // before.
    found = false;
    for (auto&& [name, node] : table) {
        std::string sub(name.str()), full = key + "." + sub;
        bool comparison = sub == "equal" || sub == "at-most" || sub == "at-least";
        if (!comparison) {
            // A key listed in others is only let through here; the caller must fetch and check it
            // itself. Anything else is an error, so a misspelt key cannot pass unnoticed.
            if (std::find(others.begin(), others.end(), sub) == others.end())
                return reader.fail(line_of(node), full, "unknown key: expected equal, at-most or at-least");
            continue;
        }
        // TOML itself refuses a repeated key, so two comparisons here are two different ones, such
        // as at-least beside at-most.
        if (found) return reader.fail(line_of(node), full, "expected one of equal, at-most and at-least, not two");
        found = true;
        fraction.comparison = sub == "equal" ? Comparison::equal : sub == "at-most" ? Comparison::at_most : Comparison::at_least;
        std::string text;
        const std::string expected = "a fraction from 0 to 1 such as \"3/8\"";
        // A bare 0 or 1 is accepted as a whole fraction. Any other number, such as 2 or 0.5, falls
        // through to read_string and fails there as a wrong type, so fractions are written as
        // strings and stay exact.
        if (node.is_integer() && (node.value<std::int64_t>() == 0 || node.value<std::int64_t>() == 1)) {
            // The cast is there because GMP's C++ classes take a long but not a long long, which
            // int64_t is on some platforms.
            fraction.value = static_cast<long>(*node.value<std::int64_t>());
            continue;
        }
        if (!read_string(reader, node, full, expected, text)) return false;
        if (!parse_fraction(text, fraction.value)) return reader.fail(line_of(node), full, "expected " + expected + ", not \"" + text + "\"");
    }
    // With no key to point at, the error gives the line of the table.
    if (required && !found) return reader.fail(line_of(table), key, "expected one of equal, at-most and at-least");
    return true;
}

// A null result means that the error is already recorded, so the caller has only to return false.
const toml::table* table_of(Reader& reader, const toml::node& node, const std::string& key, const std::string& expected) {
    if (!node.is_table()) {
        reader.wrong_type(node, key, expected);
        return nullptr;
    }
    return node.as_table();
}

bool read_outcomes(Reader& reader, const toml::node& node, Expectation& e) {
    const toml::table* table = table_of(reader, node, "outcomes", "a table such as { includes = [\"X = 1\"] }");
    if (table == nullptr) return false;
    // With exactly one entry, the first one below is the whole claim, and an empty table never
    // reaches begin().
    if (table->size() != 1)
        return reader.fail(line_of(node), "outcomes", "expected exactly one of equal, includes and excludes");
    auto first = table->begin();  // its pair lives in the iterator
    auto&& [name, value] = *first;
    std::string sub(name.str()), key = "outcomes." + sub;
    if (sub != "equal" && sub != "includes" && sub != "excludes")
        return reader.fail(line_of(value), key, "unknown key: expected equal, includes or excludes");
    // The check above leaves only excludes for the last case.
    e.set = sub == "equal" ? SetClaim::equal : sub == "includes" ? SetClaim::includes : SetClaim::excludes;
    if (!value.is_array()) return reader.wrong_type(value, key, "an array of outcomes such as [\"X = 1\"]");
    // An empty array is accepted and leaves the list of outcomes empty.
    for (const toml::node& item : *value.as_array()) {
        OutcomeText outcome;
        if (!read_outcome_text(reader, item, key, outcome)) return false;
        e.outcomes.push_back(std::move(outcome));
    }
    return true;
}

bool read_probability(Reader& reader, const toml::node& node, Expectation& e) {
    const toml::table* table = table_of(reader, node, "probability", "a table such as { outcome = \"X = 1\", at-most = \"1/4\" }");
    bool found = false;
    // The comparison is required here, so found carries no news after success; it is passed only
    // because the helper asks for it.
    if (table == nullptr || !read_comparison(reader, *table, "probability", {"outcome"}, true, e.fraction, found)) return false;
    const toml::node* outcome = table->get("outcome");
    if (outcome == nullptr) return reader.fail(line_of(node), "probability", "expected an outcome = \"...\" key");
    // The entry is added first and then filled in place. If reading fails, a partly filled outcome
    // stays behind, which is harmless only as long as the caller drops the expectation on false.
    e.outcomes.emplace_back();
    return read_outcome_text(reader, *outcome, "probability.outcome", e.outcomes.back());
}

bool read_phenomenon_name(Reader& reader, const toml::node& node, const std::string& key, Phenomenon& phenomenon) {
    std::string name;
    const std::string expected = "a phenomenon from G0 to A5B";
    if (!read_string(reader, node, key, expected, name)) return false;
    if (!phenomenon_from_name(name, phenomenon)) return reader.fail(line_of(node), key, "expected " + expected + ", not \"" + name + "\"");
    return true;
}

bool read_phenomenon(Reader& reader, const toml::node& node, Expectation& e) {
    const toml::table* table = table_of(reader, node, "phenomenon", "a table such as { name = \"P4\" }");
    bool found = false;
    if (table == nullptr || !read_comparison(reader, *table, "phenomenon", {"name"}, false, e.fraction, found)) return false;
    // A phenomenon without a comparison is claimed to have fraction 0, so { name = "P4" } means
    // the same as { name = "P4", equal = 0 }.
    if (!found) e.fraction = FractionClaim{Comparison::equal, 0};
    const toml::node* name = table->get("name");
    if (name == nullptr) return reader.fail(line_of(node), "phenomenon", "expected a name = \"...\" key");
    return read_phenomenon_name(reader, *name, "phenomenon.name", e.phenomenon);
}

// The string "never" is short for { equal = 0 }. In the table form only the comparison is allowed,
// since the list of other keys is empty.
bool read_deadlock(Reader& reader, const toml::node& node, Expectation& e) {
    if (node.is_string()) {
        if (node.as_string()->get() != "never")
            return reader.fail(line_of(node), "deadlock", "expected \"never\" or a table such as { at-most = \"1/8\" }");
        e.fraction = FractionClaim{Comparison::equal, 0};
        return true;
    }
    const toml::table* table = table_of(reader, node, "deadlock", "\"never\" or a table such as { at-most = \"1/8\" }");
    bool found = false;
    return table != nullptr && read_comparison(reader, *table, "deadlock", {}, true, e.fraction, found);
}

// Both "none" and an empty array leave e.warnings empty, so the two mean the same. This relies on
// the expectation being fresh when it arrives.
bool read_warnings(Reader& reader, const toml::node& node, Expectation& e) {
    const std::string expected = "\"none\" or an array of notes and warnings";
    if (node.is_string()) {
        if (node.as_string()->get() != "none") return reader.fail(line_of(node), "warnings", "expected " + expected);
        return true;
    }
    if (!node.is_array()) return reader.wrong_type(node, "warnings", expected);
    for (const toml::node& item : *node.as_array()) {
        std::string text;
        if (!read_string(reader, item, "warnings", "a note or warning as printed", text)) return false;
        e.warnings.push_back(text);
    }
    return true;
}

bool read_locks(Reader& reader, const toml::node& node, Expectation& e) {
    const toml::table* table = table_of(reader, node, "locks", "a table such as { at-most = 4 }");
    if (table == nullptr) return false;
    for (auto&& [name, value] : *table) {
        std::string key = "locks." + std::string(name.str());
        if (name.str() != "at-most") return reader.fail(line_of(value), key, "unknown key: expected at-most");
        // The type test must come first: the optional is dereferenced without a check, and it is
        // sure to hold a number only for an integer node.
        if (!value.is_integer() || *value.value<std::int64_t>() < 0) return reader.wrong_type(value, key, "a number of lock statements");
        e.most_locks = *value.value<std::int64_t>();
        return true;
    }
    // Reached only when the table is empty, because each path through the loop body returns.
    return reader.fail(line_of(node), "locks", "expected an at-most = N key");
}

// The keys may come in any order, so what is missing or doubled is judged after the loop, from
// steps_line and the two flags.
bool read_schedule(Reader& reader, const toml::node& node, Expectation& e) {
    const toml::table* table =
        table_of(reader, node, "schedule", "a table such as { steps = \"T1 T2\", outcome = \"X = 1\" }");
    if (table == nullptr) return false;
    bool outcome = false, phenomenon = false;
    for (auto&& [name, value] : *table) {
        std::string sub(name.str()), key = "schedule." + sub;
        if (sub == "steps") {
            if (!read_string(reader, value, key, "transaction names separated by blanks", e.steps)) return false;
            e.steps_line = line_of(value);
        } else if (sub == "outcome") {
            e.outcomes.emplace_back();
            if (!read_outcome_text(reader, value, key, e.outcomes.back())) return false;
            outcome = true;
        } else if (sub == "phenomenon") {
            if (!read_phenomenon_name(reader, value, key, e.phenomenon)) return false;
            phenomenon = true;
        } else {
            return reader.fail(line_of(value), key, "unknown key: expected steps, outcome or phenomenon");
        }
    }
    // TOML lines count from 1, so 0 means that no steps key was read. An empty steps string still
    // counts as given.
    if (e.steps_line == 0) return reader.fail(line_of(node), "schedule", "expected a steps = \"...\" key");
    // The flags are equal both when neither key was given and when both were, so one test covers
    // the two errors.
    if (outcome == phenomenon) return reader.fail(line_of(node), "schedule", "expected one of outcome and phenomenon");
    return true;
}

// One row per claim: the key in the file, the kind stored in the expectation, and the function
// that reads the value. The shared signature is why some readers take an Expectation that they
// hardly use.
struct ClaimReader {
    const char* key;
    ClaimKind kind;
    bool (*read)(Reader&, const toml::node&, Expectation&);
};

bool read_serial(Reader& reader, const toml::node& node, Expectation& e) {
    std::string value;
    const std::string expected = "\"every-outcome\" or \"every-committed\"";
    if (!read_string(reader, node, "serial", expected, value)) return false;
    if (value != "every-outcome" && value != "every-committed") return reader.fail(line_of(node), "serial", "expected " + expected);
    e.committed_only = value == "every-committed";
    return true;
}

// Only true is accepted, as false would claim nothing. The expectation goes unused because its
// kind already says everything.
bool read_conflict(Reader& reader, const toml::node& node, Expectation&) {
    if (!node.is_boolean() || !node.as_boolean()->get()) return reader.fail(line_of(node), "conflict-serializable", "expected true");
    return true;
}

// Stores the name as written; whether such a file exists is not checked here.
bool read_original(Reader& reader, const toml::node& node, Expectation& e) {
    return read_string(reader, node, "same-work-as", "a scenario file name", e.original);
}

bool read_weakest(Reader& reader, const toml::node& node, Expectation& e) {
    if (!read_level(reader, node, "weakest-level", e.weakest)) return false;
    // read_level accepts every isolation level by name, but this claim climbs a chain of levels,
    // so a level outside level_chain has no place in it.
    for (Isolation level : level_chain)
        if (level == e.weakest) return true;
    return reader.fail(line_of(node), "weakest-level", "expected a locking level: none, read-uncommitted, read-committed, "
                                                       "repeatable-read or serializable");
}

// A new kind of claim needs a row here to be recognised. The order of the rows is also the order
// in which claim_keys lists them in error messages.
const ClaimReader claim_readers[] = {
    {"outcomes", ClaimKind::outcomes, read_outcomes},
    {"probability", ClaimKind::probability, read_probability},
    {"serial", ClaimKind::serial, read_serial},
    {"conflict-serializable", ClaimKind::conflict_serializable, read_conflict},
    {"phenomenon", ClaimKind::phenomenon, read_phenomenon},
    {"deadlock", ClaimKind::deadlock, read_deadlock},
    {"warnings", ClaimKind::warnings, read_warnings},
    {"same-work-as", ClaimKind::same_work_as, read_original},
    {"locks", ClaimKind::locks, read_locks},
    {"schedule", ClaimKind::schedule, read_schedule},
    {"weakest-level", ClaimKind::weakest_level, read_weakest},
};

std::string claim_keys() {
    std::string keys;
    for (const ClaimReader& claim : claim_readers) keys += std::string(keys.empty() ? "" : ", ") + claim.key;
    return keys;
}

bool read_expectation(Reader& reader, const toml::node& node, const RunSettings& file_settings, Expectation& e) {
    if (!node.is_table()) return reader.wrong_type(node, "expect", "a table: [[expect]]");
    const toml::table& table = *node.as_table();
    e.line = line_of(node);
    // Copied before the loop, so that a level key in this table overrides the file's level
    // wherever it stands among the keys.
    e.settings = file_settings;
    bool named = false, pointed = false;
    for (auto&& [name, value] : table) {
        std::string key(name.str());
        if (key == "name") {
            if (!read_string(reader, value, key, "a string", e.name)) return false;
            named = true;
        } else if (key == "points") {
            // The order of the tests matters: the value can be dereferenced only for a number, and
            // TOML allows inf and nan, of which nan would slip past the comparison with 0.
            if (!value.is_number() || !std::isfinite(*value.value<double>()) || *value.value<double>() < 0) return reader.wrong_type(value, key, "a number of points, 0 or more");
            e.points = *value.value<double>();
            pointed = true;
        } else if (key == "level") {
            if (!read_level(reader, value, key, e.settings.level)) return false;
            // Remembered so that weakest_sets_level leaves this claim's level alone.
            e.own_level = true;
        } else {
            const ClaimReader* claim = nullptr;
            for (const ClaimReader& c : claim_readers)
                if (key == c.key) claim = &c;
            if (claim == nullptr)
                return reader.fail(line_of(value), key, "unknown key: expected name, points, level or a claim (" + claim_keys() + ")");
            // An empty e.key marks that no claim has been read yet. A second claim must be refused
            // because the kinds share fields: probability and deadlock, for instance, both write
            // e.fraction.
            if (!e.key.empty()) return reader.fail(line_of(value), key, "expected one claim, not both '" + e.key + "' and '" + key + "'");
            e.key = key;
            e.kind = claim->kind;
            if (!claim->read(reader, value, e)) return false;
        }
    }
    if (!named) return reader.fail(e.line, "name", "expected every [[expect]] to have a name");
    if (!pointed) return reader.fail(e.line, "points", "expected every [[expect]] to have its points");
    if (e.key.empty()) return reader.fail(e.line, "expect", "expected a claim: " + claim_keys());
    // Tested after the loop because level may be met before or after the claim.
    if (e.kind == ClaimKind::weakest_level && e.own_level)
        return reader.fail(e.line, "level", "expected no level beside weakest-level, which climbs the levels itself");
    return true;
}

// A weakest-level claim is the level of the claims that have none of their own: they hold at
// it (and fail at each weaker one).
bool weakest_sets_level(Reader& reader, const toml::table& document, Expectations& expectations) {
    // Points into the list, which is safe because the list does not grow while this function runs.
    const Expectation* weakest = nullptr;
    for (const Expectation& e : expectations.list) {
        if (e.kind != ClaimKind::weakest_level) continue;
        if (weakest != nullptr) return reader.fail(e.line, "weakest-level", "expected one weakest-level claim in a file, not two");
        if (const toml::node* level = document.get("level"))
            return reader.fail(line_of(*level), "level", "expected no level for the file beside weakest-level, which sets it");
        weakest = &e;
    }
    if (weakest == nullptr) return true;
    // The weakest-level claim gets the level too, since read_expectation has refused it a level of
    // its own.
    for (Expectation& e : expectations.list)
        if (!e.own_level) e.settings.level = weakest->weakest;
    return true;
}

bool read_document(Reader& reader, const toml::table& document, Expectations& expectations) {
    // Without a level key the file keeps the default settings.
    RunSettings file_settings;
    if (const toml::node* level = document.get("level"); level != nullptr && !read_level(reader, *level, "level", file_settings.level))
        return false;
    // Here the line comes from the key rather than from its value, which may start further down.
    for (auto&& [name, value] : document) {
        if (name.str() != "level" && name.str() != "expect")
            return reader.fail(static_cast<int>(name.source().begin.line), std::string(name.str()), "unknown key: expected level or [[expect]]");
    }
    const toml::node* list = document.get("expect");
    // A single [expect] table is not an array and fails here too; the double brackets are needed
    // even for one claim.
    if (list == nullptr || !list->is_array() || list->as_array()->empty())
        return reader.fail(list == nullptr ? 1 : line_of(*list), "expect", "expected at least one [[expect]] table");
    for (const toml::node& item : *list->as_array()) {
        // Added before it is read, so after a failure the list ends in a half-read entry and must
        // not be used.
        expectations.list.emplace_back();
        if (!read_expectation(reader, item, file_settings, expectations.list.back())) return false;
    }
    return weakest_sets_level(reader, document, expectations);
}

}  // namespace

// Splits at each comma followed by a blank: "A = 1, B = 2" gives "A = 1" and "B = 2". Empty text
// gives one empty part, and text ending in the separator gives an empty last part.
std::vector<std::string> outcome_parts(const std::string& text) {
    std::vector<std::string> parts;
    for (std::size_t begin = 0; begin <= text.size();) {
        // Taking the smaller value turns npos into the end of the text. Otherwise adding 2 below
        // would wrap round to 1 and the loop would not end.
        std::size_t end = std::min(text.find(", ", begin), text.size());
        parts.push_back(text.substr(begin, end - begin));
        begin = end + 2;
    }
    return parts;
}

// Ignores case, so "p4" finds P4. The phenomenon is left alone when no name matches. The loop
// relies on the enumerators running from 0 to PHENOMENON_COUNT - 1 without gaps.
bool phenomenon_from_name(const std::string& name, Phenomenon& phenomenon) {
    auto lower = [](std::string text) {
        // Through unsigned char, because tolower is undefined for the negative values that a plain
        // char can hold.
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    for (int p = 0; p < PHENOMENON_COUNT; p++) {
        if (lower(phenomenon_name(static_cast<Phenomenon>(p))) == lower(name)) {
            phenomenon = static_cast<Phenomenon>(p);
            return true;
        }
    }
    return false;
}

// On false the message is set and the expectations may be partly filled, so the caller should not
// use them.
bool read_expectations(const std::string& file_name, Expectations& expectations, std::string& message) {
    expectations.file_name = file_name;
    std::ifstream file(file_name, std::ios::binary);
    if (!file) {
        message = "Couldn't open the expectations file '" + file_name + "'.";
        return false;
    }
    // One byte more than the limit: a file that fills it is too large, and this is known without
    // reading the rest.
    std::string text(max_expectations_bytes + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer ends the read early and puts the stream in a failed state.
    // That is the normal case, so only the number of bytes read counts.
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > max_expectations_bytes) {
        message = file_name + ": the expectations file is larger than " + std::to_string(max_expectations_bytes >> 20) + " MiB.";
        return false;
    }
    // Testing the result works only with toml++ set up without exceptions; otherwise parse throws
    // on a syntax error and returns a plain table.
    toml::parse_result result = toml::parse(text, file_name);
    if (!result) {
        // The same file and line prefix as Reader::fail gives, but without a key, since a syntax
        // error may belong to none.
        message = file_name + ":" + std::to_string(result.error().source().begin.line) + ": " +
                  std::string(result.error().description());
        return false;
    }
    Reader reader{file_name, {}};
    if (!read_document(reader, result.table(), expectations)) {
        message = reader.message;
        return false;
    }
    return true;
}
