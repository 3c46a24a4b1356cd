#include "duplicates/hashing.h"

// Duplicate detection is not built yet: there is no table, and every game is
// treated as its first occurrence.

void init_duplicate_hash_table(void) {}

void clear_duplicate_hash_table(void) {}

const char* previous_occurance(Game /*game_details*/, int /*plycount*/) { return nullptr; }
