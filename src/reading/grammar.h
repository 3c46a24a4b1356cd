// The PGN grammar, the game records' release routines and the per-game handling.
#ifndef TARNWICK_GRAMMAR_H
#define TARNWICK_GRAMMAR_H

#include <cstdio>

#include "frame/typedef.h"
#include "reading/tokens.h"

// The header of the game being parsed: tag values indexed by TagName, and the comments
// between the tags and the first move. Empty between games.
typedef struct {
    char** Tags;
    int header_tags_length;
    CommentList* prefix_comment;
} Game_Header;

extern Game_Header GameHeader;

// Parsing
// Parses all remaining input and hands every game to the handler for file_type.
int yyparse(SourceFileType file_type);
void init_game_header(void);
// Grows the header's tag array to new_length entries (called when a tag name is added).
void increase_game_header_tags_length(int new_length);
// yyparse's steps, for callers that take the games of the current input one at a time:
// begin_parse readies the parser for a new input; ParseGame parses the next game into
// GameHeader and returns its moves (null when the game is to be handled without them);
// parse_ended tells whether the input ended before that game was complete;
// setup_for_new_game readies the parser for the game after a handled one.
void begin_parse(void);
Move* ParseGame(void);
Boolean parse_ended(void);
void setup_for_new_game(void);
Move* ParseMoveList(void);
Move* ParseMove(void);
Variation* ParseVariant(void);
Boolean ParseTag(void);
void ParseOptTagList(void);
void ParseOptMoveNumber(void);

// Records
void free_move_list(Move* move_list);
void free_string_list(StringList* list);
void free_comment_list(CommentList* comment_list);
// Releases every tag value of the game header and empties its entries.
void free_tags(void);
// Appends str at the tail of list; returns the list, or the new node when list was null.
StringList* SaveStringListItem(StringList* list, const char* str);
// Appends Comment to the end of the move's comment list.
void append_comments_to_move(Move* move, CommentList* Comment);

// Per-game handling
// One line describing the game in the header: White, Black, Event, Site and Date.
void report_details(FILE* outfp);
// Runs the tests on the game in the header, writes it where it belongs, and releases it.
void DealWithGame(Move* move_list);
// The stream for a selected game, after rotating numbered or per-ECO output files.
FILE* select_output_file(StateInfo* GameState, const char* eco);

#endif
