#include "frame/mymalloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

StateInfo GlobalState;

namespace {

// Released blocks of each small size, chained through their first bytes. Blocks are kept
// by the exact size asked for, so one handed out again is always large enough. A list
// stops growing at MAX_KEPT_BLOCKS; the blocks past it go back to the allocator.
// Builds with AddressSanitizer keep nothing, so that a use after release is caught.
struct KeptBlock {
    KeptBlock* next;
};
constexpr size_t MAX_KEPT_SIZE = 128;
constexpr unsigned MAX_KEPT_BLOCKS = 4096;
KeptBlock* kept_blocks[MAX_KEPT_SIZE + 1];
unsigned kept_counts[MAX_KEPT_SIZE + 1];

#if defined(__SANITIZE_ADDRESS__)
constexpr bool KEEP_BLOCKS = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool KEEP_BLOCKS = false;
#else
constexpr bool KEEP_BLOCKS = true;
#endif
#else
constexpr bool KEEP_BLOCKS = true;
#endif

} // namespace

void* MallocOrDie(size_t nbytes) {
    if (nbytes <= MAX_KEPT_SIZE && kept_blocks[nbytes] != nullptr) {
        KeptBlock* const block = kept_blocks[nbytes];
        kept_blocks[nbytes] = block->next;
        kept_counts[nbytes]--;
        return block;
    }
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

void ReleaseBlock(void* block, size_t nbytes) {
    if (block == nullptr) {
        return;
    }
    if (KEEP_BLOCKS && nbytes >= sizeof(KeptBlock) && nbytes <= MAX_KEPT_SIZE &&
        kept_counts[nbytes] < MAX_KEPT_BLOCKS) {
        kept_blocks[nbytes] = new (block) KeptBlock{kept_blocks[nbytes]};
        kept_counts[nbytes]++;
        return;
    }
    std::free(block);
}

void ReleaseString(const char* str) {
    if (str != nullptr) {
        // The block of a string holds at least its characters and the NUL.
        ReleaseBlock(const_cast<char*>(str), std::strlen(str) + 1);
    }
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
