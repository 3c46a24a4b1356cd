// Selection of games by their moves: textual variations, length, the way the
// game ends, and the positions it passes through.
#ifndef TARNWICK_MOVES_H
#define TARNWICK_MOVES_H

#include "frame/bool.h"
#include "frame/typedef.h"
#include "rules/defs.h"

// Move filters
// Each returns TRUE when its option is not in force.
Boolean check_textual_variations(Game game_details);
Boolean check_move_bounds(unsigned plycount);
Boolean check_for_only_checkmate(const Move* moves);
// FALSE when only stalemates are wanted and the game, with final position
// board, does not end in one.
Boolean check_for_only_stalemate(const Board* board, const Move* moves);

// Positions of interest
// TRUE when board is one of the positions a criterion asks for.
Boolean position_matches(const Board* board);

#endif
