// Classification of games by the opening lines of an ECO file.
#ifndef TARNWICK_ECO_H
#define TARNWICK_ECO_H

#include <cstdio>

#include "frame/typedef.h"
#include "rules/defs.h"

// The ECO file read when neither -e nor ECO_FILE names one.
constexpr const char* DEFAULT_ECO_FILE = "eco.pgn";

// One opening line of the ECO file.
typedef struct EcoLog {
    HashCode required_hash_value;
    HashCode cumulative_hash_value;
    int half_moves;
    const char* ECO_tag;
    const char* Opening_tag;
    const char* Variation_tag;
    const char* Sub_Variation_tag;
    struct EcoLog* next;
} EcoLog;

// The table of opening lines
// Creates the table if it does not exist yet.
void initEcoTable(void);
// Stores a line replayed by apply_eco_move_list, taking its texts from its tags; a line
// with the final position, length and cumulative code of a stored one is reported on log
// instead.
void save_eco_details(Game game_details, unsigned number_of_half_moves, FILE* log);

// Lookup during the replay
// The opening line reaching this position by this sequence, or null.
EcoLog* eco_matches(HashCode current_hash_value, HashCode cumulative_hash_value,
                    unsigned half_moves_played);

// Output split by code
// Opens the output file for games with ECO code eco at the given division level, for
// appending; null after a message when it cannot be opened (the run then ends).
FILE* open_eco_output_file(EcoDivision ECO_level, const char* eco);

// The opening data shipped with the program
// The generated ECO file beside the program in its build tree, or in the data folder of its
// installation; null when there is none.
const char* installed_eco_file(void);

#endif
