// The list of input files and the lexer.
#ifndef TARNWICK_LEX_H
#define TARNWICK_LEX_H

#include <cstdio>

#include "frame/log.h"
#include "frame/typedef.h"
#include "game/taglist.h"
#include "reading/tokens.h"

// Input files
// Adds a file to the input list (check files ahead of ordinary ones); exits with status 1
// when the file cannot be read.
void add_filename_to_source_list(const char* filename, SourceFileType file_type);
// Adds every non-blank, non-'%' line of fp as a file name.
void add_filename_list_from_file(FILE* fp, SourceFileType file_type);
// Makes the named ECO file, or the first listed file (standard input when none is
// listed), the current input.
Boolean open_eco_file(const char* eco_file);
Boolean open_first_file(void);
// Called at the end of the current input: 0 when the next file has been opened, 1 when
// there is no more input.
int yywrap(void);
// Returns the next line of fp, counting it; null at the end, and for a null fp, which
// forgets what was read ahead of the current input. The previous line is no longer valid.
// An input whose data is damaged (compressed data that is corrupt or truncated) or cannot
// be read to its end gives the lines before the damage, then a message, then its end.
char* next_input_line(FILE* fp);
// How many inputs of the run ended early that way.
unsigned long damaged_input_count(void);
int current_file_number(void);
// The name of input file file_number, or null when there is no such file.
const char* input_file_name(int file_number);
void reset_line_number(void);

// Lexer
// Result of the gathering routines: the current line (possibly a later one than the
// line passed in), where scanning resumes, and the token found or NO_TOKEN.
typedef struct {
    char* line;
    unsigned char* linep;
    TokenType token;
} LinePair;

// Capacity of yytext: a symbol holds at most YYTEXT_SIZE - 2 characters.
constexpr unsigned YYTEXT_SIZE = 101;
extern unsigned char yytext[YYTEXT_SIZE];

void init_lex_tables(void);
// The next token of the current input, EOF_TOKEN at its end.
TokenType get_next_symbol(void);
// The next token of the whole input, moving on to further files.
TokenType next_token(void);
// Skips tokens until one that can start or end a game, and returns it.
TokenType skip_to_next_game(TokenType token);
void restart_lex_for_new_game(void);
// True for a text of move characters (NUL-terminated) of one of the commonest move shapes (e4,
// exd5, e8=Q, exd8=Q, Nf3, Nxf3, Nbd2, N1d2, Nbxd2, N1xd2, O-O, O-O-O), all of which
// move_seems_valid accepts: a quick verdict where no move record is wanted. False says nothing.
Boolean common_move_shape(const unsigned char* text);
// Between these two calls the moves read are checked but not decoded: MOVE tokens carry
// a null record (yytext holds their text) and comments carry no text. Used for a game
// whose moves nothing will replay or write. stop_skimming_moves is given the look-ahead
// token; when it is a move, its record is made then.
void start_skimming_moves(void);
void stop_skimming_moves(TokenType lookahead);
// While skimming, called just after a MOVE token has been taken: passes over what follows
// on the current line as long as it is plain move after plain move, each an optional move
// number and a move text of a common shape with its check marks, followed by a space or
// the end of the line and then not by a check mark. The grammar would take each as one
// more move of the same list with nothing attached, and nothing is written about them;
// the next token is the one after the last move passed over.
void skim_plain_moves(void);
// Where the reader stands: the current input's name and the number of its line read last,
// which messages about what was just read name.
SourcePlace input_place(void);
LinePair gather_tag(char* line, unsigned char* linep);
LinePair gather_string(char* line, unsigned char* linep);

#endif
