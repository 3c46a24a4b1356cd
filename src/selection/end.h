// Selection of games by the material left on the board.
#ifndef TARNWICK_END_H
#define TARNWICK_END_H

#include <cstdio>

#include "frame/bool.h"
#include "frame/typedef.h"
#include "rules/defs.h"

// Descriptions
// How a side's count of a kind of piece is compared.
typedef enum {
    EXACTLY = 0,
    NUM_OR_MORE = 1,
    NUM_OR_LESS = 2,
    SAME_AS_OPPONENT = 3,
    NOT_SAME_AS_OPPONENT = 4,
    LESS_THAN_OPPONENT = 5,
    MORE_THAN_OPPONENT = 6,
    LESS_EQ_THAN_OPPONENT = 7,
    MORE_EQ_THAN_OPPONENT = 8
} Occurs;

// One material description; entries are indexed by colour (BLACK, WHITE) and Piece.
// The first set of a line is kept in the WHITE entries, the second in the BLACK ones.
typedef struct Ending_details {
    int num_pieces[2][NUM_PIECE_VALUES];
    Occurs occurs[2][NUM_PIECE_VALUES];
    int num_minor_pieces[2]; // bishops and knights together; 0 with EXACTLY: not given
    Occurs minor_occurs[2];
    unsigned int move_depth; // consecutive positions needed
    struct Ending_details* next;
} Ending_details;

// Game test
// TRUE when no ending is asked for or one of them is reached by the main line, counted
// from the position of fen (the standard start when null) with its side to move. A
// match is marked on the move played from the matching position when --markmatches
// asks for it. A message about the game goes to log.
Boolean check_for_ending(Move* moves, const char* fen, FILE* log);
Boolean piece_match(int num_available, int num_to_find, int num_opponents, Occurs occurs);
Boolean piece_set_match(const Ending_details* details_to_find,
                        const int num_pieces[2][NUM_PIECE_VALUES], Colour game_colour,
                        Colour piece_set_colour);
// Tests one position against details in both orientations; match_depth holds the
// caller's count of consecutive matching positions so far for each orientation (indexed
// by the side the first set is matched against), which the test advances or clears.
Boolean ending_match(const Ending_details* details, const int num_pieces[2][NUM_PIECE_VALUES],
                     unsigned int match_depth[2]);
Boolean look_for_ending(Move* moves, const Ending_details* details,
                        const int start_pieces[2][NUM_PIECE_VALUES], Colour start_colour,
                        FILE* log);

// Reading descriptions
// Reads an endings file; FALSE when a line was rejected.
Boolean build_endings(const char* infile);
// One line of that format from an argument file; FALSE when it was rejected.
Boolean process_ending_line(char* line);
// Releases every description: no material criterion remains.
void clear_endings(void);
Boolean decompose_line(const char* line, Ending_details* details);
const char* extract_piece_information(const char* line, Ending_details* details, Colour colour);
const char* extract_combination(const char* p, Occurs* p_occurs, int* p_number, const char* line);
// The piece of an English piece letter in either case, EMPTY for any other character.
Piece is_English_piece(char c);

#endif
