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
// Releases a block that holds at least nbytes, such as a record of that size. Blocks of
// the small record sizes are kept for the next MallocOrDie of the same size instead of
// going back to the allocator, so a game's records cost the next game no allocation.
void ReleaseBlock(void* block, size_t nbytes);
// Releases a string allocated on the heap (null is ignored); short strings are kept for
// reuse like small records.
void ReleaseString(const char* str);

// Strings
// A new copy of str, allocated with MallocOrDie.
char* StringCopy(const char* str);

// Files
// Opens filename in mode; on failure writes a message to the log and exits with status 1.
FILE* MustOpen(const char* filename, const char* mode);

#endif
