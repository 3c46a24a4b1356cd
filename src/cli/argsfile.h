// The command line: single-letter options, long options and the usage text.
#ifndef TARNWICK_ARGSFILE_H
#define TARNWICK_ARGSFILE_H

// The option letters; each enumerator's value is its character code.
typedef enum {
    NO_ARGUMENT_MATCH = 0,
    GAMES_PER_FILE_ARGUMENT = '#',
    SEVEN_TAG_ROSTER_ARGUMENT = '7',
    ALTERNATIVE_HELP_ARGUMENT = '?',
    LONG_FORM_ARGUMENT = '-',
    FILE_OF_ARGUMENTS_ARGUMENT = 'A',
    APPEND_TO_OUTPUT_FILE_ARGUMENT = 'a',
    BOUNDS_ARGUMENT = 'b',
    DONT_KEEP_COMMENTS_ARGUMENT = 'C',
    CHECK_FILE_ARGUMENT = 'c',
    DONT_KEEP_DUPLICATES_ARGUMENT = 'D',
    DUPLICATES_FILE_ARGUMENT = 'd',
    ECO_OUTPUT_LEVEL_ARGUMENT = 'E',
    USE_ECO_FILE_ARGUMENT = 'e',
    OUTPUT_FEN_STRING_ARGUMENT = 'F',
    FILE_OF_FILES_ARGUMENT = 'f',
    HELP_ARGUMENT = 'h',
    APPEND_TO_LOG_FILE_ARGUMENT = 'L',
    WRITE_TO_LOG_FILE_ARGUMENT = 'l',
    MATCH_CHECKMATE_ARGUMENT = 'M',
    DONT_KEEP_NAGS_ARGUMENT = 'N',
    NON_MATCHING_GAMES_ARGUMENT = 'n',
    WRITE_TO_OUTPUT_FILE_ARGUMENT = 'o',
    DONT_MATCH_PERMUTATIONS_ARGUMENT = 'P',
    TAG_ROSTER_ARGUMENT = 'R',
    CHECK_ONLY_ARGUMENT = 'r',
    USE_SOUNDEX_ARGUMENT = 'S',
    KEEP_SILENT_ARGUMENT = 's',
    TAG_EXTRACTION_ARGUMENT = 'T',
    TAGS_ARGUMENT = 't',
    SUPPRESS_ORIGINALS_ARGUMENT = 'U',
    DONT_KEEP_VARIATIONS_ARGUMENT = 'V',
    MOVES_ARGUMENT = 'v',
    OUTPUT_FORMAT_ARGUMENT = 'W',
    LINE_WIDTH_ARGUMENT = 'w',
    POSITIONS_ARGUMENT = 'x',
    USE_VIRTUAL_HASH_TABLE_ARGUMENT = 'Z',
    ENDINGS_ARGUMENT = 'z'
} ArgType;

// Options
// Performs the single-letter option arg_letter with its value (possibly empty).
void process_argument(char arg_letter, const char* associated_value);
// Performs the long option named argument (the text after "--"), offered the
// next command-line argument (or "") as its value; returns how many arguments
// it used, 1 or 2.
int process_long_form_argument(const char* argument, const char* associated_value);

// Argument files
// ":-", which begins an option line of an argument file.
extern const char argument_prefix[3];
extern const int argument_prefix_len;
// Reads and performs an argument file (-A); argument files may name others.
void read_args_file(const char* infile);
// The option letter of an argument-file line, or NO_ARGUMENT_MATCH for a line
// that is no option line; ends the run for a letter these files do not accept.
ArgType classify_arg(const char* line);

// Usage
// Writes the usage text to the log stream and exits with status 1.
[[noreturn]] void usage_and_exit(void);

// Helpers
// The first character of str that is not a space.
const char* skip_leading_spaces(const char* str);
// Compares s1 and s2 without regard to letter case; 0 when equal.
int stringcompare(const char* s1, const char* s2);

#endif
