// Positions lines (-x files): any line is either dropped, refused for a move that
// cannot be played, or adds the position at its end, which the start position and the
// position after 1. e4 are then tested against without fault.
#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/mymalloc.h"
#include "fuzz_support.h"
#include "replay/apply.h"
#include "rules/map.h"
#include "run/run.h"
#include "selection/moves.h"
#include "selection/positions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    prepare_tables();
    quiet_log();
    const std::string line = first_line(data, size);
    add_positions_line(line.c_str());
    for (const char* fen : {static_cast<const char*>(nullptr),
                            "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"}) {
        Board* const board = new_game_board(fen, GlobalState.logfile);
        if (board != nullptr) {
            position_matches(board);
            free_board(board);
        }
    }
    clear_positions_of_interest();
    GlobalState.positional_variations = FALSE;
    GlobalState.depth_of_positional_search = 0;
    return 0;
}
