// Decoding of move text into move records, without a board, and the reclassification of
// long-algebraic text once the board is known.
#ifndef TARNWICK_DECODE_H
#define TARNWICK_DECODE_H

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "frame/typedef.h"
#include "rules/defs.h"

// The bytes that may occur in move text, the code-page-866 Russian piece letters among
// them: the lexer reads a run of them as one move text.
inline constexpr std::string_view MOVE_CHARACTERS = "-012345678:=BDKLNOPQRSTXabcdefghknopqrx"
                                                    "\x8A\x8B\x91\x94\xE0";

// What each byte can be in the commonest move shapes (e4, exd5, e8=Q, Nf3, Nbd2, O-O...),
// as bits of one table that the decoder and the lexer share.
enum ShapeByte : unsigned char {
    SHAPE_FILE = 1,    // a to h
    SHAPE_RANK = 2,    // 1 to 8
    SHAPE_PIECE = 4,   // K, Q, R, B, N
    SHAPE_PROMOTE = 8, // Q, R, B, N
    SHAPE_MOVE = 16,   // any byte of move text
    SHAPE_START = 32,  // a byte that can start a common shape: a file, a piece letter, O
};

struct ShapeTable {
    unsigned char bytes[256];
};

constexpr ShapeTable make_shape_table() {
    ShapeTable table{};
    for (int c = 'a'; c <= 'h'; c++) {
        table.bytes[c] |= SHAPE_FILE;
    }
    for (int c = '1'; c <= '8'; c++) {
        table.bytes[c] |= SHAPE_RANK;
    }
    table.bytes['K'] |= SHAPE_PIECE;
    for (const unsigned char c : {'Q', 'R', 'B', 'N'}) {
        table.bytes[c] |= SHAPE_PIECE | SHAPE_PROMOTE;
    }
    for (const unsigned char c : MOVE_CHARACTERS) {
        table.bytes[c] |= SHAPE_MOVE;
    }
    for (int c = 0; c < 256; c++) {
        if ((table.bytes[c] & (SHAPE_FILE | SHAPE_PIECE)) != 0 || c == 'O') {
            table.bytes[c] |= SHAPE_START;
        }
    }
    return table;
}

inline constexpr ShapeTable SHAPES = make_shape_table();

inline bool shape_is(unsigned char c, unsigned char kind) {
    return (SHAPES.bytes[c] & kind) != 0;
}

// Character classes
Boolean is_col(char c);
Boolean is_rank(char c);
// 'x', 'X', ':' or '-': capture marks and hyphens alike.
Boolean is_capture(char c);
Boolean is_castling_character(char c);
Boolean is_check(char c);
// The piece named by the letter at move_string (English, German, Dutch and code-page-866
// Russian letters); EMPTY when it is no piece letter.
Piece is_piece(const unsigned char* move_string);

// Piece letters
// The English letters of the pieces, indexed by Piece ('?' for OFF and EMPTY).
extern const char SAN_piece_characters[NUM_PIECE_VALUES + 1];
char SAN_piece_letter(Piece piece);
// The fixed letter of a square value: upper case for White, lower for Black.
char coloured_piece_to_SAN_letter(int coloured_piece);

// Move records
// A new record with no comments, NAGs, variations, result, EPD or successor.
Move* new_move_structure(void);
// A new record for the move text; class UNKNOWN_MOVE, after a message on log naming place
// (where the text was read), when the text is no move. Texts longer than MAX_MOVE_LEN - 1
// are stored shortened to fit.
Move* decode_move(FILE* log, const unsigned char* move_string, const SourcePlace& place);
// TRUE when the text has the shape of a move; silent.
Boolean move_seems_valid(const unsigned char* move_string);
// decode_move for a text that move_seems_valid accepts, from one reading of the text;
// NULL, silently, for any other text.
Move* decode_valid_move(const unsigned char* move_string);
// decode_valid_move for a move text of one of the commonest shapes (e4, exd5 between
// neighbouring files, e8=Q, exd8=Q, Nf3, Nxf3, Nbd2, N1d2, Nbxd2, N1xd2, O-O, O-O-O) that
// starts at text and ends at the first byte not in MOVE_CHARACTERS, read in place: its
// record, with the text's length in *length. NULL for any other text, which
// decode_valid_move then reads. No byte past the end of the shape read so far is looked at.
Move* decode_common_move(const unsigned char* text, size_t* length);
// Reclassifies a pawn-shaped long-algebraic move by the piece on its from-square.
Move* decode_algebraic(Move* move_details, const Board* board);

#endif
