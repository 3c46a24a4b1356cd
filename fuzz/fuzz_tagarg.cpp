// -T values: the first byte chooses phonetic matching (-S, when odd), the first line of
// the rest is the value. Any value is either refused or added to the criteria, which
// are then tested against a made-up game's tags without fault.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/mymalloc.h"
#include "fuzz_support.h"
#include "game/taglist.h"
#include "game/tagnames.h"
#include "reading/lex.h"
#include "selection/lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ready_tag_readers();
    quiet_log();
    if (size < 1) {
        return 0;
    }
    GlobalState.use_soundex = (data[0] & 1) != 0 ? TRUE : FALSE;
    const std::string value = first_line(data + 1, size - 1);
    if (add_tag_argument(value.c_str())) {
        std::vector<char*> tags(static_cast<size_t>(tag_name_table_length()) + 1, nullptr);
        char white[] = "Kasparov, Garry";
        char black[] = "Tal";
        char date[] = "1985.??.10";
        char result[] = "1-0";
        char eco[] = "B90";
        tags[WHITE_TAG] = white;
        tags[BLACK_TAG] = black;
        tags[DATE_TAG] = date;
        tags[RESULT_TAG] = result;
        tags[ECO_TAG] = eco;
        CheckTagDetailsNotECO(tags.data(), static_cast<int>(tags.size()));
        CheckECOTag(tags.data());
    }
    init_tag_lists();
    GlobalState.check_tags = FALSE;
    GlobalState.use_soundex = FALSE;
    return 0;
}
