// A whole run over arbitrary PGN bytes: the first two bytes choose the output notation
// and the options that shape the writing, the rest is the input. Every game is read,
// replayed, tested and written; nothing may crash, hang, leak or trip a sanitizer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "duplicates/hashing.h"
#include "frame/mymalloc.h"
#include "output/output.h"
#include "reading/grammar.h"
#include "reading/lex.h"
#include "rules/map.h"
#include "run/game.h"
#include "selection/lists.h"

namespace {

struct Run {
    StateInfo defaults;
    FILE* sink = nullptr;
    std::string path;
};

// Initialises every subsystem once, as start-up does.
Run& prepared_run() {
    static Run run = [] {
        Run ready;
        GlobalState.outputfile = stdout;
        GlobalState.logfile = stderr;
        set_output_line_length(75);
        init_tag_lists();
        init_hashtab();
        init_lex_tables();
        init_duplicate_hash_table();
        ready.sink = std::fopen("/dev/null", "w");
        ready.path = "/tmp/tarnwick-fuzz-pgn-" + std::to_string(getpid()) + ".pgn";
        ready.defaults = GlobalState;
        return ready;
    }();
    return run;
}

constexpr OutputFormat formats[] = {SAN, LALG, HALG, ELALG, EPD, CM, SOURCE, SAN};
constexpr unsigned widths[] = {75, 0, 1, 12, 40, 75, 200, 5000};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    Run& run = prepared_run();
    const unsigned mode = data[0];
    const unsigned flags = data[1];
    data += 2;
    size -= 2;

    GlobalState = run.defaults;
    GlobalState.outputfile = run.sink;
    GlobalState.logfile = run.sink;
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
    GlobalState.non_matching_file = (flags & 0x20) != 0 ? run.sink : nullptr;

    FILE* const fp = std::fopen(run.path.c_str(), "wb");
    if (fp == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, fp);
    std::fclose(fp);
    Parser parser(GlobalState.logfile, game_moves_wanted);
    if (parser.input().open_file(run.path.c_str(), NORMALFILE)) {
        yyparse(parser);
    }
    terminate_line(run.sink);
    return 0;
}
