// Move generation counted against the published perft tables: the leaves of the legal
// move tree, each promotion counted once per promotion piece. Moves come from
// find_all_moves and are played with the replay's own move making.
//
// Depths: an optimised build (NDEBUG) runs every published depth listed below; other
// builds (Debug, sanitizers) stop one ply short of the deepest row of each position so
// the suite stays quick. Set TARNWICK_PERFT_FULL=1 in the environment to run every depth
// in any build.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "replay/apply.h"
#include "rules/map.h"
#include "rules_fixture.h"

using namespace rules_test;

namespace {

// The complete move record of a generated candidate, as move resolution would leave it.
Move resolved_move(const Board& board, const MovePair& pair, Piece promotion) {
    Move move{};
    const int from = board.board[RankConvert(pair.from_rank)][ColConvert(pair.from_col)];
    const int to = board.board[RankConvert(pair.to_rank)][ColConvert(pair.to_col)];
    move.from_col = pair.from_col;
    move.from_rank = pair.from_rank;
    move.to_col = pair.to_col;
    move.to_rank = pair.to_rank;
    move.piece_to_move = extract_piece(from);
    move.captured_piece = to == EMPTY ? EMPTY : extract_piece(to);
    move.promoted_piece = EMPTY;
    move.move[0] = static_cast<unsigned char>(pair.from_col);
    move.move[1] = static_cast<unsigned char>(pair.from_rank);
    move.move[2] = static_cast<unsigned char>(pair.to_col);
    move.move[3] = static_cast<unsigned char>(pair.to_rank);
    if (move.piece_to_move == KING && pair.from_col == 'e' && pair.to_col == 'g') {
        move.class_ = KINGSIDE_CASTLE;
    } else if (move.piece_to_move == KING && pair.from_col == 'e' && pair.to_col == 'c') {
        move.class_ = QUEENSIDE_CASTLE;
    } else if (move.piece_to_move != PAWN) {
        move.class_ = PIECE_MOVE;
    } else if (promotion != EMPTY) {
        move.class_ = PAWN_MOVE_WITH_PROMOTION;
        move.promoted_piece = promotion;
    } else if (pair.from_col != pair.to_col && to == EMPTY) {
        move.class_ = ENPASSANT_PAWN_MOVE;
        move.captured_piece = PAWN;
    } else {
        move.class_ = PAWN_MOVE;
    }
    return move;
}

bool is_promotion(const Board& board, const MovePair& pair) {
    const int from = board.board[RankConvert(pair.from_rank)][ColConvert(pair.from_col)];
    return extract_piece(from) == PAWN && (pair.to_rank == '8' || pair.to_rank == '1');
}

constexpr Piece PROMOTION_PIECES[] = {QUEEN, ROOK, BISHOP, KNIGHT};

uint64_t perft(const Board& board, int depth) {
    MovePair* moves = find_all_moves(&board, board.to_move);
    uint64_t leaves = 0;
    for (const MovePair* pair = moves; pair != nullptr; pair = pair->next) {
        const bool promotion = is_promotion(board, *pair);
        if (depth == 1) {
            leaves += promotion ? 4 : 1;
            continue;
        }
        for (const Piece piece : PROMOTION_PIECES) {
            Board next = board;
            const Move move = resolved_move(board, *pair, promotion ? piece : EMPTY);
            EXPECT_TRUE(play_resolved_move(&move, &next));
            leaves += perft(next, depth - 1);
            if (!promotion) {
                break;
            }
        }
    }
    free_move_pair_list(moves);
    return leaves;
}

bool run_every_depth() {
#ifdef NDEBUG
    return true;
#else
    const char* full = std::getenv("TARNWICK_PERFT_FULL");
    return full != nullptr && std::string(full) == "1";
#endif
}

struct PerftRow {
    const char* name;
    const char* fen;
    std::vector<uint64_t> leaves; // depth 1, 2, ...
};

void check_position(const PerftRow& row) {
    SCOPED_TRACE(row.name);
    const Board board = board_from_fen(row.fen);
    const size_t deepest = run_every_depth() ? row.leaves.size() : row.leaves.size() - 1;
    for (size_t depth = 1; depth <= deepest; depth++) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        EXPECT_EQ(perft(board, static_cast<int>(depth)), row.leaves[depth - 1]);
    }
}

} // namespace

TEST(Perft, StartPosition) {
    check_position({"start", START_FEN, {20, 400, 8902, 197281, 4865609}});
}

TEST(Perft, Kiwipete) {
    check_position({"kiwipete",
                    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
                    {48, 2039, 97862, 4085603}});
}

TEST(Perft, RookEndingWithEnPassantPins) {
    check_position(
        {"position 3", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", {14, 191, 2812, 43238, 674624}});
}

TEST(Perft, PromotionsAndCastlingRights) {
    check_position({"position 4",
                    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
                    {6, 264, 9467, 422333}});
}

TEST(Perft, DiscoveredChecksAndPromotion) {
    check_position({"position 5",
                    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
                    {44, 1486, 62379, 2103487}});
}

// The incremental hash equals the hash recomputed from the squares after every move
// of a small tree with castling, en passant and promotions.
TEST(Perft, IncrementalHashMatchesRecomputed) {
    // clang-format off
    const char* const fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
    };
    // clang-format on
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        const Board board = board_from_fen(fen);
        MovePair* moves = find_all_moves(&board, board.to_move);
        for (const MovePair* pair = moves; pair != nullptr; pair = pair->next) {
            for (const Piece piece : PROMOTION_PIECES) {
                Board next = board;
                const bool promotion = is_promotion(board, *pair);
                const Move move = resolved_move(board, *pair, promotion ? piece : EMPTY);
                ASSERT_TRUE(play_resolved_move(&move, &next));
                EXPECT_EQ(next.hash_value, recomputed_hash(next)) << move.move;
                if (!promotion) {
                    break;
                }
            }
        }
        free_move_pair_list(moves);
    }
}

namespace {

// Walks the legal move tree to the given depth. After every move it checks that the
// check test from the squares the move changed agrees with the full search (the side
// that moved never leaves the other king attacked before the move in a legal position),
// and that a side in check is mated exactly when it has no legal move.
void check_tests_agree(const Board& board, int depth) {
    const Colour mover = board.to_move;
    const Colour other = mover == WHITE ? BLACK : WHITE;
    MovePair* moves = find_all_moves(&board, mover);
    for (const MovePair* pair = moves; pair != nullptr; pair = pair->next) {
        const bool promotion = is_promotion(board, *pair);
        for (const Piece piece : PROMOTION_PIECES) {
            Board next = board;
            const Move move = resolved_move(board, *pair, promotion ? piece : EMPTY);
            ASSERT_TRUE(play_resolved_move(&move, &next));
            const CheckStatus full = king_is_in_check(&next, other);
            ASSERT_EQ(king_is_in_check_after_move(&next, other, &move), full) << move.move;
            if (full == CHECK) {
                MovePair* replies = find_all_moves(&next, other);
                ASSERT_EQ(bool(king_is_in_checkmate(other, &next)), replies == nullptr)
                    << move.move;
                free_move_pair_list(replies);
            }
            if (depth > 1) {
                check_tests_agree(next, depth - 1);
            }
            if (!promotion) {
                break;
            }
        }
    }
    free_move_pair_list(moves);
}

} // namespace

TEST(Perft, CheckTestsAfterEachMoveAgree) {
    // clang-format off
    const char* const fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
        // Checks that only the en-passant capture's pawn, a castling rook or a promoted
        // piece gives.
        "8/5k2/8/3pP3/8/1B6/8/4K3 w - d6",
        "5k2/8/8/8/8/8/8/4K2R w K -",
        "3k4/8/8/8/8/8/8/R3K3 w Q -",
        "4k3/1P6/8/8/8/8/8/4K3 w - -",
    };
    // clang-format on
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        check_tests_agree(board_from_fen(fen), 3);
    }
}
