// The scanner: one token per call from the scenario file.
#pragma once
#include <cstdio>

// Token codes. A character that begins no number, name or comment is a token of its own code
// (0 to 255), so the named codes start above the character range; they double as node types.
enum : int {
    TRANSACTION = 258,
    READ,       // 259
    WRITE,      // 260
    ID,         // 261
    NUMBER,     // 262
    DONE,       // 263: "done", "go" and the end of the file
    LOCK,       // 264
    READLOCK,   // 265
    WRITELOCK,  // 266
    UNLOCK      // 267
};

extern int line_number;  // the line of the token last returned, from 1
extern int token_value;  // after NUMBER the number, after a name its symbol index

// Reads the next token from stream and returns its code; DONE at the end of the file.
int next_token(std::FILE* stream);

// Back to line 1 and token value 0. Used only by the fuzz target, between two inputs.
void reset_scanner();
