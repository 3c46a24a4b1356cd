// Board patterns: any text is either refused or kept, and a kept pattern is matched
// against a few boards without reading past either string.
#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/mymalloc.h"
#include "replay/apply.h"
#include "rules/map.h"
#include "run/run.h"
#include "selection/fenmatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A plain array, so that the boards stay reachable when the run ends.
    static Board* boards[3];
    static const bool ready = [] {
        prepare_tables();
        GlobalState.logfile = std::fopen("/dev/null", "w");
        const char* const fens[3] = {
            "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
            "8/8/4k3/8/8/3K4/8/8 w - - 0 1",
            "r3k2r/1p3ppp/p1n1b3/3pP3/2pP4/P1N2N2/1P3PPP/R3K2R b KQkq d3 0 14"};
        for (int i = 0; i < 3; i++) {
            boards[i] = new_fen_board(fens[i], GlobalState.logfile);
        }
        return true;
    }();
    (void)ready;
    const std::string pattern(reinterpret_cast<const char*>(data), size);
    add_fen_pattern(pattern.c_str());
    for (const Board* board : boards) {
        if (board != nullptr) {
            (void)matchBoard(board);
        }
    }
    clear_fen_patterns();
    return 0;
}
