#include "replay/apply.h"

#include <cstdlib>

// Placeholder bodies: the replay is being filled in.

const char* output_piece_characters[NUM_PIECE_VALUES] = {"?", "?", "P", "N", "B", "R", "Q", "K"};
const char SAN_piece_characters[NUM_PIECE_VALUES + 1] = "??PNBRQK";

Board* allocate_new_board(void) { return static_cast<Board*>(std::calloc(1, sizeof(Board))); }
void free_board(Board* board) { std::free(board); }
Piece is_FEN_piece(char) { return EMPTY; }
Board* new_fen_board(const char*) { return nullptr; }
Board* new_game_board(const char*) { return allocate_new_board(); }

Boolean apply_move_list(Game* game_details, unsigned int* plycount) {
    game_details->moves_checked = TRUE;
    game_details->moves_ok = TRUE;
    *plycount = 0;
    return TRUE;
}
Boolean play_moves(Game*, Board*, Move*, unsigned int) { return TRUE; }
Boolean apply_variations(const Game*, const Board*, Variation*) { return TRUE; }
Boolean apply_move(Colour, Move*, Board*) { return TRUE; }
int half_moves_played(const Board*) { return 0; }
Boolean play_resolved_move(const Move*, Board*) { return TRUE; }

Board* rewrite_game(Move*, const char*) { return nullptr; }
Boolean rewrite_moves(Board*, Move*) { return TRUE; }
Boolean rewrite_variations(const Board*, Variation*) { return TRUE; }
Boolean rewrite_move(Colour, Move*, Board*) { return TRUE; }
Boolean rewrite_SAN_string(Colour, Move*, Board*) { return TRUE; }
void append_evaluation(Move*, const Board*) {}
double evaluate(const Board*) { return 0.0; }
double shannonEvaluation(const Board*) { return 0.0; }
void append_FEN_comment(Move*, const Board*) {}
CommentList* create_match_comment(Move*) { return nullptr; }
void set_output_piece_characters(const char*) {}
const char* piece_str(Piece) { return "?"; }

char SAN_piece_letter(Piece) { return '?'; }
char coloured_piece_to_SAN_letter(int) { return '?'; }
void build_basic_EPD_string(const Board*, char* epd) { epd[0] = '\0'; }
void build_FEN_string(const Board*, char* fen) { fen[0] = '\0'; }
void print_board(const Board*, FILE*) {}
void print_square(Col, Rank, const Board*, FILE*) {}
