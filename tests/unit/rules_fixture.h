// Small helpers shared by the chess-rules tests: a board from the first four FEN
// fields, a capture of the log stream, and candidate lists as text.
#ifndef TARNWICK_TESTS_RULES_FIXTURE_H
#define TARNWICK_TESTS_RULES_FIXTURE_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/typedef.h"
#include "rules/defs.h"
#include "rules/map.h"
#include "run/run.h"

namespace rules_test {

// The key table is filled once per process, as every run's tables are: a second fill
// would continue the generator.
inline void ensure_hashtab() {
    prepare_tables();
}

inline Piece fen_piece(char c) {
    switch (c | 0x20) {
    case 'p':
        return PAWN;
    case 'n':
        return KNIGHT;
    case 'b':
        return BISHOP;
    case 'r':
        return ROOK;
    case 'q':
        return QUEEN;
    case 'k':
        return KING;
    default:
        return EMPTY;
    }
}

// The exclusive-or of the keys of every piece on the board, computed from scratch.
inline HashCode recomputed_hash(const Board& board) {
    HashCode hash = 0;
    for (Col col = 'a'; col <= 'h'; col++) {
        for (Rank rank = '1'; rank <= '8'; rank++) {
            const int value = board.board[RankConvert(rank)][ColConvert(col)];
            if (value != EMPTY) {
                hash ^= HashLookup(col, rank, extract_piece(value), extract_colour(value));
            }
        }
    }
    return hash;
}

// A board from placement, side to move, castling rights and en-passant square; the test
// strings are well-formed. Kings not placed stay recorded on e1 and e8.
inline Board board_from_fen(const std::string& fen) {
    ensure_hashtab();
    Board board{};
    for (auto& row : board.board) {
        std::fill(std::begin(row), std::end(row), static_cast<int>(OFF));
    }
    for (Rank rank = '1'; rank <= '8'; rank++) {
        for (Col col = 'a'; col <= 'h'; col++) {
            board.board[RankConvert(rank)][ColConvert(col)] = EMPTY;
        }
    }
    board.WKingCol = 'e';
    board.WKingRank = '1';
    board.BKingCol = 'e';
    board.BKingRank = '8';
    board.move_number = 1;
    size_t i = 0;
    Rank rank = '8';
    Col col = 'a';
    for (; i < fen.size() && fen[i] != ' '; i++) {
        const char c = fen[i];
        if (c == '/') {
            rank--;
            col = 'a';
        } else if (c >= '1' && c <= '8') {
            col = static_cast<Col>(col + (c - '0'));
        } else {
            const Colour colour = (c >= 'A' && c <= 'Z') ? WHITE : BLACK;
            const Piece piece = fen_piece(c);
            board.board[RankConvert(rank)][ColConvert(col)] = make_coloured_piece(colour, piece);
            if (piece == KING) {
                (colour == WHITE ? board.WKingCol : board.BKingCol) = col;
                (colour == WHITE ? board.WKingRank : board.BKingRank) = rank;
            }
            col++;
        }
    }
    i++;
    board.to_move = (i < fen.size() && fen[i] == 'b') ? BLACK : WHITE;
    i += 2;
    for (; i < fen.size() && fen[i] != ' '; i++) {
        switch (fen[i]) {
        case 'K':
            board.WKingCastle = TRUE;
            break;
        case 'Q':
            board.WQueenCastle = TRUE;
            break;
        case 'k':
            board.BKingCastle = TRUE;
            break;
        case 'q':
            board.BQueenCastle = TRUE;
            break;
        default:
            break;
        }
    }
    i++;
    if (i + 1 < fen.size() && fen[i] != '-') {
        board.EnPassant = TRUE;
        board.ep_col = fen[i];
        board.ep_rank = fen[i + 1];
    }
    board.hash_value = recomputed_hash(board);
    refresh_square_sets(&board);
    return board;
}

// Whether the board's square sets say what its squares say.
inline bool square_sets_in_step(const Board& board) {
    Board fresh = board;
    refresh_square_sets(&fresh);
    if (board.occupied != fresh.occupied) {
        return false;
    }
    for (int piece = 0; piece < NUM_PIECE_VALUES; piece++) {
        if (board.by_piece[piece] != fresh.by_piece[piece]) {
            return false;
        }
    }
    return board.by_colour[BLACK] == fresh.by_colour[BLACK] &&
           board.by_colour[WHITE] == fresh.by_colour[WHITE];
}

inline const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

// Redirects the log stream to a scratch file for the life of the object.
class LogCapture {
  public:
    LogCapture() : saved_(GlobalState.logfile), file_(std::tmpfile()) {
        GlobalState.logfile = file_;
    }
    ~LogCapture() {
        GlobalState.logfile = saved_;
        std::fclose(file_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything written so far (NUL bytes included).
    std::string text() const {
        std::fflush(file_);
        std::rewind(file_);
        std::string result;
        int c;
        while ((c = std::fgetc(file_)) != EOF) {
            result.push_back(static_cast<char>(c));
        }
        return result;
    }

  private:
    FILE* saved_;
    FILE* file_;
};

// A candidate list as "e2e4 g1f3" in list order; the list is given back to the pool.
inline std::string list_text(MovePair* list) {
    std::string text;
    for (const MovePair* move = list; move != nullptr; move = move->next) {
        if (!text.empty()) {
            text += ' ';
        }
        text += {move->from_col, move->from_rank, move->to_col, move->to_rank};
    }
    free_move_pair_list(list);
    return text;
}

inline int list_length(MovePair* list) {
    int count = 0;
    for (const MovePair* move = list; move != nullptr; move = move->next) {
        count++;
    }
    free_move_pair_list(list);
    return count;
}

// The candidate squares of a list, sorted, for comparing sets of moves.
inline std::vector<std::string> sorted_moves(MovePair* list) {
    std::vector<std::string> moves;
    for (const MovePair* move = list; move != nullptr; move = move->next) {
        moves.push_back({move->from_col, move->from_rank, move->to_col, move->to_rank});
    }
    free_move_pair_list(list);
    std::sort(moves.begin(), moves.end());
    return moves;
}

// Deterministic random texts built from the pieces move text is made of, with a few
// strangers, so that a good share of them are moves.
inline std::vector<std::string> random_texts(unsigned count) {
    static const char* const pieces[] = {
        "a", "b", "c", "d", "e",  "f",    "g", "h", "1",    "2",        "4", "5", "7", "8",
        "a", "e", "3", "6", "N",  "B",    "R", "Q", "K",    "x",        "-", ":", "=", "+",
        "#", "O", "0", "o", "ep", "e.p.", "S", "P", "\x8A", "\x8A\xE0", "!", "z", "9", "X"};
    constexpr unsigned piece_count = sizeof(pieces) / sizeof(pieces[0]);
    std::vector<std::string> texts;
    unsigned state = 12345;
    auto next = [&state](unsigned bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % bound;
    };
    for (unsigned i = 0; i < count; i++) {
        const unsigned length = 1 + next(7);
        std::string t;
        for (unsigned j = 0; j < length; j++) {
            t += pieces[next(piece_count)];
        }
        texts.push_back(t);
    }
    return texts;
}

} // namespace rules_test

#endif
