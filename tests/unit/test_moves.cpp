// Move-based selection filters.
#include "selection/moves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "replay/apply.h"
#include "rules/map.h"
#include "selection/fenmatcher.h"
#include "test_support.h"

namespace {

struct Placed {
    Piece piece;
    Colour colour;
    Col col;
    Rank rank;
};

// A board holding only the given pieces, with colour to move and no castling.
Board board_with(Colour to_move, std::initializer_list<Placed> pieces) {
    Board board{};
    for (int row = 0; row < BOARDSIZE; row++) {
        for (int column = 0; column < BOARDSIZE; column++) {
            const bool inside =
                row >= HEDGE && row < HEDGE + 8 && column >= HEDGE && column < HEDGE + 8;
            board.board[row][column] = inside ? EMPTY : OFF;
        }
    }
    for (const Placed& placed : pieces) {
        board.board[RankConvert(placed.rank)][ColConvert(placed.col)] =
            make_coloured_piece(placed.colour, placed.piece);
        if (placed.piece == KING && placed.colour == WHITE) {
            board.WKingCol = placed.col;
            board.WKingRank = placed.rank;
        } else if (placed.piece == KING) {
            board.BKingCol = placed.col;
            board.BKingRank = placed.rank;
        }
    }
    board.to_move = to_move;
    board.move_number = 40;
    return board;
}

// Black king on a8, White queen on c7, White king on e1: Black has no move and is
// not in check. With the queen on b7 instead, the king can take it.
const Board stalemate =
    board_with(BLACK, {{KING, BLACK, 'a', '8'}, {QUEEN, WHITE, 'c', '7'}, {KING, WHITE, 'e', '1'}});
const Board king_can_move =
    board_with(BLACK, {{KING, BLACK, 'a', '8'}, {QUEEN, WHITE, 'b', '7'}, {KING, WHITE, 'e', '1'}});

class Stalemate : public ::testing::Test {
  protected:
    void SetUp() override { GlobalState = StateInfo{}; }
};

Move last_move(CheckStatus status) {
    Move move{};
    move.move[0] = 'Q';
    move.check_status = status;
    return move;
}

TEST_F(Stalemate, FilterOffPassesEveryGame) {
    const Move checkmate = last_move(CHECKMATE);
    EXPECT_EQ(check_for_only_stalemate(&king_can_move, &checkmate), TRUE);
    EXPECT_EQ(check_for_only_stalemate(&king_can_move, nullptr), TRUE);
}

TEST_F(Stalemate, OnlyGamesEndingWithoutAMoveAndWithoutCheckPass) {
    GlobalState.match_only_stalemate = TRUE;
    struct Row {
        const char* name;
        const Board* board;
        CheckStatus last_status;
        Boolean expected;
    };
    const Row rows[] = {
        {"stalemate", &stalemate, NOCHECK, TRUE},
        {"a legal move is left", &king_can_move, NOCHECK, FALSE},
        {"last move gave check", &stalemate, CHECK, FALSE},
        {"last move mated", &stalemate, CHECKMATE, FALSE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The status that counts is the last main-line move's.
        Move first = last_move(CHECK);
        Move last = last_move(row.last_status);
        first.next = &last;
        EXPECT_EQ(check_for_only_stalemate(row.board, &first), row.expected);
    }
}

TEST_F(Stalemate, GameWithoutMovesPasses) {
    GlobalState.match_only_stalemate = TRUE;
    EXPECT_EQ(check_for_only_stalemate(&king_can_move, nullptr), TRUE);
}

} // namespace

// Positions of interest

namespace {

class Positions : public ::testing::Test {
  protected:
    FILE* log = nullptr;

    void SetUp() override {
        static const bool filled = [] {
            init_hashtab();
            return true;
        }();
        (void)filled;
        GlobalState = StateInfo{};
        log = tmpfile();
        GlobalState.logfile = log;
        clear_positions_of_interest();
        clear_fen_patterns();
    }
    void TearDown() override {
        clear_positions_of_interest();
        clear_fen_patterns();
        GlobalState.logfile = stderr;
        fclose(log);
    }

    static bool matches_fen(const char* fen) {
        Board* board = new_game_board(fen);
        const bool matches = position_matches(board) == TRUE;
        free_board(board);
        return matches;
    }
};

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* const RUY_LOPEZ = "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3";
const char* const AFTER_C4 = "rnbqkb1r/pppppppp/5n2/8/2PP4/8/PP2PPPP/RNBQKBNR b KQkq c3 0 2";

TEST_F(Positions, LinesGiveThePositionAtTheirEndAndTheSearchDepth) {
    struct Case {
        const char* line;
        const char* stored; // the position stored, or null
        unsigned depth;
        const char* log_ends_with;
        // Positional matching is switched on by a stored position, and by a line
        // dropped for a token that is no move (then no game can match for want of it).
        bool switched_on() const { return stored != nullptr || *log_ends_with != '\0'; }
    } cases[] = {
        {"1. e4 e5 2. Nf3 Nc6 3. Bb5", RUY_LOPEZ, 7, ""},
        {"1.e4 e5 2.Nf3 Nc6 3.Bb5", RUY_LOPEZ, 7, ""},
        {"  Nf3\tNc6 e4 e5   Bb5 ", RUY_LOPEZ, 7, ""},
        {"1. d4 Nf6 2. c4 * e6", AFTER_C4, 6, ""},
        {"1. d4 Nf6 2. c4 *e6 Nc3", AFTER_C4, 6, ""},
        {"1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O",
         "r1bqkb1r/1ppp1ppp/p1n2n2/4p3/B3P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 3 5", 9, ""},
        {"* 1. e4", nullptr, 4, ""},
        {"1. 2... 3.", nullptr, 4, ""},
        {"1. e4 Zz9 e5", nullptr, 0, "Failed to identify Zz9\n"},
        {"% 1. e4", nullptr, 0, ""},
        {"   ", nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        GlobalState.depth_of_positional_search = 0;
        GlobalState.positional_variations = FALSE;
        clear_positions_of_interest();
        const long before = ftell(log);
        std::string line = c.line;
        add_positional_variation_from_line(strdup(line.c_str()));
        const std::string logged = contents(log).substr(before);
        fseek(log, 0, SEEK_END);
        EXPECT_EQ(logged.substr(logged.size() - std::min(logged.size(), strlen(c.log_ends_with))),
                  c.log_ends_with);
        EXPECT_EQ(GlobalState.depth_of_positional_search, c.depth);
        EXPECT_EQ(GlobalState.positional_variations == TRUE, c.switched_on());
        if (c.stored != nullptr) {
            EXPECT_TRUE(matches_fen(c.stored));
        }
        EXPECT_FALSE(matches_fen(START));
    }
}

TEST_F(Positions, TheDepthOnlyGrows) {
    std::string longer = "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6";
    std::string shorter = "1. d4";
    add_positional_variation_from_line(strdup(longer.c_str()));
    add_positional_variation_from_line(strdup(shorter.c_str()));
    EXPECT_EQ(GlobalState.depth_of_positional_search, 7u);
    EXPECT_TRUE(matches_fen("rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq d3 0 1"));
}

TEST_F(Positions, FenCriteriaLookAtThePlacementOnly) {
    add_fen_positional_match("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1");
    EXPECT_TRUE(GlobalState.positional_variations);
    EXPECT_EQ(GlobalState.depth_of_positional_search, 0u);
    EXPECT_TRUE(matches_fen("4k3/8/8/8/8/8/8/R3K3 b - - 12 60"));
    EXPECT_FALSE(matches_fen("4k3/8/8/8/8/8/8/R2K4 w - - 0 1"));
    // A board without pieces has code 0, which the table holds like any other.
    EXPECT_FALSE(matches_fen("8/8/8/8/8/8/8/8 w - - 0 1"));
    add_fen_positional_match("8/8/8/8/8/8/8/8 w - - 0 1");
    EXPECT_TRUE(matches_fen("8/8/8/8/8/8/8/8 w - - 0 1"));
}

// A FEN whose placement cannot be read stores nothing, rather than the standard
// starting position its replay would fall back to: it would select every game.
TEST_F(Positions, AnUnreadableFenCriterionStoresNothing) {
    add_fen_positional_match("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq - 0 1");
    EXPECT_NE(contents(log).find("Illegal FEN string"), std::string::npos);
    EXPECT_TRUE(GlobalState.positional_variations);
    EXPECT_FALSE(matches_fen(START));
    // A FEN with a sound placement but a faulty tail is kept, as its games are replayed.
    add_fen_positional_match("4k3/8/8/8/8/8/8/R3K3 w - - x");
    EXPECT_TRUE(matches_fen("4k3/8/8/8/8/8/8/R3K3 w - - 0 1"));
}

TEST_F(Positions, TenThousandPositionsAreAllFound) {
    // Kings on a1 and h8, a white rook and a black knight on two other squares.
    std::vector<std::string> stored;
    std::vector<std::string> others;
    for (int rook = 1; rook < 63; rook++) {
        for (int knight = 1; knight < 63; knight++) {
            if (knight == rook) {
                continue;
            }
            std::string squares(64, '1');
            squares[0] = 'k';
            squares[63] = 'K';
            squares[rook] = 'R';
            squares[knight] = 'n';
            std::string fen;
            for (int rank = 0; rank < 8; rank++) {
                fen += squares.substr(rank * 8, 8) + (rank < 7 ? "/" : " w - - 0 1");
            }
            (stored.size() < 10000 ? stored : others).push_back(fen);
        }
    }
    for (const std::string& fen : stored) {
        add_fen_positional_match(fen.c_str());
    }
    for (const std::string& fen : stored) {
        ASSERT_TRUE(matches_fen(fen.c_str())) << fen;
    }
    for (const std::string& fen : others) {
        ASSERT_FALSE(matches_fen(fen.c_str())) << fen;
    }
    EXPECT_FALSE(matches_fen(START));
}

// Different placements can share a position code: a search among random boards finds
// two, and storing one must not select the other.
TEST_F(Positions, APositionCodeSharedByAnotherPlacementIsNoMatch) {
    std::mt19937 random(9);
    const char pieces[] = "QRBNPqrbnp";
    std::unordered_map<HashCode, std::string> seen;
    std::string first;
    std::string second;
    while (first.empty()) {
        std::string squares(64, '1');
        squares[0] = 'k';
        squares[63] = 'K';
        for (int piece = 0; piece < 4; piece++) {
            squares[1 + random() % 62] = pieces[random() % 10];
        }
        std::string fen;
        for (int rank = 0; rank < 8; rank++) {
            fen += squares.substr(rank * 8, 8) + (rank < 7 ? "/" : " w - - 0 1");
        }
        Board* board = new_game_board(fen.c_str());
        const auto [entry, added] = seen.emplace(board->hash_value, squares);
        if (!added && entry->second != squares) {
            first = fen;
            std::string other;
            for (int rank = 0; rank < 8; rank++) {
                other += entry->second.substr(rank * 8, 8) + (rank < 7 ? "/" : " w - - 0 1");
            }
            second = other;
        }
        free_board(board);
    }
    SCOPED_TRACE(first + " and " + second);
    add_fen_positional_match(first.c_str());
    EXPECT_TRUE(matches_fen(first.c_str()));
    EXPECT_FALSE(matches_fen(second.c_str()));
}

TEST_F(Positions, PatternsAreTriedWhenNoCodeMatches) {
    add_fen_pattern_match("*/*/*/*/*/*/*/*K*");
    EXPECT_TRUE(GlobalState.positional_variations);
    EXPECT_TRUE(matches_fen("4k3/8/8/8/8/8/8/4K3 w - - 0 1"));
    EXPECT_FALSE(matches_fen("4k3/8/8/8/8/8/4K3/8 w - - 0 1"));
    // A rejected pattern still switches positional matching on.
    GlobalState.positional_variations = FALSE;
    add_fen_pattern_match("8/8");
    EXPECT_TRUE(GlobalState.positional_variations);
}

TEST_F(Positions, HugeAndGarbledInputIsSafe) {
    // A megabyte of knight moves that come home every four plies.
    std::string shuffles;
    while (shuffles.size() < (1u << 20)) {
        shuffles += "Nf3 Nf6 Ng1 Ng8 ";
    }
    add_positional_variation_from_line(strdup(shuffles.c_str()));
    EXPECT_TRUE(matches_fen(START));
    EXPECT_EQ(GlobalState.depth_of_positional_search, 4 * 65536u / 2 + 4);
    // Bytes of every value but the separators, in one token: no move.
    std::string garbage = "\xff";
    for (int byte = 1; byte < 256; byte++) {
        if (byte != ' ' && byte != '\t') {
            garbage += static_cast<char>(byte);
        }
    }
    clear_positions_of_interest();
    add_positional_variation_from_line(strdup(garbage.c_str()));
    EXPECT_NE(contents(log).find("Failed to identify \xff"), std::string::npos);
    EXPECT_FALSE(matches_fen(START));
    // A FEN criterion of a megabyte of garbage stores nothing.
    std::string fen(1 << 20, 'x');
    add_fen_positional_match(fen.c_str());
    EXPECT_FALSE(matches_fen(START));
}

TEST(PositionsDeathTest, AnIllegalMoveInALineEndsTheRun) {
    init_hashtab();
    std::string line = "1. e4 e5 2. Ke3";
    EXPECT_EXIT(add_positional_variation_from_line(strdup(line.c_str())),
                ::testing::ExitedWithCode(1), "Failed to make move 2\\. Ke3\n$");
    std::string black = "1. e4 e5 2. d4 Kd6";
    EXPECT_EXIT(add_positional_variation_from_line(strdup(black.c_str())),
                ::testing::ExitedWithCode(1), "Failed to make move 2\\.\\.\\. Kd6\n$");
}

} // namespace
