#include "reading/grammar.h"

Game_Header GameHeader;

int yyparse(SourceFileType) { return 0; }
void init_game_header(void) {}
void increase_game_header_tags_length(int) {}
Move* ParseMoveList(void) { return nullptr; }
Move* ParseMove(void) { return nullptr; }
Variation* ParseVariant(void) { return nullptr; }
Boolean ParseTag(void) { return FALSE; }
void ParseOptTagList(void) {}
void ParseOptMoveNumber(void) {}
void free_move_list(Move*) {}
void free_string_list(StringList*) {}
void free_comment_list(CommentList*) {}
void free_tags(void) {}
StringList* SaveStringListItem(StringList* list, const char*) { return list; }
void append_comments_to_move(Move*, CommentList*) {}
void report_details(FILE*) {}
void DealWithGame(Move*) {}
FILE* select_output_file(StateInfo*, const char*) { return nullptr; }
