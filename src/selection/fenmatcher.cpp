#include "selection/fenmatcher.h"

// Board patterns are not supported yet: none is kept and no board matches.

void add_fen_pattern(const char* /*fen_pattern*/) {}

const char* matchBoard(const Board* /*board*/) {
    return nullptr;
}
