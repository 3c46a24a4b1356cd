// Positional criteria as read: lines of moves and FEN strings, each played out to the
// position of interest it names. Reading them uses the replay's move making, so this sits
// above the replay, while the positions themselves are kept below it (selection/moves).
#ifndef TARNWICK_POSITIONS_H
#define TARNWICK_POSITIONS_H

#include <cstdio>

#include "frame/bool.h"
#include "frame/typedef.h"

// Criteria files and lines
// Reads a positions file: each usable line gives the position at its end.
void add_positional_variations_from_file(FILE* fpin);
// The same for one line of that format (argument-file sections). Takes the line, which
// must come from malloc (as read_line's do), and releases it.
void add_positional_variation_from_line(char* line);
// One positions line, left with the caller: adds the position at its end, if any.
// FALSE when a move of it cannot be played (reported; nothing added), where the
// readers above end the run.
Boolean add_positions_line(const char* line);
// An exact position given as a FEN criterion.
void add_fen_positional_match(const char* fen_string);
// A board pattern given as a FENPattern criterion.
void add_fen_pattern_match(const char* fen_pattern);

// Positions from moves
// The moves of one positions line, or null when it gives none; raises the search depth.
Move* compose_positional_variation(const char* line);
// Adds the position reached by the moves from fen (the standard start when null);
// ends the run when a move cannot be played.
void store_hash_value(Move* move_details, const char* fen);
// The same, but a move that cannot be played is reported and adds nothing: FALSE.
Boolean store_position(Move* move_details, const char* fen);

#endif
