// Board patterns: the checks made when a pattern is added, the matcher, and the board
// text it reads.
#include "selection/fenmatcher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "replay/apply.h"
#include "rules/map.h"
#include "run/run.h"
#include "test_support.h"

namespace {

const char* const START_TEXT =
    "rnbqkbnr/pppppppp/________/________/________/________/PPPPPPPP/RNBQKBNR";

class Patterns : public ::testing::Test {
  protected:
    FILE* log = nullptr;

    void SetUp() override {
        prepare_tables();
        GlobalState = StateInfo{};
        log = tmpfile();
        GlobalState.logfile = log;
        clear_fen_patterns();
    }
    void TearDown() override {
        clear_fen_patterns();
        GlobalState.logfile = stderr;
        fclose(log);
    }
};

// The board of a FEN placement, White to move.
Board board_of(const std::string& placement) {
    Board* board = new_fen_board((placement + " w - - 0 1").c_str(), GlobalState.logfile);
    EXPECT_NE(board, nullptr) << placement;
    Board copy = *board;
    free_board(board);
    return copy;
}

std::string text_of(const Board& board) {
    char* text = convert_board_to_text(&board);
    std::string copy = text;
    std::free(text);
    return copy;
}

// A matcher written straight from the rules of the pattern language, backtracking
// as they describe, to judge the program's matcher against.
bool reference_one(char element, char c) {
    switch (element) {
    case '?':
        return true;
    case '!':
        return c != '_';
    case 'A':
        return std::string("BKNPQR").find(c) != std::string::npos;
    case 'a':
        return std::string("bknpqr").find(c) != std::string::npos;
    default:
        return element == c;
    }
}

bool reference_match(const std::string& pattern, size_t p, const std::string& text, size_t t) {
    if (p == pattern.size()) {
        return t == text.size();
    }
    if (pattern[p] == '*') {
        size_t run_end = text.find('/', t);
        if (run_end == std::string::npos) {
            run_end = text.size();
        }
        for (size_t end = run_end + 1; end-- > t;) {
            if (reference_match(pattern, p + 1, text, end)) {
                return true;
            }
        }
        return false;
    }
    if (t == text.size()) {
        return false;
    }
    const char element = pattern[p];
    if (element >= '1' && element <= '8') {
        const size_t n = element - '0';
        for (size_t i = 0; i < n; i++) {
            if (t + i >= text.size() || text[t + i] != '_') {
                return false;
            }
        }
        return reference_match(pattern, p + 1, text, t + n);
    }
    if (element == '[') {
        const bool negated = p + 1 < pattern.size() && pattern[p + 1] == '^';
        const size_t first = p + (negated ? 2 : 1);
        const size_t close = pattern.find(']', first);
        if (close == std::string::npos) {
            return false;
        }
        bool any = false;
        for (size_t m = first; m < close; m++) {
            any = any || reference_one(pattern[m], text[t]);
        }
        return any != negated && reference_match(pattern, close + 1, text, t + 1);
    }
    return reference_one(element, text[t]) && reference_match(pattern, p + 1, text, t + 1);
}

TEST_F(Patterns, BoardTextHasOneCharacterPerSquare) {
    EXPECT_EQ(text_of(board_of("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR")), START_TEXT);
    EXPECT_EQ(text_of(board_of("7k/8/8/3pP3/8/8/8/K7")),
              "_______k/________/________/___pP___/________/________/________/K_______");
}

TEST_F(Patterns, OnlyWellFormedPatternsAreKept) {
    struct Case {
        const char* pattern;
        const char* messages;
        bool kept; // kept and matching the empty board
    } cases[] = {
        {"8/8/8/8/8/8/8/8", "", true},
        {"[^Pp]*/*/*/*/*/*/*/*", "", true},
        {"??????[^Pp]?/*/*/*/*/*/*/*", "", true},
        {"[Pp/8/8/8/8/8/8/8", "", false}, // an open bracket is not noticed, never matches
        {"", "FEN Pattern:  badly formed.\n", false},
        {"8/8/8/8/8/8/8", "FEN Pattern: 8/8/8/8/8/8/8 badly formed.\n", false},
        {"8/8/8/8/8/8/8/8/8", "FEN Pattern: 8/8/8/8/8/8/8/8/8 badly formed.\n", false},
        {"8/8/8/8/8/8/8/", "FEN Pattern: 8/8/8/8/8/8/8/ badly formed.\n", false},
        {"8//8/8/8/8/8/8", "FEN Pattern: 8//8/8/8/8/8/8 badly formed.\n", false},
        {"[]/8/8/8/8/8/8/8", "FEN Pattern: []/8/8/8/8/8/8/8 badly formed.\n", false},
        {"[[P]]/8/8/8/8/8/8/8",
         "Nested closures not allowed: [[P]]/8/8/8/8/8/8/8\n"
         "FEN Pattern: [[P]]/8/8/8/8/8/8/8 badly formed.\n",
         false},
        {"P]]/8/8/8/8/8/8/8",
         "Missing [ to match ]: P]]/8/8/8/8/8/8/8\n"
         "FEN Pattern: P]]/8/8/8/8/8/8/8 badly formed.\n",
         false},
        {"^P/8/8/8/8/8/8/8",
         "^ not allowed outside [...]: ^P/8/8/8/8/8/8/8\n"
         "FEN Pattern: ^P/8/8/8/8/8/8/8 badly formed.\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        clear_fen_patterns();
        const long before = ftell(log);
        add_fen_pattern(c.pattern);
        EXPECT_EQ(contents(log).substr(before), c.messages);
        fseek(log, 0, SEEK_END);
        // Only a kept pattern can match; each kept one here matches the empty board.
        const Board empty = board_of("8/8/8/8/8/8/8/8");
        EXPECT_EQ(matchBoard(&empty) != nullptr, c.kept);
    }
}

TEST_F(Patterns, ElementsMatchAsTheLanguageSays) {
    struct Case {
        const char* pattern;
        const char* placement;
        bool matches;
    } cases[] = {
        {"????k???"
         "/8/8/8/8/8/8/????K???",
         "r3k2r/8/8/8/8/8/8/R3K2R", true},
        {"????k???"
         "/8/8/8/8/8/8/????K???",
         "r3k2r/8/8/8/8/8/P7/R3K2R", false},
        {"8/8/8/8/8/8/8/8", "8/8/8/8/8/8/8/8", true},
        {"8/8/8/8/8/8/8/8", "4k3/8/8/8/8/8/8/4K3", false},
        {"*/*/*/*/*/*/*/4K3", "4k3/8/8/8/8/8/8/4K3", true},
        {"*/*/*/*/*/*/*/4K3", "4k3/8/8/8/8/8/8/4K2R", false},
        {"*/*/*/*/*/*/*/4K3", "4k3/8/8/8/8/8/8/3K4", false},
        // A rook anywhere to the left of the king on rank 1.
        {"*/*/*/*/*/*/*/*R*K*", "4k3/8/8/8/8/8/8/R3K3", true},
        {"*/*/*/*/*/*/*/*R*K*", "4k3/8/8/8/8/8/8/4K2R", false},
        // The a-square of rank 8 holds no pawn.
        {"[^Pp]*/*/*/*/*/*/*/*", "4k3/8/8/8/8/8/8/4K3", true},
        {"[^Pp]*/*/*/*/*/*/*/*", "p3k3/8/8/8/8/8/8/4K3", false},
        {"[^Pp]*/*/*/*/*/*/*/*", "n3k3/8/8/8/8/8/8/4K3", true},
        {"[^]*/*/*/*/*/*/*/*", "8/8/8/8/8/8/8/8", true},
        {"[Nn?]*/*/*/*/*/*/*/*", "8/8/8/8/8/8/8/8", true},
        // Digits and '*' inside a bracket are themselves and never match a square.
        {"[1*]*/*/*/*/*/*/*/*", "8/8/8/8/8/8/8/8", false},
        {"!*/*/*/*/*/*/*/*", "8/8/8/8/8/8/8/8", false},
        {"!*/*/*/*/*/*/*/*", "k7/8/8/8/8/8/8/8", true},
        {"A*/*/*/*/*/*/*/*", "k7/8/8/8/8/8/8/8", false},
        {"a*/*/*/*/*/*/*/*", "k7/8/8/8/8/8/8/8", true},
        {"*a/*/*/*/*/*/*/*", "k7/8/8/8/8/8/8/8", false},
        // An open bracket never matches; '*' does not cross a rank.
        {"[?*/*/*/*/*/*/*/*", "8/8/8/8/8/8/8/8", false},
        {"*k/*/*/*/*/*/*/*", "8/k7/8/8/8/8/8/8", false},
        {"*", "8/8/8/8/8/8/8/8", false},
        // A rank written longer or shorter than the board's never matches.
        {"9/8/8/8/8/8/8/8", "8/8/8/8/8/8/8/8", false},
        {"44_/8/8/8/8/8/8/8", "8/8/8/8/8/8/8/8", false},
        {"7/8/8/8/8/8/8/8", "8/8/8/8/8/8/8/8", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.placement);
        const Board board = board_of(c.placement);
        const std::string text = text_of(board);
        EXPECT_EQ(matchhere(c.pattern, text.c_str()) == TRUE, c.matches);
        EXPECT_EQ(reference_match(c.pattern, 0, text, 0), c.matches);
        clear_fen_patterns();
        add_fen_pattern(c.pattern);
        EXPECT_EQ(matchBoard(&board) != nullptr, c.matches);
    }
}

// Random boards and patterns cut from their own text: the matcher, and the square
// tests made before it, agree with the reference matcher whatever the pattern.
TEST_F(Patterns, AgreesWithTheReferenceOnRandomPatterns) {
    std::mt19937 random(20261217);
    const std::string pieces = "KQRBNPkqrbnp";
    const std::string elements[] = {"?", "!", "A", "a", "*", "[Pp]", "[^Pp_]", "[^]", "[?]", "_"};
    int matched = 0;
    for (int round = 0; round < 3000; round++) {
        std::string placement;
        for (int rank = 0; rank < 8; rank++) {
            int empty = 0;
            for (int file = 0; file < 8; file++) {
                if (random() % 3 == 0) {
                    if (empty > 0) {
                        placement += static_cast<char>('0' + empty);
                    }
                    empty = 0;
                    placement += pieces[random() % pieces.size()];
                } else {
                    empty++;
                }
            }
            if (empty > 0) {
                placement += static_cast<char>('0' + empty);
            }
            if (rank < 7) {
                placement += '/';
            }
        }
        const Board board = board_of(placement);
        const std::string text = text_of(board);
        // Most characters are kept or replaced by an element that covers them; a few
        // become any element at all, and '*' is put in here and there.
        std::string pattern;
        for (char c : text) {
            const unsigned choice = random() % 40;
            if (choice == 0) {
                pattern += '*';
            }
            if (c == '/' || choice < 24) {
                pattern += c == '_' && choice < 6 ? "1" : std::string(1, c);
            } else if (choice < 38) {
                const char* covering[] = {"?", "[^]", "[?]", c == '_' ? "[_N]" : "!",
                                          c == '_'          ? "[^Kk]"
                                          : isupper(c) != 0 ? "A"
                                                            : "a"};
                pattern += covering[random() % std::size(covering)];
            } else if (choice == 38) {
                pattern += elements[random() % std::size(elements)];
            } else {
                pattern += pieces[random() % pieces.size()];
            }
        }
        SCOPED_TRACE(pattern + " on " + text);
        const bool expected = reference_match(pattern, 0, text, 0);
        matched += expected;
        ASSERT_EQ(matchhere(pattern.c_str(), text.c_str()) == TRUE, expected);
        clear_fen_patterns();
        add_fen_pattern(pattern.c_str());
        ASSERT_EQ(matchBoard(&board) != nullptr, expected);
    }
    // Both verdicts were met often enough for the comparison to mean something.
    EXPECT_GT(matched, 300);
    EXPECT_LT(matched, 2700);
}

TEST_F(Patterns, PatternsAreTriedInTheOrderGiven) {
    add_fen_pattern("*/*/*/*/*/*/*/*K*");
    add_fen_pattern("*/*/*/*/*/*/*/*");
    const Board kings = board_of("4k3/8/8/8/8/8/8/4K3");
    EXPECT_STREQ(matchBoard(&kings), "*/*/*/*/*/*/*/*K*");
    const Board moved = board_of("4k3/8/8/8/8/8/4K3/8");
    EXPECT_STREQ(matchBoard(&moved), "*/*/*/*/*/*/*/*");
}

TEST_F(Patterns, HugeAndGarbledPatternsAreSafe) {
    // A megabyte of stars in the last rank: well formed, matches any such board.
    std::string stars = "*/*/*/*/*/*/*/" + std::string(1 << 20, '*');
    add_fen_pattern(stars.c_str());
    const Board kings = board_of("4k3/8/8/8/8/8/8/4K3");
    EXPECT_NE(matchBoard(&kings), nullptr);
    EXPECT_TRUE(matchhere(stars.c_str(), text_of(kings).c_str()));
    // A megabyte of squares can never fit.
    clear_fen_patterns();
    std::string squares = "*/*/*/*/*/*/*/" + std::string(1 << 20, '?');
    add_fen_pattern(squares.c_str());
    EXPECT_EQ(matchBoard(&kings), nullptr);
    EXPECT_FALSE(matchhere(squares.c_str(), text_of(kings).c_str()));
    // Bytes of every value, with the right number of '/'.
    clear_fen_patterns();
    std::string garbage;
    for (int byte = 1; byte < 256; byte++) {
        garbage += static_cast<char>(byte == '/' ? 'x' : byte);
        if (byte % 32 == 0) {
            garbage += '/';
        }
    }
    add_fen_pattern(garbage.c_str());
    EXPECT_EQ(matchBoard(&kings), nullptr);
}

} // namespace
