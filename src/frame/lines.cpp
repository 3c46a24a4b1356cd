#include "frame/lines.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "frame/mymalloc.h"

namespace {

// A new line buffer holds this many characters; short lines grow it by LINE_STEP at a
// time, long ones by half their size so that a line of megabytes costs few copies.
constexpr size_t INITIAL_LINE_CAPACITY = 80;
constexpr size_t LINE_STEP = 20;
constexpr size_t GEOMETRIC_GROWTH_FROM = 1000;

size_t next_capacity(size_t capacity) {
    if (capacity < GEOMETRIC_GROWTH_FROM) {
        return capacity + LINE_STEP;
    }
    return capacity + capacity / 2;
}

} // namespace

char* read_line_with_length(FILE* fpin, size_t* length) {
    // getc_unlocked reads straight from the stream's block buffer: no call or lock per byte.
    int ch = getc_unlocked(fpin);
    if (ch == EOF) {
        if (length != nullptr) {
            *length = 0;
        }
        return nullptr;
    }
    size_t capacity = INITIAL_LINE_CAPACITY;
    char* line = static_cast<char*>(MallocOrDie(capacity + 1));
    size_t used = 0;
    while (ch != EOF && ch != '\n' && ch != '\r') {
        if (used == capacity) {
            capacity = next_capacity(capacity);
            line = static_cast<char*>(ReallocOrDie(line, capacity + 1));
        }
        line[used++] = static_cast<char>(ch);
        ch = getc_unlocked(fpin);
    }
    line[used] = '\0';
    if (ch == '\r') {
        // CR LF is one line end; anything else after a CR starts the next line.
        const int next = getc_unlocked(fpin);
        if (next != '\n' && next != EOF) {
            ungetc(next, fpin);
        }
    }
    if (length != nullptr) {
        *length = used;
    }
    return line;
}

char* read_line(FILE* fpin) { return read_line_with_length(fpin, nullptr); }

Boolean non_blank_line(const char* line) {
    if (line == nullptr || comment_line(line)) {
        return FALSE;
    }
    for (const char* p = line; *p != '\0'; p++) {
        if (!std::isspace(static_cast<unsigned char>(*p))) {
            return TRUE;
        }
    }
    return FALSE;
}

Boolean blank_line(const char* line) { return non_blank_line(line) ? FALSE : TRUE; }

Boolean comment_line(const char* line) {
    return (line != nullptr && line[0] == '%') ? TRUE : FALSE;
}
