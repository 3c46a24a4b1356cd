#include "selection/end.h"

#include <cstdio>
#include <cstdlib>

// Material endings cannot be asked for yet, so every game passes.
Boolean check_for_ending(const Move* /*moves*/) {
    return TRUE;
}

namespace {

// Material criteria are refused until they are built, rather than ignored.
[[noreturn]] void endings_unavailable() {
    fprintf(GlobalState.logfile,
            "tarnwick: material criteria are not available in this version.\n");
    exit(1);
}

} // namespace

Boolean build_endings(const char* /*infile*/) {
    endings_unavailable();
}

Boolean process_ending_line(char* /*line*/) {
    endings_unavailable();
}
