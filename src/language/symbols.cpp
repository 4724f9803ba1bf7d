// The symbol table. Names are compared without regard to ASCII letter case and keep the
// spelling under which they were first inserted; nothing is ever removed.
#include "language/symbols.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "console/fatal.hpp"
#include "console/output.hpp"
#include "language/scanner.hpp"

namespace {

struct Symbol {
    std::unique_ptr<char[]> name;  // the array may move; the spelling never does
    int token;
};

std::vector<Symbol> symbol_table;

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int compare_names(const char* a, const char* b) {
    for (;; a++, b++) {
        if (*a == '\0') return *b == '\0' ? 0 : -1;
        if (*b == '\0') return 1;
        char ca = fold(*a), cb = fold(*b);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
}

// Names are unique under compare_names, so an index keyed by the folded spelling finds the
// same entry as a scan of the whole table would, in constant time.
struct FoldedHash {
    std::size_t operator()(const char* name) const {
        std::uint64_t hash = 14695981039346656037u;  // 64 bits wide also where size_t is not
        for (; *name != '\0'; name++) hash = (hash ^ static_cast<unsigned char>(fold(*name))) * 1099511628211u;
        return static_cast<std::size_t>(hash);
    }
};
struct FoldedEqual {
    bool operator()(const char* a, const char* b) const { return compare_names(a, b) == 0; }
};
std::unordered_map<const char*, int, FoldedHash, FoldedEqual> symbol_index;

void check_index(int index) {
    if (index < 0 || index >= static_cast<int>(symbol_table.size())) fatal_error("Invalid symbol index.");
}

}  // namespace

void init_keywords() {
    // ORDER KEYWORDS: the keywords are symbols 0 to 9 in this order.
    static const struct { const char* name; int token; } keywords[] = {
        {"transaction", TRANSACTION}, {"trans", TRANSACTION}, {"read", READ},   {"write", WRITE},
        {"done", DONE},               {"go", DONE},           {"lock", LOCK},   {"readlock", READLOCK},
        {"writelock", WRITELOCK},     {"unlock", UNLOCK}};
    for (const auto& keyword : keywords) symbol_insert(keyword.name, keyword.token);
}

int symbol_insert(const char* name, int token) {
    std::size_t length = std::strlen(name);
    if (symbol_lookup(name) >= 0) fatal_error("Tried to insert a symbol that already exists.\n");
    int nr_symbols = static_cast<int>(symbol_table.size());
    if (nr_symbols == static_cast<int>(symbol_table.capacity()))
        symbol_table.reserve(static_cast<std::size_t>(grown_capacity(nr_symbols, 16)));
    std::unique_ptr<char[]> copy(new char[length + 1]);
    std::memcpy(copy.get(), name, length + 1);
    symbol_index.emplace(copy.get(), nr_symbols);
    symbol_table.push_back({std::move(copy), token});
    return nr_symbols;
}

int symbol_lookup(const char* name) {
    auto found = symbol_index.find(name);
    return found == symbol_index.end() ? -1 : found->second;
}

int symbol_intern(const char* name, int token) {
    int index = symbol_lookup(name);
    return index >= 0 ? index : symbol_insert(name, token);
}

const char* symbol_name(int index) {
    check_index(index);
    return symbol_table[static_cast<std::size_t>(index)].name.get();
}

int symbol_token(int index) {
    check_index(index);
    return symbol_table[static_cast<std::size_t>(index)].token;
}

void reset_symbols() {
    symbol_index.clear();
    std::vector<Symbol>().swap(symbol_table);  // back to no storage, as at the start
}

std::string lower_case(std::string_view word) {
    std::string text(word);
    for (char& c : text) c = fold(c);
    return text;
}
