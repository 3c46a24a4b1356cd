#include "selection/moves.h"

#include "rules/map.h"

#include <cstdlib>

// Textual variations, move bounds and the checkmate filter cannot be asked for
// yet, so these three tests pass every game.

Boolean check_textual_variations(Game /*game_details*/) {
    return TRUE;
}

Boolean check_move_bounds(unsigned /*plycount*/) {
    return TRUE;
}

Boolean check_for_only_checkmate(const Move* /*moves*/) {
    return TRUE;
}

// A game ends in stalemate when its last move gives no check and the side to
// move on the final board has no legal move. A game without moves passes.
Boolean check_for_only_stalemate(const Board* board, const Move* moves) {
    if (!GlobalState.match_only_stalemate || moves == nullptr) {
        return TRUE;
    }
    const Move* last = moves;
    while (last->next != nullptr) {
        last = last->next;
    }
    if (last->check_status != NOCHECK) {
        return FALSE;
    }
    MovePair* legal_moves = find_all_moves(board, board->to_move);
    if (legal_moves == nullptr) {
        return TRUE;
    }
    free_move_pair_list(legal_moves);
    return FALSE;
}

// No positions of interest can be given yet.
Boolean position_matches(const Board* /*board*/) {
    return FALSE;
}

namespace {

// Positional criteria are refused until they are built, rather than ignored.
[[noreturn]] void positions_unavailable() {
    fprintf(GlobalState.logfile,
            "tarnwick: positional criteria are not available in this version.\n");
    exit(1);
}

} // namespace

void add_positional_variations_from_file(FILE* /*fpin*/) {
    positions_unavailable();
}

void add_positional_variation_from_line(char* /*line*/) {
    positions_unavailable();
}

void add_fen_positional_match(const char* /*fen_string*/) {
    positions_unavailable();
}

void add_fen_pattern_match(const char* /*fen_pattern*/) {
    positions_unavailable();
}
