#include "selection/moves.h"

// Textual variations, move bounds and the checkmate filter cannot be asked for
// yet, so their tests pass every game.

Boolean check_textual_variations(Game /*game_details*/) { return TRUE; }

Boolean check_move_bounds(unsigned /*plycount*/) { return TRUE; }

Boolean check_for_only_checkmate(const Move* /*moves*/) { return TRUE; }

Boolean check_for_only_stalemate(const Board* /*board*/, const Move* /*moves*/) { return TRUE; }

// No positions of interest can be given yet.
Boolean position_matches(const Board* /*board*/) { return FALSE; }
