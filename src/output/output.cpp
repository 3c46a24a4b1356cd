// Game output. Placeholder bodies until the writers land.
#include "output/output.h"

int* TagOrder = nullptr;
int tag_order_space = 0;

void set_output_line_length(unsigned int length) { GlobalState.max_line_length = length; }
void print_str(FILE* fp, const char* str) { fputs(str, fp); }
void terminate_line(FILE* fp) { fputc('\n', fp); }
void check_line_length(FILE*, size_t) {}
void single_char(FILE* fp, char ch) { fputc(ch, fp); }
void print_separator(FILE* fp) { fputc(' ', fp); }
void print_comment_list(FILE*, CommentList*) {}
void output_tag(TagName, char**, FILE*) {}
Boolean is_STR(TagName) { return FALSE; }
const char* select_tag_string(TagName) { return nullptr; }
void output_STR(FILE*, char**) {}
void show_tags(FILE*, char**, int) {}
void add_to_output_tag_order(TagName) {}
void read_tag_roster_file(const char*) {}
Boolean process_roster_line(char*) { return TRUE; }
OutputFormat which_output_format(const char*) { return SAN; }
const char* output_file_suffix(OutputFormat format)
{
    return format == EPD ? ".epd" : format == CM ? ".cm" : ".pgn";
}
void output_game(Game, FILE*) {}
void print_algebraic_game(Game, FILE*, unsigned int, Boolean, Board*) {}
void print_move_list(FILE*, unsigned int, Boolean, Move*, Board*) {}
Boolean print_move(FILE*, unsigned int, Boolean, Boolean, Move*) { return FALSE; }
char promoted_piece_letter(Piece) { return '?'; }
const char* build_FEN_comment(const Board*) { return ""; }
void print_epd_game(Game, FILE*, unsigned int, Boolean, Board*) {}
void print_epd_move_list(Game, FILE*, unsigned int, Boolean, Board*) {}
char* format_epd_game_comment(char**) { return nullptr; }
void output_cm_game(FILE*, unsigned int, Boolean, Game) {}
void output_cm_comment(CommentList*, FILE*, unsigned int) {}
void output_cm_result(const char*, FILE*) {}
