// Where selected games go: numbered and per-ECO output files, and duplicate markers.
#include "run/writer.h"

#include <cstring>

#include "eco/eco.h"
#include "frame/mymalloc.h"
#include "output/output.h"

namespace {

// Size of the buffer in which numbered output file names are built.
constexpr size_t OUTPUT_FILENAME_SIZE = 50;

// The input file named in the last "{ From: " line of the duplicates file.
const char* last_input_file = nullptr;

} // namespace

FILE* select_output_file(StateInfo* GameState, const char* eco) {
    if (GameState->games_per_file > 0) {
        if (GameState->num_games_matched % GameState->games_per_file == 0) {
            forget_output_streams();
            if (GameState->outputfile != nullptr && GameState->outputfile != stdout) {
                close_output_file(GameState->outputfile);
            }
            GameState->outputfile = nullptr;
            char filename[OUTPUT_FILENAME_SIZE];
            std::snprintf(filename, sizeof(filename), "%u%s", GameState->next_file_number,
                          output_file_suffix(GameState->output_format));
            GameState->outputfile = MustOpen(filename, "w");
            GameState->next_file_number++;
        }
    } else if (GameState->ECO_level > 0 && GameState->outputfile != nullptr) {
        forget_output_streams();
        if (GameState->outputfile != stdout) {
            close_output_file(GameState->outputfile);
        }
        GameState->outputfile = open_eco_output_file(GameState->ECO_level, eco);
    }
    return GameState->outputfile;
}

void write_duplicate_markers(FILE* outfp, const char* input_file, const char* first_found_in) {
    if (input_file != nullptr &&
        (last_input_file == nullptr || std::strcmp(input_file, last_input_file) != 0)) {
        print_str(outfp, "{ From: ");
        print_str(outfp, input_file);
        print_str(outfp, " }");
        terminate_line(outfp);
        last_input_file = input_file;
    }
    print_str(outfp, "{ First found in: ");
    print_str(outfp, first_found_in);
    print_str(outfp, " }");
    terminate_line(outfp);
}
