// The scanner. It never consumes a character beyond the token it returns, so line_number is
// always the line of that token.
#include "language/scanner.hpp"

#include <climits>

#include "console/fatal.hpp"
#include "console/output.hpp"
#include "language/symbols.hpp"

int line_number = 1;
int token_value = 0;

namespace {

constexpr int max_name_length = 100;
char buffer[max_name_length + 1];

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_start(int c) { return is_letter(c) || c == '_'; }
bool is_name_char(int c) { return is_name_start(c) || is_digit(c); }

// A file of more than two thousand million lines keeps its last line number.
void count_line() {
    if (line_number < INT_MAX) line_number++;
}

void push_back(int c, std::FILE* stream) {
    if (c != EOF) std::ungetc(c, stream);
}

int read_number(int c, std::FILE* stream) {
    long long value = 0;
    for (; is_digit(c); c = std::getc(stream)) {
        value = value * 10 + (c - '0');
        if (value > INT_MAX) fatal_error("Number too large on line {}", line_number);
    }
    push_back(c, stream);
    token_value = static_cast<int>(value);
    return NUMBER;
}

int read_name(int c, std::FILE* stream) {
    int length = 0;
    for (; is_name_char(c); c = std::getc(stream)) {
        buffer[length++] = static_cast<char>(c);
        if (length > max_name_length) fatal_error("Identifier too long.\n");
    }
    buffer[length] = '\0';
    push_back(c, stream);
    token_value = symbol_intern(buffer, ID);
    return symbol_token(token_value);
}

// Called after "/*". The comment ends at the first slash preceded by an asterisk of the
// comment itself, so the opening asterisk does not count and "/*/" is still open.
void skip_comment(std::FILE* stream) {
    int previous = '\0';
    for (;;) {
        int c = std::getc(stream);
        if (c == EOF) fatal_error("Unterminated comment");
        if (c == '\n') count_line();
        if (c == '/' && previous == '*') return;
        previous = c;
    }
}

}  // namespace

void reset_scanner() {
    line_number = 1;
    token_value = 0;
}

int next_token(std::FILE* stream) {
    for (;;) {
        int c = std::getc(stream);
        switch (c) {
        case '\n': count_line(); break;
        case ' ': case '\t': case '\r': break;
        case '/': {
            int next = std::getc(stream);
            if (next != '*') {
                push_back(next, stream);
                return '/';
            }
            skip_comment(stream);
            break;
        }
        case EOF: return DONE;
        default:
            if (is_digit(c)) return read_number(c, stream);
            if (is_name_start(c)) return read_name(c, stream);
            return c;  // any other character is a token of its own
        }
    }
}
