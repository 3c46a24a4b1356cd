#include "selection/end.h"

// Material endings cannot be asked for yet, so every game passes.
Boolean check_for_ending(const Move* /*moves*/) { return TRUE; }
