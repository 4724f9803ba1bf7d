// The one symbol table of the process: every name of a scenario and the ten keywords.
#pragma once
#include <string>
#include <string_view>

// Enters the ten keywords as symbols 0 to 9. Called once, before the first token is read.
void init_keywords();

// Appends name (copied) with its token code and returns its index; the name must be new.
int symbol_insert(const char* name, int token);

// The index of the symbol spelt name in any letter case, or -1.
int symbol_lookup(const char* name);

// The index of name, inserting it with token when it is new.
int symbol_intern(const char* name, int token);

// The spelling under which the symbol was first met; valid for the life of the process.
const char* symbol_name(int index);

// The token code the scanner returns for the symbol: a keyword's code, or ID.
int symbol_token(int index);

// Empties the table, keywords included. Used only by the fuzz target, between two inputs.
void reset_symbols();

// The word with A to Z folded to a to z, as names and keywords compare.
std::string lower_case(std::string_view word);
