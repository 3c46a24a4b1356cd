// Game output: the line-filling text layer, tag sections and the tag order,
// the PGN game writer with its format names, and the EPD and CM writers.
#ifndef TARNWICK_OUTPUT_H
#define TARNWICK_OUTPUT_H

#include <cstddef>
#include <cstdio>

#include "frame/bool.h"
#include "frame/typedef.h"
#include "game/taglist.h"
#include "rules/defs.h"

// Line filling
// One line buffer serves every stream: a writer ends its text with terminate_line
// before anything is written for another stream.

// Replaces the line buffer with one that holds length characters and makes length
// the output width.
void set_output_line_length(unsigned int length);
// Appends one unbreakable item to the current line, ending the line first if the
// item does not fit. An item wider than the line is reported and written alone.
void print_str(FILE* fp, const char* str);
// Writes the current line without its trailing spaces, if anything but spaces is in it.
void terminate_line(FILE* fp);
// Ends the current line if len more characters would not fit on it.
void check_line_length(FILE* fp, size_t len);
// Appends one character, such as a brace or a parenthesis.
void single_char(FILE* fp, char ch);
// Appends a space unless the line is empty; never leaves a space in the last column.
void print_separator(FILE* fp);
// Writes every comment of the list in braces, its words re-flowed to the width.
void print_comment_list(FILE* fp, CommentList* comment_list);

// Tag sections

// Writes one tag pair line; the seven roster tags are written even when absent.
void output_tag(TagName tag, char** Tags, FILE* outfp);
// TRUE for the seven roster tags.
Boolean is_STR(TagName tag);
// The tag's name, or NULL for the pseudo-tags that are never written.
const char* select_tag_string(TagName tag);
// The seven roster tags in roster order.
void output_STR(FILE* outfp, char** Tags);
// The game's tags in the roster-file order, or in the default order followed by the rest.
void show_tags(FILE* outfp, char** Tags, int tags_length);

// Tag order

// The order read from roster files, ended by -1; NULL until the first entry.
extern int* TagOrder;
// Capacity of TagOrder in entries.
extern int tag_order_space;
// Appends one tag to the tag order; a tag already there is reported and left in place.
void add_to_output_tag_order(TagName tag);
// Reads a tag order file, stopping quietly at the first line that names no tag.
void read_tag_roster_file(const char* RosterFile);
// Handles one tag order line; FALSE when the line names no tag. Takes ownership of
// line (a MallocOrDie buffer) and releases it.
Boolean process_roster_line(char* line);

// Format names and file suffixes

// The output format named at the start of arg; an unknown name ends the program.
OutputFormat which_output_format(const char* arg);
// ".epd", ".cm" or ".pgn": the suffix of numbered output files in this format.
const char* output_file_suffix(OutputFormat format);

// The game writer

// Writes one game in the current output format. The game is flushed at once when
// someone may be waiting for it or reading the same file: a terminal, a pipe or socket,
// or a file that the log, standard error or another output stream also writes to.
// Games for any other file or device leave as the stream's buffer fills.
void output_game(Game current_game, FILE* outputfile);
// Forgets what output_game found out about the output streams; called whenever one
// of them is closed or replaced.
void forget_output_streams(void);
// Names the tags of the game being handled (null between games), which a report about the
// text written for it (an item too wide for its line) describes.
void set_game_for_reports(char* const* tags);
// The PGN layout of one game: tags, opening comment, moves, result, empty line.
void print_algebraic_game(Game current_game, FILE* outputfile, unsigned int move_number,
                          Boolean white_to_move, Board* final_board);
// Writes one line of moves (the main line or a variation).
void print_move_list(FILE* outputfile, unsigned int move_number, Boolean white_to_move,
                     Move* move_details, Board* final_board);
// Writes one move with its number, NAGs, comments and variations; TRUE when a
// comment or a variation followed the move.
Boolean print_move(FILE* outputfile, unsigned int move_number, Boolean print_move_number,
                   Boolean white_to_move, Move* move_details);
// 'N', 'B', 'R' or 'Q' for a promotion piece, '?' for any other.
char promoted_piece_letter(Piece piece);
// The comment item holding the FEN of board; a static buffer rewritten on each call.
const char* build_FEN_comment(const Board* board);

// EPD and CM writers

// One EPD line per main-line position, each followed by the game's c0 operation.
void print_epd_game(Game current_game, FILE* outputfile, unsigned int move_number,
                    Boolean white_to_move, Board* final_board);
void print_epd_move_list(Game current_game, FILE* outputfile, unsigned int move_number,
                         Boolean white_to_move, Board* final_board);
// The "c0 White-Black Event Site Date;" operation; the caller releases it.
char* format_epd_game_comment(char** Tags);
// The fixed-column move listing with ';' remarks.
void output_cm_game(FILE* outputfile, unsigned int move_number, Boolean white_to_move,
                    Game current_game);
void output_cm_comment(CommentList* comment, FILE* outputfile, unsigned int indent);
void output_cm_result(const char* result, FILE* outputfile);

#endif
