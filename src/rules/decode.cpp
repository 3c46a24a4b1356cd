// Move text decoding: the shapes of pawn moves, piece moves, castling and the null move,
// read without a board, and the board-aware reclassification of long algebraic text.
#include "rules/decode.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>

#include "frame/log.h"
#include "frame/mymalloc.h"
#include "rules/map.h"

namespace {

// Code-page-866 bytes of the Russian piece letters.
constexpr unsigned char RUSSIAN_KNIGHT_OR_KING = 0x8A; // К, and the first byte of Кр
constexpr unsigned char RUSSIAN_KING_SECOND = 0xE0;    // р
constexpr unsigned char RUSSIAN_QUEEN = 0x94;          // Ф
constexpr unsigned char RUSSIAN_ROOK = 0x8B;           // Л
constexpr unsigned char RUSSIAN_BISHOP = 0x91;         // С

// The classes of every byte, looked up once per character by the recognisers below.
enum CharClass : unsigned char {
    COL_CHAR = 1,
    RANK_CHAR = 2,
    CAPTURE_CHAR = 4,
    CASTLING_CHAR = 8,
    CHECK_CHAR = 16,
};

// The piece a byte names; a Russian К needs the byte after it.
constexpr unsigned char KNIGHT_OR_KING = 0xFF;

using Bytes = std::initializer_list<unsigned char>;

struct CharTables {
    unsigned char classes[256];
    unsigned char pieces[256];
};

constexpr CharTables make_char_tables() {
    CharTables tables{};
    for (int c = 0; c < 256; c++) {
        tables.pieces[c] = EMPTY;
    }
    for (int c = 'a'; c <= 'h'; c++) {
        tables.classes[c] |= COL_CHAR;
    }
    for (int c = '1'; c <= '8'; c++) {
        tables.classes[c] |= RANK_CHAR;
    }
    for (const unsigned char c : {'x', 'X', ':', '-'}) {
        tables.classes[c] |= CAPTURE_CHAR;
    }
    for (const unsigned char c : {'O', '0', 'o'}) {
        tables.classes[c] |= CASTLING_CHAR;
    }
    for (const unsigned char c : {'+', '#'}) {
        tables.classes[c] |= CHECK_CHAR;
    }
    for (const unsigned char c : {'K', 'k'}) {
        tables.pieces[c] = KING;
    }
    for (const unsigned char c : Bytes{'Q', 'q', 'D', RUSSIAN_QUEEN}) {
        tables.pieces[c] = QUEEN;
    }
    for (const unsigned char c : Bytes{'R', 'r', 'T', RUSSIAN_ROOK}) {
        tables.pieces[c] = ROOK;
    }
    for (const unsigned char c : Bytes{'B', 'L', RUSSIAN_BISHOP}) {
        tables.pieces[c] = BISHOP;
    }
    for (const unsigned char c : {'N', 'n', 'S', 'P'}) {
        tables.pieces[c] = KNIGHT;
    }
    tables.pieces[RUSSIAN_KNIGHT_OR_KING] = KNIGHT_OR_KING;
    return tables;
}

constexpr CharTables CHAR_TABLES = make_char_tables();

inline bool in_class(char c, CharClass char_class) {
    return (CHAR_TABLES.classes[static_cast<unsigned char>(c)] & char_class) != 0;
}
inline bool col_char(char c) {
    return in_class(c, COL_CHAR);
}
inline bool rank_char(char c) {
    return in_class(c, RANK_CHAR);
}
inline bool capture_char(char c) {
    return in_class(c, CAPTURE_CHAR);
}
inline bool castling_char(char c) {
    return in_class(c, CASTLING_CHAR);
}
inline bool check_char(char c) {
    return in_class(c, CHECK_CHAR);
}

// The second byte is looked at only after a Russian К, so a one-byte text is safe.
inline Piece piece_letter(const unsigned char* move_string) {
    const unsigned char piece = CHAR_TABLES.pieces[move_string[0]];
    if (piece == KNIGHT_OR_KING) {
        return move_string[1] == RUSSIAN_KING_SECOND ? KING : KNIGHT;
    }
    return static_cast<Piece>(piece);
}

} // namespace

Boolean is_col(char c) {
    return col_char(c) ? TRUE : FALSE;
}

Boolean is_rank(char c) {
    return rank_char(c) ? TRUE : FALSE;
}

Boolean is_capture(char c) {
    return capture_char(c) ? TRUE : FALSE;
}

Boolean is_castling_character(char c) {
    return castling_char(c) ? TRUE : FALSE;
}

Boolean is_check(char c) {
    return check_char(c) ? TRUE : FALSE;
}

Piece is_piece(const unsigned char* move_string) {
    return piece_letter(move_string);
}

namespace {

// new_move_structure, always inlined, so that the fields a decoder sets next are stored
// once.
[[gnu::always_inline]] inline Move* blank_move(void) {
    Move* move = static_cast<Move*>(MallocOrDie(sizeof(Move)));
    // Field by field: a whole-record clear is made into a slow string store.
    std::memset(move->move, 0, sizeof(move->move));
    move->class_ = PAWN_MOVE;
    move->from_col = 0;
    move->from_rank = 0;
    move->to_col = 0;
    move->to_rank = 0;
    move->piece_to_move = OFF;
    move->captured_piece = OFF;
    move->promoted_piece = OFF;
    move->check_status = NOCHECK;
    move->epd = nullptr;
    move->Nags = nullptr;
    move->Comment = nullptr;
    move->terminating_result = nullptr;
    move->Variants = nullptr;
    move->prev = nullptr;
    move->next = nullptr;
    return move;
}

} // namespace

Move* new_move_structure(void) {
    return blank_move();
}

namespace {

// Why a text failed to decode, which selects the message.
enum class DecodeError {
    NONE,
    PAWN,     // "Unknown pawn move"
    PIECE,    // "Unknown piece move"
    CASTLING, // "Unknown castling move"
    MOVE,     // "Unknown move"
    TRAILING, // "Unknown text trailing move"
    SILENT,   // pawn files too far apart: no message
};

// What the recognition of one text found.
struct DecodedText {
    MoveClass move_class = UNKNOWN_MOVE;
    Piece piece_to_move = EMPTY;
    Col from_col = 0;
    Rank from_rank = 0;
    Col to_col = 0;
    Rank to_rank = 0;
    DecodeError error = DecodeError::NONE;
    const unsigned char* trailing = nullptr; // the unread rest, for the trailing message
    // The verdict of the validity test, which differs from decoding in three places: it
    // accepts pawn captures between any two files, refuses a piece move with no
    // destination rank, and refuses "--". One pass over the text gives both.
    bool valid = false;
};

Boolean neighbouring_files(Col first, Col second) {
    return (first - second == 1 || second - first == 1) ? TRUE : FALSE;
}

// Pawn shapes: F R, F1 R1 [X] F2 [R2], F1 [X] F2 [R], then an optional promotion.
// Files too far apart end the decoding silently but not the validity test, which reads on:
// *far_apart says so.
const unsigned char* read_pawn_move(const unsigned char* p, DecodedText& text, bool* far_apart) {
    text.piece_to_move = PAWN;
    if (rank_char(static_cast<char>(p[1]))) {
        const Col col = static_cast<Col>(p[0]);
        const Rank rank = static_cast<Rank>(p[1]);
        p += 2;
        if (capture_char(static_cast<char>(*p))) {
            p++;
        }
        if (col_char(static_cast<char>(*p))) {
            text.from_col = col;
            text.from_rank = rank;
            text.to_col = static_cast<Col>(*p);
            p++;
            if (rank_char(static_cast<char>(*p))) {
                text.to_rank = static_cast<Rank>(*p);
                p++;
            }
        } else {
            // A lone square is the destination; a separator after it stays skipped.
            text.to_col = col;
            text.to_rank = rank;
        }
    } else {
        const Col from_col = static_cast<Col>(p[0]);
        p++;
        if (capture_char(static_cast<char>(*p))) {
            p++;
        }
        if (!col_char(static_cast<char>(*p))) {
            text.error = DecodeError::PAWN;
            return p;
        }
        text.from_col = from_col;
        text.to_col = static_cast<Col>(*p);
        p++;
        Boolean files_fit;
        if (rank_char(static_cast<char>(*p))) {
            text.to_rank = static_cast<Rank>(*p);
            p++;
            // A lower-case b may be a bishop written like a pawn capture.
            files_fit =
                (neighbouring_files(from_col, text.to_col) || from_col == 'b') ? TRUE : FALSE;
        } else {
            files_fit = neighbouring_files(from_col, text.to_col);
        }
        *far_apart = !files_fit;
    }
    text.move_class = PAWN_MOVE;
    if (*p == '=') {
        p++;
    }
    if (*p != '\0' && piece_letter(p) != EMPTY) {
        p++;
        text.move_class = PAWN_MOVE_WITH_PROMOTION;
    }
    return p;
}

// Piece shapes after the piece letter: F R, X F R, F1 [X] F2 [R], R1 [X] F [R2],
// F1 R1 [X] F2 R2.
// A move with no destination rank decodes, but *no_rank tells the validity test to refuse it.
const unsigned char* read_piece_move(const unsigned char* p, DecodedText& text, bool* no_rank) {
    text.piece_to_move = piece_letter(p);
    p += (p[0] == RUSSIAN_KNIGHT_OR_KING && p[1] == RUSSIAN_KING_SECOND) ? 2 : 1;
    const char second = static_cast<char>(*p);
    if (rank_char(second)) {
        text.from_rank = second;
        p++;
        if (capture_char(static_cast<char>(*p))) {
            p++;
        }
        if (!col_char(static_cast<char>(*p))) {
            text.error = DecodeError::PIECE;
            return p;
        }
        text.to_col = static_cast<Col>(*p);
        p++;
        if (rank_char(static_cast<char>(*p))) {
            text.to_rank = static_cast<Rank>(*p);
            p++;
        }
    } else if (capture_char(second)) {
        p++;
        if (!col_char(static_cast<char>(p[0])) || !rank_char(static_cast<char>(p[1]))) {
            text.error = DecodeError::PIECE;
            return p;
        }
        text.to_col = static_cast<Col>(p[0]);
        text.to_rank = static_cast<Rank>(p[1]);
        p += 2;
    } else if (col_char(second)) {
        p++;
        if (capture_char(static_cast<char>(*p))) {
            p++;
        }
        if (rank_char(static_cast<char>(*p))) {
            const Rank rank = static_cast<Rank>(*p);
            p++;
            if (capture_char(static_cast<char>(*p))) {
                p++;
            }
            if (!col_char(static_cast<char>(*p))) {
                // A lone square is the destination (so Nf3x reads as Nf3).
                text.to_col = second;
                text.to_rank = rank;
            } else if (rank_char(static_cast<char>(p[1]))) {
                text.from_col = second;
                text.from_rank = rank;
                text.to_col = static_cast<Col>(p[0]);
                text.to_rank = static_cast<Rank>(p[1]);
                p += 2;
            } else {
                text.error = DecodeError::PIECE;
                return p;
            }
        } else if (col_char(static_cast<char>(*p))) {
            text.from_col = second;
            text.to_col = static_cast<Col>(*p);
            p++;
            if (rank_char(static_cast<char>(*p))) {
                text.to_rank = static_cast<Rank>(*p);
                p++;
            } else {
                *no_rank = true;
            }
        } else {
            text.error = DecodeError::PIECE;
            return p;
        }
    } else {
        text.error = DecodeError::PIECE;
        return p;
    }
    text.move_class = PIECE_MOVE;
    return p;
}

// Castling: two or three castling characters, each pair optionally joined by '-'.
const unsigned char* read_castling(const unsigned char* p, DecodedText& text) {
    p++;
    if (*p == '-') {
        p++;
    }
    if (!castling_char(static_cast<char>(*p))) {
        text.error = DecodeError::CASTLING;
        return p;
    }
    p++;
    text.move_class = KINGSIDE_CASTLE;
    const unsigned char* q = (*p == '-') ? p + 1 : p;
    if (castling_char(static_cast<char>(*q))) {
        p = q + 1;
        text.move_class = QUEENSIDE_CASTLE;
    }
    return p;
}

// The end of a recognised shape: check marks, then at most an en-passant mark after a
// pawn move.
void read_trailing(const unsigned char* p, DecodedText& text) {
    while (check_char(static_cast<char>(*p))) {
        p++;
    }
    if (*p == '\0') {
        return;
    }
    const char* rest = reinterpret_cast<const char*>(p);
    if (text.move_class == PAWN_MOVE &&
        (std::strcmp(rest, "ep") == 0 || std::strcmp(rest, "e.p.") == 0)) {
        text.move_class = ENPASSANT_PAWN_MOVE;
        return;
    }
    text.error = DecodeError::TRAILING;
    text.trailing = p;
}

// Recognises a whole move text for decoding, and gives the validity test's verdict; the
// caller writes any message.
DecodedText recognise(const unsigned char* move_string) {
    DecodedText text;
    const unsigned char* p = move_string;
    const char first = static_cast<char>(p[0]);
    if (col_char(first)) {
        bool far_apart = false;
        p = read_pawn_move(p, text, &far_apart);
        if (text.error != DecodeError::NONE) {
            return text;
        }
        read_trailing(p, text);
        text.valid = text.error == DecodeError::NONE;
        if (far_apart) {
            // Decoding stopped at the files, before any promotion or trailing text.
            text.move_class = UNKNOWN_MOVE;
            text.error = DecodeError::SILENT;
            text.trailing = nullptr;
        }
        return text;
    }
    if (piece_letter(p) != EMPTY) {
        bool no_rank = false;
        p = read_piece_move(p, text, &no_rank);
        if (text.error != DecodeError::NONE) {
            return text;
        }
        read_trailing(p, text);
        text.valid = text.error == DecodeError::NONE && !no_rank;
        return text;
    }
    if (castling_char(first)) {
        p = read_castling(p, text);
        if (text.error != DecodeError::NONE) {
            return text;
        }
        read_trailing(p, text);
        text.valid = text.error == DecodeError::NONE;
        return text;
    }
    if (std::strcmp(reinterpret_cast<const char*>(move_string), "--") == 0) {
        text.move_class = NULL_MOVE;
        return text;
    }
    text.error = DecodeError::MOVE;
    return text;
}

// The length of a text shorter than MAX_MOVE_LEN, else MAX_MOVE_LEN; move texts are short,
// so a plain loop beats a library call.
inline size_t short_length(const unsigned char* text) {
    size_t length = 0;
    while (length < MAX_MOVE_LEN && text[length] != '\0') {
        length++;
    }
    return length;
}

void report_decode_error(const DecodedText& text, const unsigned char* move_string, FILE* log,
                         const SourcePlace& place) {
    const char* shown = reinterpret_cast<const char*>(move_string);
    switch (text.error) {
    case DecodeError::PAWN:
        diagnose(log, &place, "Unknown pawn move %s.\n", shown);
        break;
    case DecodeError::PIECE:
        diagnose(log, &place, "Unknown piece move %s.\n", shown);
        break;
    case DecodeError::CASTLING:
        diagnose(log, &place, "Unknown castling move %s.\n", shown);
        break;
    case DecodeError::MOVE:
        diagnose(log, &place, "Unknown move %s.\n", shown);
        break;
    case DecodeError::TRAILING:
        diagnose(log, &place, "Unknown text trailing move %s <%s>.\n", shown,
                 reinterpret_cast<const char*>(text.trailing));
        break;
    case DecodeError::NONE:
    case DecodeError::SILENT:
        break;
    }
}

} // namespace

// The stored text is the first MAX_MOVE_LEN - 1 bytes of the input: every recognised
// shape fits, and only surplus check marks or undecodable text are cut; messages quote
// the text in full.
namespace {

// The record of a text of length bytes (at most MAX_MOVE_LEN - 1).
Move* decoded_move(const DecodedText& text, const unsigned char* move_string, size_t length) {
    Move* move = new_move_structure();
    std::memcpy(move->move, move_string, length);
    move->move[length] = '\0';
    if (text.error == DecodeError::NONE) {
        move->class_ = text.move_class;
        move->from_col = text.from_col;
        move->from_rank = text.from_rank;
        move->to_col = text.to_col;
        move->to_rank = text.to_rank;
    } else {
        move->class_ = UNKNOWN_MOVE;
        // An unreadable pawn move keeps no squares; other failures keep what was read.
        const bool keep_squares = text.error != DecodeError::PAWN;
        move->from_col = keep_squares ? text.from_col : 0;
        move->from_rank = keep_squares ? text.from_rank : 0;
        move->to_col = keep_squares ? text.to_col : 0;
        move->to_rank = keep_squares ? text.to_rank : 0;
    }
    move->piece_to_move = text.piece_to_move;
    move->captured_piece = EMPTY;
    move->promoted_piece = EMPTY;
    move->check_status = NOCHECK;
    return move;
}

Move* decoded_move(const DecodedText& text, const unsigned char* move_string) {
    return decoded_move(text, move_string,
                        std::min<size_t>(short_length(move_string), MAX_MOVE_LEN - 1));
}

// How a text read by recognise_common ends: at its NUL, or at the first byte that is not
// a move character (the text is then read in place, inside a longer line).
enum class TextEnd { NUL, MOVE_RUN };

template <TextEnd END> inline bool ends_text(unsigned char c) {
    if constexpr (END == TextEnd::NUL) {
        return c == '\0';
    } else {
        return !shape_is(c, SHAPE_MOVE);
    }
}

// Reads a whole text of one of the commonest shapes (e4, exd5 between neighbouring files,
// e8=Q, exd8=Q, Nf3, Nxf3, Nbd2, N1d2, Nbxd2, N1xd2, O-O, O-O-O) as recognise would, and
// gives its length; 0 for any other text, which recognise then reads. No byte past the
// text's end is read.
template <TextEnd END> size_t recognise_common(const unsigned char* p, DecodedText& text) {
    size_t length;
    if (shape_is(p[0], SHAPE_FILE)) {
        text.piece_to_move = PAWN;
        if (shape_is(p[1], SHAPE_RANK)) {
            text.to_col = static_cast<Col>(p[0]);
            text.to_rank = static_cast<Rank>(p[1]);
            length = 2;
        } else if (p[1] == 'x' && shape_is(p[2], SHAPE_FILE) && shape_is(p[3], SHAPE_RANK) &&
                   (p[0] - p[2] == 1 || p[2] - p[0] == 1)) {
            text.from_col = static_cast<Col>(p[0]);
            text.to_col = static_cast<Col>(p[2]);
            text.to_rank = static_cast<Rank>(p[3]);
            length = 4;
        } else {
            return 0;
        }
        text.move_class = PAWN_MOVE;
        if (p[length] == '=' && shape_is(p[length + 1], SHAPE_PROMOTE)) {
            text.move_class = PAWN_MOVE_WITH_PROMOTION;
            length += 2;
        }
    } else if (shape_is(p[0], SHAPE_PIECE)) {
        text.piece_to_move = piece_letter(p);
        const unsigned char* to = p + 1;
        if (shape_is(p[1], SHAPE_FILE) && shape_is(p[2], SHAPE_RANK) && ends_text<END>(p[3])) {
            // Nf3: decided here, as a square is also how Nf3d2 begins.
        } else if (shape_is(p[1], SHAPE_FILE | SHAPE_RANK)) {
            to = p[2] == 'x' ? p + 3 : p + 2;
            if (shape_is(p[1], SHAPE_FILE)) {
                text.from_col = static_cast<Col>(p[1]);
            } else {
                text.from_rank = static_cast<Rank>(p[1]);
            }
        } else if (p[1] == 'x') {
            to = p + 2;
        } else {
            return 0;
        }
        if (!shape_is(to[0], SHAPE_FILE) || !shape_is(to[1], SHAPE_RANK)) {
            return 0;
        }
        text.to_col = static_cast<Col>(to[0]);
        text.to_rank = static_cast<Rank>(to[1]);
        text.move_class = PIECE_MOVE;
        length = static_cast<size_t>(to + 2 - p);
    } else if (p[0] == 'O' && p[1] == '-' && p[2] == 'O') {
        text.move_class = KINGSIDE_CASTLE;
        length = 3;
        if (p[3] == '-' && p[4] == 'O') {
            text.move_class = QUEENSIDE_CASTLE;
            length = 5;
        }
    } else {
        return 0;
    }
    if (!ends_text<END>(p[length])) {
        return 0;
    }
    text.valid = true;
    return length;
}

// The record of a text that recognise_common read (2 to 6 bytes): decoded_move's record,
// with the text copied in fixed-size pieces, as a library call would cost more than the
// few bytes it copies.
[[gnu::always_inline]] inline Move* common_move(const DecodedText& text,
                                                const unsigned char* move_string, size_t length) {
    Move* const move = blank_move();
    move->class_ = text.move_class;
    move->from_col = text.from_col;
    move->from_rank = text.from_rank;
    move->to_col = text.to_col;
    move->to_rank = text.to_rank;
    move->piece_to_move = text.piece_to_move;
    move->captured_piece = EMPTY;
    move->promoted_piece = EMPTY;
    // Three two-byte copies cover every length from 2 to 6 with no branch on it: at the
    // start, at the end, and in between (never before the start), all inside the text.
    static_assert(MAX_MOVE_LEN > 6, "every common shape fits the move field");
    const size_t middle = std::min<size_t>(2, length - 2);
    std::memcpy(move->move, move_string, 2);
    std::memcpy(move->move + middle, move_string + middle, 2);
    std::memcpy(move->move + length - 2, move_string + length - 2, 2);
    return move;
}

} // namespace

Move* decode_move(FILE* log, const unsigned char* move_string, const SourcePlace& place) {
    const DecodedText text = recognise(move_string);
    report_decode_error(text, move_string, log, place);
    return decoded_move(text, move_string);
}

Boolean move_seems_valid(const unsigned char* move_string) {
    return recognise(move_string).valid ? TRUE : FALSE;
}

Move* decode_valid_move(const unsigned char* move_string) {
    // Most moves are of a few shapes that a shorter reading decides.
    if (DecodedText common;
        const size_t length = recognise_common<TextEnd::NUL>(move_string, common)) {
        return common_move(common, move_string, length);
    }
    const DecodedText text = recognise(move_string);
    if (!text.valid) {
        return nullptr;
    }
    // A valid text decodes without a message: at most silently refused.
    return decoded_move(text, move_string);
}

Move* decode_common_move(const unsigned char* text, size_t* length) {
    DecodedText common;
    *length = recognise_common<TextEnd::MOVE_RUN>(text, common);
    return *length != 0 ? common_move(common, text, *length) : nullptr;
}

namespace {

// The class of a king's long-algebraic move on a Chess960 board: a castling when the king
// takes its own rook on its rank (e1h1, the form engines use), or when it goes from its
// home rank to g or c, more than one file away, while it keeps the right to castle to
// that side; otherwise a king move.
MoveClass chess960_king_move_class(const Move* move_details, const Board* board) {
    const Col from_col = move_details->from_col;
    const Rank from_rank = move_details->from_rank;
    const Col to_col = move_details->to_col;
    const int king = board->board[RankConvert(from_rank)][ColConvert(from_col)];
    const Colour colour = extract_colour(king);
    if (move_details->to_rank != from_rank || from_rank != (colour == WHITE ? '1' : '8')) {
        return PIECE_MOVE;
    }
    const int target = board->board[RankConvert(from_rank)][ColConvert(to_col)];
    if (target == make_coloured_piece(colour, ROOK)) {
        return to_col > from_col ? KINGSIDE_CASTLE : QUEENSIDE_CASTLE;
    }
    const int distance = to_col > from_col ? to_col - from_col : from_col - to_col;
    if (distance < 2) {
        return PIECE_MOVE;
    }
    if (to_col == 'g' && (colour == WHITE ? board->WKingCastle : board->BKingCastle) != FALSE) {
        return KINGSIDE_CASTLE;
    }
    if (to_col == 'c' && (colour == WHITE ? board->WQueenCastle : board->BQueenCastle) != FALSE) {
        return QUEENSIDE_CASTLE;
    }
    return PIECE_MOVE;
}

} // namespace

// A long-algebraic text read as a pawn move becomes the move of whatever stands on its
// from-square: a king on file e going to g or c castles (on a Chess960 board, see
// chess960_king_move_class).
Move* decode_algebraic(Move* move_details, const Board* board) {
    const int row = RankConvert(move_details->from_rank);
    const int column = ColConvert(move_details->from_col);
    const Piece piece = extract_piece(board->board[row][column]);
    if (piece == KING && board->castling_style != STANDARD_CASTLING) {
        move_details->class_ = chess960_king_move_class(move_details, board);
        if (move_details->class_ == PIECE_MOVE) {
            move_details->piece_to_move = KING;
        }
    } else if (piece == KING && move_details->from_col == 'e') {
        if (move_details->to_col == 'g') {
            move_details->class_ = KINGSIDE_CASTLE;
        } else if (move_details->to_col == 'c') {
            move_details->class_ = QUEENSIDE_CASTLE;
        } else {
            move_details->class_ = PIECE_MOVE;
            move_details->piece_to_move = KING;
        }
    } else if (piece == PAWN) {
        move_details->class_ = PAWN_MOVE;
        move_details->piece_to_move = PAWN;
    } else {
        move_details->class_ = PIECE_MOVE;
        move_details->piece_to_move = piece;
    }
    move_details->captured_piece = EMPTY;
    move_details->check_status = NOCHECK;
    return move_details;
}

// Piece letters

const char SAN_piece_characters[NUM_PIECE_VALUES + 1] = "??PNBRQK";

char SAN_piece_letter(Piece piece) {
    if (piece < OFF || piece > KING) {
        return '?';
    }
    return SAN_piece_characters[piece];
}

char coloured_piece_to_SAN_letter(int coloured_piece) {
    if (coloured_piece < 0) {
        return '?';
    }
    const char letter = SAN_piece_letter(static_cast<Piece>(coloured_piece >> 3));
    return static_cast<char>(extract_colour(coloured_piece) == WHITE
                                 ? letter
                                 : std::tolower(static_cast<unsigned char>(letter)));
}
