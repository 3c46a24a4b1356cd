// Move text decoding.
#include "rules/decode.h"

#include <cstring>

#include "frame/mymalloc.h"

Boolean is_col(char c) { return (c >= 'a' && c <= 'h') ? TRUE : FALSE; }
Boolean is_rank(char c) { return (c >= '1' && c <= '8') ? TRUE : FALSE; }
Boolean is_capture(char c) { return (c == 'x' || c == 'X' || c == ':' || c == '-') ? TRUE : FALSE; }
Boolean is_castling_character(char c) { return (c == 'O' || c == '0' || c == 'o') ? TRUE : FALSE; }
Boolean is_check(char c) { return (c == '+' || c == '#') ? TRUE : FALSE; }
Piece is_piece(const unsigned char*) { return EMPTY; }

Move* new_move_structure(void) {
    Move* move = static_cast<Move*>(MallocOrDie(sizeof(Move)));
    *move = Move{};
    return move;
}

Move* decode_move(const unsigned char* move_string) {
    Move* move = new_move_structure();
    std::strncpy(reinterpret_cast<char*>(move->move), reinterpret_cast<const char*>(move_string),
                 MAX_MOVE_LEN - 1);
    move->class_ = UNKNOWN_MOVE;
    move->piece_to_move = EMPTY;
    move->captured_piece = EMPTY;
    move->promoted_piece = EMPTY;
    move->check_status = NOCHECK;
    return move;
}

Boolean move_seems_valid(const unsigned char*) { return FALSE; }
Move* decode_algebraic(Move* move_details, const Board*) { return move_details; }
