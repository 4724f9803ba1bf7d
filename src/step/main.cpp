// quorvel-step: one run of a scenario, step by step, as JSON for the playground's schedule
// picture and its "be the scheduler" view. The run is either the K-th of quorvel's runs with a
// seed (the same generator, so the same picks) or a schedule of transaction names.
//
//   quorvel-step --seed S --run K FILE
//   quorvel-step --schedule "T1 T2 T1" FILE
//
// The output is one object: the names, the state at the start, and per step the transaction,
// its instruction, what it read or wrote with the value, its trace at level 3 and the state
// after it. Errors of the scenario itself end as quorvel ends, with its messages.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "console/fatal.hpp"
#include "console/json.hpp"
#include "engine/compiled.hpp"
#include "engine/load.hpp"
#include "engine/random.hpp"
#include "engine/run.hpp"
#include "engine/run_state.hpp"
#include "engine/scheduler.hpp"
#include "engine/step.hpp"

namespace {

struct Request {
    const char* file_name = nullptr;
    bool sampled = false;
    std::uint32_t seed = 1;
    long run = 1;
    std::vector<std::string> picks;
};

[[noreturn]] void bad_request(const char* why) {
    std::fprintf(stderr, "quorvel-step: %s\n", why);
    std::exit(2);
}

long number(const char* text, long least, long most) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < least || value > most) bad_request("a number is out of range");
    return value;
}

Request read_request(int argc, char** argv) {
    Request request;
    for (int i = 1; i < argc; i++) {
        std::string_view argument = argv[i];
        bool has_value = i + 1 < argc;
        if (argument == "--seed" && has_value) {
            request.sampled = true;
            request.seed = static_cast<std::uint32_t>(number(argv[++i], 0, 2147483647));
        } else if (argument == "--run" && has_value) {
            request.sampled = true;
            request.run = number(argv[++i], 1, 2147483647);
        } else if (argument == "--schedule" && has_value) {
            std::string_view names = argv[++i];
            std::size_t at = 0;
            while (at < names.size()) {
                std::size_t end = names.find(' ', at);
                if (end == std::string_view::npos) end = names.size();
                if (end > at) request.picks.emplace_back(names.substr(at, end - at));
                at = end + 1;
            }
        } else if (argument[0] != '-' && request.file_name == nullptr) {
            request.file_name = argv[i];
        } else {
            bad_request("usage: quorvel-step (--seed S --run K | --schedule \"NAMES\") FILE");
        }
    }
    if (request.file_name == nullptr) bad_request("no scenario file");
    return request;
}

// ---- JSON -----------------------------------------------------------------------------------

struct Json {
    std::string text;

    void raw(std::string_view s) { text.append(s); }
    void string(std::string_view s) { text += json_string(s); }
    void integer(long long value) { text.append(std::to_string(value)); }
    void key(std::string_view name) {
        if (!text.empty() && text.back() != '{' && text.back() != '[') text.push_back(',');
        string(name);
        text.push_back(':');
    }
    void comma() {
        if (!text.empty() && text.back() != '{' && text.back() != '[') text.push_back(',');
    }
};

// The database as [[name, value], ...], in listing order.
void write_database(Json& json, const CompiledScenario& scenario, const RunState& state) {
    json.raw("[");
    for (int slot : state.listing) {
        json.comma();
        json.raw("[");
        json.string(scenario.variable_names[static_cast<std::size_t>(slot)]);
        json.raw(",");
        json.integer(state.values[static_cast<std::size_t>(slot)]);
        json.raw("]");
    }
    json.raw("]");
}

void write_state(Json& json, const CompiledScenario& scenario, const RunState& state) {
    json.raw("{");
    json.key("database");
    write_database(json, scenario, state);
    json.key("locks");
    json.raw("[");
    for (const Lock& lock : state.locks) {
        json.comma();
        json.raw("{");
        json.key("variable");
        json.string(scenario.variable_names[static_cast<std::size_t>(lock.variable)]);
        json.key("holder");
        json.string(scenario.transactions[static_cast<std::size_t>(lock.transaction)].name);
        json.key("type");
        json.string(lock.type == EXCLUSIVE ? "exclusive" : "shared");
        json.raw("}");
    }
    json.raw("]");
    json.key("transactions");
    json.raw("[");
    for (std::size_t t = 0; t < state.transactions.size(); t++) {
        const TransactionProgress& progress = state.transactions[t];
        const CompiledTransaction& transaction = scenario.transactions[t];
        json.comma();
        json.raw("{");
        json.key("state");
        json.string(state_name(progress.state));
        json.key("next");
        if (progress.next < static_cast<int>(transaction.instructions.size()))
            json.string(transaction.texts[static_cast<std::size_t>(progress.next)].form);
        else
            json.raw("null");
        json.key("waiting_for");
        if (progress.state == BLOCKED)
            json.string(scenario.variable_names[static_cast<std::size_t>(progress.waiting_for)]);
        else
            json.raw("null");
        json.raw("}");
    }
    json.raw("]");
    json.key("runnable");
    json.raw("[");
    for (int t : state.runnable) {
        json.comma();
        json.integer(t);
    }
    json.raw("]}");
}

const char* op_name(Op op) {
    switch (op) {
        case Op::assign: return "assign";
        case Op::read: return "read";
        case Op::write: return "write";
        case Op::lock_exclusive: return "lock_exclusive";
        case Op::lock_shared: return "lock_shared";
        case Op::unlock: return "unlock";
    }
    return "";
}

// One step of transaction t: its record in the JSON; false when the step ended in an error. A
// transaction without instructions takes one step too, the one that finishes it.
bool step(Json& json, const CompiledScenario& scenario, RunState& state, int t) {
    const CompiledTransaction& transaction = scenario.transactions[static_cast<std::size_t>(t)];
    std::size_t next = static_cast<std::size_t>(state.transactions[static_cast<std::size_t>(t)].next);
    const Instruction* instruction = next < transaction.instructions.size() ? &transaction.instructions[next] : nullptr;
    std::string_view form = instruction != nullptr ? transaction.texts[next].form : "(no instructions)";
    std::string trace_text;
    std::string error;
    bool ok = step_transaction(scenario, state, t, Trace{3, &trace_text}, error);
    json.comma();
    json.raw("{");
    json.key("transaction");
    json.integer(t);
    json.key("instruction");
    json.string(form);
    json.key("line");
    json.integer(instruction != nullptr ? instruction->line : 0);
    json.key("op");
    json.string(instruction != nullptr ? op_name(instruction->op) : "finish");
    if (instruction != nullptr && instruction->op != Op::assign) {
        json.key("variable");
        json.string(scenario.variable_names[static_cast<std::size_t>(instruction->variable)]);
    }
    if (ok && instruction != nullptr) {
        // What the step moved: the local a Read or an assignment set (its slot is already one of
        // the run's local array), the variable a Write set.
        if (instruction->op == Op::read || instruction->op == Op::assign) {
            json.key("value");
            json.integer(state.locals[static_cast<std::size_t>(instruction->local)]);
        } else if (instruction->op == Op::write) {
            json.key("value");
            json.integer(state.values[static_cast<std::size_t>(instruction->variable)]);
        }
    }
    json.key("blocked");
    json.raw(state.transactions[static_cast<std::size_t>(t)].state == BLOCKED ? "true" : "false");
    if (!ok) {
        json.key("error");
        json.string(error);
    }
    json.key("trace");
    json.string(trace_text);
    json.key("state");
    write_state(json, scenario, state);
    json.raw("}");
    if (!ok) {
        json.raw("]");
        json.key("error");
        json.string(error);
    }
    return ok;
}

int find_transaction(const CompiledScenario& scenario, const std::string& name) {
    for (std::size_t t = 0; t < scenario.transactions.size(); t++)
        if (scenario.transactions[t].name == name) return static_cast<int>(t);
    return -1;
}

bool is_runnable(const RunState& state, int t) {
    return t >= 0 && state.transactions[static_cast<std::size_t>(t)].state == RUNNABLE;
}

}  // namespace

int main(int argc, char** argv) {
    std::set_new_handler([] { fatal_error("Memory full."); });
    Request request = read_request(argc, argv);
    LoadOptions load_options;
    load_options.bounded = true;
    LoadedScenario loaded = load_scenario(request.file_name, load_options);
    if (!loaded.early_error.empty()) fatal_message(loaded.early_error);
    const CompiledScenario& scenario = loaded.scenario;
    const RunState& start = loaded.start;
    std::string error;

    Json json;
    json.raw("{");
    json.key("transactions");
    json.raw("[");
    for (const CompiledTransaction& transaction : scenario.transactions) {
        json.comma();
        json.string(transaction.name);
    }
    json.raw("]");
    json.key("start");
    write_state(json, scenario, start);
    json.key("steps");
    json.raw("[");

    RunState state = start;
    bool ok = true;
    std::string rejected;
    if (request.sampled) {
        // The runs before the K-th, as quorvel makes them, move the generator to where the K-th
        // begins.
        Random random = seeded_random(request.seed);
        for (long run = 1; run < request.run; run++) {
            if (!sample_run(scenario, start, state, random, Trace{}, error)) fatal_message(error);
        }
        state = start;
        while (ok && any_runnable(state)) {
            int t = pick_transaction(scenario, state, static_cast<std::uint32_t>(next_random(random)));
            ok = step(json, scenario, state, t);
        }
    } else {
        for (std::size_t k = 0; ok && k < request.picks.size(); k++) {
            int t = find_transaction(scenario, request.picks[k]);
            if (!is_runnable(state, t)) {
                rejected = "Step " + std::to_string(k + 1) + ": " + request.picks[k] +
                           (t < 0 ? " is not a transaction of this scenario." : " cannot move now.");
                break;
            }
            ok = step(json, scenario, state, t);
        }
    }
    if (ok) {
        json.raw("]");
        json.key("end");
        json.string(any_runnable(state) ? "open" : deadlocked(state) ? "deadlock" : "finished");
        if (!rejected.empty()) {
            json.key("rejected");
            json.string(rejected);
        }
    } else {
        json.key("end");
        json.string("error");
    }
    json.key("outcome");
    write_database(json, scenario, state);
    json.raw("}\n");
    std::fwrite(json.text.data(), 1, json.text.size(), stdout);
    return 0;
}
