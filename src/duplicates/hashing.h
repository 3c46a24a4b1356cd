// Detection of games already seen in the run.
#ifndef TARNWICK_HASHING_H
#define TARNWICK_HASHING_H

#include "frame/typedef.h"
#include "rules/defs.h"

// One entry of a table of position codes; also used for positions of interest.
typedef struct HashLog {
    HashCode final_hash_value;
    HashCode cumulative_hash_value;
    int file_number;
    struct HashLog* next;
} HashLog;

// Table lifetime
// Prepares the table after all options are read.
void init_duplicate_hash_table(void);
// Releases the table's resources at the end of the run.
void clear_duplicate_hash_table(void);

// Duplicate test
// The name of the input file holding an earlier copy of the game, or null
// when this is its first occurrence (the game is then remembered).
const char* previous_occurance(Game game_details, int plycount);

#endif
