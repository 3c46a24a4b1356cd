// The program: the command line fills the settings, then one run reads the ECO file when
// classification is asked for and every input, and reports the count of matched games.
// The exit status is decided here: 1 after a command-line error or any fault that ended
// the run, or when an input was damaged.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "cli/argsfile.h"
#include "frame/mymalloc.h"
#include "reading/input.h"
#include "run/run.h"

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

// An option letter that takes no value, with the text attached to it: when that text is
// made only of such letters, they are options too (-sr is -s -r); other text is ignored,
// with a warning.
void process_letter_group(char letter, const char* attached) {
    process_argument(letter, "");
    bool letters_only = true;
    for (const char* next = attached; *next != '\0'; ++next) {
        letters_only = letters_only && ignores_value(*next);
    }
    if (!letters_only) {
        std::fprintf(GlobalState.logfile, "-%c takes no value: %s after it is ignored.\n", letter,
                     attached);
        return;
    }
    for (const char* next = attached; *next != '\0'; ++next) {
        process_argument(*next, "");
    }
}

// --name=value: the long option with the value after its '='.
void process_long_option_with_value(const char* name_and_value, const char* equals) {
    const std::string name(name_and_value, equals);
    if (process_long_form_argument(name.c_str(), equals + 1) == 1) {
        std::fprintf(GlobalState.logfile, "--%s takes no value: %s after it is ignored.\n",
                     name.c_str(), equals + 1);
    }
}

// Reports an option whose value is missing.
void value_usage_error(ValueKind kind, char letter) {
    if (kind == ValueKind::VALUE) {
        std::fprintf(GlobalState.logfile, "Usage: -%c value\n", letter);
    } else if (kind == ValueKind::FILE_NAME) {
        std::fprintf(GlobalState.logfile, "Usage: -%c filename\n", letter);
    } else {
        std::fprintf(GlobalState.logfile, "Usage: -%cfilename or -%c filename\n", letter, letter);
    }
}

// Handles the option argv[argnum] and returns how many arguments it used, or 0 after a
// message when it is not a valid option (the run ends with status 1).
int process_option(int argc, char* argv[], int argnum) {
    const char* const argument = argv[argnum];
    const char letter = argument[1];
    const char* const attached = argument[1] == '\0' ? argument + 1 : argument + 2;

    if (letter == '-') {
        if (const char* const equals = std::strchr(argument + 2, '='); equals != nullptr) {
            process_long_option_with_value(argument + 2, equals);
            return 1;
        }
        const char* const value = argnum + 1 < argc ? argv[argnum + 1] : "";
        return process_long_form_argument(argument + 2, value);
    }
    if (letter == '?') {
        process_argument('h', "");
        return 1;
    }
    if (ignores_value(letter)) {
        process_letter_group(letter, attached);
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
            return 0;
        }
        process_argument(letter, argv[argnum + 1]);
        return 2;
    case ValueKind::NONE:
        break;
    }
    std::fprintf(GlobalState.logfile, "Unknown flag %s. Use -%c for usage details.\n", argument,
                 'h');
    return 0;
}

// Reads the command line into the settings and the input list; false after a message
// when it holds an error. Options that end the run where they are read (a file that
// cannot be opened, -h, --version) exit from the option processing.
bool read_command_line(int argc, char* argv[]) {
    int argnum = 1;
    while (argnum < argc) {
        // A lone '-' is no option: it names standard input.
        if (argv[argnum][0] == '-' && argv[argnum][1] != '\0') {
            const int used = process_option(argc, argv, argnum);
            if (used == 0) {
                return false;
            }
            argnum += used;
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
    return settle_output_files();
}

} // namespace

int main(int argc, char* argv[]) {
    guard_standard_streams();
    prepare_tables();
    // -e and ECO_FILE put a copy of the name they give in place of this one.
    const char* const default_eco_file = GlobalState.eco_file;
    if (!read_command_line(argc, argv)) {
        return 1;
    }

    // The settings are complete: from here on they are only read.
    const StateInfo& settings = GlobalState;
    Run run(settings);
    GameContext context(settings.logfile);
    const bool eco_file_named = settings.eco_file != default_eco_file;
    if (run.failed() || (settings.add_ECO && !run.read_eco_file(context, eco_file_named))) {
        return 1;
    }
    if (input_file_name(0) == nullptr && isatty(STDIN_FILENO) != 0) {
        // Someone who forgot to name a file is not left waiting without a word.
        std::fprintf(stderr, "Reading games from standard input (the terminal): end them with "
                             "Ctrl-D, or name the files to read.\n");
    }
    if (!run.read_input(context) || !run.finish(settings.logfile)) {
        return 1;
    }
    if (GlobalState.logfile != nullptr && GlobalState.logfile != stderr) {
        if (!close_output_file(GlobalState.logfile)) {
            return 1;
        }
        GlobalState.logfile = stderr;
    }
    if (!check_output_stream(stderr)) {
        return 1;
    }
    return run.exit_status();
}
