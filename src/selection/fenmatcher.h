// Board patterns: FEN-like descriptions of a whole board matched against positions.
#ifndef TARNWICK_FENMATCHER_H
#define TARNWICK_FENMATCHER_H

#include "frame/bool.h"
#include "rules/defs.h"

// Patterns
// Checks fen_pattern and keeps a copy when it is well formed.
void add_fen_pattern(const char* fen_pattern);
// Forgets every kept pattern.
void clear_fen_patterns(void);
// The first kept pattern that board matches, or null.
const char* matchBoard(const Board* board);

// Matching
// The board as text: ranks 8 to 1 separated by '/', a piece letter (upper case for
// White) or '_' per square; 71 characters in a new buffer the caller frees.
char* convert_board_to_text(const Board* board);
// TRUE when the whole of the pattern regexp matches the whole of text.
Boolean matchhere(const char* regexp, const char* text);
// One pattern element against one text character.
Boolean matchone(char c, char text_character);
// One text character against the bracket members from members up to closing: matched
// by at least one of them (matchccl), or by none (matchnccl).
Boolean matchccl(const char* members, const char* closing, char text_character);
Boolean matchnccl(const char* members, const char* closing, char text_character);

#endif
