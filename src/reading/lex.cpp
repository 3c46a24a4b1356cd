#include "reading/lex.h"

YYSTYPE yylval;
unsigned char yytext[YYTEXT_SIZE];

void add_filename_to_source_list(const char*, SourceFileType) {}
void add_filename_list_from_file(FILE*, SourceFileType) {}
Boolean open_eco_file(const char*) { return FALSE; }
Boolean open_first_file(void) { return FALSE; }
int yywrap(void) { return 1; }
char* next_input_line(FILE*) { return nullptr; }
int current_file_number(void) { return 0; }
const char* input_file_name(int) { return nullptr; }
void reset_line_number(void) {}
void init_lex_tables(void) {}
TokenType get_next_symbol(void) { return EOF_TOKEN; }
TokenType next_token(void) { return EOF_TOKEN; }
TokenType skip_to_next_game(TokenType token) { return token; }
void restart_lex_for_new_game(void) {}
void print_error_context(FILE*) {}
LinePair gather_tag(char* line, unsigned char* linep) { return {line, linep, NO_TOKEN}; }
LinePair gather_string(char* line, unsigned char* linep) { return {line, linep, NO_TOKEN}; }
const char* tag_header_string(TagName) { return nullptr; }
int tag_name_table_length(void) { return 0; }
