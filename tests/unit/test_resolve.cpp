// Completing decoded moves against a position: the piece that moves, its from-square,
// the class, promotion and capture, and the reasons a move cannot be played.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rules/decode.h"
#include "rules/map.h"
#include "rules_fixture.h"

using namespace rules_test;

namespace {

struct Resolution {
    Boolean ok;
    Move move;
    std::string log;
};

// Where the moves below were read: messages about their text name it.
const SourcePlace PLACE{"game.pgn", 12};
const char* const CONTEXT = "File game.pgn: Line number: 12\n";

Resolution resolve(const char* fen, const char* text) {
    const Board board = board_from_fen(fen);
    const Board before = board;
    LogCapture log;
    Move* move =
        decode_move(GlobalState.logfile, reinterpret_cast<const unsigned char*>(text), PLACE);
    const Boolean ok =
        determine_move_details(board.to_move, move, &board, GlobalState.logfile, PLACE);
    Resolution result{ok, *move, log.text()};
    std::free(move);
    EXPECT_EQ(std::memcmp(&board, &before, sizeof(Board)), 0) << "the board is only read";
    return result;
}

std::string squares(const Move& move) {
    return {move.from_col, move.from_rank, move.to_col, move.to_rank};
}

// A resolved move and what it must become.
struct ResolvedRow {
    const char* fen;
    const char* text;
    const char* squares; // from and to
    MoveClass move_class;
    Piece piece;
    Piece promoted;
    Piece captured;
};

// A move that cannot be played and the exact log it leaves.
struct RefusedRow {
    const char* fen;
    const char* text;
    std::string log;
};

const char* const KNIGHTS_B1_F3 = "4k3/8/8/8/8/5N2/8/1N2K3 w - -";
const char* const ROOKS_A1_H1 = "4k3/8/8/8/8/8/4K3/R6R w - -";

} // namespace

TEST(Resolve, MovesThatResolve) {
    // clang-format off
    const std::vector<ResolvedRow> rows = {
        {START_FEN, "Nf3", "g1f3", PIECE_MOVE, KNIGHT, EMPTY, EMPTY},
        {START_FEN, "Nc3", "b1c3", PIECE_MOVE, KNIGHT, EMPTY, EMPTY},
        {START_FEN, "e4", "e2e4", PAWN_MOVE, PAWN, EMPTY, EMPTY},
        {START_FEN, "e3", "e2e3", PAWN_MOVE, PAWN, EMPTY, EMPTY},
        {START_FEN, "e2e4", "e2e4", PAWN_MOVE, PAWN, EMPTY, EMPTY},
        {START_FEN, "g1f3", "g1f3", PIECE_MOVE, KNIGHT, EMPTY, EMPTY},
        {KNIGHTS_B1_F3, "Nbd2", "b1d2", PIECE_MOVE, KNIGHT, EMPTY, EMPTY},
        {KNIGHTS_B1_F3, "N1d2", "b1d2", PIECE_MOVE, KNIGHT, EMPTY, EMPTY},
        // the pinned c3 knight does not count, so no disambiguation is needed
        {"4k3/8/8/8/1b6/2N3N1/8/4K3 w - -", "Ne4", "g3e4", PIECE_MOVE, KNIGHT, EMPTY, EMPTY},
        {ROOKS_A1_H1, "Raf1", "a1f1", PIECE_MOVE, ROOK, EMPTY, EMPTY},
        {ROOKS_A1_H1, "Rhf1", "h1f1", PIECE_MOVE, ROOK, EMPTY, EMPTY},
        {"3qk3/8/8/8/8/8/8/3RK3 w - -", "Rxd8", "d1d8", PIECE_MOVE, ROOK, EMPTY, QUEEN},
        {"4k3/8/8/8/8/8/8/1B2K3 w - -", "Bh7", "b1h7", PIECE_MOVE, BISHOP, EMPTY, EMPTY},
        {"4k3/8/8/8/8/8/8/Q3K3 w - -", "Qa8+", "a1a8", PIECE_MOVE, QUEEN, EMPTY, EMPTY},
        {"4k3/8/8/8/8/8/8/4K3 w - -", "Kd2", "e1d2", PIECE_MOVE, KING, EMPTY, EMPTY},
        // promotions, with and without a piece letter
        {"k7/4P3/8/8/8/8/8/4K3 w - -", "e8", "e7e8", PAWN_MOVE_WITH_PROMOTION, PAWN, QUEEN, EMPTY},
        {"k7/4P3/8/8/8/8/8/4K3 w - -", "e8=N+", "e7e8", PAWN_MOVE_WITH_PROMOTION, PAWN, KNIGHT,
         EMPTY},
        {"k7/4P3/8/8/8/8/8/4K3 w - -", "e7e8r", "e7e8", PAWN_MOVE_WITH_PROMOTION, PAWN, ROOK,
         EMPTY},
        {"k2r4/4P3/8/8/8/8/8/4K3 w - -", "exd8", "e7d8", PAWN_MOVE_WITH_PROMOTION, PAWN, QUEEN,
         ROOK},
        {"k2r4/4P3/8/8/8/8/8/4K3 w - -", "exdB", "e7d8", PAWN_MOVE_WITH_PROMOTION, PAWN, BISHOP,
         ROOK},
        {"4k3/8/8/8/8/8/3p4/K7 b - -", "d1=Q", "d2d1", PAWN_MOVE_WITH_PROMOTION, PAWN, QUEEN, EMPTY},
        // a capture given by files only that lands on the last rank promotes to a queen
        {"k2r4/4P3/8/8/8/8/8/4K3 w - -", "ed", "e7d8", PAWN_MOVE_WITH_PROMOTION, PAWN, QUEEN, ROOK},
        // an unknown promotion letter is reported but the move still resolves
        {"k7/4P3/8/8/8/8/8/4K3 w - -", "e8=K", "e7e8", PAWN_MOVE_WITH_PROMOTION, PAWN, EMPTY,
         EMPTY},
        // en passant is decided by the board, not by the text
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "exd6", "e5d6", ENPASSANT_PAWN_MOVE, PAWN, EMPTY, PAWN},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "e5d6", "e5d6", ENPASSANT_PAWN_MOVE, PAWN, EMPTY, PAWN},
        {"4k3/8/3n4/4P3/8/8/8/4K3 w - -", "exd6ep", "e5d6", PAWN_MOVE, PAWN, EMPTY, KNIGHT},
        {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3", "exd3", "e4d3", ENPASSANT_PAWN_MOVE, PAWN, EMPTY, PAWN},
        // a capture by files only completes its rank
        {"4k3/8/8/3p4/4P3/8/8/4K3 w - -", "ed", "e4d5", PAWN_MOVE, PAWN, EMPTY, PAWN},
        // a lower-case b that is no pawn move is tried as a bishop move
        {"4k3/8/8/8/2n5/8/8/4KB2 w - -", "bxc4", "f1c4", PIECE_MOVE, BISHOP, EMPTY, KNIGHT},
        // castling, written as such or as the king's two-square move
        {"4k3/8/8/8/8/8/8/4K2R w K -", "O-O", "e1g1", KINGSIDE_CASTLE, KING, EMPTY, EMPTY},
        {"4k3/8/8/8/8/8/8/4K2R w K -", "e1g1", "e1g1", KINGSIDE_CASTLE, KING, EMPTY, EMPTY},
        {"r3k3/8/8/8/8/8/8/4K3 b q -", "O-O-O", "e8c8", QUEENSIDE_CASTLE, KING, EMPTY, EMPTY},
        {"r3k3/8/8/8/8/8/8/4K3 b q -", "e8c8", "e8c8", QUEENSIDE_CASTLE, KING, EMPTY, EMPTY},
    };
    // clang-format on
    for (const ResolvedRow& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " in " + row.fen);
        const Resolution r = resolve(row.fen, row.text);
        ASSERT_TRUE(r.ok) << r.log;
        EXPECT_EQ(squares(r.move), row.squares);
        EXPECT_EQ(r.move.class_, row.move_class);
        EXPECT_EQ(r.move.piece_to_move, row.piece);
        EXPECT_EQ(r.move.promoted_piece, row.promoted);
        EXPECT_EQ(r.move.captured_piece, row.captured);
        if (std::string(row.text) == "e8=K") {
            EXPECT_EQ(r.log, "Unknown piece in promotion e8=K\n");
        } else {
            EXPECT_EQ(r.log, "");
        }
    }
}

TEST(Resolve, MovesThatAreRefused) {
    const std::string context = CONTEXT;
    // clang-format off
    const std::vector<RefusedRow> rows = {
        {START_FEN, "Ne2", "Knight destination square e2 is illegal.\n"},
        {START_FEN, "Nd4", "No knight move possible to d4.\n"},
        {START_FEN, "e5", ""},
        {START_FEN, "exd3", ""},
        {START_FEN, "Ke2", "King's destination square e2 is illegal.\n"},
        {START_FEN, "Bc4", "No bishop move possible to c4.\n"},
        {START_FEN, "Bb2", "Bishop's destination square b2 is illegal.\n"},
        {START_FEN, "Qd2", "Queen's destination square d2 is illegal.\n"},
        {START_FEN, "Qd3", "No queen move possible to d3.\n"},
        {START_FEN, "O-O", "Kingside castling is forbidden to White.\n"},
        {START_FEN, "O-O-O", "Queenside castling is forbidden to White.\n"},
        {START_FEN, "e2e5", ""},
        {START_FEN, "e7=Q", "Illegal pawn promotion to e7\n"},
        {START_FEN, "Z4", ""}, // already reported by the decoder; the context line shows it
        {KNIGHTS_B1_F3, "Nd2", "Ambiguous knight move to d2.\n"},
        {KNIGHTS_B1_F3, "Ncd2", "No knight move possible to d2.\n"},
        {"4k3/8/8/8/1b6/2N5/8/4K3 w - -", "Ne4", "No knight move possible to e4.\n"},
        {ROOKS_A1_H1, "Rf1", "Ambiguous rook move to f1.\n"},
        {ROOKS_A1_H1, "Rcf1", "Indicated rook move is excluded.\n"},
        {ROOKS_A1_H1, "Rb2", "No rook move possible to b2.\n"},
        {"4k3/8/8/8/8/8/4K3/Q6Q w - -", "Qd1", "Ambiguous queen move to d1.\n"},
        {"4k3/8/8/8/8/8/8/1K1K4 w - -", "Kc2", "Ambiguous king move possible to c2.\nMultiple kings?!\n"},
        // two rooks reach a square held by an own piece: ambiguity is reported first
        {"4k3/8/8/8/8/8/4K3/R2N3R w - -", "Rd1", "Ambiguous rook move to d1.\n"},
        {"5b1k/4P3/3K4/8/8/8/8/8 w - -", "e8=Q", "Illegal pawn promotion to e8\n"},
        {"k3r3/8/8/8/8/8/4N3/4K3 w - -", "Nc3", "No knight move possible to c3.\n"},
        {"4k3/8/b7/8/8/8/8/4K2R w K -", "O-O", "Kingside castling is forbidden to White.\n"},
        {"r3k3/8/8/8/8/8/8/3RK3 b q -", "O-O-O", "Queenside castling is forbidden to Black.\n"},
        // several pawns can capture: silent
        {"4k3/3p4/4P3/3p4/4P3/8/8/4K3 w - -", "exd", ""},
        // a pawn move with the files too far apart: silent
        {START_FEN, "a2c3", ""},
    };
    // clang-format on
    for (const RefusedRow& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " in " + row.fen);
        const Resolution r = resolve(row.fen, row.text);
        EXPECT_FALSE(r.ok);
        if (std::string(row.text) == "Z4") {
            EXPECT_EQ(r.log, context + "Unknown move Z4.\n");
        } else {
            EXPECT_EQ(r.log, row.log);
        }
    }
}

TEST(Resolve, LongAlgebraicFromAnEmptySquareNamesNoPiece) {
    // f3 is empty: the text is a pawn move for the decoder, a move of no piece on the board.
    const Resolution r = resolve(START_FEN, "f3g5");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.log, "Unknown piece move f3g5\n");
}

TEST(Resolve, DecodeAlgebraicReadsTheFromSquare) {
    struct Row {
        const char* fen;
        const char* text;
        MoveClass move_class;
        Piece piece;
    };
    // A castling keeps the piece the decoder gave; resolution makes it the king's move.
    // clang-format off
    const std::vector<Row> rows = {
        {"4k3/8/8/8/8/8/8/4K2R w K -", "e1g1", KINGSIDE_CASTLE, PAWN},
        {"4k3/8/8/8/8/8/8/R3K3 w Q -", "e1c1", QUEENSIDE_CASTLE, PAWN},
        {"4k3/8/8/8/8/8/8/4K3 w - -", "e1e2", PIECE_MOVE, KING},
        {"4k3/8/8/8/8/8/8/3K4 w - -", "d1c1", PIECE_MOVE, KING},
        {START_FEN, "g1f3", PIECE_MOVE, KNIGHT},
        {START_FEN, "e2e4", PAWN_MOVE, PAWN},
        {START_FEN, "e3e4", PIECE_MOVE, OFF},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const Board board = board_from_fen(row.fen);
        Move* move = decode_move(GlobalState.logfile,
                                 reinterpret_cast<const unsigned char*>(row.text), PLACE);
        EXPECT_EQ(decode_algebraic(move, &board), move);
        EXPECT_EQ(move->class_, row.move_class);
        EXPECT_EQ(move->piece_to_move, row.piece);
        std::free(move);
    }
}

TEST(Resolve, NullAndEmptyMoves) {
    const Board board = board_from_fen(START_FEN);
    LogCapture log;
    EXPECT_FALSE(determine_move_details(WHITE, nullptr, &board, GlobalState.logfile, PLACE));
    Move* empty = new_move_structure();
    empty->class_ = PAWN_MOVE;
    EXPECT_FALSE(determine_move_details(WHITE, empty, &board, GlobalState.logfile, PLACE));
    std::free(empty);
    Move* null_move =
        decode_move(GlobalState.logfile, reinterpret_cast<const unsigned char*>("--"), PLACE);
    EXPECT_TRUE(determine_move_details(WHITE, null_move, &board, GlobalState.logfile, PLACE));
    EXPECT_EQ(null_move->class_, NULL_MOVE);
    std::free(null_move);
    EXPECT_EQ(log.text(), "Internal error: Empty move details in apply_move.\n"
                          "Internal error: Null move string in apply_move.\n");
}

// A piece move whose text names no destination rank cannot be resolved, and its search
// never starts from a square off the board. The message names what the text gave.
TEST(Resolve, PieceMoveWithoutDestinationRank) {
    const Resolution rook = resolve("4k3/8/8/8/8/8/8/R3K3 w - -", "R1e");
    EXPECT_FALSE(rook.ok);
    EXPECT_EQ(rook.log, "No rook move possible to e.\n");
    const Resolution knight = resolve(START_FEN, "Nbd");
    EXPECT_FALSE(knight.ok);
    EXPECT_EQ(knight.log, "No knight move possible to d.\n");
}

// A failed b-pawn move is retried as a bishop move: both the decoding of the bishop text
// (naming the place the move was read) and the bishop search report, and no zero byte
// reaches the log.
TEST(Resolve, BishopRetryOfAnUnreadableText) {
    const Resolution r = resolve(START_FEN, "b5");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.log,
              std::string(CONTEXT) + "Unknown piece move B5.\nNo bishop move possible to .\n");
    const Resolution blocked = resolve(START_FEN, "bc3");
    EXPECT_FALSE(blocked.ok);
    EXPECT_EQ(blocked.log, "No bishop move possible to c3.\n");
}

// Every legal move of a position, written in long algebraic form, resolves to exactly
// the move the generator produced.
TEST(Resolve, GeneratedMovesResolveFromTheirText) {
    // clang-format off
    const char* const fens[] = {
        START_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq -",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 b kq -",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
        "4k3/8/8/3pP3/8/8/8/4K3 w - d6",
    };
    // clang-format on
    for (const char* fen : fens) {
        const Board board = board_from_fen(fen);
        MovePair* moves = find_all_moves(&board, board.to_move);
        ASSERT_NE(moves, nullptr);
        for (const MovePair* pair = moves; pair != nullptr; pair = pair->next) {
            std::string text{pair->from_col, pair->from_rank, pair->to_col, pair->to_rank};
            const int from = board.board[RankConvert(pair->from_rank)][ColConvert(pair->from_col)];
            const bool promotion =
                extract_piece(from) == PAWN && (pair->to_rank == '8' || pair->to_rank == '1');
            if (promotion) {
                text += 'n';
            }
            // The piece on the destination is taken; a pawn that changes file onto an empty
            // square takes the passed pawn.
            const int to = board.board[RankConvert(pair->to_rank)][ColConvert(pair->to_col)];
            const bool en_passant =
                to == EMPTY && extract_piece(from) == PAWN && pair->from_col != pair->to_col;
            const Piece taken = to != EMPTY ? extract_piece(to) : en_passant ? PAWN : EMPTY;
            SCOPED_TRACE(text + " in " + fen);
            const Resolution r = resolve(fen, text.c_str());
            ASSERT_TRUE(r.ok) << r.log;
            EXPECT_EQ(squares(r.move), text.substr(0, 4));
            EXPECT_EQ(r.move.piece_to_move, extract_piece(from));
            EXPECT_EQ(r.move.promoted_piece, promotion ? KNIGHT : EMPTY);
            EXPECT_EQ(r.move.captured_piece, taken);
            EXPECT_EQ(r.log, "");
        }
        free_move_pair_list(moves);
    }
}

// Whatever the text, resolution reads only the board, and a move it accepts names real
// squares with the moving piece of the side to move on its from-square.
TEST(Resolve, ArbitraryTextsResolveSafely) {
    // clang-format off
    const char* const fens[] = {
        START_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 b kq -",
        "4k3/8/8/3pP3/8/8/8/4K3 w - d6",
    };
    // clang-format on
    const std::vector<std::string> texts = random_texts(5000);
    for (const char* fen : fens) {
        const Board board = board_from_fen(fen);
        for (const std::string& t : texts) {
            SCOPED_TRACE(t + " in " + fen);
            const Resolution r = resolve(fen, t.c_str());
            if (!r.ok || r.move.class_ == NULL_MOVE) {
                continue;
            }
            ASSERT_TRUE(is_col(r.move.from_col) && is_rank(r.move.from_rank));
            ASSERT_TRUE(is_col(r.move.to_col) && is_rank(r.move.to_rank));
            const int from =
                board.board[RankConvert(r.move.from_rank)][ColConvert(r.move.from_col)];
            EXPECT_EQ(from, make_coloured_piece(board.to_move, r.move.piece_to_move));
        }
    }
}

// Told that the king of the side to move is not attacked, resolution takes shortcuts in
// its check filter; it must accept and refuse exactly the moves, with exactly the
// messages, of the resolution that searches. The positions pin pieces along ranks, files
// and diagonals, and the texts name every from- and to-square pair and every piece move
// with and without a file.
TEST(Resolve, KnownUnattackedKingGivesTheSameResults) {
    // clang-format off
    const char* const fens[] = {
        START_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq -",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 b kq -",
        "4r2k/8/8/1b6/8/3P4/4N3/r1B1K2R w K -",
        "3qk3/3r4/8/8/b7/8/2PR4/q1BK1Q1r w - -",
        "7k/8/8/8/R2pP2K/8/8/8 b - e3",
        "k7/8/8/1q6/8/3B4/8/5K2 w - -",
    };
    // clang-format on
    std::vector<std::string> texts;
    const char* const pieces[] = {"N", "B", "R", "Q", "K"};
    for (int from = 0; from < 64; from++) {
        const std::string from_square{static_cast<char>('a' + from % 8),
                                      static_cast<char>('1' + from / 8)};
        for (int to = 0; to < 64; to++) {
            texts.push_back(from_square + static_cast<char>('a' + to % 8) +
                            static_cast<char>('1' + to / 8));
        }
        for (const char* piece : pieces) {
            texts.push_back(piece + from_square);
            for (char file = 'a'; file <= 'h'; file++) {
                texts.push_back(piece + std::string(1, file) + from_square);
            }
        }
    }
    // Both resolutions log into one memory stream; each call's share is compared.
    char* buffer = nullptr;
    size_t size = 0;
    FILE* const stream = open_memstream(&buffer, &size);
    ASSERT_NE(stream, nullptr);
    FILE* const saved = GlobalState.logfile;
    GlobalState.logfile = stream;
    auto logged_by = [&](auto&& call) {
        std::fflush(stream);
        const size_t start = size;
        call();
        std::fflush(stream);
        return std::string(buffer + start, size - start);
    };
    for (const char* fen : fens) {
        const Board board = board_from_fen(fen);
        ASSERT_EQ(king_is_in_check(&board, board.to_move), NOCHECK) << fen;
        for (const std::string& text : texts) {
            SCOPED_TRACE(text + " in " + fen);
            const auto* bytes = reinterpret_cast<const unsigned char*>(text.c_str());
            Move* searched = decode_move(GlobalState.logfile, bytes, PLACE);
            Move* told = decode_move(GlobalState.logfile, bytes, PLACE);
            Boolean searched_ok = FALSE;
            Boolean told_ok = FALSE;
            const std::string searched_log = logged_by([&] {
                searched_ok = determine_move_details(board.to_move, searched, &board,
                                                     GlobalState.logfile, PLACE);
            });
            const std::string told_log = logged_by([&] {
                told_ok = determine_move_details_known_check(board.to_move, told, &board, NOCHECK,
                                                             GlobalState.logfile, PLACE);
            });
            EXPECT_EQ(told_ok, searched_ok);
            EXPECT_EQ(told_log, searched_log);
            EXPECT_EQ(squares(*told), squares(*searched));
            EXPECT_EQ(told->class_, searched->class_);
            EXPECT_EQ(told->captured_piece, searched->captured_piece);
            std::free(searched);
            std::free(told);
        }
    }
    GlobalState.logfile = saved;
    std::fclose(stream);
    std::free(buffer);
}
