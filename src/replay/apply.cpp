#include "replay/apply.h"

#include <bit>
#include <cassert>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "eco/eco.h"
#include "frame/log.h"
#include "frame/mymalloc.h"
#include "game/record.h"
#include "game/taglist.h"
#include "game/tagnames.h"
#include "rules/decode.h"
#include "rules/map.h"
// Up a floor, on purpose: the position tests asked during the replay (that file of
// selection/ uses nothing of the replay).
#include "selection/moves.h"

namespace {

// Move number of the deepest position searched when no positional criterion
// sets a depth, and for every variation.
constexpr unsigned int DEFAULT_POSITIONAL_DEPTH = 300;
// Capacity of the evaluation comment: 13 characters and the terminator.
constexpr size_t EVALUATION_SIZE = 14;
// Moves of a main line recorded before the record first grows.
constexpr size_t RESERVED_LINE_MOVES = 256;

// Board templates

constexpr Board make_empty_template() {
    Board board{};
    for (int row = 0; row < BOARDSIZE; row++) {
        for (int column = 0; column < BOARDSIZE; column++) {
            const bool on_board =
                row >= HEDGE && row < HEDGE + 8 && column >= HEDGE && column < HEDGE + 8;
            board.board[row][column] = on_board ? EMPTY : OFF;
        }
    }
    board.to_move = WHITE;
    board.move_number = 1;
    board.WKingCastle = board.WQueenCastle = board.BKingCastle = board.BQueenCastle = FALSE;
    board.WKingCol = 'e';
    board.WKingRank = '1';
    board.BKingCol = 'e';
    board.BKingRank = '8';
    board.EnPassant = FALSE;
    board.ep_rank = 0;
    board.ep_col = 0;
    board.hash_value = 0;
    board.halfmove_clock = 0;
    refresh_square_sets(&board);
    return board;
}

constexpr Board make_starting_template() {
    Board board = make_empty_template();
    constexpr Piece back_rank[8] = {ROOK, KNIGHT, BISHOP, QUEEN, KING, BISHOP, KNIGHT, ROOK};
    for (int file = 0; file < 8; file++) {
        board.board[HEDGE + 0][HEDGE + file] = back_rank[file] * 8 + WHITE;
        board.board[HEDGE + 1][HEDGE + file] = PAWN * 8 + WHITE;
        board.board[HEDGE + 6][HEDGE + file] = PAWN * 8 + BLACK;
        board.board[HEDGE + 7][HEDGE + file] = back_rank[file] * 8 + BLACK;
    }
    board.WKingCastle = board.WQueenCastle = board.BKingCastle = board.BQueenCastle = TRUE;
    refresh_square_sets(&board);
    return board;
}

// Square access

int square_at(const Board* board, Col col, Rank rank) {
    return board->board[RankConvert(rank)][ColConvert(col)];
}

bool is_real_square(Col col, Rank rank) {
    return col >= 'a' && col <= 'h' && rank >= '1' && rank <= '8';
}

// Numbers in FEN fields

// Reads a run of decimal digits at cursor into value and steps past it. FALSE,
// with cursor and value unchanged, when there is no digit or the number does
// not fit.
bool read_unsigned_field(const char*& cursor, unsigned int& value) {
    if (!std::isdigit(static_cast<unsigned char>(*cursor))) {
        return false;
    }
    const char* end = cursor;
    while (std::isdigit(static_cast<unsigned char>(*end))) {
        end++;
    }
    unsigned int parsed = 0;
    const auto result = std::from_chars(cursor, end, parsed);
    if (result.ec != std::errc() || result.ptr != end) {
        return false;
    }
    value = parsed;
    cursor = end;
    return true;
}

// An en-passant square is usable only when the pawn that has just made the
// double step stands beyond it and the square itself is empty; otherwise a
// capture onto it would remove a piece that is not there, or two pieces.
bool en_passant_square_usable(const Board* board, Col col, Rank rank) {
    const Colour mover = board->to_move == WHITE ? BLACK : WHITE;
    const Rank pawn_rank =
        mover == BLACK ? static_cast<Rank>(rank - 1) : static_cast<Rank>(rank + 1);
    return square_at(board, col, rank) == EMPTY &&
           square_at(board, col, pawn_rank) == PAWN * 8 + mover;
}

// Chess960 castling rights

// Whether the castling field at cursor (up to a space or the end) holds a file letter,
// which no standard field has.
bool castling_field_has_file(const char* cursor) {
    for (; *cursor != '\0' && *cursor != ' '; cursor++) {
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(*cursor)));
        if (lower >= 'a' && lower <= 'h') {
            return true;
        }
    }
    return false;
}

// The file of the king of colour when it stands on its home rank, else 0.
Col king_file_at_home(const Board* board, Colour colour) {
    const Col col = colour == WHITE ? board->WKingCol : board->BKingCol;
    const Rank rank = colour == WHITE ? board->WKingRank : board->BKingRank;
    const Rank home = colour == WHITE ? '1' : '8';
    return rank == home && is_real_square(col, rank) &&
                   square_at(board, col, rank) == make_coloured_piece(colour, KING)
               ? col
               : 0;
}

// The file of the outermost rook of colour on its home rank on a side of its king, 0 when
// there is none.
Col outermost_rook(const Board* board, Colour colour, int side) {
    const Col king = king_file_at_home(board, colour);
    if (king == 0) {
        return 0;
    }
    const Rank home = colour == WHITE ? '1' : '8';
    const int rook = make_coloured_piece(colour, ROOK);
    if (side == CASTLING_KINGSIDE) {
        for (Col col = 'h'; col > king; col--) {
            if (square_at(board, col, home) == rook) {
                return col;
            }
        }
    } else {
        for (Col col = 'a'; col < king; col++) {
            if (square_at(board, col, home) == rook) {
                return col;
            }
        }
    }
    return 0;
}

// The castling right of colour to a side (CASTLING_KINGSIDE or CASTLING_QUEENSIDE).
Boolean& castling_right(Board* board, Colour colour, int side) {
    if (colour == WHITE) {
        return side == CASTLING_KINGSIDE ? board->WKingCastle : board->WQueenCastle;
    }
    return side == CASTLING_KINGSIDE ? board->BKingCastle : board->BQueenCastle;
}
Boolean castling_right(const Board* board, Colour colour, int side) {
    return castling_right(const_cast<Board*>(board), colour, side);
}

// Makes board a Chess960 board, whose rights (none yet, or those of the KQkq letters
// read) castle with the outermost rooks, written in X-FEN style.
void mark_chess960(Board* board) {
    if (board->castling_style != STANDARD_CASTLING) {
        return;
    }
    board->castling_style = XFEN_CASTLING;
    for (const Colour colour : {WHITE, BLACK}) {
        for (const int side : {CASTLING_KINGSIDE, CASTLING_QUEENSIDE}) {
            board->castling_rook[colour][side] = outermost_rook(board, colour, side);
            if (board->castling_rook[colour][side] == 0) {
                castling_right(board, colour, side) = FALSE;
            }
        }
    }
}

// Reads the Chess960 castling field at cursor, up to a space or the end, in any order:
// K, Q, k and q for the outermost rook on that side of the king (X-FEN), a file letter
// (upper case White, lower case Black) for the rook on that file (Shredder, or X-FEN for
// an inner rook). A right whose king is not on its home rank or whose rook is not there
// is dropped. Returns the cursor after the letters read; a character that is none of
// these stops the field there.
const char* read_chess960_rights(const char* cursor, Board* board) {
    board->WKingCastle = board->WQueenCastle = board->BKingCastle = board->BQueenCastle = FALSE;
    board->castling_rook[WHITE][CASTLING_KINGSIDE] =
        board->castling_rook[WHITE][CASTLING_QUEENSIDE] = 0;
    board->castling_rook[BLACK][CASTLING_KINGSIDE] =
        board->castling_rook[BLACK][CASTLING_QUEENSIDE] = 0;
    bool king_queen_letters = false;
    bool file_letters = false;
    for (; *cursor != '\0' && *cursor != ' '; cursor++) {
        const auto c = static_cast<unsigned char>(*cursor);
        const Colour colour = std::isupper(c) ? WHITE : BLACK;
        const char lower = static_cast<char>(std::tolower(c));
        const Col king = king_file_at_home(board, colour);
        int side;
        Col rook;
        if (lower == 'k' || lower == 'q') {
            king_queen_letters = true;
            side = lower == 'k' ? CASTLING_KINGSIDE : CASTLING_QUEENSIDE;
            rook = outermost_rook(board, colour, side);
        } else if (lower >= 'a' && lower <= 'h') {
            file_letters = true;
            side = lower > king ? CASTLING_KINGSIDE : CASTLING_QUEENSIDE;
            const Rank home = colour == WHITE ? '1' : '8';
            rook = square_at(board, lower, home) == make_coloured_piece(colour, ROOK) ? lower : 0;
        } else {
            break;
        }
        if (king != 0 && rook != 0 && rook != king) {
            castling_right(board, colour, side) = TRUE;
            board->castling_rook[colour][side] = rook;
        }
    }
    board->castling_style = file_letters && !king_queen_letters ? SHREDDER_CASTLING : XFEN_CASTLING;
    return cursor;
}

// Whether the KQkq rights read for a game that names no variant can only be Chess960
// rights: one of them belongs to a king on its home rank away from file e with a rook on
// that side of it, which standard castling could never use.
bool rights_only_chess960(const Board* board) {
    for (const Colour colour : {WHITE, BLACK}) {
        const Col king = king_file_at_home(board, colour);
        for (const int side : {CASTLING_KINGSIDE, CASTLING_QUEENSIDE}) {
            if (castling_right(board, colour, side) && king != 0 && king != 'e' &&
                outermost_rook(board, colour, side) != 0) {
                return true;
            }
        }
    }
    return false;
}

// Reads fen into board, which holds the empty template. Returns whether the
// essential part (placement, side to move, castling) was sound; when the
// string is not wholly sound the message has been written to log (none when log is null).
// variant is what the game's Variant tag says of it. of_game tells a game's own FEN, whose
// fault --strict counts, from one given on the command line.
bool parse_fen(const char* fen, Board* board, FILE* log, VariantTag variant = VariantTag::ABSENT,
               bool of_game = false) {
    const char* cursor = fen;
    bool essential_ok = true;
    bool all_ok = false;

    // Piece placement, rank 8 first.
    Rank rank = '8';
    Col col = 'a';
    for (;;) {
        const char c = *cursor;
        if (c == ' ') {
            cursor++;
            break;
        }
        if (c == '\0' || rank < '1') {
            essential_ok = false;
            break;
        }
        const Piece piece = is_FEN_piece(c);
        if (piece != EMPTY) {
            if (col > 'h') {
                essential_ok = false;
                break;
            }
            const Colour colour = std::isupper(static_cast<unsigned char>(c)) ? WHITE : BLACK;
            board->board[RankConvert(rank)][ColConvert(col)] = piece * 8 + colour;
            if (piece == KING) {
                if (colour == WHITE) {
                    board->WKingCol = col;
                    board->WKingRank = rank;
                } else {
                    board->BKingCol = col;
                    board->BKingRank = rank;
                }
            }
            col++;
        } else if (c >= '1' && c <= '8') {
            col = static_cast<Col>(col + (c - '0'));
            if (col > 'h' + 1) {
                essential_ok = false;
                break;
            }
        } else if (c == '/' && col == 'h' + 1) {
            rank--;
            col = 'a';
        } else {
            essential_ok = false;
            break;
        }
        cursor++;
    }

    // Side to move.
    if (*cursor == 'w' || *cursor == 'b') {
        board->to_move = *cursor == 'w' ? WHITE : BLACK;
        cursor++;
    } else {
        essential_ok = false;
    }
    if (*cursor == ' ') {
        cursor++;
    } else {
        essential_ok = false;
    }

    const char* const castling_field = cursor;
    // Castling rights: file letters, or a game declared Chess960, make them Chess960
    // rights; otherwise they are taken as written, in the order KQkq.
    if (essential_ok && *cursor != '-' && *cursor != ' ' &&
        (variant == VariantTag::CHESS960 || castling_field_has_file(cursor))) {
        cursor = read_chess960_rights(cursor, board);
    } else if (*cursor == '-') {
        board->WKingCastle = board->WQueenCastle = board->BKingCastle = board->BQueenCastle = FALSE;
        cursor++;
    } else if (*cursor == ' ') {
        essential_ok = false;
    } else {
        if (*cursor == 'K') {
            board->WKingCastle = TRUE;
            cursor++;
        }
        if (*cursor == 'Q') {
            board->WQueenCastle = TRUE;
            cursor++;
        }
        if (*cursor == 'k') {
            board->BKingCastle = TRUE;
            cursor++;
        }
        if (*cursor == 'q') {
            board->BQueenCastle = TRUE;
            cursor++;
        }
    }
    if (!essential_ok) {
        // The board is not used: only the message reads on.
    } else if (variant == VariantTag::CHESS960) {
        mark_chess960(board);
    } else if (variant == VariantTag::ABSENT && board->castling_style == STANDARD_CASTLING &&
               rights_only_chess960(board)) {
        read_chess960_rights(castling_field, board);
    }
    if (*cursor == ' ') {
        cursor++;
        all_ok = essential_ok;
    } else {
        essential_ok = all_ok = false;
    }

    // En-passant square.
    if (*cursor == '-') {
        cursor++;
    } else if (*cursor >= 'a' && *cursor <= 'h') {
        if (cursor[1] >= '1' && cursor[1] <= '8') {
            const Col ep_col = cursor[0];
            const Rank ep_rank = cursor[1];
            cursor += 2;
            const bool agrees = (ep_rank == '6' && board->to_move == WHITE) ||
                                (ep_rank == '3' && board->to_move == BLACK);
            if (agrees && en_passant_square_usable(board, ep_col, ep_rank)) {
                board->EnPassant = TRUE;
                board->ep_col = ep_col;
                board->ep_rank = ep_rank;
            } else {
                all_ok = false;
            }
        } else {
            cursor++;
            all_ok = false;
        }
    } else {
        all_ok = false;
    }
    if (*cursor == ' ') {
        cursor++;
    } else {
        all_ok = false;
    }

    // Half-move clock and move number.
    if (!read_unsigned_field(cursor, board->halfmove_clock)) {
        all_ok = false;
    }
    if (*cursor == ' ') {
        cursor++;
    } else {
        all_ok = false;
    }
    if (!read_unsigned_field(cursor, board->move_number)) {
        all_ok = false;
    }
    if (board->move_number == 0) {
        board->move_number = 1;
    }

    while (std::isspace(static_cast<unsigned char>(*cursor))) {
        cursor++;
    }
    if (*cursor == '\0' && all_ok) {
        return true;
    }
    if (log != nullptr) {
        if (of_game && !GlobalState.parsing_ECO_file) {
            // A game's own FEN, a fault of the game (see print_error_context).
            GlobalState.faults_reported++;
        }
        diagnose(log, nullptr, "Illegal FEN string %s at %s%s\n", fen, cursor,
                 essential_ok ? " Attempting to parse the game, anyway." : "");
    }
    return essential_ok;
}

// Sets board to the position of fen, or the starting position when fen is
// NULL or unreadable, and computes its position hash. An unsound fen is reported on log
// (unless it is null), as a fault of the game. variant is what the game's Variant tag says
// of it.
void set_up_game_board(const char* fen, Board* board, FILE* log,
                       VariantTag variant = VariantTag::ABSENT) {
    static constexpr Board initial_board = make_starting_template();
    bool from_fen = false;
    if (fen != nullptr) {
        static constexpr Board empty_board = make_empty_template();
        *board = empty_board;
        from_fen = parse_fen(fen, board, log, variant, true);
    }
    if (!from_fen) {
        *board = initial_board;
        board->hash_value = starting_position_hash();
        if (variant == VariantTag::CHESS960) {
            mark_chess960(board);
        }
        return;
    }
    refresh_square_sets(board);
    // Every piece's key, read from the square sets.
    HashCode hash = 0;
    for (const Colour colour : {BLACK, WHITE}) {
        for (int piece = PAWN; piece <= KING; piece++) {
            for (SquareSet left = board->by_piece[piece] & board->by_colour[colour]; left != 0;
                 left &= left - 1) {
                const int square = std::countr_zero(left);
                hash ^= HashTab[square % 8][square / 8][piece - PAWN][colour];
            }
        }
    }
    board->hash_value = hash;
}

// Move making shared by the replay and the rewriting

// Plays the resolved move of colour on board (see make_resolved_move).
bool move_pieces(Colour colour, const Move* move_details, Board* board) {
    return make_resolved_move(colour, move_details, board) != FALSE;
}

// Gives the move to the other side, counting a new move after Black's.
// The side alternates from move to move, which a branch would guess wrong half the time.
void pass_move(Board* board) {
    const bool white = board->to_move == WHITE;
    board->to_move = white ? BLACK : WHITE;
    board->move_number += white ? 0 : 1;
}

// A new one-node comment list holding text.
CommentList* single_comment(const char* text) {
    auto* comment = static_cast<CommentList*>(MallocOrDie(sizeof(CommentList)));
    comment->Comment = SaveStringListItem(nullptr, text);
    comment->next = nullptr;
    return comment;
}

// Replay helpers

const char* game_tag(const Game* game_details, TagName tag) {
    if (game_details->tags == nullptr || tag >= game_details->tags_length) {
        return nullptr;
    }
    return game_details->tags[tag];
}

void replace_game_tag(Game* game_details, TagName tag, const char* value) {
    if (game_details->tags == nullptr || tag >= game_details->tags_length) {
        return;
    }
    std::free(game_details->tags[tag]);
    game_details->tags[tag] = value != nullptr ? StringCopy(value) : nullptr;
}

// The opening line found by the replay replaces all four opening tags.
void apply_eco_classification(Game* game_details, const EcoLog* entry) {
    replace_game_tag(game_details, ECO_TAG, entry->ECO_tag);
    replace_game_tag(game_details, OPENING_TAG, entry->Opening_tag);
    replace_game_tag(game_details, VARIATION_TAG, entry->Variation_tag);
    replace_game_tag(game_details, SUB_VARIATION_TAG, entry->Sub_Variation_tag);
}

// Releases the comment nodes in front of kept: those a variation's replay put
// before the prefix comments of its copied game record, which no game shows.
void release_added_prefix_comments(CommentList* list, const CommentList* kept) {
    while (list != nullptr && list != kept) {
        CommentList* next = list->next;
        list->next = nullptr;
        free_comment_list(list);
        list = next;
    }
}

const char* move_number_suffix(const Board* board) {
    return board->to_move == WHITE ? "." : "...";
}

// Reports on log a move of the game that cannot be played on board, with the board and the
// game.
void report_failed_move(const Game* game_details, const Board* board, const Move* move, FILE* log) {
    diagnose(log, &game_details->place, "Failed to make move %u%s %s in the game:\n",
             board->move_number, move_number_suffix(board),
             reinterpret_cast<const char*>(move->move));
    print_board(board, log);
    report_details(log, game_details->tags);
}

// SAN helpers

int count_moves(MovePair* list) {
    int count = 0;
    for (; list != nullptr; list = list->next) {
        count++;
    }
    return count;
}

// The shortest that singles out the piece on from_col, from_rank among the squares of the
// candidates: file, else rank, else both; none for a single candidate.
Disambiguation disambiguation_in(SquareSet candidates, Col from_col, Rank from_rank) {
    if (std::popcount(candidates) <= 1) {
        return Disambiguation::NONE;
    }
    constexpr SquareSet FIRST_FILE = 0x0101010101010101ULL;
    constexpr SquareSet FIRST_RANK = 0xFFULL;
    // A file or rank off the board has no squares.
    const SquareSet file = from_col >= 'a' && from_col <= 'h' ? FIRST_FILE << (from_col - 'a') : 0;
    const SquareSet rank =
        from_rank >= '1' && from_rank <= '8' ? FIRST_RANK << (8 * (from_rank - '1')) : 0;
    if (std::popcount(candidates & file) == 1) {
        return Disambiguation::BY_FILE;
    }
    return std::popcount(candidates & rank) == 1 ? Disambiguation::BY_RANK : Disambiguation::BOTH;
}

bool same_fields(const ReplayedMove& replayed, const Move* move) {
    return replayed.move_class == move->class_ && replayed.from_col == move->from_col &&
           replayed.from_rank == move->from_rank && replayed.to_col == move->to_col &&
           replayed.to_rank == move->to_rank && replayed.piece_to_move == move->piece_to_move &&
           replayed.promoted_piece == move->promoted_piece;
}

// Everything of two boards that moves are resolved and played against.
bool same_position(const Board& first, const Board& second) {
    return std::memcmp(first.board, second.board, sizeof first.board) == 0 &&
           first.to_move == second.to_move && first.WKingCastle == second.WKingCastle &&
           first.WQueenCastle == second.WQueenCastle && first.BKingCastle == second.BKingCastle &&
           first.BQueenCastle == second.BQueenCastle && first.WKingCol == second.WKingCol &&
           first.WKingRank == second.WKingRank && first.BKingCol == second.BKingCol &&
           first.BKingRank == second.BKingRank && first.EnPassant == second.EnPassant &&
           first.ep_rank == second.ep_rank && first.ep_col == second.ep_col &&
           first.castling_style == second.castling_style &&
           std::memcmp(first.castling_rook, second.castling_rook, sizeof first.castling_rook) == 0;
}

Boolean rewrite_line(Board* board, Move* moves, const LineRecord* record, char* const* tags,
                     FILE* log);
Boolean rewrite_replayed_move(Colour colour, Move* move_details, Board* board,
                              const ReplayedMove* replayed, FILE* log);
Boolean rewrite_replayed_SAN(Colour colour, Move* move_details, Board* board,
                             const ReplayedMove* replayed, FILE* log);

} // namespace

// Boards from FEN

Board* allocate_new_board(void) {
    return static_cast<Board*>(MallocOrDie(sizeof(Board)));
}

void free_board(Board* board) {
    std::free(board);
}

Piece is_FEN_piece(char c) {
    switch (c) {
    case 'P':
    case 'p':
        return PAWN;
    case 'N':
    case 'n':
        return KNIGHT;
    case 'B':
    case 'b':
        return BISHOP;
    case 'R':
    case 'r':
        return ROOK;
    case 'Q':
    case 'q':
        return QUEEN;
    case 'K':
    case 'k':
        return KING;
    default:
        return EMPTY;
    }
}

Board* new_fen_board(const char* fen, FILE* log) {
    static constexpr Board initial_board = make_empty_template();
    Board* board = allocate_new_board();
    *board = initial_board;
    if (!parse_fen(fen, board, log)) {
        free_board(board);
        return nullptr;
    }
    refresh_square_sets(board);
    return board;
}

Board* new_game_board(const char* fen, FILE* log) {
    Board* board = allocate_new_board();
    set_up_game_board(fen, board, log);
    return board;
}

void set_up_quiet_game_board(const char* fen, Board* board, VariantTag variant) {
    set_up_game_board(fen, board, nullptr, variant);
}

namespace {

// Whether two texts are equal but for the case of ASCII letters.
bool same_name(const char* text, const char* name) {
    for (; *name != '\0'; text++, name++) {
        if (std::tolower(static_cast<unsigned char>(*text)) != *name) {
            return false;
        }
    }
    return *text == '\0';
}

} // namespace

bool names_chess960(const char* variant) {
    static constexpr const char* names[] = {"chess960", "chess 960", "fischerandom",
                                            "fischerrandom", "frc"};
    for (const char* name : names) {
        if (same_name(variant, name)) {
            return true;
        }
    }
    return false;
}

VariantTag game_variant(const Game* game_details) {
    if (game_details->tags == nullptr) {
        return VariantTag::ABSENT;
    }
    // The Variant tag is none of the tags known in advance: among the game's others.
    const auto variant_of = [game_details](int tag) -> const char* {
        const char* const value = game_details->tags[tag];
        if (value == nullptr) {
            return nullptr;
        }
        const char* const name = tag_header_string(static_cast<TagName>(tag));
        return name != nullptr && std::strcmp(name, "Variant") == 0 ? value : nullptr;
    };
    const char* variant = nullptr;
    if (game_details->extra_tags != nullptr) {
        for (int i = 0; i < game_details->extra_tags_length && variant == nullptr; i++) {
            if (game_details->extra_tags[i] < game_details->tags_length) {
                variant = variant_of(game_details->extra_tags[i]);
            }
        }
    } else {
        for (int tag = ORIGINAL_NUMBER_OF_TAGS;
             tag < game_details->tags_length && variant == nullptr; tag++) {
            variant = variant_of(tag);
        }
    }
    if (variant == nullptr) {
        return VariantTag::ABSENT;
    }
    return names_chess960(variant) ? VariantTag::CHESS960 : VariantTag::OTHER;
}

// Move replay

namespace {

// apply_move, told by king_status (when not NULL) the check status of colour's king on
// board as the check test of the move before found it, and by opponent_unattacked that
// the other side's king is not attacked on board. A move played is added to record (when
// not NULL). place is where the move was read; messages go to log.
Boolean apply_move_known_check(Colour colour, Move* move_details, Board* board,
                               const CheckStatus* king_status, bool opponent_unattacked,
                               LineRecord* record, FILE* log, const SourcePlace& place) {
    const Col text_from_col = move_details->from_col;
    const Rank text_from_rank = move_details->from_rank;
    const Boolean resolved = king_status != nullptr
                                 ? determine_move_details_known_check(colour, move_details, board,
                                                                      *king_status, log, place)
                                 : determine_move_details(colour, move_details, board, log, place);
    if (!resolved) {
        return FALSE;
    }
    // A piece move resolved with no file or rank from its text had every candidate but its
    // own removed by the check filter: its SAN needs no disambiguation. Otherwise the
    // candidates are searched as the rewriting would.
    Disambiguation disambiguation = Disambiguation::NONE;
    if (record != nullptr && move_details->class_ == PIECE_MOVE &&
        (text_from_col != 0 || text_from_rank != 0)) {
        const int to_square = (move_details->to_rank - '1') * 8 + (move_details->to_col - 'a');
        const bool king_unattacked = king_status != nullptr && *king_status == NOCHECK;
        disambiguation =
            disambiguation_in(legal_movers_to(move_details->piece_to_move, to_square, colour, board,
                                              king_unattacked ? TRUE : FALSE),
                              move_details->from_col, move_details->from_rank);
    }
    const unsigned int clock = board->halfmove_clock;
    if (GlobalState.output_format == EPD) {
        if (move_details->epd == nullptr) {
            move_details->epd = static_cast<char*>(MallocOrDie(EPD_BUFFER_SIZE));
        }
        build_basic_EPD_string(board, move_details->epd);
    }
    if (!move_pieces(colour, move_details, board)) {
        return FALSE;
    }
    const Colour opponent = colour == WHITE ? BLACK : WHITE;
    move_details->check_status = opponent_unattacked
                                     ? king_is_in_check_after_move(board, opponent, move_details)
                                     : king_is_in_check(board, opponent);
    if (move_details->check_status == CHECK && king_is_in_checkmate(opponent, board)) {
        move_details->check_status = CHECKMATE;
    }
    const bool resets_clock =
        (move_details->class_ != NULL_MOVE) &
        ((move_details->piece_to_move == PAWN) | (move_details->captured_piece != EMPTY));
    board->halfmove_clock = resets_clock ? 0 : clock + 1;
    if (record != nullptr) {
        record->moves.push_back({move_details->class_, move_details->from_col,
                                 move_details->from_rank, move_details->to_col,
                                 move_details->to_rank, move_details->piece_to_move,
                                 move_details->promoted_piece, disambiguation});
    }
    return TRUE;
}

Boolean play_line(Game* game_details, Board* board, Move* moves, unsigned int max_depth,
                  LineRecord* record, FILE* log);

} // namespace

// Replays the game's main line and variations from its starting position.
// Stores the half-moves played in *plycount; returns whether the game is
// still wanted.
Boolean apply_move_list(ReplayContext& replay, Game* game_details, unsigned int* plycount) {
    Board board;
    set_up_game_board(game_tag(game_details, FEN_TAG), &board, replay.log,
                      game_variant(game_details));
    const unsigned int max_depth = GlobalState.depth_of_positional_search != 0
                                       ? GlobalState.depth_of_positional_search
                                       : DEFAULT_POSITIONAL_DEPTH;
    game_details->cumulative_hash_value = 0;
    // The record serves only a rewriting of the moves: none follows when moves are written
    // as read, or when nothing is written at all.
    const bool rewriting_may_follow =
        GlobalState.output_format != SOURCE &&
        (!GlobalState.check_only || GlobalState.non_matching_file != nullptr);
    LineRecord& record = replay.main_line;
    record.start = board;
    record.moves.clear();
    if (rewriting_may_follow) {
        // Room for nearly every main line at once, so that a context made for one game
        // costs a single allocation rather than one per doubling.
        record.moves.reserve(RESERVED_LINE_MOVES);
    }
    record.end_valid = false;
    game_details->main_line = &record;
    Boolean game_matches = play_line(game_details, &board, game_details->moves, max_depth,
                                     rewriting_may_follow ? &record : nullptr, replay.log);
    if (rewriting_may_follow) {
        record.end = board;
        record.end_valid = game_details->moves_ok == TRUE;
    }
    game_details->moves_checked = TRUE;
    *plycount = static_cast<unsigned int>(half_moves_played(&board));
    if (game_matches) {
        game_matches = check_for_only_stalemate(&board, game_details->moves);
    }
    return game_matches;
}

// Replays one line of moves on board. Positions are tested against the
// positional criteria until one matches; without such criteria the result is
// TRUE unless a move fails.
Boolean play_moves(Game* game_details, Board* board, Move* moves, unsigned int max_depth,
                   FILE* log) {
    return play_line(game_details, board, moves, max_depth, nullptr, log);
}

namespace {

// play_moves, adding every move played to record (when not NULL).
Boolean play_line(Game* game_details, Board* board, Move* moves, unsigned int max_depth,
                  LineRecord* record, FILE* log) {
    Boolean game_matches = TRUE;
    if (GlobalState.positional_variations) {
        game_matches = position_matches(board);
        if (game_matches && GlobalState.add_position_match_comments) {
            CommentList* comment = create_match_comment(nullptr);
            comment->next = game_details->prefix_comment;
            game_details->prefix_comment = comment;
        }
    }

    const EcoLog* eco_entry = nullptr;
    bool failed = false;
    // The check status of the side to move, once a move's check test has given it; the
    // board keeps its pieces until the next move.
    CheckStatus mover_status = NOCHECK;
    bool mover_status_known = false;
    // The king of the side that has just moved is not attacked: its move was resolved
    // against a copy of the board played exactly as the board now stands, and the check
    // filter kept it only for leaving that king safe. Castling and promotion change the
    // board beyond the move resolution played, and a null move is not checked: after them
    // nothing is known.
    bool opponent_unattacked = false;
    for (Move* move = moves; move != nullptr && (game_matches || board->move_number <= max_depth);
         move = move->next) {
        if (move->move[0] == '\0') {
            diagnose(log, nullptr, "Internal error: Empty move in play_moves.\n");
            report_details(log, game_details->tags);
            failed = true;
            break;
        }
        if (move->Variants != nullptr && GlobalState.keep_variations) {
            if (apply_variations(game_details, board, move->Variants, log)) {
                game_matches = TRUE;
            }
        }
        if (!apply_move_known_check(board->to_move, move, board,
                                    mover_status_known ? &mover_status : nullptr,
                                    opponent_unattacked, record, log, game_details->place)) {
            report_failed_move(game_details, board, move, log);
            failed = true;
            break;
        }
        mover_status = move->check_status == NOCHECK ? NOCHECK : CHECK;
        mover_status_known = true;
        opponent_unattacked = move->class_ == PAWN_MOVE || move->class_ == ENPASSANT_PAWN_MOVE ||
                              move->class_ == PIECE_MOVE;
        if (!game_matches && position_matches(board)) {
            if (GlobalState.add_position_match_comments) {
                append_comments_to_move(move, create_match_comment(move));
            }
            game_matches = TRUE;
        }
        game_details->cumulative_hash_value += board->hash_value;
        if (GlobalState.fuzzy_match_duplicates) {
            const long long ply = 2LL * board->move_number - (board->to_move == WHITE ? 1 : 0);
            if (ply == GlobalState.fuzzy_match_depth) {
                game_details->fuzzy_duplicate_hash = board->hash_value;
                game_details->has_fuzzy_duplicate_hash = TRUE;
            }
        }
        pass_move(board);
        if (GlobalState.add_ECO && !GlobalState.parsing_ECO_file) {
            const EcoLog* entry =
                eco_matches(board->hash_value, game_details->cumulative_hash_value,
                            static_cast<unsigned>(half_moves_played(board)));
            if (entry != nullptr) {
                eco_entry = entry;
            }
        }
    }

    game_details->final_hash_value = board->hash_value;
    if (failed) {
        game_details->moves_ok = FALSE;
        return GlobalState.positional_variations ? game_matches : FALSE;
    }
    if (eco_entry != nullptr) {
        apply_eco_classification(game_details, eco_entry);
    }
    game_details->moves_ok = TRUE;
    return game_matches;
}

} // namespace

// Replays each variation of a move from the position before that move, on
// copies of the board and of the game record. A position matched inside any
// of them counts for the game.
Boolean apply_variations(const Game* game_details, const Board* board, Variation* variation,
                         FILE* log) {
    Boolean variation_matches = GlobalState.positional_variations ? FALSE : TRUE;
    auto* spare_game = static_cast<Game*>(MallocOrDie(sizeof(Game)));
    Board* spare_board = allocate_new_board();
    for (; variation != nullptr; variation = variation->next) {
        *spare_game = *game_details;
        *spare_board = *board;
        if (play_moves(spare_game, spare_board, variation->moves, DEFAULT_POSITIONAL_DEPTH, log)) {
            variation_matches = TRUE;
        }
        release_added_prefix_comments(spare_game->prefix_comment, game_details->prefix_comment);
    }
    free_board(spare_board);
    std::free(spare_game);
    return variation_matches;
}

// Completes the move of colour against board, plays it, and records whether
// it gives check or mate. The board's side to move is left unchanged.
Boolean apply_move(Colour colour, Move* move_details, Board* board, FILE* log) {
    return apply_move_known_check(colour, move_details, board, nullptr, false, nullptr, log,
                                  NO_PLACE);
}

namespace {

// Plays the main line of an ECO line on board, summing the position codes after each move
// into the game's cumulative code. FALSE, after the messages, at the first move that is
// empty or cannot be made.
Boolean play_eco_moves(Game* game_details, Board* board, FILE* log) {
    for (Move* move = game_details->moves; move != nullptr; move = move->next) {
        if (move->move[0] == '\0') {
            diagnose(log, nullptr, "Internal error: Empty move in play_eco_moves.\n");
            report_details(log, game_details->tags);
            return FALSE;
        }
        // An opening line needs no check marks: the move is only resolved and played.
        if (!determine_move_details(board->to_move, move, board, log, game_details->place) ||
            !play_resolved_move(move, board)) {
            report_failed_move(game_details, board, move, log);
            return FALSE;
        }
        game_details->cumulative_hash_value += board->hash_value;
    }
    return TRUE;
}

} // namespace

// Replays an opening line of the ECO file from its FEN or the starting position, filling
// its final and cumulative codes and the half-moves from the start of move 1 to its end.
// Returns whether every move could be made.
Boolean apply_eco_move_list(Game* game_details, unsigned* number_of_half_moves, FILE* log) {
    Board board;
    set_up_game_board(game_tag(game_details, FEN_TAG), &board, log);
    game_details->cumulative_hash_value = 0;
    game_details->moves_ok = play_eco_moves(game_details, &board, log);
    game_details->final_hash_value = board.hash_value;
    game_details->moves_checked = TRUE;
    *number_of_half_moves = static_cast<unsigned>(half_moves_played(&board));
    return game_details->moves_ok;
}

// Half-moves from the start of move 1 to the board's position (never beyond
// INT_MAX, whatever move number a FEN gave).
int half_moves_played(const Board* board) {
    const long long plies = 2LL * board->move_number - (board->to_move == WHITE ? 2 : 1);
    if (plies < 0) {
        return 0;
    }
    return plies > INT_MAX ? INT_MAX : static_cast<int>(plies);
}

// The replay's own move making for a move whose class, squares and pieces are
// known: the captured piece is read from the board, not from the record.
Boolean play_resolved_move(const Move* move_details, Board* board) {
    const Colour colour = board->to_move;
    const unsigned int clock = board->halfmove_clock;
    const bool capture = move_details->class_ == ENPASSANT_PAWN_MOVE ||
                         (move_details->class_ != NULL_MOVE &&
                          is_real_square(move_details->to_col, move_details->to_rank) &&
                          square_at(board, move_details->to_col, move_details->to_rank) != EMPTY);
    if (!move_pieces(colour, move_details, board)) {
        return FALSE;
    }
    const bool resets_clock =
        move_details->class_ != NULL_MOVE && (move_details->piece_to_move == PAWN || capture);
    board->halfmove_clock = resets_clock ? 0 : clock + 1;
    pass_move(board);
    return TRUE;
}

// SAN rewriting and move annotations

const char* output_piece_characters[NUM_PIECE_VALUES] = {"?", "?", "P", "N", "B", "R", "Q", "K"};

// Replays the moves once more on a fresh board, regenerating their text and
// adding the comments asked for. Returns the final board, or NULL when some
// move could not be rewritten.
Board* rewrite_game(Move* moves, const char* fen, char* const* tags, const LineRecord* record,
                    FILE* log, VariantTag variant) {
    Board* board = allocate_new_board();
    if (variant == VariantTag::CHESS960) {
        set_up_game_board(fen, board, log, variant);
    } else if (fen == nullptr) {
        // The standard start, hash and all, is the same for every game: set up once.
        static const Board standard_start = [] {
            Board start;
            set_up_game_board(nullptr, &start, nullptr);
            return start;
        }();
        *board = standard_start;
    } else {
        set_up_game_board(fen, board, log, variant);
    }
    if (record != nullptr && !same_position(*board, record->start)) {
        record = nullptr;
    }
    if (rewrite_line(board, moves, record, tags, log)) {
        return board;
    }
    free_board(board);
    return nullptr;
}

Boolean rewrite_moves(Board* board, Move* moves, char* const* tags, FILE* log) {
    return rewrite_line(board, moves, nullptr, tags, log);
}

namespace {

// Replaces a move's text with its standard algebraic text, given the disambiguation of a
// piece move. Handles pawn moves, piece moves of a knight to a king, castling and null
// moves; returns FALSE, leaving the move alone, for any other.
[[gnu::always_inline]] inline bool write_SAN_text(Move* move_details,
                                                  Disambiguation disambiguation) {
    // The longest text is nine characters (two piece letters, file, rank, 'x', square and
    // "++", or a pawn's file, 'x', square, '=', two letters and "++"): it always fits.
    char text[NEW_MOVE_STR_SIZE] = {};
    size_t length = 0;
    // Piece names are one or two letters (set_output_piece_characters).
    const auto put_piece = [&text, &length](Piece piece) {
        const char* const letters = piece_str(piece);
        for (size_t i = 0; i < 2 && letters[i] != '\0'; ++i) {
            text[length++] = letters[i];
        }
    };
    const MoveClass move_class = move_details->class_;
    switch (move_class) {
    case PAWN_MOVE:
    case PAWN_MOVE_WITH_PROMOTION:
    case ENPASSANT_PAWN_MOVE:
        if (move_details->captured_piece != EMPTY) {
            text[length++] = move_details->from_col;
            text[length++] = 'x';
        }
        text[length++] = move_details->to_col;
        text[length++] = move_details->to_rank;
        if (move_class == PAWN_MOVE_WITH_PROMOTION) {
            text[length++] = '=';
            put_piece(move_details->promoted_piece);
        }
        break;
    case PIECE_MOVE:
        if (move_details->piece_to_move < KNIGHT || move_details->piece_to_move > KING) {
            return false;
        }
        put_piece(move_details->piece_to_move);
        if (disambiguation == Disambiguation::BY_FILE || disambiguation == Disambiguation::BOTH) {
            text[length++] = move_details->from_col;
        }
        if (disambiguation == Disambiguation::BY_RANK || disambiguation == Disambiguation::BOTH) {
            text[length++] = move_details->from_rank;
        }
        if (move_details->captured_piece != EMPTY) {
            text[length++] = 'x';
        }
        text[length++] = move_details->to_col;
        text[length++] = move_details->to_rank;
        break;
    case KINGSIDE_CASTLE:
        std::memcpy(text, "O-O", 3);
        length = 3;
        break;
    case QUEENSIDE_CASTLE:
        std::memcpy(text, "O-O-O", 5);
        length = 5;
        break;
    case NULL_MOVE:
        std::memcpy(text, "--", 2);
        length = 2;
        break;
    default:
        return false;
    }
    if (move_details->check_status == CHECK) {
        text[length++] = '+';
    } else if (move_details->check_status == CHECKMATE) {
        if (GlobalState.output_format == CM) {
            text[length++] = '+';
            text[length++] = '+';
        } else {
            text[length++] = '#';
        }
    }
    static_assert(sizeof(move_details->move) == NEW_MOVE_STR_SIZE, "move text capacity");
    std::memcpy(move_details->move, text, NEW_MOVE_STR_SIZE);
    return true;
}

void report_rewrite_failure(const Move* move, const Board* board, char* const* tags, FILE* log) {
    diagnose(log, nullptr, "Failed to rewrite move %u%s %s in the game:\n", board->move_number,
             move_number_suffix(board), reinterpret_cast<const char*>(move->move));
    report_details(log, tags);
    print_board(board, log);
}

// The board half of rewrite_replayed_move, then the turn passed: a move whose text is
// already rewritten is played on the board.
Boolean play_rewritten_move(Move* move_details, Board* board) {
    if (move_details->class_ != NULL_MOVE) {
        const unsigned int clock = board->halfmove_clock;
        if (!move_pieces(board->to_move, move_details, board)) {
            return FALSE;
        }
        const bool resets_clock =
            move_details->piece_to_move == PAWN || move_details->captured_piece != EMPTY;
        board->halfmove_clock = resets_clock ? 0 : clock + 1;
    }
    pass_move(board);
    return TRUE;
}

// The moves from move on that the recorded moves answer for, up to one with variations to
// rewrite: their text is rewritten, and index is advanced past them (any_null_move is set
// when one is a null move). Returns the first move not rewritten.
inline Move* rewrite_recorded_run(Move* move, const ReplayedMove* recorded, size_t count,
                                  size_t& index, bool keep_variations, bool& any_null_move) {
    size_t at = index;
    bool null_move = false;
    for (; move != nullptr && at < count; move = move->next) {
        const ReplayedMove& replayed = recorded[at];
        if (move->move[0] == '\0' || (keep_variations && move->Variants != nullptr) ||
            !same_fields(replayed, move) || !write_SAN_text(move, replayed.disambiguation)) {
            break;
        }
        null_move |= move->class_ == NULL_MOVE;
        ++at;
    }
    index = at;
    any_null_move |= null_move;
    return move;
}

// rewrite_moves, taking what record (when not NULL) says of the moves of a line replayed
// from the same position, as long as each move has the fields it had there.
//
// A move the record answers for needs no board to be rewritten, so the board falls
// behind: the moves in between are played on it only when it is read again (a variation,
// a move the record does not answer for, a failure to report). At the end of a line the
// record answered for in full, the replay's own last board stands for them: the same
// moves played from the same board. Null moves are the exception, as the replay counts
// them in the half-move clock and the rewriting does not.
Boolean rewrite_line(Board* board, Move* moves, const LineRecord* record, char* const* tags,
                     FILE* log) {
    const bool annotating = GlobalState.output_evaluation || GlobalState.add_FEN_comments;
    const bool same_start = record != nullptr && record->start.move_number == board->move_number &&
                            record->start.halfmove_clock == board->halfmove_clock &&
                            record->start.hash_value == board->hash_value;
    Boolean game_ok = TRUE;
    // The recorded moves, kept apart from the record while the moves' text is rewritten.
    const ReplayedMove* const recorded = record != nullptr ? record->moves.data() : nullptr;
    const size_t recorded_count = record != nullptr ? record->moves.size() : 0;
    const bool keep_variations = GlobalState.keep_variations;
    size_t index = 0;
    Colour side = board->to_move;
    bool any_null_move = false;
    // The first move rewritten but not yet played on the board (NULL: none).
    Move* unplayed = nullptr;
    auto catch_up = [&](const Move* upto) {
        for (Move* behind = unplayed; behind != upto; behind = behind->next) {
            if (!play_rewritten_move(behind, board)) {
                report_rewrite_failure(behind, board, tags, log);
                return false;
            }
        }
        unplayed = nullptr;
        return true;
    };
    for (Move* move = moves; move != nullptr && game_ok; move = move->next) {
        if (record != nullptr && !annotating) {
            // Most moves go the short way; the one it stops at is taken below.
            Move* const first = move;
            const size_t first_index = index;
            move = rewrite_recorded_run(move, recorded, recorded_count, index, keep_variations,
                                        any_null_move);
            if (index != first_index) {
                if (unplayed == nullptr) {
                    unplayed = first;
                }
                if ((index - first_index) % 2 != 0) {
                    side = side == WHITE ? BLACK : WHITE;
                }
            }
            if (move == nullptr) {
                break;
            }
        }
        if (move->move[0] == '\0') {
            diagnose(log, nullptr, "Internal error: Empty move in rewrite_moves.\n");
            report_details(log, tags);
            return FALSE;
        }
        if (move->Variants != nullptr && keep_variations) {
            if (unplayed != nullptr && !catch_up(move)) {
                return FALSE;
            }
            game_ok = rewrite_variations(board, move->Variants, tags, log);
        }
        const ReplayedMove* replayed = nullptr;
        if (record != nullptr) {
            if (index < recorded_count && same_fields(recorded[index], move)) {
                replayed = &recorded[index++];
            } else {
                record = nullptr;
            }
        }
        any_null_move |= move->class_ == NULL_MOVE;
        if (replayed != nullptr && !annotating) {
            if (!write_SAN_text(move, replayed->disambiguation) &&
                !rewrite_replayed_SAN(side, move, board, replayed, log)) {
                if (unplayed == nullptr || catch_up(move)) {
                    report_rewrite_failure(move, board, tags, log);
                }
                return FALSE;
            }
            if (unplayed == nullptr) {
                unplayed = move;
            }
            side = side == WHITE ? BLACK : WHITE;
            continue;
        }
        if (unplayed != nullptr && !catch_up(move)) {
            return FALSE;
        }
        if (!rewrite_replayed_move(board->to_move, move, board, replayed, log)) {
            report_rewrite_failure(move, board, tags, log);
            return FALSE;
        }
        pass_move(board);
        side = board->to_move;
        if (GlobalState.output_evaluation) {
            append_evaluation(move, board);
        }
        if (GlobalState.add_FEN_comments) {
            append_FEN_comment(move, board);
        }
    }
    if (unplayed != nullptr) {
        if (same_start && record != nullptr && index == recorded_count && record->end_valid &&
            !any_null_move) {
            *board = record->end;
        } else if (!catch_up(nullptr)) {
            return FALSE;
        }
    }
    return game_ok;
}

} // namespace

Boolean rewrite_variations(const Board* board, Variation* variation, char* const* tags, FILE* log) {
    Boolean variations_ok = TRUE;
    Board* spare_board = allocate_new_board();
    for (; variation != nullptr && variations_ok; variation = variation->next) {
        *spare_board = *board;
        variations_ok = rewrite_moves(spare_board, variation->moves, tags, log);
    }
    free_board(spare_board);
    return variations_ok;
}

// New text for one move, then the move played on the board with the
// half-move clock that FEN comments show (a null move leaves it alone).
Boolean rewrite_move(Colour colour, Move* move_details, Board* board, FILE* log) {
    return rewrite_replayed_move(colour, move_details, board, nullptr, log);
}

Boolean rewrite_SAN_string(Colour colour, Move* move_details, Board* board, FILE* log) {
    return rewrite_replayed_SAN(colour, move_details, board, nullptr, log);
}

namespace {

// rewrite_move, with what the replay learnt of the move in the same position (when not
// NULL).
Boolean rewrite_replayed_move(Colour colour, Move* move_details, Board* board,
                              const ReplayedMove* replayed, FILE* log) {
    if (!rewrite_replayed_SAN(colour, move_details, board, replayed, log)) {
        return FALSE;
    }
    if (move_details->class_ == NULL_MOVE) {
        return TRUE;
    }
    const unsigned int clock = board->halfmove_clock;
    if (!move_pieces(colour, move_details, board)) {
        return FALSE;
    }
    const bool resets_clock =
        move_details->piece_to_move == PAWN || move_details->captured_piece != EMPTY;
    board->halfmove_clock = resets_clock ? 0 : clock + 1;
    return TRUE;
}

// The candidates for a move searched on board as the replay would: FALSE when the move has
// none, else TRUE with the SAN's disambiguation of a piece move in *disambiguation.
[[gnu::noinline]] bool searched_disambiguation(Colour colour, const Move* move_details,
                                               const Board* board, Disambiguation* disambiguation) {
    const Col to_col = move_details->to_col;
    const Rank to_rank = move_details->to_rank;
    switch (move_details->class_) {
    case PAWN_MOVE:
    case PAWN_MOVE_WITH_PROMOTION:
    case ENPASSANT_PAWN_MOVE: {
        MovePair* candidates =
            find_pawn_moves(move_details->from_col, 0, to_col, to_rank, colour, board);
        if (candidates != nullptr) {
            candidates = exclude_checks(PAWN, colour, candidates, board);
        }
        const bool found = candidates != nullptr;
        free_move_pair_list(candidates);
        return found;
    }
    case PIECE_MOVE: {
        const SquareSet legal =
            legal_candidate_squares(move_details->piece_to_move, to_col, to_rank, colour, board);
        if (legal == 0) {
            return false;
        }
        *disambiguation = disambiguation_in(legal, move_details->from_col, move_details->from_rank);
        return true;
    }
    default:
        // Castling and null moves have no candidates to search.
        return true;
    }
}

// Standard algebraic text of a move completed by the replay, with the
// shortest disambiguation of a piece move (file, else rank, else both). What the replay
// learnt (when not NULL) stands for the search of the candidates: the replay resolved the
// move in the same position, so a pawn move has its candidate, and a piece move's
// disambiguation is known.
Boolean rewrite_replayed_SAN(Colour colour, Move* move_details, Board* board,
                             const ReplayedMove* replayed, FILE* log) {
    const MoveClass move_class = move_details->class_;
    switch (move_class) {
    case PAWN_MOVE:
    case PAWN_MOVE_WITH_PROMOTION:
    case ENPASSANT_PAWN_MOVE:
    case KINGSIDE_CASTLE:
    case QUEENSIDE_CASTLE:
    case NULL_MOVE:
        break;
    case PIECE_MOVE:
        if (move_details->piece_to_move < KNIGHT || move_details->piece_to_move > KING) {
            diagnose(log, nullptr, "Unknown piece move %s\n",
                     reinterpret_cast<const char*>(move_details->move));
            return FALSE;
        }
        break;
    default:
        diagnose(log, nullptr, "Unknown move class in rewrite_SAN_string(%d).\n",
                 static_cast<int>(move_class));
        return FALSE;
    }
    Disambiguation disambiguation = Disambiguation::NONE;
    if (replayed != nullptr) {
        disambiguation = replayed->disambiguation;
    } else if (!searched_disambiguation(colour, move_details, board, &disambiguation)) {
        return FALSE;
    }

    return write_SAN_text(move_details, disambiguation) ? TRUE : FALSE;
}

} // namespace

// Appends the material-and-mobility evaluation of board as a comment.
void append_evaluation(Move* move_details, const Board* board) {
    const double value = evaluate(board);
    auto* text = static_cast<char*>(MallocOrDie(EVALUATION_SIZE));
    // Material and mobility of any board stay far below a thousand either way: "%.2f"
    // takes at most eight characters of the fourteen.
    [[maybe_unused]] const int length = snprintf(text, EVALUATION_SIZE, "%.2f", value);
    assert(length > 0 && static_cast<size_t>(length) < EVALUATION_SIZE);
    append_comments_to_move(move_details, single_comment(text));
}

double evaluate(const Board* board) {
    return shannonEvaluation(board);
}

// Material difference plus a tenth of the difference in legal move counts,
// from White's point of view whichever side is to move.
double shannonEvaluation(const Board* board) {
    MovePair* white_moves = find_all_moves(board, WHITE);
    const int white_move_count = count_moves(white_moves);
    free_move_pair_list(white_moves);
    MovePair* black_moves = find_all_moves(board, BLACK);
    const int black_move_count = count_moves(black_moves);
    free_move_pair_list(black_moves);

    static constexpr int piece_values[NUM_PIECE_VALUES] = {0, 0, 1, 3, 3, 5, 9, 0};
    int white_piece_count = 0;
    int black_piece_count = 0;
    for (Rank rank = '8'; rank >= '1'; rank--) {
        for (Col col = 'a'; col <= 'h'; col++) {
            const int value = square_at(board, col, rank);
            if (value == EMPTY) {
                continue;
            }
            const int piece = value >> 3;
            // A square value that is no piece, which no board set up from FEN or played on
            // holds, counts nothing.
            int piece_value = 0;
            if (value >= 0 && piece >= PAWN && piece <= KING) {
                piece_value = piece_values[piece];
            }
            if (extract_colour(value) == WHITE) {
                white_piece_count += piece_value;
            } else {
                black_piece_count += piece_value;
            }
        }
    }
    return (white_piece_count - black_piece_count) + 0.1 * (white_move_count - black_move_count);
}

// Appends the FEN of board (the position after the move) as a comment.
void append_FEN_comment(Move* move_details, const Board* board) {
    auto* fen = static_cast<char*>(MallocOrDie(FEN_BUFFER_SIZE));
    build_FEN_string(board, fen);
    append_comments_to_move(move_details, single_comment(fen));
}

// A new one-node comment list holding a copy of the match comment text; the
// caller attaches it.
CommentList* create_match_comment(Move* move_details) {
    (void)move_details;
    return single_comment(StringCopy(GlobalState.position_match_comment));
}

// Sets the output letters of pawn, knight, bishop, rook, queen and king from
// letters: one character each, or two joined by '+'. Letters of another form are
// reported on log, with the form expected, and change nothing: FALSE. A null letters is
// reported and changes nothing.
Boolean set_output_piece_characters(const char* letters, FILE* log) {
    if (letters == nullptr) {
        diagnose(log, nullptr, "NULL string passed to set_output_piece_characters.\n");
        return TRUE;
    }
    // The names live here for the run, so setting them again leaks nothing.
    static char piece_names[NUM_PIECE_VALUES][3];
    char read_names[NUM_PIECE_VALUES][3] = {};
    const char* fault = nullptr;
    const char* cursor = letters;
    for (int piece = PAWN; piece <= KING && fault == nullptr; piece++) {
        if (*cursor == '\0') {
            fault = "Insufficient piece letters found with -Wsan%s.\n";
        } else if (cursor[1] == '+') {
            if (cursor[2] == '\0') {
                fault = "Missing piece letter following + in -Wsan%s.\n";
                break;
            }
            read_names[piece][0] = cursor[0];
            read_names[piece][1] = cursor[2];
            cursor += 3;
        } else {
            read_names[piece][0] = cursor[0];
            cursor++;
        }
    }
    if (fault == nullptr && *cursor != '\0') {
        fault = "Too many piece letters found with -Wsan%s.\n";
    }
    if (fault != nullptr) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        diagnose(log, nullptr, fault, letters);
#pragma GCC diagnostic pop
        diagnose(log, nullptr, "The argument should be of the form -Wsan%s.\n", "PNBRQK");
        return FALSE;
    }
    for (int piece = PAWN; piece <= KING; piece++) {
        std::memcpy(piece_names[piece], read_names[piece], sizeof read_names[piece]);
        output_piece_characters[piece] = piece_names[piece];
    }
    return TRUE;
}

const char* piece_str(Piece piece) {
    if (piece < OFF || piece > KING) {
        return "?";
    }
    return output_piece_characters[piece];
}

// FEN and EPD strings and board display

namespace {

// The Chess960 castling rights of board at out, White's then Black's, each king side
// first, in the board's style: the rook's file letter (Shredder, and X-FEN for a rook with
// another of its side further out), or K and Q. At most four characters; returns the end.
char* write_chess960_rights(const Board* board, char* out) {
    for (const Colour colour : {WHITE, BLACK}) {
        for (const int side : {CASTLING_KINGSIDE, CASTLING_QUEENSIDE}) {
            const Col rook = board->castling_rook[colour][side];
            if (!castling_right(board, colour, side) || rook < 'a' || rook > 'h') {
                continue;
            }
            char letter = rook;
            if (board->castling_style == XFEN_CASTLING &&
                outermost_rook(board, colour, side) == rook) {
                letter = side == CASTLING_KINGSIDE ? 'k' : 'q';
            }
            *out++ = colour == WHITE
                         ? static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))
                         : letter;
        }
    }
    return out;
}

} // namespace

// Placement, side to move, castling rights and en-passant square of board.
void build_basic_EPD_string(const Board* board, char* epd) {
    char* out = epd;
    for (Rank rank = '8'; rank >= '1'; rank--) {
        int empty_run = 0;
        for (Col col = 'a'; col <= 'h'; col++) {
            const int value = square_at(board, col, rank);
            if (value == EMPTY) {
                empty_run++;
                continue;
            }
            if (empty_run > 0) {
                *out++ = static_cast<char>('0' + empty_run);
                empty_run = 0;
            }
            *out++ = coloured_piece_to_SAN_letter(value);
        }
        if (empty_run > 0) {
            *out++ = static_cast<char>('0' + empty_run);
        }
        if (rank != '1') {
            *out++ = '/';
        }
    }
    *out++ = ' ';
    *out++ = board->to_move == WHITE ? 'w' : 'b';
    *out++ = ' ';
    const char* castling_start = out;
    if (board->castling_style != STANDARD_CASTLING) {
        out = write_chess960_rights(board, out);
    } else {
        if (board->WKingCastle) {
            *out++ = 'K';
        }
        if (board->WQueenCastle) {
            *out++ = 'Q';
        }
        if (board->BKingCastle) {
            *out++ = 'k';
        }
        if (board->BQueenCastle) {
            *out++ = 'q';
        }
    }
    if (out == castling_start) {
        *out++ = '-';
    }
    *out++ = ' ';
    if (board->EnPassant) {
        *out++ = board->ep_col;
        *out++ = board->ep_rank;
    } else {
        *out++ = '-';
    }
    *out = '\0';
}

void build_FEN_string(const Board* board, char* fen) {
    build_basic_EPD_string(board, fen);
    const size_t length = std::strlen(fen);
    snprintf(fen + length, FEN_BUFFER_SIZE - length, " %u %u", board->halfmove_clock,
             board->move_number);
}

// Eight lines of eight squares, rank 8 first, then an empty line.
void print_board(const Board* board, FILE* outfp) {
    for (Rank rank = '8'; rank >= '1'; rank--) {
        for (Col col = 'a'; col <= 'h'; col++) {
            print_square(col, rank, board, outfp);
        }
        putc('\n', outfp);
    }
    putc('\n', outfp);
}

void print_square(Col col, Rank rank, const Board* board, FILE* outfp) {
    const int value = square_at(board, col, rank);
    if (value == OFF) {
        putc('?', outfp);
    } else if (value == EMPTY) {
        putc('.', outfp);
    } else if (value >= PAWN * 8 && value < NUM_PIECE_VALUES * 8) {
        putc(coloured_piece_to_SAN_letter(value), outfp);
    } else {
        diagnose(outfp, nullptr, "Attempt to print illegal square %c%c in print_square.\n", col,
                 rank);
    }
}
