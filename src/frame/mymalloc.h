// Memory and file helpers that end the run on failure, and the run-wide settings record.
#ifndef TARNWICK_MYMALLOC_H
#define TARNWICK_MYMALLOC_H

#include <cstddef>
#include <cstdio>

#include "frame/typedef.h"

// Memory
// Both abort the process after a system error message when memory is exhausted;
// neither ever returns null.
void* MallocOrDie(size_t nbytes);
void* ReallocOrDie(void* space, size_t nbytes);

// Strings
// A new copy of str, allocated with MallocOrDie.
char* StringCopy(const char* str);

// Files
// Opens filename in mode; on failure writes a message to the log and exits with status 1.
FILE* MustOpen(const char* filename, const char* mode);

#endif
