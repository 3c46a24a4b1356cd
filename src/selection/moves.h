// Selection of games by their moves: textual variations, length, the way the
// game ends, and the positions it passes through.
#ifndef TARNWICK_MOVES_H
#define TARNWICK_MOVES_H

#include <cstdio>

#include "frame/bool.h"
#include "frame/typedef.h"
#include "rules/defs.h"

// Textual variations
// One entry of a textual variation: move text, "*" (any move) or "!" and move
// text (any move but that one).
typedef struct {
    const char* move;
} variant_move;

typedef struct variation_list {
    variant_move* moves;
    unsigned num_white_any_moves;
    unsigned num_black_any_moves;
    unsigned num_white_disallowed_moves;
    unsigned num_black_disallowed_moves;
    unsigned length;
    struct variation_list* next;
} variation_list;

// Reads a variations file (-v): one variation per usable line.
void add_textual_variations_from_file(FILE* fpin);
// The same for one line of that format (argument-file sections); the line is
// kept for the whole run.
void add_textual_variation_from_line(char* line);
// Builds a variation from line, which it keeps and splits in place.
variation_list* compose_variation(char* line);
// str without its leading digits and then its leading full stops.
const char* strip_move_number(const char* str);
// TRUE when actual_move occurs in variation_move as a whole word.
Boolean textual_variation_match(const char* variation_move, const char* actual_move);
// TRUE for the characters that make up words of move text.
Boolean move_char(int c);
// The game from current_game_head follows variation in order, or in any order
// for each side.
Boolean straight_match(const Move* current_game_head, const variation_list* variation);
Boolean permutation_match(const Move* current_game_head, const variation_list* variation);

// Move filters
// Each returns TRUE when its option is not in force.
Boolean check_textual_variations(Game game_details);
Boolean check_move_bounds(unsigned plycount);
Boolean check_for_only_checkmate(const Move* moves);
// FALSE when only stalemates are wanted and the game, with final position
// board, does not end in one.
Boolean check_for_only_stalemate(const Board* board, const Move* moves);

// Positions of interest
// The positions the replay looks for, entered by selection/positions as the criteria are
// read, then only read.
// TRUE when board is one of the positions a criterion asks for.
Boolean position_matches(const Board* board);
// Enters the placement of board as a position of interest under its position code.
void add_position_of_interest(const Board* board, HashCode code);
// Forgets every exact position of interest (patterns are kept by fenmatcher).
void clear_positions_of_interest(void);

#endif
