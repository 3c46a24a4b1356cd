// Selection of games by their moves: textual variations, length, the way the
// game ends, and the positions it passes through.
#ifndef TARNWICK_MOVES_H
#define TARNWICK_MOVES_H

#include <cstdio>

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
// Reads a positions file: each usable line gives the position at its end.
void add_positional_variations_from_file(FILE* fpin);
// The same for one line of that format (argument-file sections). Takes the line, which
// must come from malloc (as read_line's do), and releases it.
void add_positional_variation_from_line(char* line);
// An exact position given as a FEN criterion.
void add_fen_positional_match(const char* fen_string);
// A board pattern given as a FENPattern criterion.
void add_fen_pattern_match(const char* fen_pattern);
// Forgets every exact position of interest (patterns are kept by fenmatcher).
void clear_positions_of_interest(void);
// The moves of one positions line, or null when it gives none; raises the search depth.
Move* compose_positional_variation(const char* line);
// Adds the position reached by the moves from fen (the standard start when null).
void store_hash_value(Move* move_details, const char* fen);

#endif
