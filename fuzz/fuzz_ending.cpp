// Ending description lines (-z files): any line is either refused or kept as a
// material description.
#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/mymalloc.h"
#include "fuzz_support.h"
#include "selection/end.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quiet_log();
    std::string line = first_line(data, size);
    process_ending_line(line.data());
    clear_endings();
    return 0;
}
