// The run object: its steps from the ECO pass to the final count.
#include "run/run.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "eco/eco.h"
#include "frame/mymalloc.h"
#include "reading/grammar.h"
#include "reading/input.h"
#include "reading/lex.h"
#include "rules/map.h"
#include "run/game.h"
#include "selection/lists.h"

namespace {

// When no ECO file was named (by -e or ECO_FILE) and there is none of the default name in
// the working directory, the opening data shipped with the program is used. A file named
// is never replaced by it, even when its name is the default one.
bool open_shipped_eco_file(InputReader& input, bool named) {
    if (named) {
        return false;
    }
    const char* const shipped = installed_eco_file();
    if (shipped == nullptr || !input.open_file(shipped, ECOFILE)) {
        return false;
    }
    // No per-code output file may be the opening file either.
    note_input_file(shipped);
    return true;
}

} // namespace

void prepare_tables() {
    static std::once_flag prepared;
    std::call_once(prepared, [] {
        init_tag_lists();
        init_hashtab();
        init_lex_tables();
    });
}

Run::Run(const StateInfo& settings) : settings_(settings), writer_(settings) {
    if (!duplicates_.init(settings.logfile)) {
        fail();
    }
}

bool Run::read_eco_file(GameContext& context, bool named) {
    Parser parser(context.log, game_moves_wanted);
    if (!parser.input().open_file(settings_.eco_file, ECOFILE)) {
        const int error = errno;
        if (!open_shipped_eco_file(parser.input(), named)) {
            std::fprintf(context.log, "Unable to open the ECO file %s: %s.\n", settings_.eco_file,
                         std::strerror(error));
            fail();
            return false;
        }
    }
    // The one field of the settings a run changes: the reader, the replay and the writer
    // ask it to tell the opening lines from games.
    GlobalState.parsing_ECO_file = TRUE;
    const bool read = read_games(context, parser);
    GlobalState.parsing_ECO_file = FALSE;
    return read;
}

bool Run::read_input(GameContext& context) {
    Parser parser(context.log, game_moves_wanted);
    if (!parser.input().open_files(run_input_files())) {
        fail();
        return false;
    }
    return read_games(context, parser);
}

bool Run::read_games(GameContext& context, Parser& parser) {
    const unsigned long damaged_before = parser.input().damaged_inputs();
    game_loop(*this, context, parser);
    damaged_inputs_ += parser.input().damaged_inputs() - damaged_before;
    return !failed_;
}

bool Run::finish(FILE* log) {
    duplicates_.clear();
    // Success is reported only once everything written has reached its file.
    if (!check_all_output_streams() || !put_replaced_outputs_in_place()) {
        fail();
        return false;
    }
    if (settings_.verbose) {
        std::fprintf(log, "%lu game%s matched out of %lu.\n", games_matched_,
                     games_matched_ == 1 ? "" : "s", games_processed_);
    }
    return true;
}

int Run::exit_status() const {
    // Every input was read, but the games after damage in one of them were lost.
    if (failed_ || damaged_inputs_ > 0) {
        return 1;
    }
    // --strict: a game had a fault reported.
    return settings_.strict && GlobalState.faults_reported > 0 ? 2 : 0;
}
