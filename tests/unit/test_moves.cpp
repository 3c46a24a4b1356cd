// Move-based selection filters.
#include "selection/moves.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "rules/map.h"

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
