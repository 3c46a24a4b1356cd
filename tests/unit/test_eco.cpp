// The table of opening lines: which stored line a position and move sequence find.
#include "eco/eco.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/taglist.h"
#include "test_support.h"

namespace {

// Stores a line with the given codes, named by its ECO tag alone.
void store(const char* eco, HashCode final_hash, HashCode cumulative, unsigned half_moves) {
    // Only the ECO slot is filled and the other tags stay null. The pointer array lasts just for
    // this call, while the names passed in are string literals that live as long as the program.
    std::vector<char*> tags(ORIGINAL_NUMBER_OF_TAGS, nullptr);
    tags[ECO_TAG] = const_cast<char*>(eco);
    Game line{};
    line.tags = tags.data();
    line.tags_length = static_cast<int>(tags.size());
    line.final_hash_value = final_hash;
    line.cumulative_hash_value = cumulative;
    save_eco_details(line, half_moves, GlobalState.logfile);
}

std::string found(HashCode current, HashCode cumulative, unsigned half_moves) {
    const EcoLog* entry = eco_matches(current, cumulative, half_moves);
    return entry == nullptr ? "none" : entry->ECO_tag;
}

// The table lives for the whole process, so each test stores lines under codes of its own.
TEST(EcoTable, ExactLinesFirstThenTheEarliestTranspositionWithinSixHalfMoves) {
    initEcoTable();
    constexpr HashCode POSITION = 0x5A5A0123;
    constexpr HashCode SAME_BUCKET = POSITION + 0x1000; // another position, same bucket
    // A, B and C share one position and differ in sum and length. With six half-moves allowed
    // either way, their lengths 10, 12 and 20 accept 4 to 16, 6 to 18 and 14 to 26, and the
    // overlaps show which line wins.
    store("A", POSITION, 100, 10);
    store("B", POSITION, 200, 12);
    store("C", POSITION, 300, 20);
    store("D", SAME_BUCKET, 400, 10);

    // Sum 999 belongs to no stored line, so those rows can only match as transpositions. Storing
    // order then decides, not closeness: at 17 half-moves A is seven away, B five and C three, yet
    // B is expected.
    const struct {
        const char* what;
        HashCode position;
        HashCode cumulative;
        unsigned half_moves;
        const char* expected;
    } cases[] = {
        {"the same sequence as A", POSITION, 100, 10, "A"},
        {"the same sequence as B, read after A", POSITION, 200, 12, "B"},
        {"A's sum at another length is a transposition", POSITION, 100, 12, "A"},
        {"two candidates: the one read first", POSITION, 999, 10, "A"},
        {"A six half-moves short, B and C too", POSITION, 999, 16, "A"},
        {"A seven half-moves short: B", POSITION, 999, 17, "B"},
        {"C six half-moves late", POSITION, 999, 26, "C"},
        {"C seven half-moves late", POSITION, 999, 27, "none"},
        {"C's length, B eight short", POSITION, 999, 20, "C"},
        {"another position in the bucket", SAME_BUCKET, 999, 4, "D"},
        {"a position no line reaches", POSITION + 0x2000, 100, 10, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(found(c.position, c.cumulative, c.half_moves), c.expected);
    }
}

TEST(EcoTable, RepeatedLineIsReportedAndTheFirstKept) {
    initEcoTable();
    FILE* log = std::tmpfile();
    FILE* const saved = GlobalState.logfile;
    // The swap must come before the calls below, because store reads GlobalState.logfile each time
    // it runs.
    GlobalState.logfile = log;
    constexpr HashCode POSITION = 0x13570777;
    store("E1", POSITION, 500, 4);
    store("E2", POSITION, 500, 4);
    // A line without an ECO tag still collides on position, sum and length, and its name is
    // reported as blanks.
    store(nullptr, POSITION, 500, 4);
    // Put back before the checks, so that nothing later writes to the temporary file once it is
    // closed.
    GlobalState.logfile = saved;
    EXPECT_EQ(contents(log), "ECO hash collision of E1   against E2  \n"
                             "Possible duplicate move sequences.\n"
                             "ECO hash collision of E1   against   \n"
                             "Possible duplicate move sequences.\n");
    std::fclose(log);
    EXPECT_EQ(found(POSITION, 500, 4), "E1");
}

} // namespace
