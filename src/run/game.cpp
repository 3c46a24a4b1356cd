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
#include "run/run.h"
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
            check_textual_variations(*game) &&
            check_for_ending(game->moves, starting_fen(game), replay.log) &&
            check_for_only_checkmate(game->moves) && CheckECOTag(game->tags))
               ? TRUE
               : FALSE;
}

// Handles a game as one of its input's kind, then releases it; false when a fault ended
// the run.
bool handle_game(Run& run, GameContext& context, Game& game) {
    switch (game.file_type) {
    case NORMALFILE:
    case CHECKFILE:
        return DealWithGame(run, context, game);
    case ECOFILE:
        DealWithEcoLine(context, game);
        release_game(game);
        return true;
    default:
        release_game(game);
        return true;
    }
}

} // namespace

// Reading

void game_loop(Run& run, GameContext& context, Parser& parser) {
    for (;;) {
        Game game;
        if (parser.next_game(game) != GameRead::GAME) {
            // The input ended, maybe inside a game, which is not handled.
            release_game(game);
            break;
        }
        if (!handle_game(run, context, game)) {
            // A fault ended the run part-way through the game's handling.
            release_game(game);
            break;
        }
    }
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

void DealWithEcoLine(GameContext& context, Game& game) {
    if (game.moves == nullptr) {
        std::fprintf(context.log, "ECO line with zero moves.\n");
        report_details(context.log, game.tags);
        return;
    }
    initEcoTable();
    unsigned number_of_half_moves = 0;
    if (apply_eco_move_list(&game, &number_of_half_moves, context.log) && game.moves_ok) {
        save_eco_details(game, number_of_half_moves, context.log);
    }
}

bool DealWithGame(Run& run, GameContext& context, Game& game) {
    const StateInfo& settings = run.settings();
    Writer& writer = run.writer();
    Renderer& renderer = context.renderer;
    const unsigned long processed = run.count_processed();
    // A report about the text written for the game describes it.
    set_game_for_reports(renderer, game.tags);
    unsigned int plycount = 0;

    const bool from_check_file = game.file_type == CHECKFILE;
    bool selected = game_passes_tests(context.replay, &game, &plycount) != FALSE;
    bool written = false;
    if (selected) {
        const char* const first_found_in = run.duplicates().previous_occurance(game, context.log);
        if (run.duplicates().failed()) {
            run.fail();
            return false;
        }
        if ((first_found_in == nullptr && settings.suppress_originals) ||
            (first_found_in != nullptr && settings.suppress_duplicates)) {
            selected = false;
        } else if (!settings.check_only && !from_check_file) {
            FILE* outfp = writer.select_output_file(run.games_matched(), game.tags[ECO_TAG]);
            if (outfp == nullptr) {
                run.fail();
                return false;
            }
            if (first_found_in != nullptr && writer.duplicates() != nullptr) {
                outfp = writer.duplicates();
                writer.write_duplicate_markers(renderer, game.place.file, first_found_in);
            }
            output_game(renderer, writer.streams(), game, outfp);
            written = true;
        }
    }
    if (selected && !from_check_file) {
        run.count_matched();
        if (settings.verbose) {
            report_details(context.log, game.tags);
        }
    }
    const bool to_non_matching = !from_check_file ? !written : !selected;
    if (to_non_matching && writer.non_matching() != nullptr) {
        // Only games whose moves replay without error go there.
        if (!game.moves_checked) {
            apply_move_list(context.replay, &game, &plycount);
        }
        if (game.moves_ok) {
            output_game(renderer, writer.streams(), game, writer.non_matching());
        }
    }

    // A failed write ends the run before another game is lost.
    if (!check_output_stream(writer.output()) || !check_output_stream(writer.duplicates()) ||
        !check_output_stream(writer.non_matching()) || !check_output_stream(context.log)) {
        run.fail();
        return false;
    }

    // The replay may have put a comment in front of the game's own, so the game's list
    // is the one released.
    release_game(game);
    set_game_for_reports(renderer, nullptr);

    constexpr unsigned long PROGRESS_INTERVAL = 10;
    if (processed % PROGRESS_INTERVAL == 0) {
        std::fprintf(stderr, "Games: %lu\r", processed);
    }
    return true;
}
