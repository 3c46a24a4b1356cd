// Tag order roster files (-R): any bytes are read as a roster, and the tag order built
// is well formed, with no tag listed twice.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "frame/mymalloc.h"
#include "game/tagnames.h"
#include "output/output.h"
#include "reading/lex.h"
#include "run/run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        prepare_tables();
        GlobalState.logfile = std::fopen("/dev/null", "w");
        return "/tmp/tarnwick-fuzz-roster-" + std::to_string(getpid()) + ".txt";
    }();
    FILE* const fp = std::fopen(path.c_str(), "wb");
    if (fp == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, fp);
    std::fclose(fp);
    read_tag_roster_file(path.c_str());
    if (TagOrder != nullptr) {
        std::set<int> seen;
        for (int entry = 0; TagOrder[entry] != -1; entry++) {
            if (entry + 1 >= tag_order_space || TagOrder[entry] < 0 ||
                TagOrder[entry] >= tag_name_table_length() ||
                !seen.insert(TagOrder[entry]).second) {
                std::abort();
            }
        }
        std::free(TagOrder);
        TagOrder = nullptr;
        tag_order_space = 0;
    }
    return 0;
}
