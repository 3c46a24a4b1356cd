// The memory helpers: released record blocks are reused only for requests they can hold.
#include "frame/mymalloc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

TEST(ReleaseBlock, BlocksAreReusedOnlyForTheirOwnSize) {
    if (SANITIZED) {
        GTEST_SKIP() << "sanitizer builds hand every block back to the allocator";
    }
    std::set<void*> released;
    for (int i = 0; i < 3; i++) {
        void* const block = MallocOrDie(96);
        std::memset(block, 0xAB, 96);
        released.insert(block);
    }
    for (void* const block : released) {
        ReleaseBlock(block, 96);
    }
    // Requests of another size never get one of them, even smaller ones.
    std::vector<void*> others;
    for (const size_t size : {95u, 97u, 16u, 200u}) {
        others.push_back(MallocOrDie(size));
        EXPECT_EQ(released.count(others.back()), 0u) << size;
    }
    // Requests of the same size get them back, and then fresh blocks.
    std::set<void*> reused;
    for (int i = 0; i < 4; i++) {
        reused.insert(MallocOrDie(96));
    }
    for (void* const block : released) {
        EXPECT_EQ(reused.count(block), 1u);
    }
    for (void* const block : reused) {
        std::memset(block, 0, 96);
        ReleaseBlock(block, 96);
    }
    for (void* const block : others) {
        free(block);
    }
}

TEST(ReleaseBlock, NullAndLargeBlocksAreHandled) {
    ReleaseBlock(nullptr, 96);
    // Too large to keep: it goes back to the allocator at once.
    void* const large = MallocOrDie(4096);
    ReleaseBlock(large, 4096);
    void* const small = MallocOrDie(8);
    ReleaseBlock(small, 8);
    void* const again = MallocOrDie(8);
    EXPECT_NE(again, nullptr);
    free(again);
}

// Every block holds at least a kept block's link, so the shortest strings are kept for
// reuse too; a sanitizer build catches a block too short for the link.
TEST(ReleaseBlock, ShortBlocksHoldALinkAndAreKept) {
    for (const size_t size : {0u, 1u, 3u, 7u}) {
        SCOPED_TRACE(size);
        void* const block = MallocOrDie(size);
        std::memset(block, 'x', sizeof(void*));
        ReleaseBlock(block, size);
        void* const grown = ReallocOrDie(nullptr, size);
        std::memset(grown, 'x', sizeof(void*));
        ReleaseBlock(grown, size);
    }
    if (!SANITIZED) {
        // A released one-letter string is kept, and handed out again for a short request.
        unsigned& kept = kept_blocks::cache.counts[kept_blocks::MIN_SIZE];
        char* const result = StringCopy("*");
        const unsigned before = kept;
        ReleaseString(result);
        EXPECT_EQ(kept, before + 1);
        char* const other = StringCopy("1.e4");
        EXPECT_EQ(other, result);
        EXPECT_EQ(kept, before);
        ReleaseString(other);
    }
}

} // namespace
