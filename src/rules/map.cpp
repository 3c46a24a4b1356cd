// Board primitives, position hashing, candidate move lists, attack searches, check,
// checkmate and stalemate, and the completion of decoded moves against a position.
#include "rules/map.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "frame/mymalloc.h"
#include "rules/decode.h"

HashCode HashTab[8][8][6][2];

namespace {

// Candidate records no longer in use, linked through next.
MovePair* move_pool = nullptr;

constexpr int OWN_PAWN_BASE = PAWN * 8;

inline int square_at(const Board* board, int row, int column) { return board->board[row][column]; }

// The value of a named square, OFF for a square off the board.
inline int square_value(const Board* board, Col col, Rank rank) {
    return board->board[RankConvert(rank)][ColConvert(col)];
}

// TRUE when the value is a piece whose colour is not colour.
inline bool holds_enemy(int value, Colour colour) {
    return value != OFF && value != EMPTY && (value & 1) != static_cast<int>(colour);
}

inline bool on_board(Col col, Rank rank) { return ColConvert(col) != 0 && RankConvert(rank) != 0; }

inline int forward(Colour colour) { return colour == WHITE ? 1 : -1; }

inline Rank home_rank(Colour colour) { return colour == WHITE ? '1' : '8'; }

inline Rank last_rank(Colour colour) { return colour == WHITE ? '8' : '1'; }

inline bool neighbouring(Col first, Col second) {
    return is_col(first) && is_col(second) && (first - second == 1 || second - first == 1);
}

// The pawn of colour that moves or captures onto the fully given destination, as the
// single-candidate rules of the backward pawn search decide; from_col is used only for
// captures. Reads only squares within the array.
bool pawn_to_square(Col from_col, Col to_col, Rank to_rank, Colour colour, const Board* board,
                    Col* found_col, Rank* found_rank) {
    const int d = forward(colour);
    const int pawn = make_coloured_piece(colour, PAWN);
    const int row = RankConvert(to_rank);
    const int column = ColConvert(to_col);
    const int destination = square_at(board, row, column);
    const int from_column = ColConvert(from_col);
    if (destination == EMPTY) {
        const int behind = square_at(board, row - d, column);
        if (behind == pawn) {
            *found_col = to_col;
            *found_rank = static_cast<Rank>(to_rank - d);
            return true;
        }
        const Rank double_step_rank = colour == WHITE ? '4' : '5';
        if (behind == EMPTY && to_rank == double_step_rank) {
            if (square_at(board, row - 2 * d, column) == pawn) {
                *found_col = to_col;
                *found_rank = static_cast<Rank>(to_rank - 2 * d);
                return true;
            }
            return false;
        }
        // Otherwise only an en-passant capture can land here.
        if (board->EnPassant && to_col == board->ep_col && to_rank == board->ep_rank &&
            from_column != 0 && square_at(board, row - d, from_column) == pawn) {
            *found_col = from_col;
            *found_rank = static_cast<Rank>(to_rank - d);
            return true;
        }
        return false;
    }
    if (holds_enemy(destination, colour) && from_column != 0 &&
        square_at(board, row - d, from_column) == pawn) {
        *found_col = from_col;
        *found_rank = static_cast<Rank>(to_rank - d);
        return true;
    }
    return false;
}

// TRUE when a piece of the given value stands one jump away from the square.
bool jump_finds(const Board* board, int row, int column, const short* pairs, int count, int value) {
    for (int i = 0; i < count; i += 2) {
        if (square_at(board, row + pairs[i], column + pairs[i + 1]) == value) {
            return true;
        }
    }
    return false;
}

// TRUE when a piece of the given value is the first piece along one of the directions.
bool slide_finds(const Board* board, int row, int column, const short* pairs, int count,
                 int value) {
    for (int i = 0; i < count; i += 2) {
        int r = row + pairs[i];
        int c = column + pairs[i + 1];
        while (square_at(board, r, c) == EMPTY) {
            r += pairs[i];
            c += pairs[i + 1];
        }
        if (square_at(board, r, c) == value) {
            return true;
        }
    }
    return false;
}

// Backward jump search: candidates listed in the reverse of the table order.
MovePair* find_jumps(Col to_col, Rank to_rank, Colour colour, const Board* board,
                     const short* pairs, int count, Piece piece) {
    if (!on_board(to_col, to_rank)) {
        return nullptr;
    }
    const int row = RankConvert(to_rank);
    const int column = ColConvert(to_col);
    const int value = make_coloured_piece(colour, piece);
    MovePair* list = nullptr;
    for (int i = 0; i < count; i += 2) {
        const int r = row + pairs[i];
        const int c = column + pairs[i + 1];
        if (square_at(board, r, c) == value) {
            list = append_move_pair(ToCol(c), ToRank(r), to_col, to_rank, list);
        }
    }
    return list;
}

// Backward slide search: the first piece along each direction, when it is the wanted one.
MovePair* find_slides(Col to_col, Rank to_rank, Colour colour, const Board* board,
                      const short* pairs, int count, Piece piece) {
    if (!on_board(to_col, to_rank)) {
        return nullptr;
    }
    const int row = RankConvert(to_rank);
    const int column = ColConvert(to_col);
    const int value = make_coloured_piece(colour, piece);
    MovePair* list = nullptr;
    for (int i = 0; i < count; i += 2) {
        int r = row + pairs[i];
        int c = column + pairs[i + 1];
        while (square_at(board, r, c) == EMPTY) {
            r += pairs[i];
            c += pairs[i + 1];
        }
        if (square_at(board, r, c) == value) {
            list = append_move_pair(ToCol(c), ToRank(r), to_col, to_rank, list);
        }
    }
    return list;
}

MovePair* list_tail(MovePair* list) {
    while (list->next != nullptr) {
        list = list->next;
    }
    return list;
}

} // namespace

// Position hashing

// A linear congruential generator run over the table in memory order; the state is kept
// for a later call.
void init_hashtab(void) {
    static HashCode seed = 0;
    for (auto& file : HashTab) {
        for (auto& rank : file) {
            for (auto& piece : rank) {
                for (HashCode& entry : piece) {
                    seed = seed * 1103515245u + 123456789u;
                    entry = seed >> 7;
                }
            }
        }
    }
}

HashCode HashLookup(Col col, Rank rank, Piece piece, Colour colour) {
    if (!is_col(col) || !is_rank(rank) || piece < PAWN || piece > KING ||
        (colour != WHITE && colour != BLACK)) {
        return 0;
    }
    return HashTab[col - 'a'][rank - '1'][piece - PAWN][colour];
}

Boolean piece_is_colour(int coloured_piece, Colour colour) {
    return (coloured_piece & 1) == static_cast<int>(colour) ? TRUE : FALSE;
}

// Candidate move lists

MovePair* malloc_move(void) {
    MovePair* move;
    if (move_pool != nullptr) {
        move = move_pool;
        move_pool = move_pool->next;
    } else {
        move = static_cast<MovePair*>(MallocOrDie(sizeof(MovePair)));
    }
    move->next = nullptr;
    return move;
}

void free_move_pair(MovePair* move) {
    move->next = move_pool;
    move_pool = move;
}

// The whole list goes to the front of the pool in its own order, as if the tail were
// pushed first and the head last.
void free_move_pair_list(MovePair* move_list) {
    if (move_list == nullptr) {
        return;
    }
    MovePair* tail = list_tail(move_list);
    tail->next = move_pool;
    move_pool = move_list;
}

MovePair* append_move_pair(Col from_col, Rank from_rank, Col to_col, Rank to_rank,
                           MovePair* moves) {
    MovePair* move = malloc_move();
    move->from_col = from_col;
    move->from_rank = from_rank;
    move->to_col = to_col;
    move->to_rank = to_rank;
    move->next = moves;
    return move;
}

// Making moves

void make_move(Col from_col, Rank from_rank, Col to_col, Rank to_rank, Piece piece, Colour colour,
               Board* board) {
    if (!on_board(from_col, from_rank) || !on_board(to_col, to_rank) || piece < PAWN ||
        piece > KING) {
        return;
    }
    const int from_row = RankConvert(from_rank);
    const int from_column = ColConvert(from_col);
    const int to_row = RankConvert(to_rank);
    const int to_column = ColConvert(to_col);

    // Piece-specific bookkeeping before the board is touched.
    switch (piece) {
    case KING:
        if (colour == WHITE) {
            board->WKingCol = to_col;
            board->WKingRank = to_rank;
            board->WKingCastle = FALSE;
            board->WQueenCastle = FALSE;
        } else {
            board->BKingCol = to_col;
            board->BKingRank = to_rank;
            board->BKingCastle = FALSE;
            board->BQueenCastle = FALSE;
        }
        board->EnPassant = FALSE;
        break;
    case ROOK:
        if (colour == WHITE && from_rank == '1') {
            if (from_col == 'a') {
                board->WQueenCastle = FALSE;
            } else if (from_col == 'h') {
                board->WKingCastle = FALSE;
            }
        } else if (colour == BLACK && from_rank == '8') {
            if (from_col == 'a') {
                board->BQueenCastle = FALSE;
            } else if (from_col == 'h') {
                board->BKingCastle = FALSE;
            }
        }
        board->EnPassant = FALSE;
        break;
    case PAWN:
        if (colour == WHITE && from_rank == '2' && to_rank == '4') {
            board->EnPassant = TRUE;
            board->ep_rank = static_cast<Rank>(to_rank - 1);
            board->ep_col = to_col;
        } else if (colour == BLACK && from_rank == '7' && to_rank == '5') {
            board->EnPassant = TRUE;
            board->ep_rank = static_cast<Rank>(to_rank + 1);
            board->ep_col = to_col;
        } else if (board->EnPassant && to_col == board->ep_col && to_rank == board->ep_rank) {
            // en passant: the passed pawn, one rank behind the landing square, leaves
            const int captured_row = to_row - forward(colour);
            const Rank captured_rank = static_cast<Rank>(to_rank - forward(colour));
            board->board[captured_row][to_column] = EMPTY;
            board->hash_value ^= HashLookup(to_col, captured_rank, PAWN, opposite_colour(colour));
            board->EnPassant = FALSE;
        } else {
            board->EnPassant = FALSE;
        }
        break;
    default:
        board->EnPassant = FALSE;
        break;
    }

    // The from-square empties first, so a move onto its own square captures nothing.
    board->board[from_row][from_column] = EMPTY;
    board->hash_value ^= HashLookup(from_col, from_rank, piece, colour);

    const int target = board->board[to_row][to_column];
    if (target == EMPTY) {
        if (piece == PAWN) {
            board->halfmove_clock = 0;
        } else {
            board->halfmove_clock++;
        }
    } else {
        const Piece captured = extract_piece(target);
        const Colour captured_colour = extract_colour(target);
        board->hash_value ^= HashLookup(to_col, to_rank, captured, captured_colour);
        if (captured == ROOK) {
            if (captured_colour == WHITE && to_rank == '1') {
                if (to_col == 'a') {
                    board->WQueenCastle = FALSE;
                } else if (to_col == 'h') {
                    board->WKingCastle = FALSE;
                }
            } else if (captured_colour == BLACK && to_rank == '8') {
                if (to_col == 'a') {
                    board->BQueenCastle = FALSE;
                } else if (to_col == 'h') {
                    board->BKingCastle = FALSE;
                }
            }
        }
        board->halfmove_clock = 0;
    }
    board->board[to_row][to_column] = make_coloured_piece(colour, piece);
    board->hash_value ^= HashLookup(to_col, to_rank, piece, colour);
}

// Backward searches

MovePair* find_pawn_moves(Col from_col, Rank from_rank, Col to_col, Rank to_rank, Colour colour,
                          const Board* board) {
    if (to_col != 0 && to_rank != 0) {
        if (!on_board(to_col, to_rank)) {
            return nullptr;
        }
        Col found_col;
        Rank found_rank;
        if (pawn_to_square(from_col, to_col, to_rank, colour, board, &found_col, &found_rank)) {
            return append_move_pair(found_col, found_rank, to_col, to_rank, nullptr);
        }
        return nullptr;
    }
    // No destination rank: a capture from the given file to the neighbouring one.
    if (!neighbouring(from_col, to_col)) {
        return nullptr;
    }
    const int d = forward(colour);
    const int pawn = make_coloured_piece(colour, PAWN);
    const int from_column = ColConvert(from_col);
    const int to_column = ColConvert(to_col);
    auto qualifies = [&](int row) {
        const int value = square_at(board, row, to_column);
        if (holds_enemy(value, colour)) {
            return true;
        }
        return value == EMPTY && board->EnPassant && to_col == board->ep_col &&
               ToRank(row) == board->ep_rank;
    };
    if (from_rank == 0) {
        MovePair* list = nullptr;
        const int first_row = RankConvert(colour == WHITE ? '2' : '7');
        const int last_row = RankConvert(colour == WHITE ? '7' : '2');
        for (int row = first_row;; row += d) {
            if (square_at(board, row, from_column) == pawn && qualifies(row + d)) {
                list = append_move_pair(from_col, ToRank(row), to_col, ToRank(row + d), list);
            }
            if (row == last_row) {
                break;
            }
        }
        return list;
    }
    const int from_row = RankConvert(from_rank);
    if (from_row == 0 || square_at(board, from_row, from_column) != pawn ||
        !qualifies(from_row + d)) {
        return nullptr;
    }
    return append_move_pair(from_col, from_rank, to_col, ToRank(from_row + d), nullptr);
}

MovePair* find_knight_moves(Col to_col, Rank to_rank, Colour colour, const Board* board) {
    return find_jumps(to_col, to_rank, colour, board, Knight_moves, 16, KNIGHT);
}

MovePair* find_bishop_moves(Col to_col, Rank to_rank, Colour colour, const Board* board) {
    return find_slides(to_col, to_rank, colour, board, Bishop_moves, 8, BISHOP);
}

MovePair* find_rook_moves(Col to_col, Rank to_rank, Colour colour, const Board* board) {
    return find_slides(to_col, to_rank, colour, board, Rook_moves, 8, ROOK);
}

MovePair* find_queen_moves(Col to_col, Rank to_rank, Colour colour, const Board* board) {
    return find_slides(to_col, to_rank, colour, board, Queen_moves, 16, QUEEN);
}

MovePair* find_king_moves(Col to_col, Rank to_rank, Colour colour, const Board* board) {
    return find_jumps(to_col, to_rank, colour, board, King_moves, 16, KING);
}

// Check and legality

// Looks for attackers of the recorded king square in the order pawns (towards h, then
// towards a), knight, bishop, rook, queen, king; the searches are those of the backward
// candidate searches, answered without building lists.
CheckStatus king_is_in_check(const Board* board, Colour king_colour) {
    const Col king_col = king_colour == WHITE ? board->WKingCol : board->BKingCol;
    const Rank king_rank = king_colour == WHITE ? board->WKingRank : board->BKingRank;
    if (!on_board(king_col, king_rank)) {
        return NOCHECK;
    }
    const Colour attacker = opposite_colour(king_colour);
    Col found_col;
    Rank found_rank;
    if (king_col != 'h' && pawn_to_square(static_cast<Col>(king_col + 1), king_col, king_rank,
                                          attacker, board, &found_col, &found_rank)) {
        return CHECK;
    }
    if (king_col != 'a' && pawn_to_square(static_cast<Col>(king_col - 1), king_col, king_rank,
                                          attacker, board, &found_col, &found_rank)) {
        return CHECK;
    }
    const int row = RankConvert(king_rank);
    const int column = ColConvert(king_col);
    if (jump_finds(board, row, column, Knight_moves, 16, make_coloured_piece(attacker, KNIGHT)) ||
        slide_finds(board, row, column, Bishop_moves, 8, make_coloured_piece(attacker, BISHOP)) ||
        slide_finds(board, row, column, Rook_moves, 8, make_coloured_piece(attacker, ROOK)) ||
        slide_finds(board, row, column, Queen_moves, 16, make_coloured_piece(attacker, QUEEN)) ||
        jump_finds(board, row, column, King_moves, 16, make_coloured_piece(attacker, KING))) {
        return CHECK;
    }
    return NOCHECK;
}

// Each candidate is played on a copy of the board; the safe ones are collected at the
// head of the result, the others go back to the pool.
MovePair* exclude_checks(Piece piece, Colour colour, MovePair* possibles, const Board* board) {
    MovePair* valid = nullptr;
    MovePair* move = possibles;
    while (move != nullptr) {
        MovePair* const next = move->next;
        Board copy = *board;
        make_move(move->from_col, move->from_rank, move->to_col, move->to_rank, piece, colour,
                  &copy);
        if (king_is_in_check(&copy, colour) == NOCHECK) {
            move->next = valid;
            valid = move;
        } else {
            free_move_pair(move);
        }
        move = next;
    }
    return valid;
}

// The king steps to its own square, then to the two squares towards its castling
// square; castling is refused at the first step that leaves it in check.
Boolean exclude_castling_across_checks(MoveClass move_class, Colour colour, const Board* board) {
    Col path[3];
    if (move_class == KINGSIDE_CASTLE) {
        path[0] = 'e';
        path[1] = 'f';
        path[2] = 'g';
    } else if (move_class == QUEENSIDE_CASTLE) {
        path[0] = 'e';
        path[1] = 'd';
        path[2] = 'c';
    } else {
        return FALSE;
    }
    const Rank rank = home_rank(colour);
    MovePair* move = append_move_pair('e', rank, 'e', rank, nullptr);
    for (const Col to_col : path) {
        move->to_col = to_col;
        move = exclude_checks(KING, colour, move, board);
        if (move == nullptr) {
            return FALSE;
        }
    }
    free_move_pair_list(move);
    return TRUE;
}

Boolean can_castle_kingside(Colour colour, const Board* board) {
    const Boolean right = colour == WHITE ? board->WKingCastle : board->BKingCastle;
    if (!right) {
        return FALSE;
    }
    const int row = RankConvert(home_rank(colour));
    if (square_at(board, row, ColConvert('e')) != make_coloured_piece(colour, KING) ||
        square_at(board, row, ColConvert('f')) != EMPTY ||
        square_at(board, row, ColConvert('g')) != EMPTY ||
        square_at(board, row, ColConvert('h')) != make_coloured_piece(colour, ROOK)) {
        return FALSE;
    }
    return exclude_castling_across_checks(KINGSIDE_CASTLE, colour, board);
}

Boolean can_castle_queenside(Colour colour, const Board* board) {
    const Boolean right = colour == WHITE ? board->WQueenCastle : board->BQueenCastle;
    if (!right) {
        return FALSE;
    }
    const int row = RankConvert(home_rank(colour));
    if (square_at(board, row, ColConvert('e')) != make_coloured_piece(colour, KING) ||
        square_at(board, row, ColConvert('d')) != EMPTY ||
        square_at(board, row, ColConvert('c')) != EMPTY ||
        square_at(board, row, ColConvert('b')) != EMPTY ||
        square_at(board, row, ColConvert('a')) != make_coloured_piece(colour, ROOK)) {
        return FALSE;
    }
    return exclude_castling_across_checks(QUEENSIDE_CASTLE, colour, board);
}

// Forward generation and end of game

MovePair* GenerateSingleMoves(Colour colour, Piece piece, const Board* board, Col from_col,
                              Rank from_rank) {
    if (!on_board(from_col, from_rank)) {
        return nullptr;
    }
    const short* pairs = piece == KING ? King_moves : Knight_moves;
    const int row = RankConvert(from_rank);
    const int column = ColConvert(from_col);
    MovePair* list = nullptr;
    for (int i = 0; i < 16; i += 2) {
        const int r = row + pairs[i];
        const int c = column + pairs[i + 1];
        const int value = square_at(board, r, c);
        if (value == EMPTY || holds_enemy(value, colour)) {
            list = append_move_pair(from_col, from_rank, ToCol(c), ToRank(r), list);
        }
    }
    return list == nullptr ? nullptr : exclude_checks(piece, colour, list, board);
}

MovePair* GenerateMultipleMoves(Colour colour, Piece piece, const Board* board, Col from_col,
                                Rank from_rank) {
    if (!on_board(from_col, from_rank)) {
        return nullptr;
    }
    const short* pairs = Bishop_moves;
    int count = 8;
    if (piece == QUEEN) {
        pairs = Queen_moves;
        count = 16;
    } else if (piece == ROOK) {
        pairs = Rook_moves;
    }
    const int row = RankConvert(from_rank);
    const int column = ColConvert(from_col);
    MovePair* list = nullptr;
    for (int i = 0; i < count; i += 2) {
        int r = row + pairs[i];
        int c = column + pairs[i + 1];
        while (square_at(board, r, c) == EMPTY) {
            list = append_move_pair(from_col, from_rank, ToCol(c), ToRank(r), list);
            r += pairs[i];
            c += pairs[i + 1];
        }
        if (holds_enemy(square_at(board, r, c), colour)) {
            list = append_move_pair(from_col, from_rank, ToCol(c), ToRank(r), list);
        }
    }
    return list == nullptr ? nullptr : exclude_checks(piece, colour, list, board);
}

MovePair* GeneratePawnMoves(Colour colour, const Board* board, Col from_col, Rank from_rank) {
    if (!on_board(from_col, from_rank)) {
        return nullptr;
    }
    const int d = forward(colour);
    const int row = RankConvert(from_rank);
    const int column = ColConvert(from_col);
    const int ahead = row + d;
    MovePair* list = nullptr;
    if (square_at(board, ahead, column) == EMPTY) {
        list = append_move_pair(from_col, from_rank, from_col, ToRank(ahead), list);
        const Rank first_rank = colour == WHITE ? '2' : '7';
        if (from_rank == first_rank && square_at(board, ahead + d, column) == EMPTY) {
            list = append_move_pair(from_col, from_rank, from_col, ToRank(ahead + d), list);
        }
    }
    // Captures towards file a, then towards file h; en passant only onto the rank that
    // the opponent's double step passes over.
    const Rank capture_ep_rank = colour == WHITE ? '6' : '3';
    for (const int side : {-1, 1}) {
        const int c = column + side;
        const int value = square_at(board, ahead, c);
        if (value == OFF) {
            continue;
        }
        const bool en_passant = value == EMPTY && board->EnPassant && ToCol(c) == board->ep_col &&
                                ToRank(ahead) == board->ep_rank &&
                                board->ep_rank == capture_ep_rank;
        if (holds_enemy(value, colour) || en_passant) {
            list = append_move_pair(from_col, from_rank, ToCol(c), ToRank(ahead), list);
        }
    }
    return list == nullptr ? nullptr : exclude_checks(PAWN, colour, list, board);
}

namespace {

// The legal moves of the piece of colour on a square, castling not included; a square
// value that can be no piece is reported and yields none.
MovePair* moves_of_square(Colour colour, const Board* board, int row, int column) {
    const int value = square_at(board, row, column);
    const Piece piece = extract_piece(value);
    if (value >= 64 || piece < PAWN || piece > KING) {
        fprintf(GlobalState.logfile, "Internal error: unknown piece %d in king_is_in_checmate().\n",
                value >> 3);
        return nullptr;
    }
    const Col col = ToCol(column);
    const Rank rank = ToRank(row);
    switch (piece) {
    case PAWN:
        return GeneratePawnMoves(colour, board, col, rank);
    case KNIGHT:
    case KING:
        return GenerateSingleMoves(colour, piece, board, col, rank);
    default:
        return GenerateMultipleMoves(colour, piece, board, col, rank);
    }
}

inline bool square_is_own_piece(const Board* board, int row, int column, Colour colour) {
    const int value = square_at(board, row, column);
    return value != EMPTY && (value & 1) == static_cast<int>(colour);
}

} // namespace

// Squares are scanned from rank 8 down to rank 1, each from file a to h.
Boolean king_is_in_checkmate(Colour colour, const Board* board) {
    for (int row = RankConvert('8'); row >= RankConvert('1'); row--) {
        for (int column = ColConvert('a'); column <= ColConvert('h'); column++) {
            if (!square_is_own_piece(board, row, column, colour)) {
                continue;
            }
            MovePair* moves = moves_of_square(colour, board, row, column);
            if (moves != nullptr) {
                free_move_pair_list(moves);
                return FALSE;
            }
        }
    }
    return TRUE;
}

// Each piece's list goes in front of the moves collected so far; the king on its home
// square also gets its castling moves, king side then queen side, at the head of its list
// (the castling tests themselves require the king there).
MovePair* find_all_moves(const Board* board, Colour colour) {
    MovePair* all = nullptr;
    for (int row = RankConvert('8'); row >= RankConvert('1'); row--) {
        for (int column = ColConvert('a'); column <= ColConvert('h'); column++) {
            if (!square_is_own_piece(board, row, column, colour)) {
                continue;
            }
            MovePair* moves = moves_of_square(colour, board, row, column);
            const Col col = ToCol(column);
            const Rank rank = ToRank(row);
            if (square_at(board, row, column) == make_coloured_piece(colour, KING) && col == 'e' &&
                rank == home_rank(colour)) {
                if (can_castle_kingside(colour, board)) {
                    moves = append_move_pair(col, rank, 'g', rank, moves);
                }
                if (can_castle_queenside(colour, board)) {
                    moves = append_move_pair(col, rank, 'c', rank, moves);
                }
            }
            if (moves != nullptr) {
                list_tail(moves)->next = all;
                all = moves;
            }
        }
    }
    return all;
}

// Move resolution

namespace {

// Drops the candidates whose from-square disagrees with the file or rank the text gave,
// then those that leave the own king in check.
MovePair* exclude_moves(Piece piece, Colour colour, Col from_col, Rank from_rank,
                        MovePair* possibles, const Board* board) {
    if (from_col != 0 || from_rank != 0) {
        MovePair* kept = nullptr;
        MovePair** tail = &kept;
        MovePair* move = possibles;
        while (move != nullptr) {
            MovePair* const next = move->next;
            if ((from_col == 0 || move->from_col == from_col) &&
                (from_rank == 0 || move->from_rank == from_rank)) {
                move->next = nullptr;
                *tail = move;
                tail = &move->next;
            } else {
                free_move_pair(move);
            }
            move = next;
        }
        possibles = kept;
    }
    return possibles == nullptr ? nullptr : exclude_checks(piece, colour, possibles, board);
}

// The destination as the record holds it, for messages: a part the text did not give is
// left out rather than written as a zero byte.
struct Destination {
    char text[3];
    explicit Destination(const Move* move_details) : text{} {
        int length = 0;
        if (move_details->to_col != 0) {
            text[length++] = move_details->to_col;
        }
        if (move_details->to_rank != 0) {
            text[length++] = move_details->to_rank;
        }
    }
};

void copy_squares(Move* move_details, const MovePair* move) {
    move_details->from_col = move->from_col;
    move_details->from_rank = move->from_rank;
    move_details->to_col = move->to_col;
    move_details->to_rank = move->to_rank;
}

// Silent: an unresolved pawn move may still be a bishop move written with a lower-case b.
Boolean pawn_move(Move* move_details, Colour colour, const Board* board) {
    const Col from_col = move_details->from_col;
    const Col to_col = move_details->to_col;
    if (from_col != 0 && to_col != 0 && from_col != to_col && !neighbouring(from_col, to_col)) {
        return FALSE;
    }
    MovePair* candidates = find_pawn_moves(from_col, move_details->from_rank, to_col,
                                           move_details->to_rank, colour, board);
    candidates = exclude_moves(PAWN, colour, from_col, move_details->from_rank, candidates, board);
    if (candidates == nullptr || candidates->next != nullptr) {
        free_move_pair_list(candidates);
        return FALSE;
    }
    copy_squares(move_details, candidates);
    free_move_pair_list(candidates);
    move_details->class_ = (board->EnPassant && move_details->to_col == board->ep_col &&
                            move_details->to_rank == board->ep_rank)
                               ? ENPASSANT_PAWN_MOVE
                               : PAWN_MOVE;
    return TRUE;
}

Boolean promote(Move* move_details, Colour colour, const Board* board) {
    FILE* log = GlobalState.logfile;
    if (move_details->to_rank == 0) {
        move_details->to_rank = last_rank(colour);
    }
    if (move_details->to_rank != last_rank(colour)) {
        fprintf(log, "Illegal pawn promotion to %s\n", Destination(move_details).text);
        return FALSE;
    }
    MovePair* candidates =
        find_pawn_moves(move_details->from_col, move_details->from_rank, move_details->to_col,
                        move_details->to_rank, colour, board);
    candidates = candidates == nullptr ? nullptr : exclude_checks(PAWN, colour, candidates, board);
    if (candidates == nullptr) {
        fprintf(log, "Illegal pawn promotion to %s\n", Destination(move_details).text);
        return FALSE;
    }
    if (candidates->next != nullptr) {
        fprintf(log, "Ambiguous pawn move to %s\n", Destination(move_details).text);
        free_move_pair_list(candidates);
        return FALSE;
    }
    copy_squares(move_details, candidates);
    free_move_pair_list(candidates);
    return TRUE;
}

// What differs between the pieces in the shared resolution scheme.
struct PieceRules {
    Piece piece;
    MovePair* (*search)(Col, Rank, Colour, const Board*);
    const char* none;     // no candidate at all
    const char* excluded; // candidates found, none left (NULL: same as none)
    const char* ambiguous;
    const char* ambiguous_after; // a further line after the ambiguity (NULL: none)
    const char* illegal;         // own piece on the destination
};

constexpr PieceRules KNIGHT_RULES = {KNIGHT,
                                     find_knight_moves,
                                     "No knight move possible to %s.\n",
                                     nullptr,
                                     "Ambiguous knight move to %s.\n",
                                     nullptr,
                                     "Knight destination square %s is illegal.\n"};
constexpr PieceRules BISHOP_RULES = {BISHOP,
                                     find_bishop_moves,
                                     "No bishop move possible to %s.\n",
                                     nullptr,
                                     "Ambiguous bishop move to %s.\n",
                                     nullptr,
                                     "Bishop's destination square %s is illegal.\n"};
constexpr PieceRules ROOK_RULES = {ROOK,
                                   find_rook_moves,
                                   "No rook move possible to %s.\n",
                                   "Indicated rook move is excluded.\n",
                                   "Ambiguous rook move to %s.\n",
                                   nullptr,
                                   "Rook's destination square %s is illegal.\n"};
constexpr PieceRules QUEEN_RULES = {QUEEN,
                                    find_queen_moves,
                                    "No queen move possible to %s.\n",
                                    nullptr,
                                    "Ambiguous queen move to %s.\n",
                                    nullptr,
                                    "Queen's destination square %s is illegal.\n"};
constexpr PieceRules KING_RULES = {KING,
                                   find_king_moves,
                                   "No king move possible to %s.\n",
                                   nullptr,
                                   "Ambiguous king move possible to %s.\n",
                                   "Multiple kings?!\n",
                                   "King's destination square %s is illegal.\n"};

// Finds the one piece of the kind that can legally reach the destination; the destination
// itself is judged only once a single candidate is left.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
Boolean piece_move(const PieceRules& rules, Move* move_details, Colour colour, const Board* board) {
    FILE* log = GlobalState.logfile;
    const Col to_col = move_details->to_col;
    const Rank to_rank = move_details->to_rank;
    const Destination destination(move_details);
    MovePair* candidates = rules.search(to_col, to_rank, colour, board);
    const bool found_any = candidates != nullptr;
    candidates = exclude_moves(rules.piece, colour, move_details->from_col, move_details->from_rank,
                               candidates, board);
    if (candidates == nullptr) {
        if (found_any && rules.excluded != nullptr) {
            fputs(rules.excluded, log);
        } else {
            fprintf(log, rules.none, destination.text);
        }
        return FALSE;
    }
    if (candidates->next != nullptr) {
        fprintf(log, rules.ambiguous, destination.text);
        if (rules.ambiguous_after != nullptr) {
            fputs(rules.ambiguous_after, log);
        }
        free_move_pair_list(candidates);
        return FALSE;
    }
    const int target = square_value(board, to_col, to_rank);
    const Boolean legal = (target == EMPTY || holds_enemy(target, colour)) ? TRUE : FALSE;
    if (legal) {
        move_details->from_col = candidates->from_col;
        move_details->from_rank = candidates->from_rank;
    } else {
        fprintf(log, rules.illegal, destination.text);
    }
    free_move_pair_list(candidates);
    return legal;
}
#pragma GCC diagnostic pop

Boolean castle(Move* move_details, Colour colour, const Board* board, Boolean kingside) {
    const Boolean allowed =
        kingside ? can_castle_kingside(colour, board) : can_castle_queenside(colour, board);
    if (!allowed) {
        fprintf(GlobalState.logfile,
                kingside ? "Kingside castling is forbidden to %s.\n"
                         : "Queenside castling is forbidden to %s.\n",
                colour == WHITE ? "White" : "Black");
        return FALSE;
    }
    const Rank rank = home_rank(colour);
    move_details->from_col = 'e';
    move_details->from_rank = rank;
    move_details->to_col = kingside ? 'g' : 'c';
    move_details->to_rank = rank;
    return TRUE;
}

// The promotion piece is the letter before any trailing check marks.
Piece promotion_piece(const Move* move_details) {
    const unsigned char* text = move_details->move;
    int last = static_cast<int>(strnlen(reinterpret_cast<const char*>(text), MAX_MOVE_LEN)) - 1;
    while (last > 0 && is_check(static_cast<char>(text[last]))) {
        last--;
    }
    if (last < 0) {
        return EMPTY;
    }
    // is_piece may look one byte further, which is at most the terminator or a check mark.
    return is_piece(&text[last]);
}

// A pawn move that failed, written with a lower-case b, tried again as a bishop move.
Boolean bishop_fallback(Move* move_details, Colour colour, const Board* board) {
    unsigned char text[MAX_MOVE_LEN];
    std::memcpy(text, move_details->move, MAX_MOVE_LEN);
    text[MAX_MOVE_LEN - 1] = '\0';
    text[0] = 'B';
    Move* bishop = decode_move(text);
    const Boolean resolved = piece_move(BISHOP_RULES, bishop, colour, board);
    if (resolved) {
        move_details->class_ = bishop->class_;
        move_details->from_col = bishop->from_col;
        move_details->from_rank = bishop->from_rank;
        move_details->to_col = bishop->to_col;
        move_details->to_rank = bishop->to_rank;
        move_details->piece_to_move = bishop->piece_to_move;
    }
    // A fresh decoded record owns nothing beyond itself.
    std::free(bishop);
    return resolved;
}

} // namespace

Boolean determine_move_details(Colour colour, Move* move_details, const Board* board) {
    FILE* log = GlobalState.logfile;
    if (move_details == nullptr) {
        fprintf(log, "Internal error: Empty move details in apply_move.\n");
        return FALSE;
    }
    if (move_details->move[0] == '\0') {
        fprintf(log, "Internal error: Null move string in apply_move.\n");
        return FALSE;
    }
    if (move_details->class_ == NULL_MOVE) {
        return TRUE;
    }
    move_details->promoted_piece = EMPTY;
    if (move_details->class_ == PAWN_MOVE && move_details->from_col != 0 &&
        move_details->from_rank != 0 && move_details->to_col != 0 && move_details->to_rank != 0) {
        decode_algebraic(move_details, board);
    }

    Boolean resolved = FALSE;
    switch (move_details->class_) {
    case PAWN_MOVE:
    case ENPASSANT_PAWN_MOVE:
        move_details->piece_to_move = PAWN;
        if (move_details->to_rank == last_rank(colour)) {
            move_details->class_ = PAWN_MOVE_WITH_PROMOTION;
            move_details->promoted_piece = QUEEN;
            resolved = promote(move_details, colour, board);
        } else {
            resolved = pawn_move(move_details, colour, board);
            if (resolved && move_details->to_rank == last_rank(colour)) {
                // A capture written without its rank that lands on the last rank promotes
                // like any other pawn move there.
                move_details->class_ = PAWN_MOVE_WITH_PROMOTION;
                move_details->promoted_piece = QUEEN;
            } else if (!resolved && move_details->move[0] == 'b') {
                resolved = bishop_fallback(move_details, colour, board);
            }
        }
        break;
    case PAWN_MOVE_WITH_PROMOTION: {
        move_details->piece_to_move = PAWN;
        const Piece piece = promotion_piece(move_details);
        if (piece == KNIGHT || piece == BISHOP || piece == ROOK || piece == QUEEN) {
            move_details->promoted_piece = piece;
        } else {
            fprintf(log, "Unknown piece in promotion %s\n",
                    reinterpret_cast<const char*>(move_details->move));
            move_details->promoted_piece = EMPTY;
        }
        resolved = promote(move_details, colour, board);
        break;
    }
    case PIECE_MOVE:
        switch (move_details->piece_to_move) {
        case KNIGHT:
            resolved = piece_move(KNIGHT_RULES, move_details, colour, board);
            break;
        case BISHOP:
            resolved = piece_move(BISHOP_RULES, move_details, colour, board);
            break;
        case ROOK:
            resolved = piece_move(ROOK_RULES, move_details, colour, board);
            break;
        case QUEEN:
            resolved = piece_move(QUEEN_RULES, move_details, colour, board);
            break;
        case KING:
            resolved = piece_move(KING_RULES, move_details, colour, board);
            break;
        default:
            fprintf(log, "Unknown piece move %s\n",
                    reinterpret_cast<const char*>(move_details->move));
            return FALSE;
        }
        break;
    case KINGSIDE_CASTLE:
        move_details->piece_to_move = KING;
        resolved = castle(move_details, colour, board, TRUE);
        break;
    case QUEENSIDE_CASTLE:
        move_details->piece_to_move = KING;
        resolved = castle(move_details, colour, board, FALSE);
        break;
    case UNKNOWN_MOVE:
        return FALSE;
    default:
        fprintf(log, "Unknown move class in determine_move_details(%d).\n",
                static_cast<int>(move_details->class_));
        return FALSE;
    }
    if (!resolved) {
        return FALSE;
    }
    const int destination = square_value(board, move_details->to_col, move_details->to_rank);
    if (destination == EMPTY) {
        move_details->captured_piece = move_details->class_ == ENPASSANT_PAWN_MOVE ? PAWN : EMPTY;
    } else {
        move_details->captured_piece = extract_piece(destination);
    }
    return TRUE;
}
