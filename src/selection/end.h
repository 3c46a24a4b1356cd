// Selection of games by the material left on the board.
#ifndef TARNWICK_END_H
#define TARNWICK_END_H

#include "frame/bool.h"
#include "frame/typedef.h"

// Game test
// TRUE when no ending is asked for or one of them is reached by the main line.
Boolean check_for_ending(const Move* moves);

#endif
