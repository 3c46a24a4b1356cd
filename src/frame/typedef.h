// The game records shared by most of the program, and the run-wide settings record.
#ifndef TARNWICK_TYPEDEF_H
#define TARNWICK_TYPEDEF_H

#include <cstdint>
#include <cstdio>

#include "frame/bool.h"
#include "frame/log.h"
// Up a floor, on purpose: the records carry the rules' square, piece and move-class types.
#include "rules/defs.h"

// Output notations
typedef enum { SOURCE, SAN, EPD, CM, LALG, HALG, ELALG, UCI, JSON } OutputFormat;

// Kinds of input file
typedef enum { NORMALFILE, CHECKFILE, ECOFILE } SourceFileType;

// Which tags a game is written with
typedef enum { ALL_TAGS, SEVEN_TAG_ROSTER, NO_TAGS } TagOutputForm;

// How finely output is split by ECO code
typedef enum { DONT_DIVIDE = 0, MIN_ECO_LEVEL = 1, MAX_ECO_LEVEL = 10 } EcoDivision;

// Game records
// Every string a record points to is owned by that record.

typedef struct StringList {
    const char* str;
    struct StringList* next;
} StringList;

// One comment per node; Comment holds one string per source line, or null when
// comment text is not kept.
typedef struct CommentList {
    StringList* Comment;
    struct CommentList* next;
} CommentList;

struct Move;

// One recursive annotation variation attached to a move.
typedef struct Variation {
    CommentList* prefix_comment;
    struct Move* moves;
    CommentList* suffix_comment;
    struct Variation* next;
} Variation;

// Capacity of the move text field, terminator included.
constexpr int MAX_MOVE_LEN = 16;

typedef struct Move {
    unsigned char move[MAX_MOVE_LEN];
    MoveClass class_;
    Col from_col;
    Rank from_rank;
    Col to_col;
    Rank to_rank;
    Piece piece_to_move;
    Piece captured_piece;
    Piece promoted_piece;
    CheckStatus check_status;
    char* epd;
    StringList* Nags;
    CommentList* Comment;
    char* terminating_result;
    Variation* Variants;
    struct Move* prev;
    struct Move* next;
} Move;

struct LineRecord;

// A complete game as handed to selection, replay and output.
typedef struct Game {
    char** tags;
    int tags_length;
    // Room in tags (at least tags_length), so that a released array is reused whole.
    int tags_capacity = 0;
    CommentList* prefix_comment;
    HashCode final_hash_value;
    HashCode cumulative_hash_value;
    HashCode fuzzy_duplicate_hash;
    Boolean has_fuzzy_duplicate_hash; // the replay passed the fuzzy match depth
    Move* moves;
    Boolean moves_checked;
    Boolean moves_ok;
    // The tags past the standard ones that the game has, in ascending order, so that
    // a game need not look at every tag name the run has met. Null when not known:
    // then every entry of tags is looked at. The record owns the list when it is not
    // empty.
    const int* extra_tags = nullptr;
    int extra_tags_length = 0;
    // Where the game came from: its input file and the line the reader stood at when the
    // game was handed over, which messages about the game name; and the line its first
    // tag or move was read from (0 when not known).
    SourcePlace place{};
    unsigned long first_line = 0;
    // The kind of that input file and its number in the run's list of inputs (0 for
    // standard input and for a file read on its own).
    SourceFileType file_type = NORMALFILE;
    int file_number = 0;
    // The game's text in that input as read (after decompression): the offset of its first
    // byte (its first tag or move) and one past its last (just past its result; for a game
    // without one, where the next game or the end of the input begins). A game that began
    // in an earlier input has text_begin 0: only its part in this input is covered.
    uint64_t text_begin = 0;
    uint64_t text_end = 0;
    // The replay's record of the main line (see ReplayContext), set when the moves are
    // replayed and owned by the replay context; null before that.
    const LineRecord* main_line = nullptr;
} Game;

// Run-wide settings
// One instance, GlobalState. The command line writes it before the first game; from then
// on it is only read (a run takes it by const reference), but for the ECO pass's flag, set
// by the run around that pass, and the count of faults reported below. What changes from one game to
// the next (counters, the games' output as numbered and per-ECO files rotate, the
// duplicate table) belongs to the run object (run/run.h), not here.
typedef struct StateInfo {
    Boolean check_only = FALSE;                         // -r
    Boolean verbose = TRUE;                             // cleared by -s
    Boolean keep_NAGs = TRUE;                           // -N, --nonags, -Wuci
    Boolean keep_comments = TRUE;                       // -C, --nocomments, -Wuci
    Boolean keep_variations = TRUE;                     // -V, --novars, -Wuci
    TagOutputForm tag_output_format = ALL_TAGS;         // -7, --seven, --notags
    Boolean match_permutations = TRUE;                  // cleared by -P
    Boolean positional_variations = FALSE;              // a positional criterion exists
    Boolean use_soundex = FALSE;                        // -S
    Boolean suppress_duplicates = FALSE;                // -D, --noduplicates
    Boolean suppress_originals = FALSE;                 // -U, --nounique
    Boolean fuzzy_match_duplicates = FALSE;             // --fuzzydepth
    int fuzzy_match_depth = 0;                          // --fuzzydepth
    Boolean check_tags = FALSE;                         // a tag criterion exists
    Boolean add_ECO = FALSE;                            // -e
    Boolean parsing_ECO_file = FALSE;                   // set by the run for the ECO pass
    EcoDivision ECO_level = DONT_DIVIDE;                // -E
    OutputFormat output_format = SAN;                   // -W
    unsigned int max_line_length = 75;                  // -w, --linelength, -Wuci
    Boolean use_virtual_hash_table = FALSE;             // -Z
    Boolean check_move_bounds = FALSE;                  // -b
    Boolean match_only_checkmate = FALSE;               // -M, --checkmate
    Boolean match_only_stalemate = FALSE;               // --stalemate
    Boolean keep_move_numbers = TRUE;                   // --nomovenumbers, -Wuci
    Boolean keep_results = TRUE;                        // --noresults
    Boolean keep_checks = TRUE;                         // --nochecks, -Wuci
    Boolean output_evaluation = FALSE;                  // --evaluation
    unsigned int depth_of_positional_search = 0;        // positional criteria
    Boolean strict = FALSE;                             // --strict
    // The one counter among the settings: faults reported about the games read, which
    // --strict answers; counted where a message names its place.
    unsigned long faults_reported = 0;
    unsigned int games_per_file = 0;                    // -#
    unsigned int lower_move_bound = 0;                  // -b
    unsigned int upper_move_bound = 10000;              // -b
    unsigned int output_ply_limit = 4294967295u;        // --plylimit
    Boolean output_FEN_string = FALSE;                  // -F
    Boolean add_FEN_comments = FALSE;                   // --fencomments
    Boolean add_position_match_comments = FALSE;        // --markmatches
    const char* position_match_comment = "MATCH";      // --markmatches
    const char* eco_file = "eco.pgn";                   // -e
    FILE* outputfile = stdout;                          // -o, -a: where a run starts
    const char* output_filename = nullptr;              // -o, -a
    FILE* logfile = stderr;                             // -l, -L
    FILE* duplicate_file = nullptr;                     // -d, --duplicates
    FILE* non_matching_file = nullptr;                  // -n
} StateInfo;

extern StateInfo GlobalState;

#endif
