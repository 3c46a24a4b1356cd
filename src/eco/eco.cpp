#include "eco/eco.h"

#include "reading/grammar.h"

// ECO classification is not built yet: no line is stored, no position is
// classified and output is never split by code.

void initEcoTable(void) {}

// Stands in for storing an ECO line: the line is released, as every handled
// game is, without being stored.
void DealWithEcoLine(Move* move_list) {
    free_comment_list(GameHeader.prefix_comment);
    GameHeader.prefix_comment = nullptr;
    free_tags();
    free_move_list(move_list);
}

EcoLog* eco_matches(HashCode /*current_hash_value*/, HashCode /*cumulative_hash_value*/,
                    unsigned /*half_moves_played*/) {
    return nullptr;
}

// Output cannot be split by code yet (the option is refused), so this is never
// reached; it keeps games on standard output all the same.
FILE* open_eco_output_file(EcoDivision /*ECO_level*/, const char* /*eco*/) { return stdout; }
