// Selection of games by the material left on the board.
#ifndef TARNWICK_END_H
#define TARNWICK_END_H

#include "frame/bool.h"
#include "frame/typedef.h"

// Game test
// TRUE when no ending is asked for or one of them is reached by the main line.
Boolean check_for_ending(const Move* moves);

// Reading descriptions
// Reads an endings file; FALSE when a line was rejected.
Boolean build_endings(const char* infile);
// One line of that format from an argument file; FALSE when it was rejected.
Boolean process_ending_line(char* line);

#endif
