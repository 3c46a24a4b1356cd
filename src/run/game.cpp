// The handling of every game read, from the parser's hand-over to its release.
#include "run/game.h"

#include <cstdio>
#include <cstring>

#include "duplicates/hashing.h"
#include "eco/eco.h"
#include "frame/mymalloc.h"
#include "game/record.h"
#include "game/taglist.h"
#include "output/output.h"
#include "reading/grammar.h"
#include "replay/apply.h"
#include "run/writer.h"
#include "selection/end.h"
#include "selection/lists.h"
#include "selection/moves.h"

namespace {

// The game's FEN tag, or null.
const char* starting_fen(const Game* game) {
    return game->tags != nullptr && FEN_TAG < game->tags_length ? game->tags[FEN_TAG] : nullptr;
}

// Runs the selection tests in their fixed order, stopping at the first that fails.
Boolean game_passes_tests(ReplayContext& replay, Game* game, unsigned int* plycount) {
    return (CheckTagDetailsNotECO(game->tags, game->tags_length) &&
            apply_move_list(replay, game, plycount) && check_move_bounds(*plycount) &&
            check_textual_variations(*game) && check_for_ending(game->moves, starting_fen(game)) &&
            check_for_only_checkmate(game->moves) && CheckECOTag(game->tags))
               ? TRUE
               : FALSE;
}

// Handles a game as one of its input's kind, then releases it.
void handle_game(Game& game) {
    switch (game.file_type) {
    case NORMALFILE:
    case CHECKFILE:
        DealWithGame(game);
        break;
    case ECOFILE:
        DealWithEcoLine(game);
        release_game(game);
        break;
    default:
        release_game(game);
        break;
    }
}

} // namespace

// Reading

int yyparse(Parser& parser) {
    for (;;) {
        Game game;
        if (parser.next_game(game) != GameRead::GAME) {
            // The input ended, maybe inside a game, which is not handled.
            release_game(game);
            break;
        }
        handle_game(game);
    }
    return 0;
}

// Handling

bool game_moves_wanted(char** tags, int tags_length) {
    if (!GlobalState.check_tags || GlobalState.non_matching_file != nullptr ||
        GlobalState.parsing_ECO_file) {
        return true;
    }
    const char* const result = tags[RESULT_TAG];
    if (result == nullptr || result[0] == '\0' || std::strcmp(result, "?") == 0) {
        return true;
    }
    return CheckTagDetailsNotECO(tags, tags_length) != FALSE;
}

void DealWithEcoLine(Game& game) {
    if (game.moves == nullptr) {
        std::fprintf(GlobalState.logfile, "ECO line with zero moves.\n");
        report_details(GlobalState.logfile, game.tags);
        return;
    }
    initEcoTable();
    unsigned number_of_half_moves = 0;
    if (apply_eco_move_list(&game, &number_of_half_moves) && game.moves_ok) {
        save_eco_details(game, number_of_half_moves);
    }
}

void DealWithGame(Game& game) {
    GlobalState.num_games_processed++;
    // A report about the text written for the game describes it.
    set_game_for_reports(game.tags);
    unsigned int plycount = 0;
    // Interim: the game's replay context lives here until a per-worker context owns it.
    ReplayContext replay;

    const bool from_check_file = game.file_type == CHECKFILE;
    bool selected = game_passes_tests(replay, &game, &plycount) != FALSE;
    bool written = false;
    if (selected) {
        const char* const first_found_in = previous_occurance(game, static_cast<int>(plycount));
        if ((first_found_in == nullptr && GlobalState.suppress_originals) ||
            (first_found_in != nullptr && GlobalState.suppress_duplicates)) {
            selected = false;
        } else if (!GlobalState.check_only && !from_check_file) {
            GlobalState.outputfile = select_output_file(&GlobalState, game.tags[ECO_TAG]);
            FILE* outfp = GlobalState.outputfile;
            if (first_found_in != nullptr && GlobalState.duplicate_file != nullptr) {
                outfp = GlobalState.duplicate_file;
                write_duplicate_markers(outfp, game.place.file, first_found_in);
            }
            output_game(game, outfp);
            written = true;
        }
    }
    if (selected && !from_check_file) {
        GlobalState.num_games_matched++;
        if (GlobalState.verbose) {
            report_details(GlobalState.logfile, game.tags);
        }
    }
    const bool to_non_matching = !from_check_file ? !written : !selected;
    if (to_non_matching && GlobalState.non_matching_file != nullptr) {
        // Only games whose moves replay without error go there.
        if (!game.moves_checked) {
            apply_move_list(replay, &game, &plycount);
        }
        if (game.moves_ok) {
            output_game(game, GlobalState.non_matching_file);
        }
    }

    // A failed write ends the run before another game is lost.
    check_output_stream(GlobalState.outputfile);
    check_output_stream(GlobalState.duplicate_file);
    check_output_stream(GlobalState.non_matching_file);
    check_output_stream(GlobalState.logfile);

    // The replay may have put a comment in front of the game's own, so the game's list
    // is the one released.
    release_game(game);
    set_game_for_reports(nullptr);

    constexpr unsigned long PROGRESS_INTERVAL = 10;
    if (GlobalState.num_games_processed % PROGRESS_INTERVAL == 0) {
        std::fprintf(stderr, "Games: %lu\r", GlobalState.num_games_processed);
    }
}
