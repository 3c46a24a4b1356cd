// The run object: its steps from the ECO pass to the final count.
#include "run/run.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "eco/eco.h"
#include "frame/mymalloc.h"
#include "reading/grammar.h"
#include "reading/lex.h"
#include "rules/map.h"
#include "run/game.h"
#include "selection/lists.h"

namespace {

// When no ECO file was named (by -e or ECO_FILE) and there is none of the default name in
// the working directory, the opening data shipped with the program is used. A file named
// is never replaced by it, even when its name is the default one.
bool open_shipped_eco_file(bool named) {
    if (named) {
        return false;
    }
    const char* const shipped = installed_eco_file();
    if (shipped == nullptr || !open_eco_file(shipped)) {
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
        init_game_header();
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
    if (!open_eco_file(settings_.eco_file)) {
        const int error = errno;
        if (!open_shipped_eco_file(named)) {
            std::fprintf(context.log, "Unable to open the ECO file %s: %s.\n", settings_.eco_file,
                         std::strerror(error));
            fail();
            return false;
        }
    }
    // The one field of the settings a run changes: the reader, the replay and the writer
    // ask it to tell the opening lines from games.
    GlobalState.parsing_ECO_file = TRUE;
    const bool read = read_games(context, ECOFILE);
    reset_line_number();
    GlobalState.parsing_ECO_file = FALSE;
    return read;
}

bool Run::read_input(GameContext& context) {
    if (!open_first_file()) {
        fail();
        return false;
    }
    return read_games(context, GlobalState.current_file_type);
}

bool Run::read_games(GameContext& context, SourceFileType file_type) {
    game_loop(*this, context, file_type);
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
    return failed_ || damaged_input_count() > 0 ? 1 : 0;
}
