// Selection of games by their tag values.
#ifndef TARNWICK_LISTS_H
#define TARNWICK_LISTS_H

#include "frame/bool.h"

// Set-up
// Creates the empty criteria lists; called once before any option is read.
void init_tag_lists(void);

// Game tests
// TRUE when the game's tag values satisfy every criterion not on the ECO tag.
Boolean CheckTagDetailsNotECO(char** Details, int num_details);
// TRUE when the game's tag values satisfy the criteria on the ECO tag.
Boolean CheckECOTag(char** Details);

#endif
