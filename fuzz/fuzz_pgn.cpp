// A whole run over arbitrary PGN bytes: the first two bytes choose the output notation
// and the options that shape the writing, the rest is the input. Every game is read,
// replayed, tested and written; nothing may crash, hang, leak or trip a sanitizer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "frame/mymalloc.h"
#include "output/output.h"
#include "reading/grammar.h"
#include "run/game.h"
#include "run/run.h"

namespace {

// What every input shares: the default settings, the stream the games and messages go
// to, and the file the input is written to.
struct Shared {
    StateInfo defaults;
    FILE* sink = nullptr;
    std::string path;
};

// Readies the process once, as start-up does.
Shared& shared() {
    static Shared ready = [] {
        prepare_tables();
        Shared made;
        made.sink = std::fopen("/dev/null", "w");
        made.path = (std::filesystem::temp_directory_path() /
                     ("tarnwick-fuzz-pgn-" + std::to_string(getpid()) + ".pgn"))
                        .string();
        made.defaults = GlobalState;
        return made;
    }();
    return ready;
}

constexpr OutputFormat formats[] = {SAN, LALG, HALG, ELALG, EPD, CM, SOURCE, SAN};
constexpr unsigned widths[] = {75, 0, 1, 12, 40, 75, 200, 5000};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    Shared& common = shared();
    const unsigned mode = data[0];
    const unsigned flags = data[1];
    data += 2;
    size -= 2;

    GlobalState = common.defaults;
    GlobalState.outputfile = common.sink;
    GlobalState.logfile = common.sink;
    GlobalState.verbose = (flags & 0x80) != 0 ? TRUE : FALSE;
    GlobalState.output_format = formats[mode & 7];
    set_output_line_length(widths[(mode >> 3) & 7]);
    GlobalState.keep_comments = (flags & 0x01) != 0 ? FALSE : TRUE;
    GlobalState.keep_NAGs = (flags & 0x02) != 0 ? FALSE : TRUE;
    GlobalState.keep_variations = (flags & 0x04) != 0 ? FALSE : TRUE;
    GlobalState.add_FEN_comments = (flags & 0x08) != 0 ? TRUE : FALSE;
    GlobalState.output_evaluation = (flags & 0x10) != 0 ? TRUE : FALSE;
    GlobalState.output_FEN_string = (flags & 0x20) != 0 ? TRUE : FALSE;
    GlobalState.tag_output_format = (mode & 0x40) != 0 ? SEVEN_TAG_ROSTER : ALL_TAGS;
    GlobalState.keep_move_numbers = (mode & 0x80) != 0 ? FALSE : TRUE;
    GlobalState.keep_checks = (flags & 0x40) != 0 ? FALSE : TRUE;
    GlobalState.output_ply_limit = (mode & 0xc0) == 0xc0 ? 5 : 4294967295u;
    GlobalState.non_matching_file = (flags & 0x20) != 0 ? common.sink : nullptr;

    FILE* const fp = std::fopen(common.path.c_str(), "wb");
    if (fp == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, fp);
    std::fclose(fp);
    // A run of its own for each input, as the program makes for its inputs.
    Run each(GlobalState);
    GameContext context(GlobalState.logfile);
    Parser parser(context.log, game_moves_wanted);
    if (parser.input().open_file(common.path.c_str(), NORMALFILE)) {
        each.read_games(context, parser);
    }
    return 0;
}
