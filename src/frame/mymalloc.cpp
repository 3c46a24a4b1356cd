#include "frame/mymalloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

StateInfo GlobalState;

void* MallocOrDie(size_t nbytes) {
    // A zero-byte request still yields a distinct block, so null always means failure.
    void* const result = std::malloc(nbytes == 0 ? 1 : nbytes);
    if (result == nullptr) {
        std::perror("Malloc Or Die");
        std::abort();
    }
    return result;
}

void* ReallocOrDie(void* space, size_t nbytes) {
    void* const result = std::realloc(space, nbytes == 0 ? 1 : nbytes);
    if (result == nullptr) {
        std::perror("Realloc Or Die");
        std::abort();
    }
    return result;
}

char* StringCopy(const char* str) {
    const size_t length = std::strlen(str);
    char* const copy = static_cast<char*>(MallocOrDie(length + 1));
    std::memcpy(copy, str, length + 1);
    return copy;
}

FILE* MustOpen(const char* filename, const char* mode) {
    FILE* const fp = std::fopen(filename, mode);
    if (fp == nullptr) {
        std::fprintf(GlobalState.logfile, "Unable to open the file: \"%s\"\n", filename);
        std::exit(1);
    }
    return fp;
}
