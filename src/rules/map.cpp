// Board primitives, position hashing, candidate move lists, attack searches, check,
// checkmate and stalemate, and the completion of decoded moves against a position.
#include "rules/map.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "frame/log.h"
#include "frame/mymalloc.h"
#include "rules/decode.h"

HashCode HashTab[8][8][6][2];

namespace {

// The key sum of the starting position, set with the table.
HashCode start_hash = 0;

// The keys again, by [colour][piece][square number], set with the table: the order in
// which the moves look them up.
HashCode square_keys[2][NUM_PIECE_VALUES][64];

} // namespace

namespace {

// Candidate records no longer in use, linked through next: one pool per thread, as the
// kept blocks of the allocator are (see kept_blocks::Cache), so that each worker has its
// own without a pool passed to every search. Records left in a pool when its thread ends
// are not given back.
thread_local constinit MovePair* move_pool = nullptr;

inline int square_at(const Board* board, int row, int column) {
    return board->board[row][column];
}

// The recorded square of a side's king, chosen by masking rather than by a branch on the
// colour, which alternates from move to move.
inline void recorded_king_square(const Board* board, Colour colour, Col* col, Rank* rank) {
    const int white = -static_cast<int>(colour == WHITE);
    *col = static_cast<Col>((board->WKingCol & white) | (board->BKingCol & ~white));
    *rank = static_cast<Rank>((board->WKingRank & white) | (board->BKingRank & ~white));
}

// The square number of the recorded square of a side's king when that square holds the
// side's king, -1 otherwise.
inline int king_in_place(const Board* board, Colour colour) {
    Col king_col;
    Rank king_rank;
    recorded_king_square(board, colour, &king_col, &king_rank);
    // Taken as unsigned, a character below 'a' or '1' gives a large number: one test
    // covers both.
    const auto file = static_cast<unsigned>(king_col - 'a');
    const auto rank = static_cast<unsigned>(king_rank - '1');
    if ((file | rank) >= 8 ||
        board->board[rank + HEDGE][file + HEDGE] != make_coloured_piece(colour, KING)) {
        return -1;
    }
    return static_cast<int>(rank * 8 + file);
}

// The value of a named square, OFF for a square off the board.
inline int square_value(const Board* board, Col col, Rank rank) {
    return board->board[RankConvert(rank)][ColConvert(col)];
}

// TRUE when the value is a piece whose colour is not colour.
inline bool holds_enemy(int value, Colour colour) {
    return value != OFF && value != EMPTY && (value & 1) != static_cast<int>(colour);
}

inline bool on_board(Col col, Rank rank) {
    return ColConvert(col) != 0 && RankConvert(rank) != 0;
}

inline int forward(Colour colour) {
    return colour == WHITE ? 1 : -1;
}

inline Rank home_rank(Colour colour) {
    return colour == WHITE ? '1' : '8';
}

inline Rank last_rank(Colour colour) {
    return colour == WHITE ? '8' : '1';
}

inline bool neighbouring(Col first, Col second) {
    return ColConvert(first) != 0 && ColConvert(second) != 0 &&
           (first - second == 1 || second - first == 1);
}

// The pawn of colour that moves or captures onto the fully given destination, as the
// single-candidate rules of the backward pawn search decide; from_col is used only for
// captures. Reads only squares within the array.
inline bool pawn_to_square(Col from_col, Col to_col, Rank to_rank, Colour colour,
                           const Board* board, Col* found_col, Rank* found_rank) {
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

// Square numbers: the bit of a board square in a SquareSet.
inline int bit_index(int row, int column) {
    return (row - HEDGE) * 8 + (column - HEDGE);
}
// The file and rank characters of a square number.
inline Col square_col(int square) {
    return static_cast<Col>('a' + square % 8);
}
inline Rank square_rank(int square) {
    return static_cast<Rank>('1' + square / 8);
}

// The squares of each of the eight directions of Queen_moves from each square, up to the
// edge of the board.
// Direction NO_LINE stands for no line at all: its set is empty.
constexpr int NO_LINE = 8;

struct Lines {
    SquareSet along[64][NO_LINE + 1];
};

constexpr Lines make_lines() {
    Lines lines{};
    for (int square = 0; square < 64; square++) {
        for (int direction = 0; direction < 8; direction++) {
            const int row_step = Queen_moves[2 * direction];
            const int column_step = Queen_moves[2 * direction + 1];
            SquareSet set = 0;
            int rank = square / 8 + row_step;
            int file = square % 8 + column_step;
            while (rank >= 0 && rank < 8 && file >= 0 && file < 8) {
                set |= SquareSet{1} << (rank * 8 + file);
                rank += row_step;
                file += column_step;
            }
            lines.along[square][direction] = set;
        }
    }
    return lines;
}

constexpr Lines LINES = make_lines();

// The direction of Queen_moves that leads from one square to the other, NO_LINE when they
// share no rank, file or diagonal (or are the same square).
struct LineDirections {
    unsigned char towards[64][64];
};

constexpr LineDirections make_line_directions() {
    LineDirections directions{};
    for (int from = 0; from < 64; from++) {
        for (int to = 0; to < 64; to++) {
            directions.towards[from][to] = NO_LINE;
            for (int direction = 0; direction < 8; direction++) {
                if ((LINES.along[from][direction] >> to) & 1) {
                    directions.towards[from][to] = static_cast<unsigned char>(direction);
                }
            }
        }
    }
    return directions;
}

constexpr LineDirections LINE_DIRECTIONS = make_line_directions();

// Whether a direction of Queen_moves runs along a diagonal (NO_LINE counts as none).
constexpr bool DIAGONAL[NO_LINE + 1] = {false, true, true, false, false, false, true, true, false};

// The squares attacked from each square by a knight, a king, and a pawn of each colour.
struct Reaches {
    SquareSet knight[64];
    SquareSet king[64];
    SquareSet pawn[2][64];
};

constexpr SquareSet square_if_on_board(int rank, int file) {
    return rank >= 0 && rank < 8 && file >= 0 && file < 8 ? SquareSet{1} << (rank * 8 + file) : 0;
}

constexpr Reaches make_reaches() {
    Reaches reaches{};
    for (int square = 0; square < 64; square++) {
        const int rank = square / 8;
        const int file = square % 8;
        for (int i = 0; i < 16; i += 2) {
            reaches.knight[square] |=
                square_if_on_board(rank + Knight_moves[i], file + Knight_moves[i + 1]);
            reaches.king[square] |=
                square_if_on_board(rank + King_moves[i], file + King_moves[i + 1]);
        }
        for (const Colour colour : {BLACK, WHITE}) {
            const int ahead = rank + (colour == WHITE ? 1 : -1);
            reaches.pawn[colour][square] =
                square_if_on_board(ahead, file - 1) | square_if_on_board(ahead, file + 1);
        }
    }
    return reaches;
}

constexpr Reaches REACHES = make_reaches();

// From each square: the squares along its ranks and files, those along its diagonals,
// and the squares strictly between it and each other square on one of its lines (none
// for a square on no common line).
struct SliderLines {
    SquareSet straight[64];
    SquareSet diagonal[64];
    SquareSet between[64][64];
};

constexpr SliderLines make_slider_lines() {
    SliderLines lines{};
    for (int square = 0; square < 64; square++) {
        for (int direction = 0; direction < NO_LINE; direction++) {
            (DIAGONAL[direction] ? lines.diagonal : lines.straight)[square] |=
                LINES.along[square][direction];
        }
        for (int other = 0; other < 64; other++) {
            const int direction = LINE_DIRECTIONS.towards[square][other];
            lines.between[square][other] =
                LINES.along[square][direction] &
                ~(LINES.along[other][direction] | (SquareSet{1} << other));
        }
    }
    return lines;
}

constexpr SliderLines SLIDER_LINES = make_slider_lines();

// Whether a piece of attacker attacks the square, with the board's pieces where they
// stand but those on the taken squares, and the lines blocked by the given occupied
// squares. A piece on the square itself attacks nothing there.
inline bool attacked_by(const Board* board, SquareSet occupied, int square, Colour attacker,
                        SquareSet taken = 0) {
    const SquareSet own = board->by_colour[attacker] & ~taken;
    const SquareSet queens = board->by_piece[QUEEN];
    if (((REACHES.pawn[opposite_colour(attacker)][square] & board->by_piece[PAWN]) |
         (REACHES.knight[square] & board->by_piece[KNIGHT]) |
         (REACHES.king[square] & board->by_piece[KING])) &
        own) {
        return true;
    }
    SquareSet sliders = ((SLIDER_LINES.straight[square] & (board->by_piece[ROOK] | queens)) |
                         (SLIDER_LINES.diagonal[square] & (board->by_piece[BISHOP] | queens))) &
                        own;
    // Whether any slider shares a line with the square follows no pattern, so the first is
    // judged without a branch (an empty set names square 63, whose answer is then
    // ignored); any further ones in a loop.
    const int first = std::countr_zero(sliders | (SquareSet{1} << 63));
    bool open_line = (sliders != 0) & ((SLIDER_LINES.between[square][first] & occupied) == 0);
    sliders &= sliders - 1;
    while (sliders != 0) {
        const int from = std::countr_zero(sliders);
        sliders &= sliders - 1;
        open_line |= (SLIDER_LINES.between[square][from] & occupied) == 0;
    }
    return open_line;
}

// The squares from which a knight, bishop, rook, queen or king would reach each square on
// an empty board, by piece value (empty for the values that name no such piece).
struct PieceReach {
    SquareSet of[NUM_PIECE_VALUES][64];
};

constexpr PieceReach make_piece_reach() {
    PieceReach reach{};
    for (int square = 0; square < 64; square++) {
        reach.of[KNIGHT][square] = REACHES.knight[square];
        reach.of[BISHOP][square] = SLIDER_LINES.diagonal[square];
        reach.of[ROOK][square] = SLIDER_LINES.straight[square];
        reach.of[QUEEN][square] = SLIDER_LINES.diagonal[square] | SLIDER_LINES.straight[square];
        reach.of[KING][square] = REACHES.king[square];
    }
    return reach;
}

constexpr PieceReach PIECE_REACH = make_piece_reach();

// The squares of the pieces of colour of the kind, a knight, bishop, rook, queen or king,
// that reach the square of the board proper as the board stands: what the backward
// searches find, as a set.
//
// The kind picks its reach from a table rather than by branches, since the kind changes
// from move to move without a pattern. A knight's or king's square shares no line with the
// square or is next to it, so nothing stands between: the one test below keeps every one.
inline SquareSet reaching_pieces(Piece piece, int square, Colour colour, const Board* board) {
    const SquareSet own = board->by_piece[piece] & board->by_colour[colour];
    const SquareSet reach = PIECE_REACH.of[piece][square];
    SquareSet candidates = reach & own;
    SquareSet found = 0;
    while (candidates != 0) {
        const int from = std::countr_zero(candidates);
        candidates &= candidates - 1;
        if ((SLIDER_LINES.between[square][from] & board->occupied) == 0) {
            found |= SquareSet{1} << from;
        }
    }
    return found;
}

// The board square of each bit, one entry further on either side naming the border corner:
// entry n + 1 describes bit n, so bit numbers -1 and 64 (an empty set searched downwards or
// upwards) read OFF.
struct BitSquares {
    unsigned char row[66];
    unsigned char column[66];
};

constexpr BitSquares make_bit_squares() {
    BitSquares squares{};
    for (int bit = 0; bit < 64; bit++) {
        squares.row[bit + 1] = static_cast<unsigned char>(bit / 8 + HEDGE);
        squares.column[bit + 1] = static_cast<unsigned char>(bit % 8 + HEDGE);
    }
    return squares;
}

constexpr BitSquares BIT_SQUARES = make_bit_squares();

// The bit of the first occupied square from a square in one direction of Queen_moves, -1
// when the line is empty to the edge; no branch depends on the squares. Directions 0 to 3
// go up in bit order, where the nearest piece is the lowest bit, 4 to 7 down, where it is
// the highest.
inline int nearest_piece(SquareSet occupied, int square, int direction) {
    const SquareSet blockers = LINES.along[square][direction] & occupied;
    // The extra bit keeps the count defined; for an empty line the or with all ones then
    // gives -1.
    const int found = direction < 4 ? std::countr_zero(blockers | (SquareSet{1} << 63))
                                    : 63 - std::countl_zero(blockers | 1);
    return found | -static_cast<int>(blockers == 0);
}

// The index in Queen_moves of each direction, by (rank step + 1) * 3 + file step + 1.
struct DirectionIndex {
    int of[9];
};

constexpr DirectionIndex make_direction_index() {
    DirectionIndex index{};
    for (int direction = 0; direction < 8; direction++) {
        index.of[(Queen_moves[2 * direction] + 1) * 3 + Queen_moves[2 * direction + 1] + 1] =
            direction;
    }
    return index;
}

constexpr DirectionIndex DIRECTION_INDEX = make_direction_index();

constexpr bool first_four_directions_go_up() {
    for (int direction = 0; direction < 8; direction++) {
        const int step = Queen_moves[2 * direction] * 8 + Queen_moves[2 * direction + 1];
        if ((step > 0) != (direction < 4)) {
            return false;
        }
    }
    return true;
}

static_assert(first_four_directions_go_up(), "nearest_piece relies on the direction order");

// The from-squares found by a backward search, in the order of its table; a list of
// candidates holds them in the reverse order. No search finds more than eight.
struct Candidates {
    int count = 0;
    Col col[8];
    Rank rank[8];
    void add(Col from_col, Rank from_rank) {
        col[count] = from_col;
        rank[count] = from_rank;
        count++;
    }
};

// Backward jump search.
void collect_jumps(Col to_col, Rank to_rank, Colour colour, const Board* board, const short* pairs,
                   int count, Piece piece, Candidates& found) {
    if (!on_board(to_col, to_rank)) {
        return;
    }
    const int row = RankConvert(to_rank);
    const int column = ColConvert(to_col);
    const int value = make_coloured_piece(colour, piece);
    // The squares are all looked at first, without a branch on their contents; the finds
    // are then taken in table order.
    unsigned finds = 0;
    for (int i = 0; i < count; i += 2) {
        finds |=
            static_cast<unsigned>(square_at(board, row + pairs[i], column + pairs[i + 1]) == value)
            << (i / 2);
    }
    while (finds != 0) {
        const int i = 2 * std::countr_zero(finds);
        finds &= finds - 1;
        found.add(ToCol(column + pairs[i + 1]), ToRank(row + pairs[i]));
    }
}

// Backward slide search: the first piece along each direction, when it is the wanted one;
// the first pieces are found in the occupancy.
void collect_slides(Col to_col, Rank to_rank, Colour colour, const Board* board, const short* pairs,
                    int count, Piece piece, Candidates& found) {
    if (!on_board(to_col, to_rank)) {
        return;
    }
    const int square = bit_index(RankConvert(to_rank), ColConvert(to_col));
    const int value = make_coloured_piece(colour, piece);
    const SquareSet occupied = board->occupied;
    for (int i = 0; i < count; i += 2) {
        const int direction = DIRECTION_INDEX.of[(pairs[i] + 1) * 3 + pairs[i + 1] + 1];
        const int nearest = nearest_piece(occupied, square, direction);
        const int r = BIT_SQUARES.row[nearest + 1];
        const int c = BIT_SQUARES.column[nearest + 1];
        if (square_at(board, r, c) == value) {
            found.add(ToCol(c), ToRank(r));
        }
    }
}

void collect_knights(Col to_col, Rank to_rank, Colour colour, const Board* board,
                     Candidates& found) {
    collect_jumps(to_col, to_rank, colour, board, Knight_moves, 16, KNIGHT, found);
}
void collect_bishops(Col to_col, Rank to_rank, Colour colour, const Board* board,
                     Candidates& found) {
    collect_slides(to_col, to_rank, colour, board, Bishop_moves, 8, BISHOP, found);
}
void collect_rooks(Col to_col, Rank to_rank, Colour colour, const Board* board, Candidates& found) {
    collect_slides(to_col, to_rank, colour, board, Rook_moves, 8, ROOK, found);
}
void collect_queens(Col to_col, Rank to_rank, Colour colour, const Board* board,
                    Candidates& found) {
    collect_slides(to_col, to_rank, colour, board, Queen_moves, 16, QUEEN, found);
}
void collect_kings(Col to_col, Rank to_rank, Colour colour, const Board* board, Candidates& found) {
    collect_jumps(to_col, to_rank, colour, board, King_moves, 16, KING, found);
}

// The candidates of a search as a list, the last found first.
MovePair* candidate_list(const Candidates& found, Col to_col, Rank to_rank) {
    MovePair* list = nullptr;
    for (int i = 0; i < found.count; i++) {
        list = append_move_pair(found.col[i], found.rank[i], to_col, to_rank, list);
    }
    return list;
}

// Whether a square value names a piece of either colour (PAWN * 8 to KING * 8 + 1).
inline bool value_names_piece(int value) {
    return value >= PAWN * 8 && value < NUM_PIECE_VALUES * 8;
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
    for (int square = 0; square < 64; square++) {
        for (int piece = PAWN; piece <= KING; piece++) {
            for (const Colour colour : {BLACK, WHITE}) {
                square_keys[colour][piece][square] =
                    HashTab[square % 8][square / 8][piece - PAWN][colour];
            }
        }
    }
    constexpr Piece back_rank[8] = {ROOK, KNIGHT, BISHOP, QUEEN, KING, BISHOP, KNIGHT, ROOK};
    start_hash = 0;
    for (int file = 0; file < 8; file++) {
        start_hash ^= HashTab[file][0][back_rank[file] - PAWN][WHITE] ^
                      HashTab[file][1][PAWN - PAWN][WHITE] ^ HashTab[file][6][PAWN - PAWN][BLACK] ^
                      HashTab[file][7][back_rank[file] - PAWN][BLACK];
    }
}

HashCode starting_position_hash(void) {
    return start_hash;
}

HashCode HashLookup(Col col, Rank rank, Piece piece, Colour colour) {
    if (ColConvert(col) == 0 || RankConvert(rank) == 0 || piece < PAWN || piece > KING ||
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
    make_move_between(bit_index(RankConvert(from_rank), ColConvert(from_col)),
                      bit_index(RankConvert(to_rank), ColConvert(to_col)), piece, colour, board);
}

namespace {

constexpr unsigned A1 = 0;
constexpr unsigned H1 = 7;
constexpr unsigned A8 = 56;
constexpr unsigned H8 = 63;

// The array square of a square number.
inline int& array_square(Board* board, unsigned square) {
    return board->board[square / 8 + HEDGE][square % 8 + HEDGE];
}

// The key of a piece PAWN to KING of a colour on a square number.
inline HashCode piece_key(unsigned square, int piece, unsigned colour) {
    return square_keys[colour][piece][square];
}

// Writes a value on a square, keeping the square sets in step.
inline void put_square_number(Board* board, unsigned square, int value) {
    const SquareSet bit = SquareSet{1} << square;
    int& slot = array_square(board, square);
    const int old = slot;
    if (value_names_piece(old)) {
        board->by_piece[old >> 3] &= ~bit;
        board->by_colour[old & 1] &= ~bit;
    }
    if (value_names_piece(value)) {
        board->by_piece[value >> 3] |= bit;
        board->by_colour[value & 1] |= bit;
    }
    board->occupied = value == EMPTY ? board->occupied & ~bit : board->occupied | bit;
    slot = value;
}

// The key of a square value on a square: none for a value that names no piece.
inline HashCode square_value_key(unsigned square, int value) {
    const int piece = value >> 3;
    return piece >= PAWN && piece <= KING ? piece_key(square, piece, value & 1) : 0;
}

// The right of a Chess960 board that castles with a rook of colour on the square, if any,
// goes when that rook leaves or is taken.
[[gnu::noinline, gnu::cold]] void castling_rook_gone(Board* board, Colour colour, unsigned square) {
    if ((colour != WHITE && colour != BLACK) || square / 8 != (colour == WHITE ? 0u : 7u)) {
        return;
    }
    const Col file = static_cast<Col>('a' + square % 8);
    const Col* const rooks = board->castling_rook[colour];
    if (file == rooks[CASTLING_KINGSIDE]) {
        (colour == WHITE ? board->WKingCastle : board->BKingCastle) = FALSE;
    }
    if (file == rooks[CASTLING_QUEENSIDE]) {
        (colour == WHITE ? board->WQueenCastle : board->BQueenCastle) = FALSE;
    }
}

// A rook that leaves or is taken on its corner takes the castling right of that side with
// it; corner is the square, colour the rook's. On a Chess960 board the rooks of the rights
// stand where the game's start put them.
inline void corner_rook_gone(Board* board, Colour colour, unsigned corner) {
    if (board->castling_style != STANDARD_CASTLING) [[unlikely]] {
        castling_rook_gone(board, colour, corner);
        return;
    }
    if (colour == WHITE) {
        if (corner == A1) {
            board->WQueenCastle = FALSE;
        } else if (corner == H1) {
            board->WKingCastle = FALSE;
        }
    } else if (colour == BLACK) {
        if (corner == A8) {
            board->BQueenCastle = FALSE;
        } else if (corner == H8) {
            board->BKingCastle = FALSE;
        }
    }
}

// A king that moves records its new square and takes both castling rights of its side
// with it.
inline void king_moved(Board* board, Colour colour, Col to_col, Rank to_rank) {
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
}

// An en-passant capture: the passed pawn, one rank behind the landing square, leaves. A
// colour that is neither side has no key.
void take_passed_pawn(unsigned to_square, Colour colour, Board* board) {
    const unsigned captured = colour == WHITE ? to_square - 8 : to_square + 8;
    if (captured < 64) {
        put_square_number(board, captured, EMPTY);
        if (colour == WHITE || colour == BLACK) {
            board->hash_value ^=
                piece_key(captured, PAWN, static_cast<unsigned>(opposite_colour(colour)));
        }
    }
}

// make_move_between for any board: the moving piece need not stand on its from-square
// (a promoted piece replaces the pawn on its own square) and the colour need not be a
// side's.
[[gnu::noinline, gnu::cold]] void make_move_anyhow(unsigned from_square, unsigned to_square,
                                                   Piece piece, Colour colour, Board* board) {
    // The keys of the moving piece on its two squares; a colour that is neither side has
    // no key.
    const bool known_colour = colour == WHITE || colour == BLACK;
    const HashCode from_key =
        known_colour ? piece_key(from_square, piece, static_cast<unsigned>(colour)) : 0;
    const HashCode to_key =
        known_colour ? piece_key(to_square, piece, static_cast<unsigned>(colour)) : 0;
    const Col to_col = square_col(to_square);
    const Rank to_rank = square_rank(to_square);

    // Piece-specific bookkeeping before the board is touched.
    switch (piece) {
    case KING:
        king_moved(board, colour, to_col, to_rank);
        board->EnPassant = FALSE;
        break;
    case ROOK:
        corner_rook_gone(board, colour, from_square);
        board->EnPassant = FALSE;
        break;
    case PAWN:
        if (colour == WHITE && from_square / 8 == 1 && to_square / 8 == 3) {
            board->EnPassant = TRUE;
            board->ep_rank = '3';
            board->ep_col = to_col;
        } else if (colour == BLACK && from_square / 8 == 6 && to_square / 8 == 4) {
            board->EnPassant = TRUE;
            board->ep_rank = '6';
            board->ep_col = to_col;
        } else if (board->EnPassant && to_col == board->ep_col && to_rank == board->ep_rank) {
            take_passed_pawn(to_square, colour, board);
            board->EnPassant = FALSE;
        } else {
            board->EnPassant = FALSE;
        }
        break;
    default:
        board->EnPassant = FALSE;
        break;
    }

    const int mover = make_coloured_piece(colour, piece);
    // The from-square empties first, so a move onto its own square captures nothing.
    put_square_number(board, from_square, EMPTY);
    board->hash_value ^= from_key;

    const int target = array_square(board, to_square);
    if (target == EMPTY) {
        if (piece == PAWN) {
            board->halfmove_clock = 0;
        } else {
            board->halfmove_clock++;
        }
    } else {
        board->hash_value ^= square_value_key(to_square, target);
        if (extract_piece(target) == ROOK) {
            corner_rook_gone(board, extract_colour(target), to_square);
        }
        board->halfmove_clock = 0;
    }
    put_square_number(board, to_square, mover);
    board->hash_value ^= to_key;
}

// make_move_between. The common case, a piece of one side leaving its square for another,
// changes only the sets of the moving piece and of a piece taken; any other goes the
// general way.
inline void move_piece(unsigned from_square, unsigned to_square, Piece piece, Colour colour,
                       Board* board) {
    const int mover = make_coloured_piece(colour, piece);
    int& from_slot = array_square(board, from_square);
    if ((colour != WHITE && colour != BLACK) || from_slot != mover || from_square == to_square) {
        make_move_anyhow(from_square, to_square, piece, colour, board);
        return;
    }
    if (piece == PAWN) {
        const unsigned from_row = from_square / 8;
        const unsigned to_row = to_square / 8;
        if (colour == WHITE && from_row == 1 && to_row == 3) {
            board->EnPassant = TRUE;
            board->ep_rank = '3';
            board->ep_col = square_col(static_cast<int>(to_square));
        } else if (colour == BLACK && from_row == 6 && to_row == 4) {
            board->EnPassant = TRUE;
            board->ep_rank = '6';
            board->ep_col = square_col(static_cast<int>(to_square));
        } else {
            if (board->EnPassant && square_col(static_cast<int>(to_square)) == board->ep_col &&
                square_rank(static_cast<int>(to_square)) == board->ep_rank) {
                take_passed_pawn(to_square, colour, board);
            }
            board->EnPassant = FALSE;
        }
    } else {
        board->EnPassant = FALSE;
        if (piece == KING) {
            king_moved(board, colour, square_col(static_cast<int>(to_square)),
                       square_rank(static_cast<int>(to_square)));
        } else if (piece == ROOK) {
            corner_rook_gone(board, colour, from_square);
        }
    }

    const SquareSet from_bit = SquareSet{1} << from_square;
    const SquareSet to_bit = SquareSet{1} << to_square;
    int& to_slot = array_square(board, to_square);
    const int target = to_slot;
    if (target == EMPTY) {
        board->halfmove_clock = piece == PAWN ? 0 : board->halfmove_clock + 1;
    } else {
        if (value_names_piece(target)) {
            board->by_piece[target >> 3] &= ~to_bit;
            board->by_colour[target & 1] &= ~to_bit;
            board->hash_value ^=
                piece_key(to_square, target >> 3, static_cast<unsigned>(target & 1));
            if (extract_piece(target) == ROOK) {
                corner_rook_gone(board, extract_colour(target), to_square);
            }
        }
        board->halfmove_clock = 0;
    }
    board->by_piece[piece] = (board->by_piece[piece] & ~from_bit) | to_bit;
    board->by_colour[colour] = (board->by_colour[colour] & ~from_bit) | to_bit;
    board->occupied = (board->occupied & ~from_bit) | to_bit;
    from_slot = EMPTY;
    to_slot = mover;
    board->hash_value ^= piece_key(from_square, piece, static_cast<unsigned>(colour)) ^
                         piece_key(to_square, piece, static_cast<unsigned>(colour));
}

} // namespace

void make_move_between(int from_square, int to_square, Piece piece, Colour colour, Board* board) {
    move_piece(static_cast<unsigned>(from_square), static_cast<unsigned>(to_square), piece, colour,
               board);
}

// Chess960 castling

namespace {

// The squares of a Chess960 castling, as square numbers: the king goes to g or c on its
// home rank and the rook to f or d.
struct Castling960 {
    int king_from;
    int king_to;
    int rook_from;
    int rook_to;
};

// The squares of colour's castling to a side (CASTLING_KINGSIDE or CASTLING_QUEENSIDE)
// when the board keeps the right and its pieces stand ready: the king on its recorded
// square on its home rank and the rook of the right on the same rank, on that side of it.
// Emptiness and attacks are not looked at.
bool castling_squares_960(Colour colour, int side, const Board* board, Castling960* castling) {
    const bool kingside = side == CASTLING_KINGSIDE;
    const Boolean right = colour == WHITE ? (kingside ? board->WKingCastle : board->WQueenCastle)
                                          : (kingside ? board->BKingCastle : board->BQueenCastle);
    const int king_square = king_in_place(board, colour);
    const Rank home = home_rank(colour);
    const Col rook_col = board->castling_rook[colour][side];
    if (!right || king_square < 0 || square_rank(king_square) != home ||
        !on_board(rook_col, home) ||
        square_value(board, rook_col, home) != make_coloured_piece(colour, ROOK)) {
        return false;
    }
    const int first = (home - '1') * 8;
    const int rook_square = first + (rook_col - 'a');
    if (kingside ? rook_square <= king_square : rook_square >= king_square) {
        return false;
    }
    castling->king_from = king_square;
    castling->rook_from = rook_square;
    castling->king_to = first + (kingside ? 6 : 2);
    castling->rook_to = first + (kingside ? 5 : 3);
    return true;
}

// The squares of one rank from one square to another, both included.
inline SquareSet rank_span(int first, int second) {
    const int low = std::min(first, second);
    const int high = std::max(first, second);
    // For high 63 the shift gives 0, and the difference wraps to the bits from low up.
    return (SquareSet{2} << high) - (SquareSet{1} << low);
}

// Whether colour may castle to the side by the Chess960 rules: the right, the pieces in
// place, every square the king and the rook cross or land on empty but for these two, the
// king not in check, crossing no attacked square, and not in check where it lands once
// the rook has moved too.
bool can_castle_960(Colour colour, int side, const Board* board) {
    Castling960 castling;
    if (!castling_squares_960(colour, side, board, &castling)) {
        return false;
    }
    const SquareSet king_bit = SquareSet{1} << castling.king_from;
    const SquareSet rook_bit = SquareSet{1} << castling.rook_from;
    const SquareSet crossed = (rank_span(castling.king_from, castling.king_to) |
                               rank_span(castling.rook_from, castling.rook_to)) &
                              ~(king_bit | rook_bit);
    if ((board->occupied & crossed) != 0) {
        return false;
    }
    const Colour attacker = opposite_colour(colour);
    if (attacked_by(board, board->occupied, castling.king_from, attacker)) {
        return false;
    }
    const SquareSet without_king = board->occupied & ~king_bit;
    SquareSet path = rank_span(castling.king_from, castling.king_to) &
                     ~(king_bit | (SquareSet{1} << castling.king_to));
    for (; path != 0; path &= path - 1) {
        if (attacked_by(board, without_king, std::countr_zero(path), attacker)) {
            return false;
        }
    }
    const SquareSet after = (board->occupied & ~(king_bit | rook_bit)) |
                            (SquareSet{1} << castling.king_to) | (SquareSet{1} << castling.rook_to);
    return !attacked_by(board, after, castling.king_to, attacker);
}

// Plays a Chess960 castling: king and rook leave their squares together, as either may
// land where the other stood.
void make_castling_960(Colour colour, const Castling960& castling, Board* board) {
    const auto side = static_cast<unsigned>(colour);
    const auto king_from = static_cast<unsigned>(castling.king_from);
    const auto king_to = static_cast<unsigned>(castling.king_to);
    const auto rook_from = static_cast<unsigned>(castling.rook_from);
    const auto rook_to = static_cast<unsigned>(castling.rook_to);
    put_square_number(board, king_from, EMPTY);
    put_square_number(board, rook_from, EMPTY);
    put_square_number(board, king_to, make_coloured_piece(colour, KING));
    put_square_number(board, rook_to, make_coloured_piece(colour, ROOK));
    board->hash_value ^= piece_key(king_from, KING, side) ^ piece_key(king_to, KING, side) ^
                         piece_key(rook_from, ROOK, side) ^ piece_key(rook_to, ROOK, side);
    king_moved(board, colour, square_col(castling.king_to), square_rank(castling.king_to));
    board->EnPassant = FALSE;
    board->halfmove_clock++;
}

} // namespace

namespace {

// The number of a square of the board proper, a1 0 to h8 63.
inline unsigned square_number(Col col, Rank rank) {
    return static_cast<unsigned>((rank - '1') * 8 + (col - 'a'));
}

[[gnu::noinline]] Boolean make_other_resolved_move(Colour colour, const Move* move_details,
                                                   Board* board);

} // namespace

// The common classes, a pawn move, an en-passant capture and a piece move, take one
// piece from its square to another: their squares and piece are checked in one go and the
// piece moved; the other classes, and any record that fails the checks, take the general
// way, which refuses such a record.
Boolean make_resolved_move(Colour colour, const Move* move_details, Board* board) {
    const MoveClass move_class = move_details->class_;
    if (move_class == PAWN_MOVE || move_class == ENPASSANT_PAWN_MOVE || move_class == PIECE_MOVE) {
        // Each difference is taken as unsigned, so that a character below 'a' or '1' gives
        // a large number and one test covers all four.
        const unsigned from_file = static_cast<unsigned>(move_details->from_col - 'a');
        const unsigned from_row = static_cast<unsigned>(move_details->from_rank - '1');
        const unsigned to_file = static_cast<unsigned>(move_details->to_col - 'a');
        const unsigned to_row = static_cast<unsigned>(move_details->to_rank - '1');
        const auto piece = static_cast<unsigned>(move_details->piece_to_move);
        const unsigned from_square = from_row * 8 + from_file;
        if ((from_file | from_row | to_file | to_row) < 8 && piece - PAWN < 6 &&
            array_square(board, from_square) == static_cast<int>(piece * 8 + colour)) {
            move_piece(from_square, to_row * 8 + to_file, static_cast<Piece>(piece), colour, board);
            return TRUE;
        }
    }
    return make_other_resolved_move(colour, move_details, board);
}

namespace {

// make_resolved_move for the classes and records its quick path leaves.
Boolean make_other_resolved_move(Colour colour, const Move* move_details, Board* board) {
    const MoveClass move_class = move_details->class_;
    if (move_class == NULL_MOVE) {
        return TRUE;
    }
    if (move_class < PAWN_MOVE || move_class > NULL_MOVE) {
        return FALSE;
    }
    const Col from_col = move_details->from_col;
    const Rank from_rank = move_details->from_rank;
    const Col to_col = move_details->to_col;
    const Rank to_rank = move_details->to_rank;
    const Piece piece = move_details->piece_to_move;
    if (!on_board(from_col, from_rank) || !on_board(to_col, to_rank) || piece < PAWN ||
        piece > KING) {
        return FALSE;
    }
    const unsigned from_square = square_number(from_col, from_rank);
    const unsigned to_square = square_number(to_col, to_rank);
    if (array_square(board, from_square) != piece * 8 + colour) {
        return FALSE;
    }
    if ((move_class == KINGSIDE_CASTLE || move_class == QUEENSIDE_CASTLE) &&
        board->castling_style != STANDARD_CASTLING) {
        Castling960 castling;
        if (!castling_squares_960(
                colour, move_class == KINGSIDE_CASTLE ? CASTLING_KINGSIDE : CASTLING_QUEENSIDE,
                board, &castling) ||
            castling.king_from != static_cast<int>(from_square) ||
            castling.king_to != static_cast<int>(to_square)) {
            return FALSE;
        }
        make_castling_960(colour, castling, board);
        return TRUE;
    }
    if (move_class == KINGSIDE_CASTLE || move_class == QUEENSIDE_CASTLE) {
        // The rook comes from the corner on the castling side to the square the king
        // passed over.
        const Col rook_to =
            static_cast<Col>(move_class == KINGSIDE_CASTLE ? to_col - 1 : to_col + 1);
        const unsigned rook_from =
            square_number(move_class == KINGSIDE_CASTLE ? 'h' : 'a', from_rank);
        if (!on_board(rook_to, to_rank) || array_square(board, rook_from) != ROOK * 8 + colour) {
            return FALSE;
        }
        move_piece(from_square, to_square, piece, colour, board);
        move_piece(rook_from, square_number(rook_to, to_rank), ROOK, colour, board);
        return TRUE;
    }

    move_piece(from_square, to_square, piece, colour, board);
    if (move_class == PAWN_MOVE_WITH_PROMOTION) {
        const Piece promoted = move_details->promoted_piece;
        if (promoted < KNIGHT || promoted > QUEEN) {
            return FALSE;
        }
        // Replacing a piece in place leaves the hash alone, so the pawn's key is exchanged
        // for the new piece's here: the hash then equals that of the same position set up
        // from FEN.
        move_piece(to_square, to_square, promoted, colour, board);
        board->hash_value ^= HashLookup(to_col, to_rank, PAWN, colour) ^
                             HashLookup(to_col, to_rank, promoted, colour);
    }
    return TRUE;
}

} // namespace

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
    Candidates found;
    collect_knights(to_col, to_rank, colour, board, found);
    return candidate_list(found, to_col, to_rank);
}

MovePair* find_bishop_moves(Col to_col, Rank to_rank, Colour colour, const Board* board) {
    Candidates found;
    collect_bishops(to_col, to_rank, colour, board, found);
    return candidate_list(found, to_col, to_rank);
}

MovePair* find_rook_moves(Col to_col, Rank to_rank, Colour colour, const Board* board) {
    Candidates found;
    collect_rooks(to_col, to_rank, colour, board, found);
    return candidate_list(found, to_col, to_rank);
}

MovePair* find_queen_moves(Col to_col, Rank to_rank, Colour colour, const Board* board) {
    Candidates found;
    collect_queens(to_col, to_rank, colour, board, found);
    return candidate_list(found, to_col, to_rank);
}

MovePair* find_king_moves(Col to_col, Rank to_rank, Colour colour, const Board* board) {
    Candidates found;
    collect_kings(to_col, to_rank, colour, board, found);
    return candidate_list(found, to_col, to_rank);
}

// Check and legality

// Looks for attackers of the recorded king square in the order pawns (towards h, then
// towards a), knight, bishop, rook, queen, king; the searches are those of the backward
// candidate searches, answered without building lists. While the king stands on its
// recorded square the one-pass search of the same attackers answers.
CheckStatus king_is_in_check(const Board* board, Colour king_colour) {
    Col king_col;
    Rank king_rank;
    recorded_king_square(board, king_colour, &king_col, &king_rank);
    if (!on_board(king_col, king_rank)) {
        return NOCHECK;
    }
    const Colour attacker = opposite_colour(king_colour);
    const int row = RankConvert(king_rank);
    const int column = ColConvert(king_col);
    if (square_at(board, row, column) == make_coloured_piece(king_colour, KING)) {
        return attacked_by(board, board->occupied, bit_index(row, column), attacker) ? CHECK
                                                                                     : NOCHECK;
    }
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
    if (jump_finds(board, row, column, Knight_moves, 16, make_coloured_piece(attacker, KNIGHT)) ||
        slide_finds(board, row, column, Bishop_moves, 8, make_coloured_piece(attacker, BISHOP)) ||
        slide_finds(board, row, column, Rook_moves, 8, make_coloured_piece(attacker, ROOK)) ||
        slide_finds(board, row, column, Queen_moves, 16, make_coloured_piece(attacker, QUEEN)) ||
        jump_finds(board, row, column, King_moves, 16, make_coloured_piece(attacker, KING))) {
        return CHECK;
    }
    return NOCHECK;
}

namespace {

// king_is_in_check for the rare cases the quick test after a move leaves to it, kept out
// of that test's common path.
[[gnu::noinline, gnu::cold]] CheckStatus full_check_search(const Board* board, Colour colour) {
    return king_is_in_check(board, colour);
}

} // namespace

// While the king stands on its recorded square the square sets answer at once; otherwise
// the full search answers. A null move gives no check.
CheckStatus king_is_in_check_after_move(const Board* board, Colour king_colour,
                                        const Move* move_details) {
    const int king_square = king_in_place(board, king_colour);
    const MoveClass move_class = move_details->class_;
    if (king_square < 0 || move_class < PAWN_MOVE || move_class > NULL_MOVE) {
        return full_check_search(board, king_colour);
    }
    if (move_class == NULL_MOVE) {
        return NOCHECK;
    }
    return attacked_by(board, board->occupied, king_square, opposite_colour(king_colour)) ? CHECK
                                                                                          : NOCHECK;
}

namespace {

// The check filter's view of one side's king on one board, kept while that side's
// candidates are judged one after another.
struct KingWatch {
    const Board* board;
    Colour colour;
    // The square number of the king, when king_in_place.
    int king_square;
    // The recorded king square holds the side's king: the condition of the quick tests.
    bool king_in_place;
    // The king is known not to be attacked with no candidate played.
    bool king_unattacked;
};

// king_unattacked tells that king_is_in_check has found the side's king unattacked on the
// board: the check filter then need not search again.
void watch_king(KingWatch* watch, Colour colour, const Board* board, bool king_unattacked = false) {
    watch->board = board;
    watch->colour = colour;
    watch->king_square = king_in_place(board, colour);
    watch->king_in_place = watch->king_square >= 0;
    // With its king in place, king_is_in_check finding no attacker means there is none.
    watch->king_unattacked = watch->king_in_place && king_unattacked;
}

// The king's safety after a move played on a copy of the board: the rare cases of the
// check filter, kept out of its common path.
[[gnu::noinline, gnu::cold]] bool safe_on_copy(const Board* board, Colour colour, Piece piece,
                                               Col from_col, Rank from_rank, Col to_col,
                                               Rank to_rank) {
    Board copy = *board;
    make_move(from_col, from_rank, to_col, to_rank, piece, colour, &copy);
    return king_is_in_check(&copy, colour) == NOCHECK;
}

// Whether, for a king not attacked before the move, a move from the from-square to the
// to-square of another piece lets an attacker's bishop, rook or queen through to it: with
// the occupied squares after the move, the first piece from the king through the
// from-square is such a slider (and not the piece taken on the to-square). Only a line
// through the vacated square can newly open onto the king.
//
// Whether the from-square shares a line with the king follows no pattern from move to
// move, so the test has no branch: a square on no line has the empty line NO_LINE, and
// both ends of the pieces on the line are found and one chosen by the direction.
inline bool uncovers_attack(const Board* board, SquareSet occupied, int king_square,
                            int from_square, int to_square, Colour attacker) {
    static_assert(BISHOP + 1 == ROOK, "the diagonal slider is found next to the straight one");
    const int direction = LINE_DIRECTIONS.towards[king_square][from_square];
    const SquareSet blockers = LINES.along[king_square][direction] & occupied;
    // Directions 0 to 3 go up in bit order (see nearest_piece): the nearest piece is the
    // lowest bit; the others go down, where it is the highest. The extra bits keep the
    // counts defined.
    const int lowest = std::countr_zero(blockers | (SquareSet{1} << 63));
    const int highest = 63 - std::countl_zero(blockers | 1);
    const int up = -static_cast<int>(direction < 4);
    const int nearest = (lowest & up) | (highest & ~up);
    const SquareSet sliders =
        (board->by_piece[ROOK - DIAGONAL[direction]] | board->by_piece[QUEEN]) &
        board->by_colour[attacker];
    return (blockers != 0) & (nearest != to_square) & (((sliders >> nearest) & 1) != 0);
}

// leaves_king_safe for a move between two squares of the board proper whose from-square
// holds the moving piece of the watched side, and which is no en-passant capture.
//
// With the recorded king on its square, the board after the move has as attackers the
// other side's pieces but one taken on the destination, and as occupied squares those of
// the board without the from-square and with the destination: the king's square, or the
// king's new square when the king moves, is tested against them. An unattacked king stays
// so after a move from a square on none of its lines. Any other case is played on a copy.
inline bool safe_between(KingWatch* watch, Piece piece, int from_square, int to_square) {
    const Board* board = watch->board;
    if (watch->king_in_place) {
        const Colour attacker = opposite_colour(watch->colour);
        const int king_square = watch->king_square;
        const SquareSet to_bit = SquareSet{1} << to_square;
        const SquareSet occupied = (board->occupied & ~(SquareSet{1} << from_square)) | to_bit;
        if (piece == KING && from_square == king_square) {
            return !attacked_by(board, occupied, to_square, attacker, to_bit);
        }
        if (piece != KING && to_square != king_square) {
            if (watch->king_unattacked) {
                return !uncovers_attack(board, occupied, king_square, from_square, to_square,
                                        attacker);
            }
            return !attacked_by(board, occupied, king_square, attacker, to_bit);
        }
    }
    return safe_on_copy(board, watch->colour, piece, square_col(from_square),
                        square_rank(from_square), square_col(to_square), square_rank(to_square));
}

// Whether the watched king is out of check once piece has gone from the first square to
// the second: the answer king_is_in_check gives for a copy of the board on which
// make_move has played the move. The board is read in place when the piece stands on the
// from-square and the move is no en-passant capture.
bool leaves_king_safe(KingWatch* watch, Piece piece, Col from_col, Rank from_rank, Col to_col,
                      Rank to_rank) {
    const Board* board = watch->board;
    const int from_row = RankConvert(from_rank);
    const int from_column = ColConvert(from_col);
    const int to_row = RankConvert(to_rank);
    const int to_column = ColConvert(to_col);
    const bool en_passant = (piece == PAWN) & (board->EnPassant != FALSE) &
                            (to_col == board->ep_col) & (to_rank == board->ep_rank);
    if (from_row != 0 && from_column != 0 && to_row != 0 && to_column != 0 && piece >= PAWN &&
        piece <= KING &&
        square_at(board, from_row, from_column) == make_coloured_piece(watch->colour, piece) &&
        !en_passant) {
        return safe_between(watch, piece, bit_index(from_row, from_column),
                            bit_index(to_row, to_column));
    }
    return safe_on_copy(board, watch->colour, piece, from_col, from_rank, to_col, to_rank);
}

// exclude_checks, told whether the side's king is known to be unattacked on the board.
MovePair* exclude_checks_known(Piece piece, Colour colour, MovePair* possibles, const Board* board,
                               bool king_unattacked) {
    KingWatch watch;
    watch_king(&watch, colour, board, king_unattacked);
    MovePair* valid = nullptr;
    MovePair* move = possibles;
    while (move != nullptr) {
        MovePair* const next = move->next;
        if (leaves_king_safe(&watch, piece, move->from_col, move->from_rank, move->to_col,
                             move->to_rank)) {
            move->next = valid;
            valid = move;
        } else {
            free_move_pair(move);
        }
        move = next;
    }
    return valid;
}

} // namespace

// The safe candidates are collected at the head of the result, the others go back to the
// pool.
MovePair* exclude_checks(Piece piece, Colour colour, MovePair* possibles, const Board* board) {
    return exclude_checks_known(piece, colour, possibles, board, false);
}

SquareSet legal_movers_to(Piece piece, int to_square, Colour colour, const Board* board,
                          Boolean king_unattacked) {
    if (piece < KNIGHT || piece > KING || to_square < 0 || to_square >= 64) {
        return 0;
    }
    SquareSet kept = 0;
    SquareSet left = reaching_pieces(piece, to_square, colour, board);
    if (left != 0) {
        KingWatch watch;
        watch_king(&watch, colour, board, king_unattacked != FALSE);
        for (; left != 0; left &= left - 1) {
            const int from_square = std::countr_zero(left);
            if (safe_between(&watch, piece, from_square, to_square)) {
                kept |= SquareSet{1} << from_square;
            }
        }
    }
    return kept;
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
    KingWatch watch;
    watch_king(&watch, colour, board);
    for (const Col to_col : path) {
        if (!leaves_king_safe(&watch, KING, 'e', rank, to_col, rank)) {
            return FALSE;
        }
    }
    return TRUE;
}

Boolean can_castle_kingside(Colour colour, const Board* board) {
    if (board->castling_style != STANDARD_CASTLING) {
        return can_castle_960(colour, CASTLING_KINGSIDE, board) ? TRUE : FALSE;
    }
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
    if (board->castling_style != STANDARD_CASTLING) {
        return can_castle_960(colour, CASTLING_QUEENSIDE, board) ? TRUE : FALSE;
    }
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

namespace {

// The targets of the forward generators, passed in generation order to visit(row, column),
// which returns true to stop the walk; each walker then returns true.

// Knight or king: a jump onto an empty square or a piece of the other colour.
template <typename Visit>
bool visit_jump_targets(Colour colour, Piece piece, const Board* board, int row, int column,
                        Visit&& visit) {
    const short* pairs = piece == KING ? King_moves : Knight_moves;
    for (int i = 0; i < 16; i += 2) {
        const int r = row + pairs[i];
        const int c = column + pairs[i + 1];
        const int value = square_at(board, r, c);
        if ((value == EMPTY || holds_enemy(value, colour)) && visit(r, c)) {
            return true;
        }
    }
    return false;
}

// Bishop, rook or queen: each empty square along a direction, then the first piece when it
// is of the other colour.
template <typename Visit>
bool visit_slide_targets(Colour colour, Piece piece, const Board* board, int row, int column,
                         Visit&& visit) {
    const short* pairs = Bishop_moves;
    int count = 8;
    if (piece == QUEEN) {
        pairs = Queen_moves;
        count = 16;
    } else if (piece == ROOK) {
        pairs = Rook_moves;
    }
    for (int i = 0; i < count; i += 2) {
        int r = row + pairs[i];
        int c = column + pairs[i + 1];
        while (square_at(board, r, c) == EMPTY) {
            if (visit(r, c)) {
                return true;
            }
            r += pairs[i];
            c += pairs[i + 1];
        }
        if (holds_enemy(square_at(board, r, c), colour) && visit(r, c)) {
            return true;
        }
    }
    return false;
}

// Pawn: one step, two from its first rank, then captures towards file a and towards file h;
// en passant only onto the rank that the opponent's double step passes over.
template <typename Visit>
bool visit_pawn_targets(Colour colour, const Board* board, int row, int column, Visit&& visit) {
    const int d = forward(colour);
    const int ahead = row + d;
    if (square_at(board, ahead, column) == EMPTY) {
        if (visit(ahead, column)) {
            return true;
        }
        const Rank first_rank = colour == WHITE ? '2' : '7';
        if (ToRank(row) == first_rank && square_at(board, ahead + d, column) == EMPTY &&
            visit(ahead + d, column)) {
            return true;
        }
    }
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
        if ((holds_enemy(value, colour) || en_passant) && visit(ahead, c)) {
            return true;
        }
    }
    return false;
}

// A list builder for the walkers: each target becomes a candidate at the head of the list.
struct ListTargets {
    Col from_col;
    Rank from_rank;
    MovePair** list;
    bool operator()(int row, int column) const {
        *list = append_move_pair(from_col, from_rank, ToCol(column), ToRank(row), *list);
        return false;
    }
};

} // namespace

MovePair* GenerateSingleMoves(Colour colour, Piece piece, const Board* board, Col from_col,
                              Rank from_rank) {
    if (!on_board(from_col, from_rank)) {
        return nullptr;
    }
    MovePair* list = nullptr;
    visit_jump_targets(colour, piece, board, RankConvert(from_rank), ColConvert(from_col),
                       ListTargets{from_col, from_rank, &list});
    return list == nullptr ? nullptr : exclude_checks(piece, colour, list, board);
}

MovePair* GenerateMultipleMoves(Colour colour, Piece piece, const Board* board, Col from_col,
                                Rank from_rank) {
    if (!on_board(from_col, from_rank)) {
        return nullptr;
    }
    MovePair* list = nullptr;
    visit_slide_targets(colour, piece, board, RankConvert(from_rank), ColConvert(from_col),
                        ListTargets{from_col, from_rank, &list});
    return list == nullptr ? nullptr : exclude_checks(piece, colour, list, board);
}

MovePair* GeneratePawnMoves(Colour colour, const Board* board, Col from_col, Rank from_rank) {
    if (!on_board(from_col, from_rank)) {
        return nullptr;
    }
    MovePair* list = nullptr;
    visit_pawn_targets(colour, board, RankConvert(from_rank), ColConvert(from_col),
                       ListTargets{from_col, from_rank, &list});
    return list == nullptr ? nullptr : exclude_checks(PAWN, colour, list, board);
}

namespace {

// TRUE for a square value that names a piece.
bool names_piece(int value) {
    const Piece piece = extract_piece(value);
    return value < 64 && piece >= PAWN && piece <= KING;
}

// The legal moves of the piece of colour on a square, castling not included; a square
// value that can be no piece yields none. No board set up from FEN or changed by make_move
// holds one, so nothing is reported.
MovePair* moves_of_square(Colour colour, const Board* board, int row, int column) {
    const int value = square_at(board, row, column);
    if (!names_piece(value)) {
        return nullptr;
    }
    const Piece piece = extract_piece(value);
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

// Whether the piece of colour on a square has a legal move: the generators' candidates,
// judged one at a time until the first safe one.
bool has_legal_move(KingWatch* watch, const Board* board, int row, int column) {
    const Colour colour = watch->colour;
    const Piece piece = extract_piece(square_at(board, row, column));
    const Col from_col = ToCol(column);
    const Rank from_rank = ToRank(row);
    auto safe = [&](int to_row, int to_column) {
        return leaves_king_safe(watch, piece, from_col, from_rank, ToCol(to_column),
                                ToRank(to_row));
    };
    switch (piece) {
    case PAWN:
        return visit_pawn_targets(colour, board, row, column, safe);
    case KNIGHT:
    case KING:
        return visit_jump_targets(colour, piece, board, row, column, safe);
    default:
        return visit_slide_targets(colour, piece, board, row, column, safe);
    }
}

inline bool square_is_own_piece(const Board* board, int row, int column, Colour colour) {
    const int value = square_at(board, row, column);
    return value != EMPTY && (value & 1) == static_cast<int>(colour);
}

// Whether some square holds a value that is neither EMPTY nor a piece (PAWN * 8 to
// KING * 8 + 1); every square of a board set up from FEN or changed by make_move is one
// of them. Such a square is occupied but in neither side's set.
bool board_has_unreadable_square(const Board* board) {
    return (board->occupied & ~(board->by_colour[BLACK] | board->by_colour[WHITE])) != 0;
}

} // namespace

namespace {

// has_legal_move for the watched king on its recorded square, on a board whose every
// occupied square holds a piece: the squares it reaches that hold no piece of its own,
// each tested with the king moved there.
bool king_can_step_away(const KingWatch& watch) {
    const Board* board = watch.board;
    const int king_square = watch.king_square;
    const Colour attacker = opposite_colour(watch.colour);
    const SquareSet rest = board->occupied & ~(SquareSet{1} << king_square);
    for (SquareSet targets = REACHES.king[king_square] & ~board->by_colour[watch.colour];
         targets != 0; targets &= targets - 1) {
        const int square = std::countr_zero(targets);
        const SquareSet bit = SquareSet{1} << square;
        if (!attacked_by(board, rest | bit, square, attacker, bit)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Squares are scanned from rank 8 down to rank 1, each from file a to h; the scan stops
// at the first piece with a legal move.
Boolean king_is_in_checkmate(Colour colour, const Board* board) {
    KingWatch watch;
    watch_king(&watch, colour, board);
    // Without a square value that is no piece, the king's own moves, the likeliest escape,
    // go first.
    int king_row = 0;
    int king_column = 0;
    if (watch.king_in_place && !board_has_unreadable_square(board)) {
        if (king_can_step_away(watch)) {
            return FALSE;
        }
        king_row = watch.king_square / 8 + HEDGE;
        king_column = watch.king_square % 8 + HEDGE;
    }
    for (int row = RankConvert('8'); row >= RankConvert('1'); row--) {
        for (int column = ColConvert('a'); column <= ColConvert('h'); column++) {
            if ((row == king_row && column == king_column) ||
                !square_is_own_piece(board, row, column, colour) ||
                !names_piece(square_at(board, row, column))) {
                continue;
            }
            if (has_legal_move(&watch, board, row, column)) {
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
            if (square_at(board, row, column) == make_coloured_piece(colour, KING) &&
                (col == 'e' || board->castling_style != STANDARD_CASTLING) &&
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
                        MovePair* possibles, const Board* board, bool king_unattacked) {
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
    return possibles == nullptr
               ? nullptr
               : exclude_checks_known(piece, colour, possibles, board, king_unattacked);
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
Boolean pawn_move(Move* move_details, Colour colour, const Board* board, bool king_unattacked) {
    const Col from_col = move_details->from_col;
    const Col to_col = move_details->to_col;
    if (from_col != 0 && to_col != 0 && from_col != to_col && !neighbouring(from_col, to_col)) {
        return FALSE;
    }
    const Rank from_rank = move_details->from_rank;
    const Rank to_rank = move_details->to_rank;
    if (to_col != 0 && to_rank != 0) {
        // A full destination has at most one candidate, found without a list.
        Col found_col;
        Rank found_rank;
        if (!on_board(to_col, to_rank) ||
            !pawn_to_square(from_col, to_col, to_rank, colour, board, &found_col, &found_rank) ||
            (from_col != 0 && found_col != from_col) ||
            (from_rank != 0 && found_rank != from_rank)) {
            return FALSE;
        }
        KingWatch watch;
        watch_king(&watch, colour, board, king_unattacked);
        // The pawn stands on its square: unless it takes en passant, the quick test answers.
        const bool en_passant =
            board->EnPassant && to_col == board->ep_col && to_rank == board->ep_rank;
        if (en_passant ? !leaves_king_safe(&watch, PAWN, found_col, found_rank, to_col, to_rank)
                       : !safe_between(&watch, PAWN,
                                       bit_index(RankConvert(found_rank), ColConvert(found_col)),
                                       bit_index(RankConvert(to_rank), ColConvert(to_col)))) {
            return FALSE;
        }
        move_details->from_col = found_col;
        move_details->from_rank = found_rank;
    } else {
        MovePair* candidates = find_pawn_moves(from_col, from_rank, to_col, to_rank, colour, board);
        candidates =
            exclude_moves(PAWN, colour, from_col, from_rank, candidates, board, king_unattacked);
        if (candidates == nullptr || candidates->next != nullptr) {
            free_move_pair_list(candidates);
            return FALSE;
        }
        copy_squares(move_details, candidates);
        free_move_pair_list(candidates);
    }
    move_details->class_ = (board->EnPassant && move_details->to_col == board->ep_col &&
                            move_details->to_rank == board->ep_rank)
                               ? ENPASSANT_PAWN_MOVE
                               : PAWN_MOVE;
    return TRUE;
}

Boolean promote(Move* move_details, Colour colour, const Board* board, bool king_unattacked,
                FILE* log) {
    if (move_details->to_rank == 0) {
        move_details->to_rank = last_rank(colour);
    }
    if (move_details->to_rank != last_rank(colour)) {
        diagnose(log, nullptr, "Illegal pawn promotion to %s\n", Destination(move_details).text);
        return FALSE;
    }
    MovePair* candidates =
        find_pawn_moves(move_details->from_col, move_details->from_rank, move_details->to_col,
                        move_details->to_rank, colour, board);
    candidates = candidates == nullptr
                     ? nullptr
                     : exclude_checks_known(PAWN, colour, candidates, board, king_unattacked);
    if (candidates == nullptr) {
        diagnose(log, nullptr, "Illegal pawn promotion to %s\n", Destination(move_details).text);
        return FALSE;
    }
    if (candidates->next != nullptr) {
        diagnose(log, nullptr, "Ambiguous pawn move to %s\n", Destination(move_details).text);
        free_move_pair_list(candidates);
        return FALSE;
    }
    copy_squares(move_details, candidates);
    free_move_pair_list(candidates);
    return TRUE;
}

// The squares whose file, or rank, the move text gave: all when it gave none, none for a
// letter that names no file or rank.
inline SquareSet file_filter(Col col) {
    if (col == 0) {
        return ~SquareSet{0};
    }
    const int column = ColConvert(col);
    return column == 0 ? 0 : SquareSet{0x0101010101010101} << (column - HEDGE);
}
inline SquareSet rank_filter(Rank rank) {
    if (rank == 0) {
        return ~SquareSet{0};
    }
    const int row = RankConvert(rank);
    return row == 0 ? 0 : SquareSet{0xFF} << (8 * (row - HEDGE));
}

// What differs between the pieces in the shared resolution scheme: the messages.
struct PieceRules {
    const char* none;     // no candidate at all
    const char* excluded; // candidates found, none left (NULL: same as none)
    const char* ambiguous;
    const char* ambiguous_after; // a further line after the ambiguity (NULL: none)
    const char* illegal;         // own piece on the destination
};

constexpr PieceRules KNIGHT_RULES = {"No knight move possible to %s.\n", nullptr,
                                     "Ambiguous knight move to %s.\n", nullptr,
                                     "Knight destination square %s is illegal.\n"};
constexpr PieceRules BISHOP_RULES = {"No bishop move possible to %s.\n", nullptr,
                                     "Ambiguous bishop move to %s.\n", nullptr,
                                     "Bishop's destination square %s is illegal.\n"};
constexpr PieceRules ROOK_RULES = {
    "No rook move possible to %s.\n", "Indicated rook move is excluded.\n",
    "Ambiguous rook move to %s.\n", nullptr, "Rook's destination square %s is illegal.\n"};
constexpr PieceRules QUEEN_RULES = {"No queen move possible to %s.\n", nullptr,
                                    "Ambiguous queen move to %s.\n", nullptr,
                                    "Queen's destination square %s is illegal.\n"};
constexpr PieceRules KING_RULES = {"No king move possible to %s.\n", nullptr,
                                   "Ambiguous king move possible to %s.\n", "Multiple kings?!\n",
                                   "King's destination square %s is illegal.\n"};
// The messages of each kind, by piece value; only KNIGHT to KING are used.
constexpr const PieceRules* PIECE_RULES[NUM_PIECE_VALUES] = {
    nullptr,       nullptr,     nullptr,      &KNIGHT_RULES,
    &BISHOP_RULES, &ROOK_RULES, &QUEEN_RULES, &KING_RULES};

// Finds the one piece of the kind that can legally reach the destination; the destination
// itself is judged only once a single candidate is left.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// The messages of a piece move that found no single candidate: found tells whether any
// piece of the kind reached the destination, kept how many were left (0, or 2 for two or
// more).
[[gnu::noinline, gnu::cold]] Boolean piece_move_fails(const PieceRules& rules,
                                                      const Move* move_details, bool found,
                                                      int kept, FILE* log) {
    const Destination destination(move_details);
    if (kept == 0) {
        if (found && rules.excluded != nullptr) {
            diagnose(log, nullptr, "%s", rules.excluded);
        } else {
            diagnose(log, nullptr, rules.none, destination.text);
        }
        return FALSE;
    }
    diagnose(log, nullptr, rules.ambiguous, destination.text);
    if (rules.ambiguous_after != nullptr) {
        diagnose(log, nullptr, "%s", rules.ambiguous_after);
    }
    return FALSE;
}

// The move of a knight, bishop, rook, queen or king: one path serves every kind, so that
// no jump depends on the kind, which changes from move to move without a pattern. A move
// found also records the piece it takes.
[[gnu::always_inline]] inline Boolean piece_move(Piece piece, Move* move_details, Colour colour,
                                                 const Board* board, bool king_unattacked,
                                                 FILE* log) {
    const PieceRules& rules = *PIECE_RULES[piece];
    const int to_row = RankConvert(move_details->to_rank);
    const int to_column = ColConvert(move_details->to_col);
    int to_square = 0;
    SquareSet found = 0;
    if (to_row != 0 && to_column != 0) {
        to_square = bit_index(to_row, to_column);
        found = reaching_pieces(piece, to_square, colour, board);
    }
    // The candidates on the file and rank the text gave, then those that leave the king
    // safe: two are enough to call the move ambiguous.
    SquareSet left =
        found & file_filter(move_details->from_col) & rank_filter(move_details->from_rank);
    int kept = 0;
    int kept_square = 0;
    if (left != 0) {
        KingWatch watch;
        watch_king(&watch, colour, board, king_unattacked);
        for (; left != 0 && kept < 2; left &= left - 1) {
            const int from_square = std::countr_zero(left);
            if (safe_between(&watch, piece, from_square, to_square)) {
                kept_square = from_square;
                kept++;
            }
        }
    }
    if (kept != 1) {
        return piece_move_fails(rules, move_details, found != 0, kept, log);
    }
    const int target = square_at(board, to_row, to_column);
    if (target != EMPTY && !holds_enemy(target, colour)) {
        diagnose(log, nullptr, rules.illegal, Destination(move_details).text);
        return FALSE;
    }
    move_details->from_col = square_col(kept_square);
    move_details->from_rank = square_rank(kept_square);
    move_details->captured_piece = target == EMPTY ? EMPTY : extract_piece(target);
    return TRUE;
}
#pragma GCC diagnostic pop

Boolean castle(Move* move_details, Colour colour, const Board* board, Boolean kingside, FILE* log) {
    const Boolean allowed =
        kingside ? can_castle_kingside(colour, board) : can_castle_queenside(colour, board);
    if (!allowed) {
        diagnose(log, nullptr,
                 kingside ? "Kingside castling is forbidden to %s.\n"
                          : "Queenside castling is forbidden to %s.\n",
                 colour == WHITE ? "White" : "Black");
        return FALSE;
    }
    const Rank rank = home_rank(colour);
    // A Chess960 king starts from wherever it stands.
    move_details->from_col = board->castling_style != STANDARD_CASTLING
                                 ? (colour == WHITE ? board->WKingCol : board->BKingCol)
                                 : 'e';
    move_details->from_rank = rank;
    move_details->to_col = kingside ? 'g' : 'c';
    move_details->to_rank = rank;
    // The king may land on its own rook's square: castling takes nothing.
    move_details->captured_piece = EMPTY;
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
Boolean bishop_fallback(Move* move_details, Colour colour, const Board* board, bool king_unattacked,
                        FILE* log, const SourcePlace& place) {
    unsigned char text[MAX_MOVE_LEN];
    std::memcpy(text, move_details->move, MAX_MOVE_LEN);
    text[MAX_MOVE_LEN - 1] = '\0';
    text[0] = 'B';
    Move* bishop = decode_move(log, text, place);
    const Boolean resolved = piece_move(BISHOP, bishop, colour, board, king_unattacked, log);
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

// determine_move_details, told whether the king of colour is known to be unattacked on the
// board.
Boolean resolve_move(Colour colour, Move* move_details, const Board* board, bool king_unattacked,
                     FILE* log, const SourcePlace& place) {
    if (move_details == nullptr) {
        diagnose(log, nullptr, "Internal error: Empty move details in apply_move.\n");
        return FALSE;
    }
    if (move_details->move[0] == '\0') {
        diagnose(log, nullptr, "Internal error: Null move string in apply_move.\n");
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
            resolved = promote(move_details, colour, board, king_unattacked, log);
        } else {
            resolved = pawn_move(move_details, colour, board, king_unattacked);
            if (resolved && move_details->to_rank == last_rank(colour)) {
                // A capture written without its rank that lands on the last rank promotes
                // like any other pawn move there.
                move_details->class_ = PAWN_MOVE_WITH_PROMOTION;
                move_details->promoted_piece = QUEEN;
            } else if (!resolved && move_details->move[0] == 'b') {
                resolved =
                    bishop_fallback(move_details, colour, board, king_unattacked, log, place);
            }
        }
        break;
    case PAWN_MOVE_WITH_PROMOTION: {
        move_details->piece_to_move = PAWN;
        const Piece piece = promotion_piece(move_details);
        if (piece == KNIGHT || piece == BISHOP || piece == ROOK || piece == QUEEN) {
            move_details->promoted_piece = piece;
        } else {
            diagnose(log, nullptr, "Unknown piece in promotion %s\n",
                     reinterpret_cast<const char*>(move_details->move));
            move_details->promoted_piece = EMPTY;
        }
        resolved = promote(move_details, colour, board, king_unattacked, log);
        break;
    }
    case PIECE_MOVE:
        if (move_details->piece_to_move < KNIGHT || move_details->piece_to_move > KING) {
            diagnose(log, nullptr, "Unknown piece move %s\n",
                     reinterpret_cast<const char*>(move_details->move));
            return FALSE;
        }
        // The piece move also records the piece it takes.
        return piece_move(move_details->piece_to_move, move_details, colour, board, king_unattacked,
                          log);
    case KINGSIDE_CASTLE:
        move_details->piece_to_move = KING;
        return castle(move_details, colour, board, TRUE, log);
    case QUEENSIDE_CASTLE:
        move_details->piece_to_move = KING;
        return castle(move_details, colour, board, FALSE, log);
    case UNKNOWN_MOVE:
        return FALSE;
    default:
        diagnose(log, nullptr, "Unknown move class in determine_move_details(%d).\n",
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

} // namespace

Boolean determine_move_details_known_check(Colour colour, Move* move_details, const Board* board,
                                           CheckStatus king_status, FILE* log,
                                           const SourcePlace& place) {
    return resolve_move(colour, move_details, board, king_status == NOCHECK, log, place);
}

Boolean determine_move_details(Colour colour, Move* move_details, const Board* board, FILE* log,
                               const SourcePlace& place) {
    return resolve_move(colour, move_details, board, false, log, place);
}

// SAN disambiguation

SquareSet legal_candidate_squares(Piece piece, Col to_col, Rank to_rank, Colour colour,
                                  const Board* board) {
    if (!on_board(to_col, to_rank)) {
        return 0;
    }
    return legal_movers_to(piece, bit_index(RankConvert(to_rank), ColConvert(to_col)), colour,
                           board, FALSE);
}
