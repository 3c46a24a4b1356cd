// Board primitives, hashing, candidate lists, attack searches and move resolution.
#include "rules/map.h"

HashCode HashTab[8][8][6][2];

void init_hashtab(void) {}
HashCode HashLookup(Col, Rank, Piece, Colour) { return 0; }
Boolean piece_is_colour(int coloured_piece, Colour colour) {
    return (coloured_piece & 1) == static_cast<int>(colour) ? TRUE : FALSE;
}
MovePair* malloc_move(void) { return nullptr; }
void free_move_pair(MovePair*) {}
void free_move_pair_list(MovePair*) {}
MovePair* append_move_pair(Col, Rank, Col, Rank, MovePair* moves) { return moves; }
void make_move(Col, Rank, Col, Rank, Piece, Colour, Board*) {}
MovePair* find_pawn_moves(Col, Rank, Col, Rank, Colour, const Board*) { return nullptr; }
MovePair* find_knight_moves(Col, Rank, Colour, const Board*) { return nullptr; }
MovePair* find_bishop_moves(Col, Rank, Colour, const Board*) { return nullptr; }
MovePair* find_rook_moves(Col, Rank, Colour, const Board*) { return nullptr; }
MovePair* find_queen_moves(Col, Rank, Colour, const Board*) { return nullptr; }
MovePair* find_king_moves(Col, Rank, Colour, const Board*) { return nullptr; }
CheckStatus king_is_in_check(const Board*, Colour) { return NOCHECK; }
MovePair* exclude_checks(Piece, Colour, MovePair* possibles, const Board*) { return possibles; }
Boolean can_castle_kingside(Colour, const Board*) { return FALSE; }
Boolean can_castle_queenside(Colour, const Board*) { return FALSE; }
Boolean exclude_castling_across_checks(MoveClass, Colour, const Board*) { return FALSE; }
MovePair* GenerateSingleMoves(Colour, Piece, const Board*, Col, Rank) { return nullptr; }
MovePair* GenerateMultipleMoves(Colour, Piece, const Board*, Col, Rank) { return nullptr; }
MovePair* GeneratePawnMoves(Colour, const Board*, Col, Rank) { return nullptr; }
Boolean king_is_in_checkmate(Colour, const Board*) { return FALSE; }
MovePair* find_all_moves(const Board*, Colour) { return nullptr; }
Boolean determine_move_details(Colour, Move*, const Board*) { return FALSE; }
