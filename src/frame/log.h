// Diagnostics: the place in the input that a message is about, and the writers of
// messages that name it.
#ifndef TARNWICK_LOG_H
#define TARNWICK_LOG_H

#include <cstdio>

// A place in the input: the file (null when none is named) and the line number there.
struct SourcePlace {
    const char* file = nullptr;
    unsigned long line = 0;
};

// The place of what is read before any input is opened (criteria, option files): no file,
// line 0.
inline constexpr SourcePlace NO_PLACE{};

// Context
// Writes "File %s: " (when the place names a file) and "Line number: %lu\n" to fp.
void print_error_context(FILE* fp, const SourcePlace& place);
// The context of place, then the message.
void report_at(FILE* fp, const SourcePlace& place, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Messages
// Writes one message about the input to log, the stream its writer was given (never
// assumed to be standard error): the context of place first when place is not null, then
// the formatted text, which carries its own line ends. Every message about the input and
// the games goes through here.
void diagnose(FILE* log, const SourcePlace* place, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#endif
