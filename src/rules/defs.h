// Pieces, colours, squares, the board record and candidate move pairs.
#ifndef TARNWICK_DEFS_H
#define TARNWICK_DEFS_H

#include <cstdint>
#include <type_traits>

#include "frame/bool.h"

// Pieces
// A board square holds OFF, EMPTY or piece * 8 + colour.
typedef enum {
    OFF = 0,
    EMPTY = 1,
    PAWN = 2,
    KNIGHT = 3,
    BISHOP = 4,
    ROOK = 5,
    QUEEN = 6,
    KING = 7,
    NUM_PIECE_VALUES = 8
} Piece;

// Colours
typedef enum { BLACK = 0, WHITE = 1 } Colour;

static_assert(KING * 8 + WHITE == 57, "white king square value");
static_assert(PAWN * 8 + BLACK == 16, "black pawn square value");

// Squares: 'a'..'h' and '1'..'8', or 0 when not given.
typedef char Col;
typedef char Rank;

// Kinds of move
typedef enum {
    PAWN_MOVE = 0,
    PAWN_MOVE_WITH_PROMOTION = 1,
    ENPASSANT_PAWN_MOVE = 2,
    PIECE_MOVE = 3,
    KINGSIDE_CASTLE = 4,
    QUEENSIDE_CASTLE = 5,
    NULL_MOVE = 6,
    UNKNOWN_MOVE = 7
} MoveClass;

typedef enum { NOCHECK = 0, CHECK = 1, CHECKMATE = 2 } CheckStatus;

// Position hash codes: all arithmetic is modulo 2^32.
typedef uint32_t HashCode;
static_assert(sizeof(HashCode) == 4, "hash codes are 32 bits");

// A set of squares, one bit per square: files a to h of rank 1 in bits 0 to 7, rank 2 in
// bits 8 to 15 and so on up to rank 8 in bits 56 to 63.
typedef uint64_t SquareSet;

// Board geometry: a 12x12 array with a two-square OFF border.
constexpr int BOARDSIZE = 12;
constexpr int HEDGE = 2;

// How a board castles and writes its castling rights. A board that is all zeros is a
// board of standard chess.
enum CastlingStyle : unsigned char {
    STANDARD_CASTLING = 0,
    // Chess960 with X-FEN rights: K and Q for the outermost rook on each side, the file
    // letter of a rook that has another rook of its side further out.
    XFEN_CASTLING = 1,
    // Chess960 with Shredder rights: the file letter of every rook.
    SHREDDER_CASTLING = 2
};
constexpr int CASTLING_KINGSIDE = 0;
constexpr int CASTLING_QUEENSIDE = 1;

// The board
typedef struct {
    int board[BOARDSIZE][BOARDSIZE];
    Colour to_move;
    unsigned int move_number;
    Boolean WKingCastle, WQueenCastle, BKingCastle, BQueenCastle;
    Col WKingCol;
    Rank WKingRank;
    Col BKingCol;
    Rank BKingRank;
    Boolean EnPassant;
    Rank ep_rank;
    Col ep_col;
    HashCode hash_value;
    unsigned int halfmove_clock;
    // The squares again as sets, for the attack and candidate searches: the squares that
    // are not EMPTY, those of each piece (the entries OFF and EMPTY stay empty) and those
    // of each colour. A value that names no piece is only in occupied. make_move keeps
    // them in step; whoever writes squares directly calls refresh_square_sets after.
    SquareSet occupied;
    SquareSet by_piece[NUM_PIECE_VALUES];
    SquareSet by_colour[2];
    // Chess960: STANDARD_CASTLING for a game of standard chess, where the castling rights
    // are those of the king on e and the rooks in the corners; otherwise castling follows
    // the Chess960 rules with the rooks of castling_rook, and the style tells how the
    // castling field of a FEN of the game is written.
    CastlingStyle castling_style;
    // The file of the rook each right castles with, by [colour][CASTLING_KINGSIDE or
    // CASTLING_QUEENSIDE]; set when castling_style is not STANDARD_CASTLING.
    Col castling_rook[2][2];
} Board;

static_assert(std::is_trivially_copyable_v<Board>, "boards are copied by assignment");

// Candidate moves
typedef struct MovePair {
    Col from_col;
    Rank from_rank;
    Col to_col;
    Rank to_rank;
    struct MovePair* next;
} MovePair;

#endif
