// The line reader shared by every file reader, and line classification.
#ifndef TARNWICK_LINES_H
#define TARNWICK_LINES_H

#include <cstddef>
#include <cstdio>

#include "frame/bool.h"

// Reading
// The next line of fpin without its terminator, in a buffer the caller releases with free;
// null at end of file. A line feed, a carriage return, and a carriage return followed by a
// line feed each end one line.
char* read_line(FILE* fpin);
// As read_line, also giving the number of bytes in the line (it may hold NUL bytes).
char* read_line_with_length(FILE* fpin, size_t* length);

// Classification
// A line is blank when it is null, starts with '%' or holds only white space.
Boolean blank_line(const char* line);
Boolean non_blank_line(const char* line);
// The line starts with '%'.
Boolean comment_line(const char* line);

#endif
