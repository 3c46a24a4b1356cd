// Ending description lines (-e files): any line is either refused or kept as a
// material description.
#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/mymalloc.h"
#include "selection/end.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        GlobalState.logfile = std::fopen("/dev/null", "w");
        return true;
    }();
    (void)ready;
    std::string line(reinterpret_cast<const char*>(data), size);
    line = line.substr(0, line.find_first_of(std::string("\n\0", 2)));
    process_ending_line(line.data());
    clear_endings();
    return 0;
}
