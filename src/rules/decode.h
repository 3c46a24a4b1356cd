// Decoding of move text into move records, without a board, and the reclassification of
// long-algebraic text once the board is known.
#ifndef TARNWICK_DECODE_H
#define TARNWICK_DECODE_H

#include "frame/typedef.h"
#include "rules/defs.h"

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

// Move records
// A new record with no comments, NAGs, variations, result, EPD or successor.
Move* new_move_structure(void);
// A new record for the move text; class UNKNOWN_MOVE, after a message, when the text is
// no move. Texts longer than MAX_MOVE_LEN - 1 are stored shortened to fit.
Move* decode_move(const unsigned char* move_string);
// TRUE when the text has the shape of a move; silent.
Boolean move_seems_valid(const unsigned char* move_string);
// decode_move for a text that move_seems_valid accepts, from one reading of the text;
// NULL, silently, for any other text.
Move* decode_valid_move(const unsigned char* move_string);
// Reclassifies a pawn-shaped long-algebraic move by the piece on its from-square.
Move* decode_algebraic(Move* move_details, const Board* board);

#endif
