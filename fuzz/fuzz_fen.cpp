// FEN strings: any text either is refused or sets up a board whose FEN string reads back
// as the same board, in a game of standard chess and in one that names Chess960.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/mymalloc.h"
#include "replay/apply.h"
#include "rules/map.h"
#include "run/run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        prepare_tables();
        GlobalState.logfile = std::fopen("/dev/null", "w");
        return true;
    }();
    (void)ready;
    const std::string fen(reinterpret_cast<const char*>(data), size);
    Board* const board = new_fen_board(fen.c_str(), GlobalState.logfile);
    if (board == nullptr) {
        return 0;
    }
    char first[FEN_BUFFER_SIZE];
    build_FEN_string(board, first);
    free_board(board);
    Board* const again = new_fen_board(first, GlobalState.logfile);
    if (again == nullptr) {
        std::fprintf(stderr, "The FEN string \"%s\" written for \"%s\" is refused\n", first,
                     fen.c_str());
        std::abort();
    }
    char second[FEN_BUFFER_SIZE];
    build_FEN_string(again, second);
    free_board(again);
    if (std::strcmp(first, second) != 0) {
        std::fprintf(stderr, "\"%s\" reads back as \"%s\"\n", first, second);
        std::abort();
    }
    // The same for a game that names Chess960, whose rights castle with any rook.
    Board chess960;
    set_up_quiet_game_board(fen.c_str(), &chess960, VariantTag::CHESS960);
    build_FEN_string(&chess960, first);
    set_up_quiet_game_board(first, &chess960, VariantTag::CHESS960);
    build_FEN_string(&chess960, second);
    if (std::strcmp(first, second) != 0) {
        std::fprintf(stderr, "Chess960: \"%s\" reads back as \"%s\"\n", first, second);
        std::abort();
    }
    return 0;
}
