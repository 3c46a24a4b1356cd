// Textual variation lines (-v files): any line is split into move entries without
// reading or writing outside it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/mymalloc.h"
#include "fuzz_support.h"
#include "selection/moves.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quiet_log();
    std::string line = first_line(data, size);
    variation_list* const variation = compose_variation(line.data());
    for (unsigned entry = 0; entry < variation->length; entry++) {
        const char* const move = variation->moves[entry].move;
        if (move < line.data() || move >= line.data() + line.size() + 1) {
            std::abort();
        }
    }
    std::free(variation->moves);
    std::free(variation);
    return 0;
}
