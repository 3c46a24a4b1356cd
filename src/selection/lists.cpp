#include "selection/lists.h"

// Tag criteria are not read yet: there are no lists to create, and every game
// passes both tests.

void init_tag_lists(void) {}

Boolean CheckTagDetailsNotECO(char** /*Details*/, int /*num_details*/) {
    return TRUE;
}

Boolean CheckECOTag(char** /*Details*/) {
    return TRUE;
}
