// Board patterns: FEN-like descriptions of a whole board matched against positions.
#ifndef TARNWICK_FENMATCHER_H
#define TARNWICK_FENMATCHER_H

#include "rules/defs.h"

// Patterns
// Checks fen_pattern and keeps a copy when it is well formed.
void add_fen_pattern(const char* fen_pattern);
// The first kept pattern that board matches, or null.
const char* matchBoard(const Board* board);

#endif
