// The PGN grammar: parses the games of the input one at a time and hands each back as a
// game record. What is done with a game is its caller's business.
#ifndef TARNWICK_GRAMMAR_H
#define TARNWICK_GRAMMAR_H

#include "frame/typedef.h"
#include "reading/tokens.h"

// The header of the game being parsed: tag values indexed by TagName, the comments
// between the tags and the first move, and the line the game's first token was read from.
// Empty between games.
typedef struct {
    char** Tags;
    int header_tags_length;
    CommentList* prefix_comment;
    unsigned long first_line;
} Game_Header;

extern Game_Header GameHeader;

// Asked once a game's tags are read, with the tags as the game will have them (but for a
// Result tag that the result after the moves may still fill in): false when nothing will
// use the game's moves, which are then read and checked but neither decoded nor kept.
typedef bool (*MovesWanted)(char** tags, int tags_length);

// Parsing
// The games of the current input are taken one at a time: begin_parse readies the parser
// for a new input; ParseGame parses the next game into GameHeader and returns its moves
// (null when the game is to be handled without them); parse_ended tells whether the input
// ended before that game was complete; parsed_game gives the game as a record;
// setup_for_new_game readies the parser for the game after a handled one.
void init_game_header(void);
void begin_parse(void);
Move* ParseGame(MovesWanted moves_wanted);
Boolean parse_ended(void);
void setup_for_new_game(void);
Move* ParseMoveList(void);
Move* ParseMove(void);
Variation* ParseVariant(void);
Boolean ParseTag(void);
void ParseOptTagList(void);
void ParseOptMoveNumber(void);

// The game handed over
// The game just parsed, with the given moves: its tags are the header's, which stay the
// parser's until free_tags; the comments before its moves pass to the record, and the
// header no longer holds them. Its place is where the reader stands now.
Game parsed_game(Move* moves);
// Releases every tag value of the game header and empties its entries.
void free_tags(void);

#endif
