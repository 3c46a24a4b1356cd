#include "frame/lines.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Block reading: the bytes asked for per read, and the marker of a line-end position not
// yet searched for.
constexpr size_t DEFAULT_BLOCK_SIZE = 64 * 1024;
constexpr size_t UNKNOWN_POSITION = static_cast<size_t>(-1);

// The UTF-8 encoding of U+FEFF, which some editors put at the start of a text file.

// True when the count bytes at text begin a byte-order mark (or are one).
bool begins_byte_order_mark(const char* text, size_t count) {
    return count == 0 ||
           std::memcmp(text, BYTE_ORDER_MARK, std::min(count, BYTE_ORDER_MARK_LENGTH)) == 0;
}

// Where the next ch at or after the source's start is; end when there is none.
size_t find_byte(const LineSource* source, char ch) {
    const size_t remaining = source->end - source->start;
    if (remaining == 0) {
        return source->end;
    }
    const void* const found = std::memchr(source->buffer + source->start, ch, remaining);
    return found == nullptr ? source->end
                            : static_cast<size_t>(static_cast<const char*>(found) - source->buffer);
}

// Moves the unused bytes to the front of the buffer, grows it when a long line leaves
// little room, and reads what the stream has next.
void fill_line_source(LineSource* source) {
    if (source->start > 0) {
        std::memmove(source->buffer, source->buffer + source->start, source->end - source->start);
        source->end -= source->start;
        source->base += source->start;
        source->start = 0;
    }
    if (source->capacity - source->end < source->block_size / 4 + 1) {
        const size_t capacity = std::max(source->capacity * 2, source->block_size);
        source->buffer = static_cast<char*>(ReallocOrDie(source->buffer, capacity + 1));
        source->capacity = capacity;
    }
    const size_t got = input_decoder_read(source->decoder, source->buffer + source->end,
                                          source->capacity - source->end);
    if (got == 0) {
        source->at_end = TRUE;
    }
    source->end += got;
    source->next_lf = UNKNOWN_POSITION;
    source->next_cr = UNKNOWN_POSITION;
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

char* read_line(FILE* fpin) {
    return read_line_with_length(fpin, nullptr);
}

void line_source_open(LineSource* source, FILE* fp, size_t block_size) {
    input_decoder_free(source->decoder);
    source->decoder = fp == nullptr ? nullptr : input_decoder_new(fp);
    source->fp = fp;
    source->block_size = block_size == 0 ? DEFAULT_BLOCK_SIZE : block_size;
    source->start = 0;
    source->end = 0;
    source->next_lf = UNKNOWN_POSITION;
    source->next_cr = UNKNOWN_POSITION;
    source->skip_lf = FALSE;
    source->at_end = fp == nullptr ? TRUE : FALSE;
    source->base = 0;
    source->at_start = TRUE;
}

char* line_source_next(LineSource* source, size_t* length) {
    *length = 0;
    if (source->fp == nullptr) {
        return nullptr;
    }
    if (source->at_start) {
        // Only bytes that may still be a mark are waited for, so that a first line typed
        // at a terminal is handed out as it comes.
        source->at_start = FALSE;
        while (source->end - source->start < BYTE_ORDER_MARK_LENGTH && !source->at_end &&
               begins_byte_order_mark(source->buffer + source->start,
                                      source->end - source->start)) {
            fill_line_source(source);
        }
        if (source->end - source->start >= BYTE_ORDER_MARK_LENGTH &&
            begins_byte_order_mark(source->buffer + source->start, BYTE_ORDER_MARK_LENGTH)) {
            source->start += BYTE_ORDER_MARK_LENGTH;
        }
    }
    if (source->skip_lf) {
        if (source->start == source->end && !source->at_end) {
            fill_line_source(source);
        }
        if (source->start < source->end && source->buffer[source->start] == '\n') {
            source->start++;
        }
        source->skip_lf = FALSE;
    }
    for (;;) {
        // Each line end is searched for once per block: a file of CR ends is not scanned
        // to its end for an LF at every line.
        if (source->next_lf == UNKNOWN_POSITION || source->next_lf < source->start) {
            source->next_lf = find_byte(source, '\n');
        }
        if (source->next_cr == UNKNOWN_POSITION || source->next_cr < source->start) {
            source->next_cr = find_byte(source, '\r');
        }
        const size_t stop = std::min(source->next_lf, source->next_cr);
        if (stop < source->end) {
            char* const line = source->buffer + source->start;
            *length = stop - source->start;
            source->skip_lf = source->buffer[stop] == '\r' ? TRUE : FALSE;
            source->buffer[stop] = '\0';
            source->start = stop + 1;
            return line;
        }
        if (source->at_end) {
            if (source->start == source->end) {
                return nullptr;
            }
            if (input_decoder_error(source->decoder) != nullptr) {
                // The data broke off in this line: it is not handed out cut short.
                source->start = source->end;
                return nullptr;
            }
            // A last line without a line end.
            char* const line = source->buffer + source->start;
            *length = source->end - source->start;
            source->buffer[source->end] = '\0';
            source->start = source->end;
            return line;
        }
        fill_line_source(source);
    }
}

const char* line_source_error(const LineSource* source) {
    return input_decoder_error(source->decoder);
}

void line_source_release(LineSource* source) {
    std::free(source->buffer);
    source->buffer = nullptr;
    source->capacity = 0;
    line_source_open(source, nullptr, source->block_size);
}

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

Boolean blank_line(const char* line) {
    return non_blank_line(line) ? FALSE : TRUE;
}

Boolean comment_line(const char* line) {
    return (line != nullptr && line[0] == '%') ? TRUE : FALSE;
}
