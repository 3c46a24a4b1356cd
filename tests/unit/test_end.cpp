// Material descriptions: reading endings lines and the count tests.
#include "selection/end.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "test_support.h"

namespace {

// Runs the reader and matcher of material descriptions against tables of lines, counts and
// positions. A line is parsed by process_ending_line or decompose_line, render turns the parsed
// struct into text that a table can hold, and piece_match and ending_match are then asked about
// counts. The fixture gives each test a reset GlobalState whose log is a temporary file, so
// messages can be compared exactly. The stored endings and GlobalState outlive a single test, so
// endings are cleared both before and after, and logfile goes back to stderr before the file it
// pointed to is closed.
class Endings : public ::testing::Test {
  protected:
    FILE* log = nullptr;

    void SetUp() override {
        GlobalState = StateInfo{};
        log = tmpfile();
        GlobalState.logfile = log;
        clear_endings();
    }
    void TearDown() override {
        clear_endings();
        GlobalState.logfile = stderr;
        fclose(log);
    }
};

// A description as text: the depth, then for the first and the second set each entry
// that differs from "exactly none", written as in an endings line ("R1", "P0+", "N3-",
// "R1=", "P2<=", ...). A bare king is an empty set.
std::string render(const Ending_details& details) {
    // Indexed by the Occurs value, so the order of these strings has to follow the order of the
    // enumerators.
    static const char* const relation[] = {"", "+", "-", "=", "#", "<", ">", "<=", ">="};
    std::string text = std::to_string(details.move_depth);
    for (const Colour colour : {WHITE, BLACK}) {
        text += '|';
        std::string set;
        const auto entry = [&](char letter, int count, Occurs occurs) {
            // A zero count is left out only when it is exact: P0+ means any number of pawns and
            // has to show, while exactly no pawns is what an unnamed piece means.
            if (count != 0 || occurs != EXACTLY) {
                if (!set.empty()) {
                    set += ' ';
                }
                set += letter;
                set += std::to_string(count);
                set += relation[occurs];
            }
        };
        // Indexed by piece value; the two '?' fill the places below PAWN, which the loop never
        // reads.
        const char letters[] = "??PNBRQK";
        for (int piece = PAWN; piece < KING; piece++) {
            entry(letters[piece], details.num_pieces[colour][piece], details.occurs[colour][piece]);
        }
        // Minor pieces have a count of their own beside knights and bishops, so KLB renders as "B1
        // L1".
        entry('L', details.num_minor_pieces[colour], details.minor_occurs[colour]);
        // The king is not part of the text, so its count is checked here, also for lines such as
        // "K2R K" that try to change it.
        EXPECT_EQ(details.num_pieces[colour][KING], 1);
        text += set;
    }
    return text;
}

// Each row is parsed twice. process_ending_line gives only the verdict and the messages, so an
// accepted line goes through decompose_line again, into a local struct that render can show.
TEST_F(Endings, LinesAreReadAsTheFormatSays) {
    struct Case {
        const char* line;
        bool accepted;
        const char* description; // when accepted
        const char* messages;
    } cases[] = {
        {"KR K", true, "2|R1|", ""},
        {"kr k", true, "2|R1|", ""},
        {"4 KQ KR", true, "4|Q1|R1", ""},
        {"  0KQ\tKR  anything after is ignored", true, "1|Q1|R1", ""},
        {"99999999999 KR K", true, "4294967295|R1|", ""},
        {"KP* KP*", true, "2|P0+|P0+", ""},
        {"KP5* KN9?", true, "2|P0+|N1-", ""},
        {"KP2< KP*", true, "2|P2<|P0+", ""},
        {"KP2<= KP2>=", true, "2|P2<=|P2>=", ""},
        {"KP> KP#", true, "2|P1>|P1#", ""},
        {"KR= KR=", true, "2|R1=|R1=", ""},
        {"KN3-B2+ KQ", true, "2|N3- B2+|Q1", ""},
        {"KRR2 K", true, "2|R2|", ""},
        {"KL2 KL2", true, "2|L2|L2", ""},
        {"K R", true, "2||R1", ""},
        // Without a second set the other side may have anything besides its king.
        {"KR", true, "2|R1|P0+ N0+ B0+ R0+ Q0+", ""},
        {"KR ", true, "2|R1|P0+ N0+ B0+ R0+ Q0+", ""},
        {"K2R K", true, "2|R1|", "A king must occur exactly once.\n"},
        {"KR K*", true, "2|R1|", "A king must occur exactly once.\n"},
        {"KP9 K", true, "2|P8|", "No more than 8 pawns are allowed.\n"},
        {"KLB K", true, "2|B1 L1|",
         "Warning: the mixture of minor pieces in KLB K is not guaranteed to work.\n"
         "In a single set it is advisable to stick to either L or B and/or N.\n"},
        {"KR KN*L", true, "2|R1|N0+ L1",
         "Warning: the mixture of minor pieces in KN*L is not guaranteed to work.\n"
         "In a single set it is advisable to stick to either L or B and/or N.\n"},
        // L0 and B0 ask for nothing, so there is no mixture.
        {"KL0B K", true, "2|B1|", ""},
        {"KR10 K", false, "", "Number > 9 is too big in KR10 K.\n"},
        {"3 KR KQ12 x", false, "", "Number > 9 is too big in KQ12 x.\n"},
        {"KX K", false, "", "Unknown symbol at X K\n"},
        {"KR K/", false, "", "Unknown symbol at /\n"},
        {"KR KÃ", false, "", "Unknown symbol at Ã\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The log grows over all rows; remembering its length here lets substr cut out the
        // messages of this row alone.
        const long before = ftell(log);
        clear_endings();
        // A copy, so that the call is handed a writable buffer and not the string literal.
        std::string line = c.line;
        EXPECT_EQ(process_ending_line(line.data()) == TRUE, c.accepted);
        EXPECT_EQ(contents(log).substr(before), c.messages);
        // Back to the end, wherever reading the log left the position, so that later messages are
        // appended and the next ftell gives the full length.
        fseek(log, 0, SEEK_END);
        if (c.accepted) {
            Ending_details parsed{};
            for (const Colour colour : {WHITE, BLACK}) {
                parsed.num_pieces[colour][KING] = 1;
            }
            // The depth that stands when the line has no number in front: "KR K" keeps 2, while "4
            // KQ KR" replaces it with 4 and a leading 0 becomes 1.
            parsed.move_depth = 2;
            ASSERT_TRUE(decompose_line(c.line, &parsed));
            EXPECT_EQ(render(parsed), c.description);
            fseek(log, 0, SEEK_END);
        }
    }
}

// Here available is the side's own count, wanted the number in the description and opponents the
// other side's count. For "<" with 1, 2, 3 the limit is 3 - 2 = 1, so 1 matches and 2 would not.
// The "=" and "#" rows show that wanted plays no part there. The final check expects a death in
// debug builds only; with NDEBUG the statement simply runs and the answer must be false.
TEST_F(Endings, CountTests) {
    struct Case {
        Occurs occurs;
        int available, wanted, opponents;
        bool matches;
    } cases[] = {
        {EXACTLY, 2, 2, 0, true},
        {EXACTLY, 1, 2, 1, false},
        {NUM_OR_MORE, 3, 2, 0, true},
        {NUM_OR_MORE, 1, 2, 9, false},
        {NUM_OR_LESS, 1, 1, 0, true},
        {NUM_OR_LESS, 2, 1, 0, false},
        {SAME_AS_OPPONENT, 0, 5, 0, true},
        {SAME_AS_OPPONENT, 2, 2, 1, false},
        {NOT_SAME_AS_OPPONENT, 2, 0, 1, true},
        {NOT_SAME_AS_OPPONENT, 1, 0, 1, false},
        // "<": at least n fewer; "<=": exactly n fewer.
        {LESS_THAN_OPPONENT, 1, 2, 3, true},
        {LESS_THAN_OPPONENT, 1, 2, 4, true},
        {LESS_THAN_OPPONENT, 2, 2, 3, false},
        {LESS_EQ_THAN_OPPONENT, 1, 2, 3, true},
        {LESS_EQ_THAN_OPPONENT, 1, 2, 4, false},
        // ">": at least n more; ">=": exactly n more.
        {MORE_THAN_OPPONENT, 4, 2, 1, true},
        {MORE_THAN_OPPONENT, 3, 2, 2, false},
        {MORE_EQ_THAN_OPPONENT, 3, 2, 1, true},
        {MORE_EQ_THAN_OPPONENT, 4, 2, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.occurs << ": " << c.available << " " << c.wanted << " " << c.opponents);
        EXPECT_EQ(piece_match(c.available, c.wanted, c.opponents, c.occurs) == TRUE, c.matches);
    }
    // No description holds another comparison: a fault of the program, not of the input.
    EXPECT_DEBUG_DEATH(EXPECT_FALSE(piece_match(1, 1, 1, static_cast<Occurs>(42))),
                       "inconsistent comparison");
}

// Material as [colour][piece] counts: pawns, knights, bishops, rooks, queens.
struct Material {
    int counts[2][NUM_PIECE_VALUES] = {};
    // Counts are filled in from PAWN upwards, so {0, 0, 0, 1, 0} is one rook and {} a bare king. A
    // list may hold at most five counts, pawn to queen; the kings are set afterwards.
    Material(std::initializer_list<int> white, std::initializer_list<int> black) {
        int piece = PAWN;
        for (int count : white) {
            counts[WHITE][piece++] = count;
        }
        piece = PAWN;
        for (int count : black) {
            counts[BLACK][piece++] = count;
        }
        counts[WHITE][KING] = counts[BLACK][KING] = 1;
    }
};

// The first two rows swap the colours under one line, and both must match. For "KP2< KP*" with 2
// pawns against 5 the limit is 5 - 2 = 3, so 2 will do; "<=" needs exactly 3. "KL= KP*" fails
// either way round: the minor pieces are equal, but one side has a bishop its set does not name,
// or pawns when the sides are swapped.
TEST_F(Endings, EitherSideMayHoldTheFirstSetForTheDepthAsked) {
    struct Case {
        const char* line;
        Material material;
        bool holds; // at depth 1
    } cases[] = {
        {"1 KR K", {{0, 0, 0, 1, 0}, {}}, true},
        {"1 KR K", {{}, {0, 0, 0, 1, 0}}, true},
        {"1 KR K", {{1, 0, 0, 1, 0}, {}}, false},
        {"1 KQ KR", {{1, 0, 0, 0, 1}, {0, 0, 0, 1, 0}}, false},
        {"1 KQP* KR", {{1, 0, 0, 0, 1}, {0, 0, 0, 1, 0}}, true},
        {"1 KR= KR=", {{}, {}}, true},
        {"1 KR= KR=", {{0, 0, 0, 2, 0}, {0, 0, 0, 2, 0}}, true},
        {"1 KR= KR=", {{0, 0, 0, 2, 0}, {0, 0, 0, 1, 0}}, false},
        {"1 KL2 KL2", {{0, 1, 1, 0, 0}, {0, 2, 0, 0, 0}}, true},
        {"1 KL2 KL2", {{0, 1, 1, 0, 0}, {0, 2, 1, 0, 0}}, false},
        {"1 KL= KP*", {{0, 1, 0, 0, 0}, {3, 0, 1, 0, 0}}, false},
        {"1 KP2< KP*", {{2, 0, 0, 0, 0}, {5, 0, 0, 0, 0}}, true},
        {"1 KP2<= KP*", {{2, 0, 0, 0, 0}, {5, 0, 0, 0, 0}}, false},
        {"1 KP2<= KP*", {{3, 0, 0, 0, 0}, {5, 0, 0, 0, 0}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Ending_details details{};
        for (const Colour colour : {WHITE, BLACK}) {
            details.num_pieces[colour][KING] = 1;
        }
        ASSERT_TRUE(decompose_line(c.line, &details));
        // Fresh counters for each row, so no match is carried over from the row before.
        unsigned int depth[2] = {0, 0};
        EXPECT_EQ(ending_match(&details, c.material.counts, depth) == TRUE, c.holds);
    }
    // The default depth of two needs two positions in a row.
    Ending_details two{};
    two.num_pieces[WHITE][KING] = two.num_pieces[BLACK][KING] = 1;
    two.move_depth = 2;
    ASSERT_TRUE(decompose_line("KR K", &two));
    const Material rook({0, 0, 0, 1, 0}, {});
    const Material pawn({1, 0, 0, 1, 0}, {});
    // These counters are shared by the four calls below: the rook position starts a run, the extra
    // pawn breaks it, the next rook position starts again at one, and only the one after it
    // reaches the depth of two.
    unsigned int depth[2] = {0, 0};
    EXPECT_FALSE(ending_match(&two, rook.counts, depth));
    EXPECT_FALSE(ending_match(&two, pawn.counts, depth));
    EXPECT_FALSE(ending_match(&two, rook.counts, depth));
    EXPECT_TRUE(ending_match(&two, rook.counts, depth));
}

TEST_F(Endings, FilesAreReadWhole) {
    // mkstemp writes the chosen name over the Xs, so this must be an array and not a pointer to a
    // literal.
    char name[] = "/tmp/endingsXXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // The stream takes over the descriptor, so fclose closes both.
    FILE* file = fdopen(fd, "w");
    fputs("% rook endings\n\nKX K\nKR K\n   \nKQ12 K\n", file);
    fclose(file);
    // One bad line makes the whole answer false, yet reading goes on: the fault after the good "KR
    // K" is logged too, while the comment and blank lines add no message.
    EXPECT_FALSE(build_endings(name));
    EXPECT_EQ(contents(log), "Unknown symbol at X K\nNumber > 9 is too big in KQ12 K.\n");
    remove(name);
    std::string blank = "  ";
    std::string comment = "% KR K";
    EXPECT_TRUE(process_ending_line(blank.data()));
    EXPECT_TRUE(process_ending_line(comment.data()));
}

// A rejected argument-file line leaves the run going, but the material test it asked for
// stays in force: no game is kept for want of a description.
TEST_F(Endings, ARejectedLineKeepsTheTestInForce) {
    Move move{};
    strcpy(reinterpret_cast<char*>(move.move), "e4");
    // With no description given there is no material test and the game passes; the same call after
    // the rejected line must fail.
    EXPECT_TRUE(check_for_ending(&move, nullptr, GlobalState.logfile));
    std::string bad = "KX K";
    EXPECT_FALSE(process_ending_line(bad.data()));
    EXPECT_FALSE(check_for_ending(&move, nullptr, GlobalState.logfile));
    EXPECT_FALSE(check_for_ending(nullptr, nullptr, GlobalState.logfile));
}

TEST_F(Endings, HugeAndGarbledLinesAreSafe) {
    // Over a million pawns are still accepted, as the excess over 8 is cut and not refused; the
    // digits further down make a number above 9, which is refused.
    std::string pawns = "KR" + std::string(1 << 20, 'P') + " K";
    EXPECT_TRUE(process_ending_line(pawns.data()));
    std::string digits = "KR K" + std::string(1 << 20, '7');
    EXPECT_FALSE(process_ending_line(digits.data()));
    std::string garbage = "K";
    // Starts at 1 because a zero byte would end the C string; byte 1 is thus the first symbol
    // after the king and the one the message must name.
    for (int byte = 1; byte < 256; byte++) {
        garbage += static_cast<char>(byte);
    }
    EXPECT_FALSE(process_ending_line(garbage.data()));
    EXPECT_NE(contents(log).find("Unknown symbol at \x01"), std::string::npos);
}

// EXPECT_EXIT runs the call in a child process and compares its exit code and standard error, so
// the exit does not end the test program. GoogleTest runs suites whose names end in DeathTest
// before the others.
TEST(EndingsDeathTest, AnEndingsFileThatCannotBeOpenedEndsTheRun) {
    EXPECT_EXIT(build_endings("no/such/endings.txt"), ::testing::ExitedWithCode(1),
                "^Cannot open no/such/endings.txt for reading: No such file or directory.\n$");
}

} // namespace
