// Tag criteria lines (-t files): any line is either refused or added to the criteria,
// and the criteria are then checked against a made-up header without fault.
#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/mymalloc.h"
#include "fuzz_support.h"
#include "reading/lex.h"
#include "selection/lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ready_tag_readers();
    quiet_log();
    const std::string line = first_line(data, size);
    process_tag_line("fuzz", line.c_str());
    return 0;
}
