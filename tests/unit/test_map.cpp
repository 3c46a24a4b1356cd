// Board primitives, hashing, candidate lists, attack searches, check and castling.
#include "rules/map.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rules_fixture.h"

using namespace rules_test;

namespace {

// Renders the four castling flags in the fixed order KQkq, or "-" when none is set, so one string
// comparison covers all the rights. With only BQueenCastle set the result is "q".
std::string rights(const Board& board) {
    std::string text;
    text += board.WKingCastle ? "K" : "";
    text += board.WQueenCastle ? "Q" : "";
    text += board.BKingCastle ? "k" : "";
    text += board.BQueenCastle ? "q" : "";
    return text.empty() ? "-" : text;
}

// The braces build a two-character string such as "e3" from the file and rank characters. ep_col
// and ep_rank are read only when EnPassant is set; otherwise the answer is "-", whatever they
// hold.
std::string en_passant(const Board& board) {
    return board.EnPassant ? std::string{board.ep_col, board.ep_rank} : "-";
}

// Takes a square such as "e4" and indexes the array by rank first, then by file. Returning int
// makes contents compare and print as plain numbers.
int at(const Board& board, const char* square) {
    return board.board[RankConvert(square[1])][ColConvert(square[0])];
}

} // namespace

TEST(HashTable, GeneratorGivesKnownEntries) {
    ensure_hashtab();
    EXPECT_EQ(HashTab[0][0][0][BLACK], 964506u);
    EXPECT_EQ(HashTab[0][0][0][WHITE], 2775306u);
    EXPECT_EQ(HashTab[0][0][KNIGHT - PAWN][BLACK], 587913u);
    EXPECT_EQ(HashTab[7][7][KING - PAWN][WHITE], 6394346u);
    // HashLookup takes board characters where the table takes zero-based indices: h8 is [7][7] and
    // a1 is [0][0]. Both routes must give the same key.
    EXPECT_EQ(HashLookup('h', '8', KING, WHITE), 6394346u);
    EXPECT_EQ(HashLookup('a', '1', KNIGHT, BLACK), 587913u);
    // Squares off the board and values that are no piece have no key.
    EXPECT_EQ(HashLookup('i', '1', PAWN, WHITE), 0u);
    EXPECT_EQ(HashLookup('a', '9', PAWN, WHITE), 0u);
    EXPECT_EQ(HashLookup('a', '1', EMPTY, WHITE), 0u);
}

TEST(HashTable, StartPositionAndFirstMove) {
    Board board = board_from_fen(START_FEN);
    EXPECT_EQ(board.hash_value, 22069591u);
    // One move must take the hash from the first pinned value to the second. The double step sets
    // e3 as en passant square although no black pawn stands beside e4 to use it.
    make_move('e', '2', 'e', '4', PAWN, WHITE, &board);
    EXPECT_EQ(board.hash_value, 7095285u);
    EXPECT_EQ(en_passant(board), "e3");
}

TEST(SquareContents, ColourBit) {
    EXPECT_TRUE(piece_is_colour(make_coloured_piece(WHITE, KING), WHITE));
    EXPECT_FALSE(piece_is_colour(make_coloured_piece(WHITE, KING), BLACK));
    EXPECT_TRUE(piece_is_colour(make_coloured_piece(BLACK, PAWN), BLACK));
    // A contents value is the piece number times 8 plus the colour bit, so a black queen is 6 * 8
    // + 0 = 48 and a white one 49. The tables below spell out such numbers: 17 is a white pawn, 24
    // a black knight, 57 a white king.
    EXPECT_EQ(make_coloured_piece(BLACK, QUEEN), 48);
}

// One make_move call and the board state it must leave. The half-move clock starts at 5.
struct MakeMoveCase {
    const char* name;
    const char* fen;
    const char* from;
    const char* to;
    Piece piece;
    Colour colour;
    std::vector<std::pair<const char*, int>> squares; // expected contents afterwards
    const char* rights;
    const char* en_passant;
    // Pawn moves and captures reset the clock to 0; the other cases take it from 5 to 6.
    unsigned clock;
};

// Several cases have effects beyond the two squares of the move: en passant empties d5 or d4, a
// bishop taking on h1 costs White the K right but not Q, and a king move drops both rights of its
// own side.
TEST(MakeMove, BookkeepingAndIncrementalHash) {
    // clang-format off
    const std::vector<MakeMoveCase> cases = {
        {"white double step", START_FEN, "e2", "e4", PAWN, WHITE,
         {{"e2", EMPTY}, {"e4", 17}}, "KQkq", "e3", 0},
        {"black double step", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3", "d7",
         "d5", PAWN, BLACK, {{"d5", 16}}, "KQkq", "d6", 0},
        {"other move clears en passant", "4k1n1/8/8/8/4P3/8/8/4K3 b - e3", "g8", "f6", KNIGHT,
         BLACK, {{"f6", 24}, {"g8", EMPTY}}, "-", "-", 6},
        {"white en passant", "4k3/8/8/3pP3/8/8/8/4K3 w - d6", "e5", "d6", PAWN, WHITE,
         {{"d5", EMPTY}, {"d6", 17}, {"e5", EMPTY}}, "-", "-", 0},
        {"black en passant", "4k3/8/8/8/3Pp3/8/8/4K3 b - d3", "e4", "d3", PAWN, BLACK,
         {{"d4", EMPTY}, {"d3", 16}}, "-", "-", 0},
        {"bishop takes rook h1", "4k3/8/8/8/8/8/6b1/R3K2R b KQ -", "g2", "h1", BISHOP, BLACK,
         {{"h1", 32}}, "Q", "-", 0},
        {"rook leaves a1", "4k3/8/8/8/8/8/8/R3K2R w KQ -", "a1", "a2", ROOK, WHITE,
         {{"a2", 41}}, "K", "-", 6},
        {"rook leaves h8", "r3k2r/8/8/8/8/8/8/4K3 b kq -", "h8", "h5", ROOK, BLACK,
         {{"h5", 40}}, "q", "-", 6},
        {"queen takes rook a8", "r3k2r/8/8/8/8/8/8/Q3K3 w kq -", "a1", "a8", QUEEN, WHITE,
         {{"a8", 49}}, "k", "-", 0},
        {"king move", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1", "f2", KING, WHITE,
         {{"f2", 57}}, "kq", "-", 6},
        {"knight capture", "4k3/8/8/8/8/5p2/8/4K1N1 w - -", "g1", "f3", KNIGHT, WHITE,
         {{"f3", 25}}, "-", "-", 0},
    };
    // clang-format on
    for (const MakeMoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        Board board = board_from_fen(c.fen);
        // Starting from 5 tells the outcomes apart, 0 for a reset and 6 for an increment. From 0,
        // a clock left untouched would pass for a reset.
        board.halfmove_clock = 5;
        make_move(c.from[0], c.from[1], c.to[0], c.to[1], c.piece, c.colour, &board);
        for (const auto& [square, value] : c.squares) {
            EXPECT_EQ(at(board, square), value) << square;
        }
        EXPECT_EQ(rights(board), c.rights);
        EXPECT_EQ(en_passant(board), c.en_passant);
        EXPECT_EQ(board.halfmove_clock, c.clock);
        // The hash kept up by make_move is held against one worked out afresh from the finished
        // board. A key left in by mistake, say for the pawn taken en passant, shows up here even
        // when the squares are right.
        EXPECT_EQ(board.hash_value, recomputed_hash(board));
        EXPECT_TRUE(square_sets_in_step(board));
    }
}

TEST(MakeMove, KingSquareIsRecorded) {
    Board board = board_from_fen("r3k2r/8/8/8/8/8/8/R3K2R b KQkq -");
    // The king's square is kept in fields of its own beside the board array and must follow the
    // move. Leaving e8 ends both black rights while White's stay.
    make_move('e', '8', 'd', '7', KING, BLACK, &board);
    EXPECT_EQ(board.BKingCol, 'd');
    EXPECT_EQ(board.BKingRank, '7');
    EXPECT_EQ(rights(board), "KQ");
}

TEST(MakeMove, PromotionOnItsOwnSquareKeepsTheHash) {
    Board board = board_from_fen("4P3/8/8/8/8/8/8/k3K3 w - -");
    const HashCode before = board.hash_value;
    board.halfmove_clock = 5;
    // Source and destination are both e8: the pawn is there already and is exchanged for a queen.
    // The hash must stay as it was, so it is compared with the saved value, not with a recomputed
    // one. The piece named is QUEEN, and the clock goes from 5 to 6 instead of being reset as for
    // a pawn move.
    make_move('e', '8', 'e', '8', QUEEN, WHITE, &board);
    EXPECT_EQ(at(board, "e8"), make_coloured_piece(WHITE, QUEEN));
    EXPECT_EQ(board.hash_value, before);
    EXPECT_EQ(board.halfmove_clock, 6u);
    EXPECT_TRUE(square_sets_in_step(board));
}

TEST(MakeMove, SquaresOffTheBoardChangeNothing) {
    const Board before = board_from_fen(START_FEN);
    Board board = before;
    // Four calls that must be refused: a rank past 8, a file past h, a source of zeros and a piece
    // of EMPTY. They share one board, so a trace left by one of them reaches the final comparison.
    make_move('e', '2', 'e', '9', PAWN, WHITE, &board);
    make_move('i', '2', 'e', '4', PAWN, WHITE, &board);
    make_move(0, 0, 'e', '4', PAWN, WHITE, &board);
    make_move('e', '2', 'e', '4', EMPTY, WHITE, &board);
    EXPECT_EQ(std::memcmp(&board, &before, sizeof(Board)), 0);
}

TEST(MovePool, ListsGoBackHeadFirst) {
    free_move_pair_list(nullptr);
    MovePair* list = append_move_pair('a', '1', 'a', '2', nullptr);
    list = append_move_pair('b', '1', 'b', '2', list);
    list = append_move_pair('c', '1', 'c', '2', list);
    // The nodes are remembered before the release, since the list must not be walked afterwards.
    MovePair* const head = list;
    MovePair* const middle = list->next;
    MovePair* const tail = list->next->next;
    free_move_pair_list(list);
    EXPECT_EQ(malloc_move(), head);
    EXPECT_EQ(malloc_move(), middle);
    // The pool hands the nodes out in list order: head, middle, tail. The last one must come with
    // a null next, so that it can stand as a list of one.
    MovePair* last = malloc_move();
    EXPECT_EQ(last, tail);
    EXPECT_EQ(last->next, nullptr);
    free_move_pair(head);
    free_move_pair(middle);
    free_move_pair(last);
}

TEST(Searches, BackwardSearchOrderIsReverseOfTable) {
    // Knights on e6 (pair 2, -> (2, 1)) and c2 (pair 8, -> (-2, -1)) reach d4.
    const Board board = board_from_fen("4k3/8/4N3/8/8/8/2N5/4K3 w - -");
    // The table has e6 (pair 2) before c2 (pair 8), and the list gives them the other way round.
    // The text keeps the list's order, so a change in search order fails here.
    EXPECT_EQ(list_text(find_knight_moves('d', '4', WHITE, &board)), "c2d4 e6d4");
    // Rooks on d8 (direction 1) and a4 (direction 4), the h4 rook hidden behind a pawn.
    const Board sliders = board_from_fen("3Rk3/8/8/8/R5PR/8/8/4K3 w - -");
    EXPECT_EQ(list_text(find_rook_moves('d', '4', WHITE, &sliders)), "a4d4 d8d4");
    EXPECT_EQ(list_text(find_rook_moves('d', '4', BLACK, &sliders)), "");
}

TEST(Searches, PawnCapturesByFile) {
    const Board board = board_from_fen("4k3/3p4/4P3/3p4/4P3/8/8/4K3 w - -");
    // The arguments are source file and rank, then destination file and rank, with 0 for unknown.
    // From the e-file to the d-file both white pawns can capture; adding source rank 4 leaves
    // e4xd5. The c-file is not next to the e-file, so that request finds nothing.
    EXPECT_EQ(list_text(find_pawn_moves('e', 0, 'd', 0, WHITE, &board)), "e6d7 e4d5");
    EXPECT_EQ(list_text(find_pawn_moves('e', '4', 'd', 0, WHITE, &board)), "e4d5");
    EXPECT_EQ(list_text(find_pawn_moves('e', 0, 'c', 0, WHITE, &board)), "");
    // Fully given destinations: straight steps, double steps, captures, en passant.
    const Board start = board_from_fen("rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6");
    EXPECT_EQ(list_text(find_pawn_moves(0, 0, 'e', '6', WHITE, &start)), "e5e6");
    EXPECT_EQ(list_text(find_pawn_moves(0, 0, 'd', '4', WHITE, &start)), "d2d4");
    EXPECT_EQ(list_text(find_pawn_moves('e', 0, 'd', '6', WHITE, &start)), "e5d6");
    // A pawn capture needs its source file: with 'e' given e5xd6 is found, while with 0 no pawn
    // can step straight to d6. The c-file does adjoin d, but its white pawn stands on c2.
    EXPECT_EQ(list_text(find_pawn_moves(0, 0, 'd', '6', WHITE, &start)), "");
    EXPECT_EQ(list_text(find_pawn_moves('c', 0, 'd', '6', WHITE, &start)), "");
    // Black's e7 pawn would reach e5 with a double step, but a white pawn stands there and a
    // straight step cannot capture.
    EXPECT_EQ(list_text(find_pawn_moves(0, 0, 'e', '5', BLACK, &start)), "");
}

TEST(Searches, DestinationsOffTheBoardFindNothing) {
    const Board board = board_from_fen(START_FEN);
    EXPECT_EQ(find_knight_moves('f', 0, WHITE, &board), nullptr);
    EXPECT_EQ(find_bishop_moves(0, '3', WHITE, &board), nullptr);
    EXPECT_EQ(find_rook_moves('z', '9', WHITE, &board), nullptr);
    EXPECT_EQ(find_queen_moves('a', '0', WHITE, &board), nullptr);
    EXPECT_EQ(find_king_moves('i', '1', WHITE, &board), nullptr);
    EXPECT_EQ(find_pawn_moves('e', '0', 'd', '0', WHITE, &board), nullptr);
    EXPECT_EQ(find_pawn_moves('e', '9', 'd', 0, WHITE, &board), nullptr);
    EXPECT_EQ(find_pawn_moves('e', 0, 'd', '9', WHITE, &board), nullptr);
    EXPECT_EQ(GenerateSingleMoves(WHITE, KNIGHT, &board, 'g', '0'), nullptr);
    EXPECT_EQ(GenerateMultipleMoves(WHITE, QUEEN, &board, 'j', '1'), nullptr);
    EXPECT_EQ(GeneratePawnMoves(WHITE, &board, 'e', '9'), nullptr);
}

// The set of legal candidates must name exactly the squares of the backward search's list
// once the check filter has gone through it, for every piece kind, side and destination:
// pins, checks to answer, extra queens, a king that is not on the board, and squares held
// by either side.
TEST(Searches, LegalCandidateSquaresAreTheCheckFilteredCandidates) {
    using Search = MovePair* (*)(Col, Rank, Colour, const Board*);
    // These searches share one signature, so a table of function pointers drives them.
    // find_pawn_moves also takes a source square and does not fit.
    const struct {
        Piece piece;
        Search search;
    } kinds[] = {{KNIGHT, find_knight_moves},
                 {BISHOP, find_bishop_moves},
                 {ROOK, find_rook_moves},
                 {QUEEN, find_queen_moves},
                 {KING, find_king_moves}};
    const char* const fens[] = {
        START_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
        "4k3/8/8/8/8/r4N1K/8/1N6 w - -",
        "8/2k5/8/8/4Q2Q/8/8/K6Q w - -",
        "3rk3/8/8/1b6/8/2N1N3/3R4/1R2K2R w - -",
        "4k3/8/2n5/8/3Q4/8/8/R6R w - -",
    };
    for (const char* const fen : fens) {
        SCOPED_TRACE(fen);
        const Board board = board_from_fen(fen);
        for (const auto& kind : kinds) {
            for (const Colour colour : {WHITE, BLACK}) {
                for (int square = 0; square < 64; square++) {
                    const Col to_col = static_cast<Col>('a' + square % 8);
                    const Rank to_rank = static_cast<Rank>('1' + square / 8);
                    // Only the list handed back by the filter is used from here on. With the rook
                    // on a3 and the white king on h3, the knights on b1 and f3 both reach d2;
                    // moving the one on f3 opens the rank to the rook, so b1 alone is kept.
                    MovePair* const found = exclude_checks(
                        kind.piece, colour, kind.search(to_col, to_rank, colour, &board), &board);
                    SquareSet expected = 0;
                    for (const MovePair* move = found; move != nullptr; move = move->next) {
                        // Square a1 is bit 0, b1 bit 1 and h8 bit 63, the same numbering as the
                        // loop's square. The shift starts from SquareSet{1} because a plain int is
                        // too narrow for the higher bits.
                        expected |= SquareSet{1}
                                    << ((move->from_rank - '1') * 8 + (move->from_col - 'a'));
                    }
                    free_move_pair_list(found);
                    EXPECT_EQ(legal_candidate_squares(kind.piece, to_col, to_rank, colour, &board),
                              expected)
                        << "piece " << kind.piece << " colour " << colour << " to " << to_col
                        << to_rank;
                }
            }
        }
    }
    const Board board = board_from_fen(START_FEN);
    // The move e2-e4 is legal here, yet a request for pawns gives the empty set, so zero does not
    // mean that no pawn can move there.
    EXPECT_EQ(legal_candidate_squares(PAWN, 'e', '4', WHITE, &board), 0u);
    EXPECT_EQ(legal_candidate_squares(KNIGHT, 'f', 0, WHITE, &board), 0u);
}

TEST(Check, CheckMateAndStalemate) {
    const Board start = board_from_fen(START_FEN);
    EXPECT_EQ(king_is_in_check(&start, WHITE), NOCHECK);
    EXPECT_EQ(king_is_in_check(&start, BLACK), NOCHECK);
    // Sixteen pawn moves and four knight moves make 20. Black gets the same count although White
    // is to move, as the side is an argument.
    EXPECT_EQ(list_length(find_all_moves(&start, WHITE)), 20);
    EXPECT_EQ(list_length(find_all_moves(&start, BLACK)), 20);

    // 1.f3 e5 2.g4 Qh4
    const Board mated = board_from_fen("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq -");
    // king_is_in_check reports CHECK for a mated king too; king_is_in_checkmate tells mate apart.
    // In the stalemate below the move list is null as well, and NOCHECK makes the difference.
    EXPECT_EQ(king_is_in_check(&mated, WHITE), CHECK);
    EXPECT_TRUE(king_is_in_checkmate(WHITE, &mated));
    EXPECT_EQ(find_all_moves(&mated, WHITE), nullptr);

    const Board stalemate = board_from_fen("k7/2Q5/8/8/8/8/8/4K3 b - -");
    EXPECT_EQ(king_is_in_check(&stalemate, BLACK), NOCHECK);
    EXPECT_EQ(find_all_moves(&stalemate, BLACK), nullptr);

    // Black's one answer to b2-b4+ is a4xb3 en passant.
    const Board answer = board_from_fen("1RB5/8/8/k7/pP6/2P5/8/7K b - b3");
    // The checking pawn stands on b4 while the capture lands on b3, so looking for captures on the
    // checker's square alone would miss the reply. The king has no way out: a6 is covered from c8,
    // b6 and b5 from b8, and b4 is guarded by the c3 pawn.
    EXPECT_EQ(king_is_in_check(&answer, BLACK), CHECK);
    EXPECT_FALSE(king_is_in_checkmate(BLACK, &answer));
    EXPECT_EQ(list_text(find_all_moves(&answer, BLACK)), "a4b3");
}

// Some rows repeat a line with a blocker on it: the bishop on b4 checks e1 until a pawn stands on
// c3, the rook on a1 until a knight stands on d1. Kings on a1 and h1 have no neighbouring file on
// one side, which the pawn lookup has to cope with.
TEST(Check, AttackersOfEveryKind) {
    struct Row {
        const char* fen;
        CheckStatus white;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"4k3/8/8/8/8/3p4/4K3/8 w - -", CHECK},   // pawn towards a
        {"4k3/8/8/8/8/5p2/4K3/8 w - -", CHECK},   // pawn towards h
        {"4k3/8/8/8/8/4p3/4K3/8 w - -", NOCHECK}, // a pawn ahead does not attack
        {"4k3/8/8/8/8/8/4K3/8 w - -", NOCHECK},
        {"4k3/8/8/8/8/8/4K3/6n1 w - -", CHECK},
        {"4k3/8/8/8/1b6/8/8/4K3 w - -", CHECK},
        {"4k3/8/8/8/1b6/2P5/8/4K3 w - -", NOCHECK},
        {"4k3/8/8/8/8/8/8/r3K3 w - -", CHECK},
        {"4k3/8/8/8/8/8/8/r2NK3 w - -", NOCHECK},
        {"4k3/8/8/8/8/8/8/4K2q w - -", CHECK},
        {"8/8/8/8/8/3k4/4K3/8 w - -", CHECK},     // the enemy king counts
        {"4k3/8/8/8/8/8/8/R3K3 w - -", NOCHECK},  // own pieces never attack
        {"7k/8/8/8/8/8/6p1/7K w - -", CHECK},     // king on the h-file
        {"7k/8/8/8/8/8/1p6/K7 w - -", CHECK},     // king on the a-file
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fen);
        const Board board = board_from_fen(row.fen);
        EXPECT_EQ(king_is_in_check(&board, WHITE), row.white);
    }
}

// The king may not start from, cross or reach an attacked square: queenside that is e1, d1 and c1.
// The square b1 must be empty but may be attacked, as only the rook crosses it. A right without
// its rook, as in the last row, is not enough.
TEST(Castling, SquaresRightsAndAttacks) {
    struct Row {
        const char* fen;
        bool kingside;
        bool queenside;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"4k3/8/8/8/8/8/8/R3K2R w KQ -", true, true},
        {"3rk3/8/8/8/8/8/8/R3K2R w KQ -", true, false},  // d1 attacked
        {"1r2k3/8/8/8/8/8/8/R3K2R w KQ -", true, true},  // b1 attacked: no matter
        {"2r1k3/8/8/8/8/8/8/R3K2R w KQ -", true, false}, // c1 attacked
        {"4r2k/8/8/8/8/8/8/R3K2R w KQ -", false, false}, // in check
        {"5r1k/8/8/8/8/8/8/R3K2R w KQ -", false, true},  // f1 attacked
        {"6rk/8/8/8/8/8/8/R3K2R w KQ -", false, true},   // g1 attacked
        {"k7/8/b7/8/8/8/8/R3K2R w KQ -", false, true},   // bishop a6 hits f1
        {"4k3/8/8/8/8/8/8/R3K2R w Q -", false, true},    // right lost
        {"4k3/8/8/8/8/8/8/RN2KB1R w KQ -", false, false}, // pieces in between
        {"4k3/8/8/8/8/8/8/R3K3 w KQ -", false, true},     // no rook on h1
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fen);
        const Board board = board_from_fen(row.fen);
        EXPECT_EQ(bool(can_castle_kingside(WHITE, &board)), row.kingside);
        EXPECT_EQ(bool(can_castle_queenside(WHITE, &board)), row.queenside);
    }
    // Black castles on rank 8, and find_all_moves includes both castlings.
    const Board black = board_from_fen("r3k2r/8/8/8/8/8/8/4K3 b kq -");
    EXPECT_TRUE(can_castle_kingside(BLACK, &black));
    EXPECT_TRUE(can_castle_queenside(BLACK, &black));
    // In the list castling is a king move of two files, e8g8 or e8c8.
    const std::vector<std::string> moves = sorted_moves(find_all_moves(&black, BLACK));
    EXPECT_NE(std::find(moves.begin(), moves.end(), "e8g8"), moves.end());
    EXPECT_NE(std::find(moves.begin(), moves.end(), "e8c8"), moves.end());
}

TEST(Generation, PawnsKnightsAndKings) {
    const Board after_e4 =
        board_from_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
    // White has 15 pawn moves, 5 by the knights, 5 by the bishop, 4 by the queen and 1 by the
    // king, which makes 30.
    EXPECT_EQ(list_length(find_all_moves(&after_e4, WHITE)), 30);
    EXPECT_EQ(list_length(find_all_moves(&after_e4, BLACK)), 20);

    const Board blocked_far = board_from_fen("4k3/8/8/8/4p3/8/4P3/4K3 w - -");
    // A piece on e4 stops the double step and leaves e2-e3; one on e3 stops both.
    EXPECT_EQ(list_text(GeneratePawnMoves(WHITE, &blocked_far, 'e', '2')), "e2e3");
    const Board blocked_near = board_from_fen("4k3/8/8/8/8/4p3/4P3/4K3 w - -");
    EXPECT_EQ(GeneratePawnMoves(WHITE, &blocked_near, 'e', '2'), nullptr);

    const Board promotion = board_from_fen("7k/4P3/8/8/8/8/8/K7 w - -");
    // A promotion is a single entry with no choice of piece. The total of 4 below is that entry
    // plus the king's moves to a2, b1 and b2.
    EXPECT_EQ(list_text(GeneratePawnMoves(WHITE, &promotion, 'e', '7')), "e7e8");
    EXPECT_EQ(list_length(find_all_moves(&promotion, WHITE)), 4);

    const Board pinned = board_from_fen("k3r3/8/8/8/8/8/4N3/4K3 w - -");
    // The knight shields e1 from the rook on e8, and no knight move stays on the file, so none is
    // legal.
    EXPECT_EQ(GenerateSingleMoves(WHITE, KNIGHT, &pinned, 'e', '2'), nullptr);

    const Board kings = board_from_fen("8/8/8/8/8/4k3/8/4K3 w - -");
    // Black's king on e3 covers d2, e2 and f2, which leaves the two squares beside e1.
    EXPECT_EQ(sorted_moves(GenerateSingleMoves(WHITE, KING, &kings, 'e', '1')),
              (std::vector<std::string>{"e1d1", "e1f1"}));

    const Board slider = board_from_fen("4k3/8/8/8/8/8/1p6/B3K3 w - -");
    EXPECT_EQ(list_text(GenerateMultipleMoves(WHITE, BISHOP, &slider, 'a', '1')), "a1b2");
}

// No board set up from FEN or played on holds such a value: it is skipped without a word.
TEST(Generation, UnknownSquareValueIsSkipped) {
    Board board = board_from_fen("4k3/8/8/8/8/8/8/4K3 w - -");
    // 65 is 8 * 8 + 1, one piece number beyond the king, whose white value is 57.
    board.board[RankConvert('4')][ColConvert('d')] = 65; // bit 0 says White
    // The value was written straight into the array, past make_move, so the square sets must be
    // rebuilt to agree with it.
    refresh_square_sets(&board);
    LogCapture log;
    // The five moves are the king's from e1; the value on d4 adds none.
    EXPECT_EQ(list_length(find_all_moves(&board, WHITE)), 5);
    EXPECT_FALSE(king_is_in_checkmate(WHITE, &board));
    EXPECT_EQ(list_length(find_all_moves(&board, BLACK)), 5);
    EXPECT_EQ(log.text(), "");
}

// The set search for the pieces that can legally move to a square finds exactly what the
// backward searches keep after the check filter, whether or not it is told that the king
// is unattacked (told only where that holds).
TEST(LegalMovers, AgreeWithTheFilteredBackwardSearches) {
    // clang-format off
    const char* const fens[] = {
        START_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 b kq -",
        "3qk3/3r4/8/8/b7/8/2PR4/q1BK1Q1r w - -",
        "4k3/8/8/8/8/2N3N1/8/R3K2R w - -",
        "4k3/8/8/1N3N2/8/1N3N2/8/4K2r w - -",
    };
    // clang-format on
    using Search = MovePair* (*)(Col, Rank, Colour, const Board*);
    const std::pair<Piece, Search> searches[] = {{KNIGHT, find_knight_moves},
                                                 {BISHOP, find_bishop_moves},
                                                 {ROOK, find_rook_moves},
                                                 {QUEEN, find_queen_moves},
                                                 {KING, find_king_moves}};
    for (const char* fen : fens) {
        const Board board = board_from_fen(fen);
        const Colour colour = board.to_move;
        // The TRUE form of the call may be used only where the king is not attacked. In the last
        // FEN the rook on h1 checks e1: all four knights reach d4, yet none may go there, while
        // f3-g1 blocks the check and is kept.
        const bool unattacked = king_is_in_check(&board, colour) == NOCHECK;
        for (const auto& [piece, search] : searches) {
            for (int square = 0; square < 64; square++) {
                const Col col = static_cast<Col>('a' + square % 8);
                const Rank rank = static_cast<Rank>('1' + square / 8);
                const std::string target{col, rank};
                SCOPED_TRACE(std::string(fen) + " piece " + std::to_string(piece) + " to " +
                             target);
                MovePair* list = search(col, rank, colour, &board);
                list = list == nullptr ? nullptr : exclude_checks(piece, colour, list, &board);
                SquareSet expected = 0;
                for (const MovePair* move = list; move != nullptr; move = move->next) {
                    expected |= SquareSet{1}
                                << ((move->from_rank - '1') * 8 + move->from_col - 'a');
                }
                free_move_pair_list(list);
                // The destination is a square number from 0 to 63 here, not file and rank
                // characters. In the FEN with knights on c3 and g3, e4 must give bits 18 and 22
                // together.
                EXPECT_EQ(legal_movers_to(piece, square, colour, &board, FALSE), expected);
                if (unattacked) {
                    EXPECT_EQ(legal_movers_to(piece, square, colour, &board, TRUE), expected);
                }
            }
        }
    }
}
