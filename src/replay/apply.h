// Game replay: boards set up from FEN, the replay of a game and its variations,
// the second pass that rewrites move text (SAN, evaluation and FEN comments),
// and the FEN/EPD strings and board diagram of a position.
//
// play_resolved_move applies one move already completed by move resolution to a
// board exactly as the replay does (castling's rook move, a promotion's second
// call, half-move clock, side to move and move number); move-generation tests
// use it as the replay's own move making.
#ifndef TARNWICK_APPLY_H
#define TARNWICK_APPLY_H

#include <cstddef>
#include <cstdio>
#include <vector>

#include "frame/bool.h"
#include "frame/typedef.h"
#include "rules/defs.h"

// Buffer capacities
// An EPD string has at most 81 characters; the 100 bytes of a move's stored EPD
// leave room to spare.
constexpr size_t EPD_BUFFER_SIZE = 100;
// A FEN string adds two unsigned numbers of up to ten digits each and two
// spaces to the EPD string: 103 characters at most, plus the terminator.
constexpr size_t FEN_BUFFER_SIZE = 104;
// Move text, terminator included (the size of Move::move).
constexpr size_t NEW_MOVE_STR_SIZE = MAX_MOVE_LEN;

// Variants
// What a game's Variant tag says of its rules: no such tag, a name of Chess960 (which
// names_chess960 knows), or any other name.
enum class VariantTag : unsigned char { ABSENT, OTHER, CHESS960 };
// Whether a Variant tag value names Chess960: Chess960, chess 960, fischerandom,
// fischerrandom or FRC, in any case.
bool names_chess960(const char* variant);
VariantTag game_variant(const Game* game_details);

// Boards from FEN
// A board castles by the Chess960 rules when its game names Chess960 or its castling field
// can only mean it: a file letter among the rights, or, for a game with no Variant tag, a
// K, Q, k or q right of a king off file e with a rook on that side of it. Such rights are
// read in X-FEN style (KQkq for the outermost rook, a file letter for an inner one) or
// Shredder style (file letters only), and FEN and EPD strings of the board write them in
// the same style.
Board* allocate_new_board(void);
void free_board(Board* board);
// The piece named by a FEN letter (either case), EMPTY for any other character.
Piece is_FEN_piece(char c);
// A new board set up from fen, or NULL when its placement, side to move or
// castling field cannot be read. The hash value is left at 0. An unsound fen is reported
// on log, unless log is null.
Board* new_fen_board(const char* fen, FILE* log);
// A new board at the position of fen (the starting position when fen is NULL
// or unreadable), with its position hash computed. Never NULL. An unsound fen is reported
// on log, unless log is null.
Board* new_game_board(const char* fen, FILE* log);
// Sets board up as new_game_board does, writing no message about fen: for a second
// look at a game's starting position after its replay has reported on it.
void set_up_quiet_game_board(const char* fen, Board* board,
                             VariantTag variant = VariantTag::ABSENT);

// Replay contexts
// How the SAN of a piece move tells its piece from the others of its kind that may go to
// the same square: not at all, by file, by rank, or by both.
enum class Disambiguation : unsigned char { NONE, BY_FILE, BY_RANK, BOTH };

// One move of a replayed line as the SAN rewriting can use it. A move's completed fields
// and the position it is played from decide both the position after it and the
// candidates the rewriting would search for: so while the rewriting starts from the same
// position as the replay did and meets moves with the same fields, its positions are the
// replay's, and what the replay learnt about the candidates holds.
struct ReplayedMove {
    MoveClass move_class;
    Col from_col;
    Rank from_rank;
    Col to_col;
    Rank to_rank;
    Piece piece_to_move;
    Piece promoted_piece;
    // For a piece move, the SAN's disambiguation; a resolved pawn move always has its
    // candidate, and castling and null moves have none.
    Disambiguation disambiguation;
};

// The main line of a game as its replay played it: the starting board, the moves, and
// the board after them. The rewriting checks the starting position and each move's
// fields before it trusts an entry, so a record of another game is never misused.
struct LineRecord {
    Board start;
    std::vector<ReplayedMove> moves;
    // The board after the recorded moves, when none of them failed.
    Board end;
    bool end_valid = false;
};

// The scratch of one game's replay, reused from game to game. Whoever replays games owns
// one and passes it to apply_move_list; two contexts never share anything, so games
// replayed through different contexts do not disturb each other.
struct ReplayContext {
    explicit ReplayContext(FILE* log_stream) : log(log_stream) {}

    // Where the messages about the games replayed go, given by the owner: the run's log,
    // or a stream of the worker's own that is copied to the log in input order.
    FILE* log;
    // The main line of the game last replayed; that game's record points to it (Game's
    // main_line) until the next game is replayed through this context.
    LineRecord main_line;
};

// Move replay
// Replays the game's main line and variations from its starting position, recording the
// main line in replay for the rewriting of the same game (game_details->main_line).
// Messages about the game go to replay.log.
Boolean apply_move_list(ReplayContext& replay, Game* game_details, unsigned int* plycount);
// The replay of one line and of the variations of its moves; messages go to log.
Boolean play_moves(Game* game_details, Board* board, Move* moves, unsigned int max_depth,
                   FILE* log);
Boolean apply_variations(const Game* game_details, const Board* board, Variation* variation,
                         FILE* log);
// Plays a move read outside any input (a criterion, a test): messages, on log, name no
// place.
Boolean apply_move(Colour colour, Move* move_details, Board* board, FILE* log);
int half_moves_played(const Board* board);
// Replays an opening line of the ECO file and fills its codes; *number_of_half_moves
// becomes the half-moves from the start of move 1 to the end of the line. Messages go to
// log.
Boolean apply_eco_move_list(Game* game_details, unsigned* number_of_half_moves, FILE* log);
// Plays a resolved move (class, squares, pieces filled in) for the side to
// move, then passes the move to the other side. FALSE, with the board
// possibly changed, for an unknown class or a promotion without a piece.
Boolean play_resolved_move(const Move* move_details, Board* board);

// SAN rewriting and move annotations
extern const char* output_piece_characters[NUM_PIECE_VALUES];
// Replays the moves once more on a fresh board set up from fen, regenerating their text.
// record (when not NULL) is what the replay learnt of the main line: the moves it answers
// for need no search of candidates. tags are the game's, which a report (on log) of a move
// that cannot be rewritten describes; variant is what the game's Variant tag says of it.
Board* rewrite_game(Move* moves, const char* fen, char* const* tags, const LineRecord* record,
                    FILE* log, VariantTag variant = VariantTag::ABSENT);
Boolean rewrite_moves(Board* board, Move* moves, char* const* tags, FILE* log);
Boolean rewrite_variations(const Board* board, Variation* variation, char* const* tags, FILE* log);
Boolean rewrite_move(Colour colour, Move* move_details, Board* board, FILE* log);
Boolean rewrite_SAN_string(Colour colour, Move* move_details, Board* board, FILE* log);
void append_evaluation(Move* move_details, const Board* board);
double evaluate(const Board* board);
double shannonEvaluation(const Board* board);
void append_FEN_comment(Move* move_details, const Board* board);
CommentList* create_match_comment(Move* move_details);
// Sets the output letters of the pieces from the text after -Wsan or -Welalg; FALSE, after
// a message on log, for text of another form, which changes nothing.
Boolean set_output_piece_characters(const char* letters, FILE* log);
const char* piece_str(Piece piece);

// FEN and EPD strings and board display (the piece letters are in rules/decode.h)
// epd must hold EPD_BUFFER_SIZE characters; fen must hold FEN_BUFFER_SIZE.
void build_basic_EPD_string(const Board* board, char* epd);
void build_FEN_string(const Board* board, char* fen);
// The board as eight lines of letters, for a report on the log stream outfp; a square
// value that is no piece is reported there.
void print_board(const Board* board, FILE* outfp);
void print_square(Col col, Rank rank, const Board* board, FILE* outfp);

#endif
