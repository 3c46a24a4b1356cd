/*
 * Turns command-line options and argument files into settings in GlobalState and into criteria
 * passed to the selection code. process_argument performs one lettered option;
 * process_long_form_argument either translates a long name into such a letter or changes the
 * settings itself. read_args_file takes a file line by line: classify_arg tells option lines from
 * the rest, process_option_line performs them and says which block is open, and
 * process_criteria_line passes on the lines of that block. An argument file may name another, so
 * these functions call one another recursively, with args_files_being_read as their shared stack.
 * Options take effect at once and several test what earlier ones set, so their order matters. A
 * bad value usually ends the run through fatal.
 */
#include "cli/argsfile.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "eco/eco.h"
#include "frame/lines.h"
#include "frame/mymalloc.h"
#include "frame/typedef.h"
#include "output/output.h"
#include "reading/input.h"
#include "selection/end.h"
#include "selection/lists.h"
#include "selection/moves.h"
#include "selection/positions.h"

namespace {

// The version text and the date of this version, shown by -h and --version.
constexpr const char* version_text = TARNWICK_VERSION;
constexpr const char* release_date = "2026-12-17";

// The argument lines of the usage text, each written on a line of its own.
constexpr const char* usage_lines[] = {
    "-7 -- output only the seven tag roster for each game. Other tags (apart",
    "      from FEN and possibly ECO) are discarded (See -e).",
    "-#num -- output num games per file, to files named 1.pgn, 2.pgn, etc.",
    "",
    "-aoutputfile -- append extracted games to outputfile. (See -o).",
    "-Aargsfile -- read the program's arguments from argsfile.",
    "-b[elu]num -- restricted bounds on the number of moves in a game.",
    "       lnum set a lower bound of `num' moves,",
    "       unum set an upper bound of `num' moves,",
    "       otherwise num (or enum) means equal-to `num' moves.",
    "-cfile[.pgn] -- Use file.pgn as a check-file for duplicates or",
    "      contents of file (no pgn suffix) as a list of check-file names.",
    "-C -- don't include comments in the output. Ordinarily these are retained.",
    "-dduplicates -- write duplicate games to the file duplicates.",
    "-D -- don't output duplicate games.",
    "-eECO_file -- perform ECO classification of games. The optional",
    "      ECO_file should contain a PGN format list of ECO lines",
    "      Default is to use eco.pgn from the current directory.",
    "-E[123 etc.] -- split output into separate files according to ECO.",
    "      E1 : Produce files from ECO letter, A.pgn, B.pgn, ...",
    "      E2 : Produce files from ECO letter and first digit, A0.pgn, ...",
    "      E3 : Produce files from full ECO code, A00.pgn, A01.pgn, ...",
    "      Further digits may be used to produce non-standard further",
    "      refined division of games.",
    "      All files are opened in append mode.",
    "-F -- output a FEN string comment of the final game position.",
    "-ffile_list  -- file_list contains the list of PGN source files, one per line.",
    "-h -- print details of the arguments.",
    "-llogfile  -- Save the diagnostics in logfile rather than using stderr.",
    "-Llogfile  -- Append all diagnostics to logfile, rather than overwriting.",
    "-M -- Match only games which end in checkmate.",
    "-noutputfile -- Write all valid games not otherwise output to outputfile.",
    "-N -- don't include NAGs in the output. Ordinarily these are retained.",
    "-ooutputfile -- write extracted games to outputfile (existing contents lost).",
    "-P -- don't match permutations of the textual variations (-v).",
    "-Rtagorder -- Use the tag ordering specified in the file tagorder.",
    "-r -- report any errors but don't extract.",
    "-S -- Use a simple soundex algorithm for some tag matches. If used",
    "      this option must precede the -t or -T options.",
    "-s -- silent mode: don't report each game as it is extracted.",
    "-ttagfile -- file of player, date, result or FEN extraction criteria.",
    "-Tcriterion -- player, date, or result extraction criterion.",
    "-U -- don't output games that only occur once. (See -d).",
    "-vvariations -- the file variations contains the textual lines of interest.",
    "-V -- don't include variations in the output. Ordinarily these are retained.",
    "-wwidth -- set width as an approximate line width for output.",
    "-W[cm|epd|halg|lalg|elalg|san|uci|json] -- specify the output format to use.",
    "      Default is SAN.",
    "      -W means use the input format.",
    "      -Wcm is (a possibly obsolete) ChessMaster format.",
    "      -Wepd is EPD format.",
    "      -Wsan[PNBRQK] for language specific output.",
    "      -Whalg is hyphenated long algebraic.",
    "      -Wlalg is long algebraic.",
    "      -Welalg is enhanced long algebraic.",
    "      -Wuci is output compatible with the UCI protocol.",
    "      -Wjson is one JSON object per game per line (JSON Lines).",
    "-xvariations -- the file variations contains the lines resulting in",
    "                positions of interest.",
    "-zendings -- the file endings contains the end positions of interest.",
    "-Z -- use a scratch file as an external hash table for duplicates.",
    "      Use when MallocOrDie messages occur with big datasets.",
    "",
    "--append - see -a",
    "--checkfile - see -c",
    "--checkmate - see -M",
    "--duplicates - see -d",
    "--evaluation - include a position evaluation after each move",
    "--fencomments - include a FEN string after each move",
    "--fuzzydepth plies - positional duplicates match",
    "--help - see -h",
    "--linelength - see -w",
    "--markmatches - mark positional and material matches with a comment; see -t, -v, and -z",
    "--nochecks - don't output + and # after moves.",
    "--nocomments - see -C",
    "--noduplicates - see -D",
    "--nomovenumbers - don't output move numbers.",
    "--nonags - see -N",
    "--noresults - don't output results.",
    "--notags - don't output any tags.",
    "--nounique - see -U",
    "--novars - see -V",
    "--output - see -o",
    "--plylimit - limit the number of plies output.",
    "--seven - see -7",
    "--stalemate - only output games that end in stalemate.",
    "--strict - exit with status 2 when a fault was reported in any game.",
    "--version - print the current version number and exit.",
    "",
    "Letters that take no value may be grouped (-sr is -s -r); a long option takes",
    "its value also as --name=value; a file named - is standard input.",
};

// The count is kept by hand: adding or removing a usage line stops the build until the number here
// is changed as well.
static_assert(sizeof(usage_lines) / sizeof(usage_lines[0]) == 91, "91 lines of usage");

// The format attribute lets the compiler check the arguments against the format, so text from the
// user has to go through %s. GlobalState.logfile is looked up on each call, so messages follow a
// -l or -L performed earlier.
__attribute__((format(printf, 1, 2))) void log_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(GlobalState.logfile, format, args);
    va_end(args);
}

// Writes a message to the log and ends the run with status 1.
__attribute__((format(printf, 1, 2), noreturn)) void fatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(GlobalState.logfile, format, args);
    va_end(args);
    // Callers count on this call not returning. The NONE and NEGATIVE cases of --fuzzydepth and
    // --plylimit have no break and would otherwise run on into the OK case.
    exit(1);
}

// Reads an unsigned decimal number at the start of text (after white space);
// FALSE when there is none or it does not fit in an unsigned int. Text after
// the digits is ignored.
Boolean read_unsigned(const char* text, unsigned* value) {
    // The cast matters because isspace and isdigit are undefined for negative values, which a
    // plain char can hold for bytes above 127.
    while (isspace(static_cast<unsigned char>(*text))) {
        text++;
    }
    // A sign is not a digit, so "-5" and "+5" are both refused here.
    if (!isdigit(static_cast<unsigned char>(*text))) {
        return FALSE;
    }
    unsigned long long number = 0;
    for (; isdigit(static_cast<unsigned char>(*text)); text++) {
        number = number * 10 + static_cast<unsigned>(*text - '0');
        // Testing after each digit keeps number from wrapping, since it is at most UINT_MAX before
        // the next multiplication by ten. With a 32-bit unsigned int, 4294967295 is accepted and
        // 4294967296 is refused. The caller's variable is left unchanged on failure.
        if (number > UINT_MAX) {
            return FALSE;
        }
    }
    *value = static_cast<unsigned>(number);
    return TRUE;
}

// NEGATIVE is kept apart from NONE so that the caller can tell a number below zero from text with
// no usable number, and word its message to suit.
enum class SignedRead { NONE, NEGATIVE, OK };

// Reads a signed decimal number at the start of text (after white space) that
// must be at least 0 and at most limit. A number beyond limit counts as none.
SignedRead read_non_negative(const char* text, unsigned long long limit,
                             unsigned long long* value) {
    while (isspace(static_cast<unsigned char>(*text))) {
        text++;
    }
    Boolean negative = FALSE;
    // One sign is accepted and the digits must follow it directly: "+7" reads as 7, while "- 7"
    // and "--7" count as no number.
    if (*text == '-' || *text == '+') {
        negative = *text == '-' ? TRUE : FALSE;
        text++;
    }
    if (!isdigit(static_cast<unsigned char>(*text))) {
        return SignedRead::NONE;
    }
    unsigned long long number = 0;
    Boolean too_big = FALSE;
    for (; isdigit(static_cast<unsigned char>(*text)); text++) {
        // Once the limit is passed, the remaining digits are stepped over without being added, so
        // a very long number cannot wrap round to a small one that looks valid.
        if (!too_big) {
            number = number * 10 + static_cast<unsigned>(*text - '0');
            too_big = number > limit ? TRUE : FALSE;
        }
    }
    // The sign is judged before the size, so "-99999999999" is reported as negative rather than as
    // missing. "-0" passes this test and is read as 0.
    if (negative && (too_big || number != 0)) {
        return SignedRead::NEGATIVE;
    }
    if (too_big) {
        return SignedRead::NONE;
    }
    *value = number;
    return SignedRead::OK;
}

// -o and -a: the selected games go to one named file.
void select_output_file_name(char letter, const char* filename, const char* mode) {
    // After -E or -# this option is reported and dropped, and the run goes on. In the reverse
    // order, -E or -# after a named output file, the run ends instead.
    if (GlobalState.ECO_level > 0) {
        log_message("-%c conflicts with -E\n", letter);
        return;
    }
    if (GlobalState.games_per_file > 0) {
        log_message("-%c conflicts with -#\n", letter);
        return;
    }
    if (GlobalState.output_filename != nullptr) {
        fatal("-%c: File %s has already been selected for output.\n", letter,
              GlobalState.output_filename);
    }
    if (*filename == '\0') {
        fatal("Usage: -%cfilename.\n", letter);
    }
    // An output stream opened earlier is closed before it is replaced, and a failed close ends the
    // run. Standard output is left open.
    if (GlobalState.outputfile != nullptr && GlobalState.outputfile != stdout) {
        if (!close_output_file(GlobalState.outputfile)) {
            exit(1);
        }
    }
    // Cleared first so that the settings do not hold the stream just closed while the new one is
    // being opened.
    GlobalState.outputfile = nullptr;
    GlobalState.outputfile = mode[0] == 'w' ? MustReplace(filename) : MustOpen(filename, mode);
    // This name marks the choice as made: a later -o, -a, -E or -# finds it set and ends the run.
    GlobalState.output_filename = StringCopy(filename);
}

// -l and -L: diagnostics go to the named file; one that cannot be opened ends the run,
// as any other output does.
void select_log_file(const char* filename, const char* mode) {
    // The old log is closed before the new one is opened, except for stderr, which must stay
    // usable for the failure message below.
    if (GlobalState.logfile != stderr && GlobalState.logfile != nullptr) {
        if (!close_output_file(GlobalState.logfile)) {
            exit(1);
        }
    }
    GlobalState.logfile = open_log_file(filename, mode);
    if (GlobalState.logfile == nullptr) {
        // The error number is saved straight away because later library calls may change errno.
        // The log is then set back to stderr so that it is not left null when the run ends.
        const int error = errno;
        GlobalState.logfile = stderr;
        fprintf(stderr, "Unable to open %s for writing: %s.\n", filename, strerror(error));
        exit(1);
    }
}

// Splitting by number of games excludes both -E and a named output file. A value of 0 is accepted
// and leaves games_per_file at 0, which the conflict tests in -o, -a and -E treat as not set.
void games_per_file(char letter, const char* value) {
    if (GlobalState.ECO_level > 0) {
        fatal("-%c conflicts with -E.\n", letter);
    }
    if (GlobalState.output_filename != nullptr) {
        fatal("-%c: File %s has already been selected for output.\n", letter,
              GlobalState.output_filename);
    }
    unsigned count = 0;
    if (!read_unsigned(value, &count)) {
        fatal("-%c should be followed by an unsigned integer.\n", letter);
    }
    GlobalState.games_per_file = count;
}

void output_format(const char* value) {
    const OutputFormat format = which_output_format(value);
    GlobalState.output_format = format;
    // Only UCI changes other settings. They are not put back if another format is chosen later,
    // and the line length set here replaces that of an earlier -w, while a later -w replaces this
    // one.
    if (format == UCI) {
        // Moves an engine can read: bare long algebraic moves on one long line, with the
        // engine's own null move.
        GlobalState.keep_NAGs = FALSE;
        GlobalState.keep_comments = FALSE;
        GlobalState.keep_move_numbers = FALSE;
        GlobalState.keep_checks = FALSE;
        GlobalState.keep_variations = FALSE;
        set_output_line_length(5000);
    }
}

void list_of_files(char letter, const char* filename) {
    // A missing name is only logged here, so the run continues without the list, whereas a list
    // that cannot be added ends it.
    if (*filename == '\0') {
        log_message("Filename expected with -%c\n", letter);
        return;
    }
    FILE* fp = MustOpen(filename, "r");
    if (!add_filename_list_from_file(fp, NORMALFILE)) {
        exit(1);
    }
    fclose(fp);
}

// -c: a name ending in the PGN suffix is a check file itself; any other name
// is a file listing check files, one per line.
void check_files(const char* filename) {
    if (*filename == '\0') {
        return;
    }
    // The suffix is the one for SAN whatever -W has chosen, so the meaning of a -c name does not
    // depend on the output format or on the order of the options.
    const char* suffix = output_file_suffix(SAN);
    const size_t name_length = strlen(filename);
    const size_t suffix_length = strlen(suffix);
    // The name must be longer than the suffix, so a name that is nothing but the suffix is read as
    // a list. With ".pgn", "a.pgn" is compared from its second character on. Case is ignored, so
    // "A.PGN" is a check file too.
    if (name_length > suffix_length &&
        stringcompare(filename + name_length - suffix_length, suffix) == 0) {
        if (!add_filename_to_source_list(filename, CHECKFILE)) {
            exit(1);
        }
    } else {
        FILE* fp = MustOpen(filename, "r");
        if (!add_filename_list_from_file(fp, CHECKFILE)) {
            exit(1);
        }
        fclose(fp);
    }
}

// -b: 'l', 'u' or 'e' and a number of moves; a bare number means 'e'. A lower
// bound above the upper one (or the reverse) is reported and ignored.
void move_bounds(char letter, const char* value) {
    char kind = value[0];
    // For an empty value this points beyond the terminating NUL, but kind is then NUL, and the
    // test of the letters below ends the run before number_text is read.
    const char* number_text = value + 1;
    if (isdigit(static_cast<unsigned char>(kind))) {
        kind = 'e';
        // A bare number has no letter to step over, so reading starts at the first character: "40"
        // is handled just as "e40" is.
        number_text = value;
    } else if (kind != 'l' && kind != 'u' && kind != 'e') {
        log_message("-%c must be followed by e, l, or u.\n", letter);
        fatal("-%c should be in the form -%c[elu]number.\n", letter, letter);
    }
    unsigned bound = 0;
    if (!read_unsigned(number_text, &bound)) {
        fatal("-%c should be in the form -%c[elu]number.\n", letter, letter);
    }
    // Set before the bound is compared with the other one, so checking is on even when the new
    // bound is then ignored; the bounds already held stay in force.
    GlobalState.check_move_bounds = TRUE;
    switch (kind) {
    case 'l':
        // With an upper bound of 30, "l40" is reported and dropped, while "l30" is kept, since
        // equal bounds allow exactly one length.
        if (bound > GlobalState.upper_move_bound) {
            log_message("Lower bound is greater than the upper bound; -%c ignored.\n", letter);
        } else {
            GlobalState.lower_move_bound = bound;
        }
        break;
    case 'u':
        if (bound < GlobalState.lower_move_bound) {
            log_message("Upper bound is smaller than the lower bound; -%c ignored.\n", letter);
        } else {
            GlobalState.upper_move_bound = bound;
        }
        break;
    default:
        // Both bounds are replaced together, so they cannot contradict each other, and any earlier
        // l or u bound is overwritten without a message.
        GlobalState.lower_move_bound = bound;
        GlobalState.upper_move_bound = bound;
        break;
    }
}

void variations_file(const char* filename) {
    if (*filename == '\0') {
        return;
    }
    FILE* fp = MustOpen(filename, "r");
    add_textual_variations_from_file(fp);
    fclose(fp);
}

// The argument files being read, outermost first, by device and inode: a file
// that names itself, directly or through others, is not read again.
struct OpenArgsFile {
    // Device and inode together identify a file on the system, so the same file is recognised even
    // when it is reached by another path or through a link.
    dev_t device;
    ino_t inode;
};
// Used as a stack: read_args_file pushes an entry once the file is open and pops it when the file
// has been read. Its size is therefore the current depth of nesting, not the number of files read
// so far.
std::vector<OpenArgsFile> args_files_being_read;
// How deep argument files may name one another: far more than any real use, and little
// enough stack.
constexpr size_t MAX_ARGS_FILE_DEPTH = 64;

// The letters an argument file accepts on its option lines.
constexpr const char args_file_letters[] = "#-7?ACDEFLMNPRSTUVWZabcdefhlnorstvwxz";

// Performs one criteria line of the block opened by linetype. The line's
// storage passes to the receiver, except for tag and ending lines.
void process_criteria_line(const char* infile, int linetype, char* line) {
    // The cases must match the block letters that process_option_line returns. A letter added
    // there but not here would reach the internal error in the default case.
    switch (linetype) {
    case TAG_ROSTER_ARGUMENT:
        process_roster_line(line);
        break;
    case TAGS_ARGUMENT:
        process_tag_line(infile, line);
        free(line);
        break;
    case MOVES_ARGUMENT:
        add_textual_variation_from_line(line);
        break;
    case POSITIONS_ARGUMENT:
        add_positional_variation_from_line(line);
        break;
    case ENDINGS_ARGUMENT:
        process_ending_line(line);
        free(line);
        break;
    default:
        fprintf(GlobalState.logfile, "Internal error: unknown linetype %d in read_args_file\n",
                linetype);
        exit(-1);
    }
}

// Performs one option line; returns the line type in force after it.
int process_option_line(char letter, const char* line, int linetype) {
    // Skips the prefix and the option letter: ":-ogames.pgn" gives "games.pgn". classify_arg has
    // already made sure that the letter is there, so at the least this points to the terminating
    // NUL.
    const char* value = line + argument_prefix_len + 1;
    switch (letter) {
    case TAG_ROSTER_ARGUMENT:
    case TAGS_ARGUMENT:
    case MOVES_ARGUMENT:
    case POSITIONS_ARGUMENT:
    case ENDINGS_ARGUMENT:
        // A block can be opened with or without a file name. For these five letters
        // process_argument does nothing with an empty value, so ":-t" on its own merely announces
        // the tag lines that follow it.
        process_argument(letter, value);
        return letter;
    case LONG_FORM_ARGUMENT: {
        const char* name = value;
        // The name ends at the first space: ":--plylimit 20" gives the name "plylimit" and the
        // value "20". Without a space the whole rest is the name and the value is empty.
        const char* space = strchr(name, ' ');
        if (space == nullptr) {
            process_long_form_argument(name, "");
            return NO_ARGUMENT_MATCH;
        }
        const std::string_view long_name(name, static_cast<size_t>(space - name));
        // The name is copied because it has to end in a NUL, while in the line a space follows it
        // and the line is const here.
        char* const copy = static_cast<char*>(MallocOrDie(long_name.size() + 1));
        memcpy(copy, long_name.data(), long_name.size());
        copy[long_name.size()] = '\0';
        process_long_form_argument(copy, skip_leading_spaces(space));
        free(copy);
        // A long option with a value leaves an open criteria block open, so criteria lines may go
        // on after it. The form without a value, above, closes the block.
        return linetype;
    }
    case SEVEN_TAG_ROSTER_ARGUMENT:
    case DONT_KEEP_COMMENTS_ARGUMENT:
    case DONT_KEEP_DUPLICATES_ARGUMENT:
    case OUTPUT_FEN_STRING_ARGUMENT:
    case MATCH_CHECKMATE_ARGUMENT:
    case DONT_KEEP_NAGS_ARGUMENT:
    case DONT_MATCH_PERMUTATIONS_ARGUMENT:
    case USE_SOUNDEX_ARGUMENT:
    case SUPPRESS_ORIGINALS_ARGUMENT:
    case DONT_KEEP_VARIATIONS_ARGUMENT:
    case USE_VIRTUAL_HASH_TABLE_ARGUMENT:
    case HELP_ARGUMENT:
    case CHECK_ONLY_ARGUMENT:
    case KEEP_SILENT_ARGUMENT:
        // These letters take no value, so any text after them on the line is dropped by passing an
        // empty string.
        process_argument(letter, "");
        return NO_ARGUMENT_MATCH;
    case ALTERNATIVE_HELP_ARGUMENT:
        process_argument(HELP_ARGUMENT, "");
        return NO_ARGUMENT_MATCH;
    default:
        process_argument(letter, value);
        // Any other lettered option closes the block; a criteria line directly after it ends the
        // run as one without an argument type.
        return NO_ARGUMENT_MATCH;
    }
}

// -E: one output file per ECO code, named by its first level characters.
void eco_output_level(char letter, const char* value) {
    if (GlobalState.output_filename != nullptr) {
        fatal("-%c: File %s has already been selected for output.\n", letter,
              GlobalState.output_filename);
    }
    if (GlobalState.games_per_file > 0) {
        fatal("-%c conflicts with -#.\n", letter);
    }
    unsigned level = 0;
    if (!read_unsigned(value, &level)) {
        fatal("-%c requires a number attached, e.g., -%c1.\n", letter, letter);
    }
    if (level < MIN_ECO_LEVEL || level > MAX_ECO_LEVEL) {
        fatal("-%c level should be between %u and %u.\n", letter,
              static_cast<unsigned>(MIN_ECO_LEVEL), static_cast<unsigned>(MAX_ECO_LEVEL));
    }
    // The range test above comes first so that only a level within the two limits is converted to
    // the enumeration. A level above 0 is what -o, -a and -# later test for.
    GlobalState.ECO_level = static_cast<EcoDivision>(level);
}

// -e: classify games; the ECO file is the one named, else the one in ECO_FILE, else the
// one already chosen.
void use_eco_file(const char* filename) {
    GlobalState.add_ECO = TRUE;
    if (*filename != '\0') {
        GlobalState.eco_file = StringCopy(filename);
    } else if (const char* from_environment = getenv("ECO_FILE"); from_environment != nullptr) {
        // The text is copied because the string getenv returns belongs to the environment and may
        // change later.
        GlobalState.eco_file = StringCopy(from_environment);
    }
    initEcoTable();
}

// The long options that only change settings, and those that stand for a letter.
struct LongSynonym {
    // Written without the leading dashes and compared without regard to case.
    const char* name;
    char letter;
    // Counts the option itself: 2 when a value follows it, 1 when it stands alone.
    // process_long_form_argument returns this number, and also uses it to decide whether to pass
    // the value on.
    int arguments_used;
};

// This table is searched before the options that have code of their own. An entry whose letter
// needs a value must have 2 here, or that letter would be performed with an empty one.
constexpr LongSynonym long_synonyms[] = {
    {"append", APPEND_TO_OUTPUT_FILE_ARGUMENT, 2},
    {"checkfile", CHECK_FILE_ARGUMENT, 2},
    {"checkmate", MATCH_CHECKMATE_ARGUMENT, 1},
    {"duplicates", DUPLICATES_FILE_ARGUMENT, 2},
    {"help", HELP_ARGUMENT, 1},
    {"linelength", LINE_WIDTH_ARGUMENT, 2},
    {"nocomments", DONT_KEEP_COMMENTS_ARGUMENT, 1},
    {"noduplicates", DONT_KEEP_DUPLICATES_ARGUMENT, 1},
    {"nonags", DONT_KEEP_NAGS_ARGUMENT, 1},
    {"nounique", SUPPRESS_ORIGINALS_ARGUMENT, 1},
    {"novars", DONT_KEEP_VARIATIONS_ARGUMENT, 1},
    {"output", WRITE_TO_OUTPUT_FILE_ARGUMENT, 2},
    {"seven", SEVEN_TAG_ROSTER_ARGUMENT, 1},
};

} // namespace

const char argument_prefix[3] = ":-";
// Must stay equal to the length of the prefix without its NUL; classify_arg and
// process_option_line both use it to find the letter.
const int argument_prefix_len = 2;

ArgType classify_arg(const char* line) {
    // A line that is just ":-" is too short to hold a letter and is no option. read_args_file then
    // sees its colon and takes it as the file name "-".
    if (strncmp(line, argument_prefix, argument_prefix_len) != 0 ||
        strlen(line) <= static_cast<size_t>(argument_prefix_len)) {
        return NO_ARGUMENT_MATCH;
    }
    const char letter = line[argument_prefix_len];
    // strchr also finds the terminating NUL of the list, so a NUL letter has to be ruled out
    // separately.
    if (letter == '\0' || strchr(args_file_letters, letter) == nullptr) {
        fatal("Unrecognized argument: %s in the argument file.\n", line);
    }
    // The values of ArgType are the option letters themselves, which is why the cast is enough and
    // why process_option_line can switch on a plain char.
    return static_cast<ArgType>(letter);
}

void read_args_file(const char* infile) {
    // Tested before opening, so 64 files can be open inside one another and the next one ends the
    // run. Files named one after another at the same level do not add up.
    if (args_files_being_read.size() >= MAX_ARGS_FILE_DEPTH) {
        fatal("Argument file %s is not read: argument files are nested more than %zu deep.\n",
              infile, MAX_ARGS_FILE_DEPTH);
    }
    FILE* fp = open_text_file(infile);
    if (fp == nullptr) {
        fatal("Cannot open %s for reading: %s.\n", infile, strerror(errno));
    }
    note_input_file(infile);
    struct stat status;
    // The open stream is examined rather than the name, so the identity is that of the file really
    // being read, even if the name has since come to mean another.
    if (fstat(fileno(fp), &status) == 0) {
        for (const OpenArgsFile& open_file : args_files_being_read) {
            // A file that leads back to itself is reported and skipped, not fatal: the outer file
            // goes on with its next line. Nothing has been pushed yet, so nothing is popped here.
            if (open_file.device == status.st_dev && open_file.inode == status.st_ino) {
                log_message("Argument file %s is already being read; it is not read again.\n",
                            infile);
                fclose(fp);
                return;
            }
        }
        args_files_being_read.push_back(OpenArgsFile{status.st_dev, status.st_ino});
    } else {
        // An entry is pushed even when the identity is unknown, for example for a stream without a
        // file descriptor, so that the depth still counts and the pop at the end has its match.
        args_files_being_read.push_back(OpenArgsFile{0, 0});
    }
    // Held per call, so an argument file starts with no block open, and a nested file does not
    // disturb the block of the file that names it.
    int linetype = NO_ARGUMENT_MATCH;
    char* line;
    // Each line read is owned by this loop: every branch that goes on must free it or pass it to
    // process_criteria_line, which takes care of it from there.
    while ((line = read_line(fp)) != nullptr) {
        // A blank line is skipped without closing the block, so criteria may be set out with gaps
        // between them.
        if (blank_line(line)) {
            free(line);
            continue;
        }
        const int letter = classify_arg(line);
        if (letter != NO_ARGUMENT_MATCH) {
            linetype = process_option_line(static_cast<char>(letter), line, linetype);
            free(line);
        } else if (line[0] == ':') {
            // A colon without a dash names an input file: ":games.pgn" adds "games.pgn". The open
            // block stays as it was, and the result is kept so that the line is freed before a
            // failure ends the run.
            const Boolean added = add_filename_to_source_list(line + 1, NORMALFILE);
            free(line);
            if (!added) {
                exit(1);
            }
        } else if (linetype == NO_ARGUMENT_MATCH) {
            log_message("Missing argument type for line %s in the argument file.\n", line);
            free(line);
            exit(1);
        } else {
            process_criteria_line(infile, linetype, line);
        }
    }
    fclose(fp);
    // Nested files have removed their own entries by now, so the last one belongs to this file.
    // Once it is gone, the same file may be named and read again.
    args_files_being_read.pop_back();
}

// Skips spaces but not tabs, and returns a pointer into str itself, so the result lasts no longer
// than str does.
const char* skip_leading_spaces(const char* str) {
    while (*str == ' ') {
        str++;
    }
    return str;
}

int stringcompare(const char* s1, const char* s2) {
    // No test for the end of s2 is needed: its NUL differs from the character of s1, which is not
    // NUL here, and so stops the loop.
    while (*s1 != '\0' &&
           tolower(static_cast<unsigned char>(*s1)) == tolower(static_cast<unsigned char>(*s2))) {
        s1++;
        s2++;
    }
    // The sign tells the order as with strcmp. For "abc" and "abcd" the loop stops at the end of
    // s1, and NUL minus 'd' is negative; 0 means equal apart from case.
    return tolower(static_cast<unsigned char>(*s1)) - tolower(static_cast<unsigned char>(*s2));
}

void usage_and_exit(void) {
    // The text goes to the log, so an earlier -l or -L sends the help to that file. The run then
    // ends with status 1, unlike --version, which ends with 0.
    log_message("tarnwick %s (%s): a Portable Game Notation (PGN) manipulator.\n", version_text,
                release_date);
    log_message("Copyright (c) the tarnwick developers.\n");
    log_message("Distributed without any warranty, in the hope that it is useful.\n\n");
    log_message("Usage: tarnwick [arguments] [file.pgn ...]\n");
    for (const char* line : usage_lines) {
        log_message("%s\n", line);
    }
    exit(1);
}

void process_argument(char arg_letter, const char* associated_value) {
    // The name, for options that take a file.
    const char* filename = skip_leading_spaces(associated_value);
    // Options that take a file use filename, without its leading spaces. Numbers, formats and tag
    // criteria get the value as given; read_unsigned skips white space by itself.
    switch (arg_letter) {
    case GAMES_PER_FILE_ARGUMENT:
        games_per_file(arg_letter, associated_value);
        break;
    case FILE_OF_ARGUMENTS_ARGUMENT:
        if (*filename == '\0') {
            log_message("Usage: -%cfilename.\n", arg_letter);
        } else {
            // The named file is performed in full at this point, before the options that come
            // after it, so those see the settings it made.
            read_args_file(filename);
        }
        break;
    case BOUNDS_ARGUMENT:
        move_bounds(arg_letter, associated_value);
        break;
    case MATCH_CHECKMATE_ARGUMENT:
        GlobalState.match_only_checkmate = TRUE;
        break;
    case DONT_MATCH_PERMUTATIONS_ARGUMENT:
        GlobalState.match_permutations = FALSE;
        break;
    case USE_SOUNDEX_ARGUMENT:
        GlobalState.use_soundex = TRUE;
        break;
    case TAG_EXTRACTION_ARGUMENT:
        extract_tag_argument(associated_value);
        break;
    case TAGS_ARGUMENT:
        if (*filename != '\0') {
            read_tag_file(filename);
        }
        break;
    case MOVES_ARGUMENT:
        variations_file(filename);
        break;
    case SEVEN_TAG_ROSTER_ARGUMENT:
        // --notags makes the same test the other way round, so the clash is caught in either
        // order.
        if (GlobalState.tag_output_format == NO_TAGS) {
            fatal("-%c clashes with another argument.\n", arg_letter);
        }
        GlobalState.tag_output_format = SEVEN_TAG_ROSTER;
        break;
    case APPEND_TO_OUTPUT_FILE_ARGUMENT:
        select_output_file_name(arg_letter, filename, "a");
        break;
    case WRITE_TO_OUTPUT_FILE_ARGUMENT:
        select_output_file_name(arg_letter, filename, "w");
        break;
    case DONT_KEEP_COMMENTS_ARGUMENT:
        GlobalState.keep_comments = FALSE;
        break;
    case DONT_KEEP_DUPLICATES_ARGUMENT:
        // -D and -d each test for the other, so naming a file for duplicates and suppressing them
        // cannot both be in force.
        if (GlobalState.duplicate_file != nullptr) {
            fatal("-%c clashes with -%c flag.\n", DONT_KEEP_DUPLICATES_ARGUMENT,
                  DUPLICATES_FILE_ARGUMENT);
        }
        GlobalState.suppress_duplicates = TRUE;
        break;
    case DUPLICATES_FILE_ARGUMENT:
        if (*filename == '\0') {
            fatal("Usage: -%cfilename.\n", arg_letter);
        }
        if (GlobalState.suppress_duplicates) {
            fatal("-%c clashes with the -%c flag.\n", DUPLICATES_FILE_ARGUMENT,
                  DONT_KEEP_DUPLICATES_ARGUMENT);
        }
        // A second -d closes the earlier file and takes its place, while a second -o or -a ends
        // the run.
        if (GlobalState.duplicate_file != nullptr) {
            if (!close_output_file(GlobalState.duplicate_file)) {
                exit(1);
            }
        }
        GlobalState.duplicate_file = MustReplace(filename);
        break;
    case SUPPRESS_ORIGINALS_ARGUMENT:
        GlobalState.suppress_originals = TRUE;
        break;
    case USE_VIRTUAL_HASH_TABLE_ARGUMENT:
        GlobalState.use_virtual_hash_table = TRUE;
        break;
    case CHECK_FILE_ARGUMENT:
        check_files(filename);
        break;
    case OUTPUT_FEN_STRING_ARGUMENT:
        // A FEN comment after every move already shows the final position.
        GlobalState.output_FEN_string = GlobalState.add_FEN_comments ? FALSE : TRUE;
        break;
    case FILE_OF_FILES_ARGUMENT:
        list_of_files(arg_letter, filename);
        break;
    case HELP_ARGUMENT:
    case ALTERNATIVE_HELP_ARGUMENT:
        // No break is needed, as this call ends the run.
        usage_and_exit();
    case APPEND_TO_LOG_FILE_ARGUMENT:
        select_log_file(filename, "a");
        break;
    case WRITE_TO_LOG_FILE_ARGUMENT:
        select_log_file(filename, "w");
        break;
    case DONT_KEEP_NAGS_ARGUMENT:
        GlobalState.keep_NAGs = FALSE;
        break;
    case NON_MATCHING_GAMES_ARGUMENT:
        if (*filename == '\0') {
            fatal("Usage: -%cfilename.\n", arg_letter);
        }
        if (GlobalState.non_matching_file != nullptr) {
            if (!close_output_file(GlobalState.non_matching_file)) {
                exit(1);
            }
        }
        GlobalState.non_matching_file = MustReplace(filename);
        break;
    case TAG_ROSTER_ARGUMENT:
        if (*filename != '\0') {
            read_tag_roster_file(filename);
        }
        break;
    case CHECK_ONLY_ARGUMENT:
        GlobalState.check_only = TRUE;
        break;
    case KEEP_SILENT_ARGUMENT:
        GlobalState.verbose = FALSE;
        break;
    case DONT_KEEP_VARIATIONS_ARGUMENT:
        GlobalState.keep_variations = FALSE;
        break;
    case OUTPUT_FORMAT_ARGUMENT:
        output_format(associated_value);
        break;
    case LINE_WIDTH_ARGUMENT: {
        unsigned width = 0;
        if (!read_unsigned(associated_value, &width)) {
            fatal("-%c should be followed by an unsigned integer.\n", arg_letter);
        }
        set_output_line_length(width);
        break;
    }
    case POSITIONS_ARGUMENT:
        if (*filename != '\0') {
            FILE* positions = MustOpen(filename, "r");
            add_positional_variations_from_file(positions);
            fclose(positions);
        }
        break;
    case ENDINGS_ARGUMENT:
        // The empty name is tested first, so opening a block of endings without a file is not
        // mistaken for a failed read.
        if (*filename != '\0' && !build_endings(filename)) {
            exit(1);
        }
        break;
    case ECO_OUTPUT_LEVEL_ARGUMENT:
        eco_output_level(arg_letter, associated_value);
        break;
    case USE_ECO_FILE_ARGUMENT:
        use_eco_file(filename);
        break;
    default:
        // An unknown letter passed straight to this function is only logged. In an argument file
        // classify_arg has already ended the run for a letter it does not list.
        log_message("Unrecognized argument -%c\n", arg_letter);
        break;
    }
}

// Names are compared whole and without regard to case. The value must be a string, empty when
// there is none, because some options read it without a null test. The result is 1 for the option
// alone or 2 when its value was used as well; process_option_line ignores it.
int process_long_form_argument(const char* argument, const char* associated_value) {
    for (const LongSynonym& synonym : long_synonyms) {
        if (stringcompare(argument, synonym.name) == 0) {
            // The value is passed on only if the option takes one, so text that merely happens to
            // follow a plain switch has no effect.
            process_argument(synonym.letter, synonym.arguments_used == 2 ? associated_value : "");
            return synonym.arguments_used;
        }
    }
    if (stringcompare(argument, "evaluation") == 0) {
        GlobalState.output_evaluation = TRUE;
        return 1;
    }
    if (stringcompare(argument, "fencomments") == 0) {
        GlobalState.add_FEN_comments = TRUE;
        // The last position already gets a comment among those after every move. Since -F makes
        // the matching test, the two options give the same settings in either order.
        GlobalState.output_FEN_string = FALSE;
        return 1;
    }
    if (stringcompare(argument, "fuzzydepth") == 0) {
        unsigned long long depth = 0;
        // The limit is INT_MAX so that the value fits the int it is converted to. With a 32-bit
        // int, 2147483648 is treated as if no number had been given, and 0 is accepted.
        switch (read_non_negative(associated_value, INT_MAX, &depth)) {
        case SignedRead::NONE:
            fatal("--%s requires a number following it.\n", argument);
        case SignedRead::NEGATIVE:
            fatal("--%s requires a number greater than or equal to zero.\n", argument);
        case SignedRead::OK:
            break;
        }
        GlobalState.fuzzy_match_duplicates = TRUE;
        GlobalState.fuzzy_match_depth = static_cast<int>(depth);
        return 2;
    }
    if (stringcompare(argument, "markmatches") == 0) {
        if (*associated_value == '\0') {
            fatal("--markmatches requires a comment string following it.\n");
        }
        GlobalState.add_position_match_comments = TRUE;
        // A copy is kept because the value may lie in a line that read_args_file frees as soon as
        // the option has been performed.
        GlobalState.position_match_comment = StringCopy(associated_value);
        return 2;
    }
    if (stringcompare(argument, "nochecks") == 0) {
        GlobalState.keep_checks = FALSE;
        return 1;
    }
    if (stringcompare(argument, "nomovenumbers") == 0) {
        GlobalState.keep_move_numbers = FALSE;
        return 1;
    }
    if (stringcompare(argument, "noresults") == 0) {
        GlobalState.keep_results = FALSE;
        return 1;
    }
    if (stringcompare(argument, "notags") == 0) {
        // Only the seven tag roster clashes with this option; repeating --notags is harmless.
        if (GlobalState.tag_output_format == SEVEN_TAG_ROSTER) {
            fatal("--notags clashes with another argument.\n");
        }
        GlobalState.tag_output_format = NO_TAGS;
        return 1;
    }
    if (stringcompare(argument, "plylimit") == 0) {
        unsigned long long limit = 0;
        // The limit is the largest unsigned int, so the conversion below loses nothing.
        switch (read_non_negative(associated_value, UINT_MAX, &limit)) {
        case SignedRead::NONE:
            fatal("--plylimit requires a number following it.\n");
        case SignedRead::NEGATIVE:
            fatal("--plylimit requires a number greater than or equal to zero.\n");
        case SignedRead::OK:
            break;
        }
        GlobalState.output_ply_limit = static_cast<unsigned>(limit);
        return 2;
    }
    if (stringcompare(argument, "strict") == 0) {
        GlobalState.strict = TRUE;
        return 1;
    }
    if (stringcompare(argument, "stalemate") == 0) {
        GlobalState.match_only_stalemate = TRUE;
        return 1;
    }
    if (stringcompare(argument, "version") == 0) {
        log_message("tarnwick %s\n", version_text);
        exit(0);
    }
    // fatal does not return, so the function has no path that ends without a value.
    fatal("Unrecognised long-form argument: --%s\n", argument);
}
