// Diagnostics with the place they are about given explicitly.
#include "frame/log.h"

#include <cstdarg>

#include "frame/typedef.h"

void print_error_context(FILE* fp, const SourcePlace& place) {
    // A message about a place in the games read (not in the opening file) reports a fault
    // of a game, which --strict answers.
    if (place.file != nullptr && !GlobalState.parsing_ECO_file) {
        GlobalState.faults_reported++;
    }
    if (place.file != nullptr) {
        std::fprintf(fp, "File %s: ", place.file);
    }
    std::fprintf(fp, "Line number: %lu\n", place.line);
}

void report_at(FILE* fp, const SourcePlace& place, const char* format, ...) {
    print_error_context(fp, place);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(fp, format, arguments);
    va_end(arguments);
}

void diagnose(FILE* log, const SourcePlace* place, const char* format, ...) {
    if (place != nullptr) {
        print_error_context(log, *place);
    }
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(log, format, arguments);
    va_end(arguments);
}
