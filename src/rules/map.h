// The board primitives, position hashing, candidate move lists, attack searches,
// check, checkmate and stalemate, and the completion of a decoded move against a position.
#ifndef TARNWICK_MAP_H
#define TARNWICK_MAP_H

#include <cstdio>

#include "frame/typedef.h"
#include "rules/defs.h"

// Squares
// Board array index of a rank or file character; 0 (a border row or column) for any
// character that names no rank or file.
// Both read a table indexed by the character's byte.
struct SquareIndexTable {
    unsigned char of[256];
};
constexpr SquareIndexTable make_square_index_table(char first) {
    SquareIndexTable table{};
    for (int i = 0; i < 8; i++) {
        table.of[static_cast<unsigned char>(first + i)] = static_cast<unsigned char>(i + HEDGE);
    }
    return table;
}
inline constexpr SquareIndexTable RANK_INDEX = make_square_index_table('1');
inline constexpr SquareIndexTable COL_INDEX = make_square_index_table('a');
inline int RankConvert(Rank rank) {
    return RANK_INDEX.of[static_cast<unsigned char>(rank)];
}
inline int ColConvert(Col col) {
    return COL_INDEX.of[static_cast<unsigned char>(col)];
}
// Rank or file character of a board array index on the board.
inline Rank ToRank(int row) {
    return static_cast<Rank>(row - HEDGE + '1');
}
inline Col ToCol(int column) {
    return static_cast<Col>(column - HEDGE + 'a');
}
// The value of a square as piece * 8 + colour.
constexpr int make_coloured_piece(Colour colour, Piece piece) {
    return piece * 8 + colour;
}
constexpr Piece extract_piece(int coloured_piece) {
    return static_cast<Piece>(coloured_piece >> 3);
}
constexpr Colour extract_colour(int coloured_piece) {
    return static_cast<Colour>(coloured_piece & 1);
}
constexpr Colour opposite_colour(Colour colour) {
    return static_cast<Colour>(1 - colour);
}

// Direction tables: consecutive (rank step, file step) pairs.
inline constexpr short Knight_moves[] = {1, 2, 1, -2, 2, 1, 2, -1, -1, 2, -1, -2, -2, 1, -2, -1};
inline constexpr short Bishop_moves[] = {1, 1, 1, -1, -1, 1, -1, -1};
inline constexpr short Rook_moves[] = {1, 0, 0, 1, -1, 0, 0, -1};
inline constexpr short Queen_moves[] = {1, 0, 1, 1, 1, -1, 0, 1, 0, -1, -1, 0, -1, 1, -1, -1};
inline constexpr short King_moves[] = {1, 0, 1, 1, 1, -1, 0, 1, 0, -1, -1, 0, -1, 1, -1, -1};

// Position hashing
// One key per [file][rank][piece - PAWN][colour], filled by init_hashtab.
extern HashCode HashTab[8][8][6][2];
// Fills HashTab; called once before any board exists.
void init_hashtab(void);
// The hash of the starting position, from the table init_hashtab last filled.
HashCode starting_position_hash(void);
// The key of a piece of a colour on a square; 0 for a square off the board or a value
// that is no piece.
HashCode HashLookup(Col col, Rank rank, Piece piece, Colour colour);

// Square contents
// TRUE when the colour bit of a square value is colour; meaningful only for a square
// that holds a piece. Takes the square value as stored (int) or as a Piece.
Boolean piece_is_colour(int coloured_piece, Colour colour);

// Candidate move lists
// Records come from and go back to a pool of the calling thread; none is ever freed.
MovePair* malloc_move(void);
void free_move_pair(MovePair* move);
void free_move_pair_list(MovePair* move_list);
MovePair* append_move_pair(Col from_col, Rank from_rank, Col to_col, Rank to_rank, MovePair* moves);

// Square sets
// Sets the board's square sets (occupied, by_piece, by_colour) from its squares; called
// after squares are written other than through make_move, as by a board set-up.
constexpr void refresh_square_sets(Board* board) {
    board->occupied = 0;
    for (SquareSet& set : board->by_piece) {
        set = 0;
    }
    board->by_colour[BLACK] = board->by_colour[WHITE] = 0;
    for (int square = 0; square < 64; square++) {
        const int value = board->board[square / 8 + HEDGE][square % 8 + HEDGE];
        const SquareSet bit = SquareSet{1} << square;
        if (value >= PAWN * 8 && value < NUM_PIECE_VALUES * 8) {
            board->by_piece[value >> 3] |= bit;
            board->by_colour[value & 1] |= bit;
        }
        if (value != EMPTY) {
            board->occupied |= bit;
        }
    }
}

// Making moves
// Moves one piece and keeps hash value, castling rights, king squares, en-passant state
// and half-move clock up to date. The move is assumed legal; a castling or promotion
// takes two calls. A call with a square off the board or a value that is no piece
// changes nothing.
void make_move(Col from_col, Rank from_rank, Col to_col, Rank to_rank, Piece piece, Colour colour,
               Board* board);
// make_move for a move between two square numbers (as in a SquareSet, 0 to 63) of a piece
// PAWN to KING; the squares and the piece are not checked again.
void make_move_between(int from_square, int to_square, Piece piece, Colour colour, Board* board);
// Plays a move record that move resolution completed for colour: the moving piece, then
// the rook of a castling or the new piece of a promotion (a null move changes nothing).
// A Chess960 castling moves king and rook together, as either may land where the other
// stood.
// A record of no known class, off the board, or whose piece does not stand on its
// from-square gives FALSE before the board is touched; a promotion without a piece gives
// FALSE after the pawn's move.
Boolean make_resolved_move(Colour colour, const Move* move_details, Board* board);

// Backward searches
// The pieces of colour that can move to the destination, each as a candidate from its
// square; NULL when there is none. The receiver owns the list.
MovePair* find_pawn_moves(Col from_col, Rank from_rank, Col to_col, Rank to_rank, Colour colour,
                          const Board* board);
MovePair* find_knight_moves(Col to_col, Rank to_rank, Colour colour, const Board* board);
MovePair* find_bishop_moves(Col to_col, Rank to_rank, Colour colour, const Board* board);
MovePair* find_rook_moves(Col to_col, Rank to_rank, Colour colour, const Board* board);
MovePair* find_queen_moves(Col to_col, Rank to_rank, Colour colour, const Board* board);
MovePair* find_king_moves(Col to_col, Rank to_rank, Colour colour, const Board* board);

// Check and legality
CheckStatus king_is_in_check(const Board* board, Colour king_colour);
// king_is_in_check after a move of the other side, for a board on which that king was not
// attacked before the move; the move record gives the squares the move changed.
CheckStatus king_is_in_check_after_move(const Board* board, Colour king_colour,
                                        const Move* move_details);
// Keeps the candidates after which the king of colour is not in check (in reverse order).
MovePair* exclude_checks(Piece piece, Colour colour, MovePair* possibles, const Board* board);
// exclude_checks over the backward search of a knight, bishop, rook, queen or king of
// colour to a square number, as a set of from-squares; king_unattacked tells that
// king_is_in_check has found colour's king unattacked on the board.
SquareSet legal_movers_to(Piece piece, int to_square, Colour colour, const Board* board,
                          Boolean king_unattacked);
// On a Chess960 board (castling_style not STANDARD_CASTLING) by the Chess960 rules: the
// king from its square and the rook of the right to g and f, or c and d, every square
// they cross or land on empty but for the two of them, the king neither in check nor
// crossing an attacked square, nor in check once both have moved.
Boolean can_castle_kingside(Colour colour, const Board* board);
Boolean can_castle_queenside(Colour colour, const Board* board);
// The king-safety part of the castling test, for KINGSIDE_CASTLE or QUEENSIDE_CASTLE.
Boolean exclude_castling_across_checks(MoveClass move_class, Colour colour, const Board* board);

// Forward generation and end of game
// Legal moves of the knight or king, of the bishop, rook or queen, and of the pawn on a square.
MovePair* GenerateSingleMoves(Colour colour, Piece piece, const Board* board, Col from_col,
                              Rank from_rank);
MovePair* GenerateMultipleMoves(Colour colour, Piece piece, const Board* board, Col from_col,
                                Rank from_rank);
MovePair* GeneratePawnMoves(Colour colour, const Board* board, Col from_col, Rank from_rank);
// TRUE when colour has no legal move; asked when that side is in check.
Boolean king_is_in_checkmate(Colour colour, const Board* board);
// Every legal move of colour, castling included (a promotion is one entry); NULL when none.
MovePair* find_all_moves(const Board* board, Colour colour);

// Move resolution
// Completes a decoded move for the side colour against board: squares, moving piece,
// class, promoted and captured piece. FALSE, usually after a message on log, when the move
// cannot be played. The board is only read. place is where the move was read, which a
// message about its text names.
Boolean determine_move_details(Colour colour, Move* move_details, const Board* board, FILE* log,
                               const SourcePlace& place);
// The same, for a board on which king_is_in_check has just given king_status for the king
// of colour; the answer NOCHECK spares the check filter its own search for attackers.
Boolean determine_move_details_known_check(Colour colour, Move* move_details, const Board* board,
                                           CheckStatus king_status, FILE* log,
                                           const SourcePlace& place);

// SAN disambiguation
// The squares of the pieces of colour of the kind, a knight to a king, that can legally
// move to the destination: the candidates of the backward search that the check filter
// keeps, as a set (bit rank * 8 + file). Empty for any other piece or a square off the
// board.
SquareSet legal_candidate_squares(Piece piece, Col to_col, Rank to_rank, Colour colour,
                                  const Board* board);

#endif
