// The program: initialise every subsystem, walk the command line, read the ECO file when
// classification is asked for, read every input, and report the count of matched games.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/argsfile.h"
#include "duplicates/hashing.h"
#include "eco/eco.h"
#include "frame/mymalloc.h"
#include "output/output.h"
#include "reading/grammar.h"
#include "reading/input.h"
#include "reading/lex.h"
#include "rules/map.h"
#include "run/game.h"
#include "selection/lists.h"

namespace {

// How an option letter finds its value.
enum class ValueKind { NONE, ATTACHED_ONLY, VALUE, FILE_NAME, CRITERIA_FILE_NAME };

ValueKind value_kind(char letter) {
    switch (letter) {
    case '#':
    case 'E':
    case 'b':
    case 'w':
        return ValueKind::VALUE;
    case 'A':
    case 'L':
    case 'R':
    case 'a':
    case 'c':
    case 'd':
    case 'f':
    case 'l':
    case 'n':
    case 'o':
        return ValueKind::FILE_NAME;
    case 't':
    case 'v':
    case 'x':
    case 'z':
        return ValueKind::CRITERIA_FILE_NAME;
    case 'T':
    case 'W':
    case 'e':
    case 'h':
        return ValueKind::ATTACHED_ONLY;
    default:
        return ValueKind::NONE;
    }
}

bool ignores_value(char letter) {
    return letter != '\0' && std::strchr("7CDFMNPSUVZrs", letter) != nullptr;
}

[[noreturn]] void value_usage_error(ValueKind kind, char letter) {
    if (kind == ValueKind::VALUE) {
        std::fprintf(GlobalState.logfile, "Usage: -%c value\n", letter);
    } else if (kind == ValueKind::FILE_NAME) {
        std::fprintf(GlobalState.logfile, "Usage: -%c filename\n", letter);
    } else {
        std::fprintf(GlobalState.logfile, "Usage: -%cfilename or -%c filename\n", letter, letter);
    }
    std::exit(1);
}

// Handles the option argv[argnum] and returns how many arguments it used.
int process_option(int argc, char* argv[], int argnum) {
    const char* const argument = argv[argnum];
    const char letter = argument[1];
    const char* const attached = argument[1] == '\0' ? argument + 1 : argument + 2;

    if (letter == '-') {
        const char* const value = argnum + 1 < argc ? argv[argnum + 1] : "";
        return process_long_form_argument(argument + 2, value);
    }
    if (letter == '?') {
        process_argument('h', "");
        return 1;
    }
    if (ignores_value(letter)) {
        process_argument(letter, "");
        return 1;
    }
    const ValueKind kind = value_kind(letter);
    switch (kind) {
    case ValueKind::ATTACHED_ONLY:
        process_argument(letter, attached);
        return 1;
    case ValueKind::VALUE:
    case ValueKind::FILE_NAME:
    case ValueKind::CRITERIA_FILE_NAME:
        if (attached[0] != '\0') {
            process_argument(letter, attached);
            return 1;
        }
        if (argnum + 1 >= argc || argv[argnum + 1][0] == '\0' || argv[argnum + 1][0] == '-') {
            value_usage_error(kind, letter);
        }
        process_argument(letter, argv[argnum + 1]);
        return 2;
    case ValueKind::NONE:
        break;
    }
    std::fprintf(GlobalState.logfile, "Unknown flag %s. Use -%c for usage details.\n", argument,
                 'h');
    std::exit(1);
}

// With the default ECO file name and no such file in the working directory, the opening
// data shipped with the program is used.
bool open_shipped_eco_file(InputReader& input) {
    if (std::strcmp(GlobalState.eco_file, DEFAULT_ECO_FILE) != 0) {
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

int main(int argc, char* argv[]) {
    guard_standard_streams();
    GlobalState.outputfile = stdout;
    GlobalState.logfile = stderr;
    set_output_line_length(75);

    init_tag_lists();
    init_hashtab();
    init_lex_tables();

    int argnum = 1;
    while (argnum < argc) {
        if (argv[argnum][0] == '-') {
            argnum += process_option(argc, argv, argnum);
        } else {
            if (!add_filename_to_source_list(argv[argnum], NORMALFILE)) {
                std::exit(1);
            }
            argnum++;
        }
    }

    // Every input is known now: no output may be one of them.
    if (GlobalState.add_ECO) {
        note_input_file(GlobalState.eco_file);
    }
    if (input_file_name(0) == nullptr) {
        note_standard_input();
    }
    settle_output_files();

    init_duplicate_hash_table();

    unsigned long damaged_inputs = 0;
    if (GlobalState.add_ECO) {
        Parser eco_parser(GlobalState.logfile, game_moves_wanted);
        if (!eco_parser.input().open_file(GlobalState.eco_file, ECOFILE) &&
            !open_shipped_eco_file(eco_parser.input())) {
            std::fprintf(GlobalState.logfile, "Unable to open the ECO file %s.\n",
                         GlobalState.eco_file);
            std::exit(1);
        }
        GlobalState.parsing_ECO_file = TRUE;
        yyparse(eco_parser);
        GlobalState.parsing_ECO_file = FALSE;
        damaged_inputs += eco_parser.input().damaged_inputs();
    }

    Parser parser(GlobalState.logfile, game_moves_wanted);
    if (!parser.input().open_files(run_input_files())) {
        std::exit(1);
    }
    yyparse(parser);
    damaged_inputs += parser.input().damaged_inputs();

    clear_duplicate_hash_table();
    // Success is reported only once everything written has reached its file.
    check_all_output_streams();
    if (GlobalState.verbose) {
        std::fprintf(GlobalState.logfile, "%lu game%s matched out of %lu.\n",
                     GlobalState.num_games_matched, GlobalState.num_games_matched == 1 ? "" : "s",
                     GlobalState.num_games_processed);
    }
    if (GlobalState.logfile != nullptr && GlobalState.logfile != stderr) {
        close_output_file(GlobalState.logfile);
        GlobalState.logfile = stderr;
    }
    check_output_stream(stderr);
    // Every input was read, but the games after damage in one of them were lost.
    return damaged_inputs > 0 ? 1 : 0;
}
