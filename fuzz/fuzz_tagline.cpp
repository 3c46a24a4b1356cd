// Tag criteria lines (-t files): any line is either refused or added to the criteria,
// and the criteria are then checked against a made-up header without fault.
#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/mymalloc.h"
#include "reading/lex.h"
#include "selection/lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        init_lex_tables();
        init_tag_lists();
        GlobalState.logfile = std::fopen("/dev/null", "w");
        return true;
    }();
    (void)ready;
    std::string line(reinterpret_cast<const char*>(data), size);
    // Lines reach the reader one at a time, without their newline and NUL-terminated.
    line = line.substr(0, line.find_first_of(std::string("\n\0", 2)));
    process_tag_line("fuzz", line.c_str());
    return 0;
}
