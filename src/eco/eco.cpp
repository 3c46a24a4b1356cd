#include "eco/eco.h"

// ECO classification is not built yet: no line is stored, no position is
// classified and output is never split by code.

void initEcoTable(void) {}

// Stands in for storing an ECO line; the line is dropped.
void DealWithEcoLine(Move* /*move_list*/) {}

EcoLog* eco_matches(HashCode /*current_hash_value*/, HashCode /*cumulative_hash_value*/,
                    unsigned /*half_moves_played*/) {
    return nullptr;
}

// Output cannot be split by code yet (the option is refused), so this is never
// reached; it keeps games on standard output all the same.
FILE* open_eco_output_file(EcoDivision /*ECO_level*/, const char* /*eco*/) { return stdout; }
