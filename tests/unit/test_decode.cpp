// Move text decoding and the move-shape test used by the lexer.
#include "rules/decode.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rules_fixture.h"

using namespace rules_test;

namespace {

const unsigned char* text(const char* s) {
    return reinterpret_cast<const unsigned char*>(s);
}

// Every message of the decoder follows the context of the place it is given.
const SourcePlace PLACE{"game.pgn", 7};
const char* const CONTEXT = "File game.pgn: Line number: 7\n";

struct DecodeRow {
    const char* text;
    MoveClass move_class;
    Piece piece;
    const char* from; // two characters, '.' for not given
    const char* to;
    const char* message; // "" when the decoder is silent
};

char given(char c) {
    return c == '.' ? 0 : c;
}

// The lexer's single reading of a valid text gives the decoder's own record.
void expect_same_record(const Move* once, const Move* move) {
    EXPECT_EQ(std::memcmp(once->move, move->move, MAX_MOVE_LEN), 0);
    EXPECT_EQ(once->class_, move->class_);
    EXPECT_EQ(once->piece_to_move, move->piece_to_move);
    EXPECT_EQ(std::string({once->from_col, once->from_rank, once->to_col, once->to_rank}),
              std::string({move->from_col, move->from_rank, move->to_col, move->to_rank}));
    EXPECT_EQ(once->captured_piece, EMPTY);
    EXPECT_EQ(once->promoted_piece, EMPTY);
    EXPECT_EQ(once->check_status, NOCHECK);
    EXPECT_EQ(once->next, nullptr);
}

// The text t read in place, as the lexer finds it in a line, followed by each of a few
// bytes: when decode_common_move takes it, it takes the whole run of move characters and
// gives the record decode_valid_move gives that run. Each line sits in a buffer of its
// exact size, so that a sanitizer build catches any read past its NUL.
void expect_read_in_place_as_decoded(const std::string& t) {
    const std::string move_bytes(MOVE_CHARACTERS);
    for (const char* after : {"", " ", "+", "!", "x", "1", "=", "O", "\x8A", ")"}) {
        const std::string line = t + after;
        SCOPED_TRACE(line);
        const std::unique_ptr<unsigned char[]> bytes(new unsigned char[line.size() + 1]);
        std::memcpy(bytes.get(), line.c_str(), line.size() + 1);
        size_t length = 0;
        Move* in_place = decode_common_move(bytes.get(), &length);
        if (in_place == nullptr) {
            continue;
        }
        const std::string run = line.substr(0, line.find_first_not_of(move_bytes));
        EXPECT_EQ(length, run.size());
        Move* once = decode_valid_move(text(run.c_str()));
        ASSERT_NE(once, nullptr);
        expect_same_record(in_place, once);
        std::free(once);
        std::free(in_place);
    }
}

} // namespace

TEST(Decode, ShapesClassesSquaresAndMessages) {
    // clang-format off
    const std::vector<DecodeRow> rows = {
        // pawn moves
        {"e4", PAWN_MOVE, PAWN, "..", "e4", ""},
        {"e2e4", PAWN_MOVE, PAWN, "e2", "e4", ""},
        {"e2-e4", PAWN_MOVE, PAWN, "e2", "e4", ""},
        {"e2xe4", PAWN_MOVE, PAWN, "e2", "e4", ""},
        {"d4xe5", PAWN_MOVE, PAWN, "d4", "e5", ""},
        {"e4d", PAWN_MOVE, PAWN, "e4", "d.", ""},
        {"e4xd", PAWN_MOVE, PAWN, "e4", "d.", ""},
        {"e4x", PAWN_MOVE, PAWN, "..", "e4", ""},
        {"exd5", PAWN_MOVE, PAWN, "e.", "d5", ""},
        {"ed5", PAWN_MOVE, PAWN, "e.", "d5", ""},
        {"e:d5", PAWN_MOVE, PAWN, "e.", "d5", ""},
        {"exd", PAWN_MOVE, PAWN, "e.", "d.", ""},
        {"ed", PAWN_MOVE, PAWN, "e.", "d.", ""},
        {"ec5", UNKNOWN_MOVE, PAWN, "e.", "c5", ""},
        {"eb", UNKNOWN_MOVE, PAWN, "e.", "b.", ""},
        {"bc5", PAWN_MOVE, PAWN, "b.", "c5", ""},
        {"bxe5", PAWN_MOVE, PAWN, "b.", "e5", ""},
        {"bd", UNKNOWN_MOVE, PAWN, "b.", "d.", ""},
        {"e", UNKNOWN_MOVE, PAWN, "..", "..", "Unknown pawn move e.\n"},
        {"ex5", UNKNOWN_MOVE, PAWN, "..", "..", "Unknown pawn move ex5.\n"},
        // promotions
        {"e8=Q", PAWN_MOVE_WITH_PROMOTION, PAWN, "..", "e8", ""},
        {"e8Q", PAWN_MOVE_WITH_PROMOTION, PAWN, "..", "e8", ""},
        {"e7e8q", PAWN_MOVE_WITH_PROMOTION, PAWN, "e7", "e8", ""},
        {"exd8=N+", PAWN_MOVE_WITH_PROMOTION, PAWN, "e.", "d8", ""},
        {"e8=", PAWN_MOVE, PAWN, "..", "e8", ""},
        {"e8=b", UNKNOWN_MOVE, PAWN, "..", "e8", "Unknown text trailing move e8=b <b>.\n"},
        // en passant marks come after any check marks
        {"exd6e.p.", ENPASSANT_PAWN_MOVE, PAWN, "e.", "d6", ""},
        {"exd6ep", ENPASSANT_PAWN_MOVE, PAWN, "e.", "d6", ""},
        {"exd6+ep", ENPASSANT_PAWN_MOVE, PAWN, "e.", "d6", ""},
        {"exd6ep+", UNKNOWN_MOVE, PAWN, "e.", "d6",
         "Unknown text trailing move exd6ep+ <ep+>.\n"},
        {"e8=Qep", UNKNOWN_MOVE, PAWN, "..", "e8", "Unknown text trailing move e8=Qep <ep>.\n"},
        // piece moves in several languages
        {"Nf3", PIECE_MOVE, KNIGHT, "..", "f3", ""},
        {"Nxf3", PIECE_MOVE, KNIGHT, "..", "f3", ""},
        {"N-f3", PIECE_MOVE, KNIGHT, "..", "f3", ""},
        {"N:f3", PIECE_MOVE, KNIGHT, "..", "f3", ""},
        {"Nf3x", PIECE_MOVE, KNIGHT, "..", "f3", ""},
        {"Nbd2", PIECE_MOVE, KNIGHT, "b.", "d2", ""},
        {"Nbxd2", PIECE_MOVE, KNIGHT, "b.", "d2", ""},
        {"Nbd", PIECE_MOVE, KNIGHT, "b.", "d.", ""},
        {"N1f3", PIECE_MOVE, KNIGHT, ".1", "f3", ""},
        {"R1xe2", PIECE_MOVE, ROOK, ".1", "e2", ""},
        {"R1e", PIECE_MOVE, ROOK, ".1", "e.", ""},
        {"Ng1f3", PIECE_MOVE, KNIGHT, "g1", "f3", ""},
        {"Ng1-f3", PIECE_MOVE, KNIGHT, "g1", "f3", ""},
        {"Ng1xf3", PIECE_MOVE, KNIGHT, "g1", "f3", ""},
        {"Sf3", PIECE_MOVE, KNIGHT, "..", "f3", ""},
        {"Pf3", PIECE_MOVE, KNIGHT, "..", "f3", ""},
        {"nf3", PIECE_MOVE, KNIGHT, "..", "f3", ""},
        {"\x8A" "f3", PIECE_MOVE, KNIGHT, "..", "f3", ""},
        {"\x8A\xE0" "e2", PIECE_MOVE, KING, "..", "e2", ""},
        {"\x94" "d1", PIECE_MOVE, QUEEN, "..", "d1", ""},
        {"\x8B" "a8", PIECE_MOVE, ROOK, "..", "a8", ""},
        {"\x91" "c4", PIECE_MOVE, BISHOP, "..", "c4", ""},
        {"Kxe2", PIECE_MOVE, KING, "..", "e2", ""},
        {"kxe2", PIECE_MOVE, KING, "..", "e2", ""},
        {"Dd1", PIECE_MOVE, QUEEN, "..", "d1", ""},
        {"Tf1", PIECE_MOVE, ROOK, "..", "f1", ""},
        {"Lb5", PIECE_MOVE, BISHOP, "..", "b5", ""},
        {"Qh4#", PIECE_MOVE, QUEEN, "..", "h4", ""},
        {"N", UNKNOWN_MOVE, KNIGHT, "..", "..", "Unknown piece move N.\n"},
        {"Nx", UNKNOWN_MOVE, KNIGHT, "..", "..", "Unknown piece move Nx.\n"},
        {"N1", UNKNOWN_MOVE, KNIGHT, ".1", "..", "Unknown piece move N1.\n"},
        {"Ng1f", UNKNOWN_MOVE, KNIGHT, "..", "..", "Unknown piece move Ng1f.\n"},
        {"Nf3!", UNKNOWN_MOVE, KNIGHT, "..", "f3", "Unknown text trailing move Nf3! <!>.\n"},
        // a file after a square must start a destination square
        {"Nf3ep", UNKNOWN_MOVE, KNIGHT, "..", "..", "Unknown piece move Nf3ep.\n"},
        {"Nf3+ep", UNKNOWN_MOVE, KNIGHT, "..", "f3", "Unknown text trailing move Nf3+ep <ep>.\n"},
        // castling and the null move
        {"O-O", KINGSIDE_CASTLE, EMPTY, "..", "..", ""},
        {"0-0", KINGSIDE_CASTLE, EMPTY, "..", "..", ""},
        {"OO", KINGSIDE_CASTLE, EMPTY, "..", "..", ""},
        {"o-o+", KINGSIDE_CASTLE, EMPTY, "..", "..", ""},
        {"O-O-O", QUEENSIDE_CASTLE, EMPTY, "..", "..", ""},
        {"000", QUEENSIDE_CASTLE, EMPTY, "..", "..", ""},
        {"O-O-0", QUEENSIDE_CASTLE, EMPTY, "..", "..", ""},
        {"O-0-O", QUEENSIDE_CASTLE, EMPTY, "..", "..", ""},
        {"O-", UNKNOWN_MOVE, EMPTY, "..", "..", "Unknown castling move O-.\n"},
        {"O-O-", UNKNOWN_MOVE, EMPTY, "..", "..", "Unknown text trailing move O-O- <->.\n"},
        {"O-Oep", UNKNOWN_MOVE, EMPTY, "..", "..", "Unknown text trailing move O-Oep <ep>.\n"},
        {"--", NULL_MOVE, EMPTY, "..", "..", ""},
        {"--+", UNKNOWN_MOVE, EMPTY, "..", "..", "Unknown move --+.\n"},
        {"-", UNKNOWN_MOVE, EMPTY, "..", "..", "Unknown move -.\n"},
        {"Z4", UNKNOWN_MOVE, EMPTY, "..", "..", "Unknown move Z4.\n"},
    };
    // clang-format on
    for (const DecodeRow& row : rows) {
        SCOPED_TRACE(row.text);
        LogCapture log;
        Move* move = decode_move(GlobalState.logfile, text(row.text), PLACE);
        EXPECT_STREQ(reinterpret_cast<const char*>(move->move), row.text);
        EXPECT_EQ(move->class_, row.move_class);
        EXPECT_EQ(move->piece_to_move, row.piece);
        EXPECT_EQ(move->from_col, given(row.from[0]));
        EXPECT_EQ(move->from_rank, given(row.from[1]));
        EXPECT_EQ(move->to_col, given(row.to[0]));
        EXPECT_EQ(move->to_rank, given(row.to[1]));
        EXPECT_EQ(move->captured_piece, EMPTY);
        EXPECT_EQ(move->promoted_piece, EMPTY);
        EXPECT_EQ(move->check_status, NOCHECK);
        EXPECT_EQ(move->next, nullptr);
        EXPECT_EQ(move->Nags, nullptr);
        EXPECT_EQ(move->Comment, nullptr);
        EXPECT_EQ(move->Variants, nullptr);
        EXPECT_EQ(move->epd, nullptr);
        EXPECT_EQ(move->terminating_result, nullptr);
        EXPECT_EQ(log.text(), row.message[0] == '\0' ? "" : std::string(CONTEXT) + row.message);
        std::free(move);
    }
}

// The record's move field holds 15 characters: longer texts are stored cut to fit, while
// the decoding and any message use the whole text.
TEST(Decode, LongTextsAreStoredShortened) {
    {
        const std::string checks = "e4" + std::string(40, '+');
        LogCapture log;
        Move* move = decode_move(GlobalState.logfile, text(checks.c_str()), PLACE);
        EXPECT_EQ(move->class_, PAWN_MOVE);
        EXPECT_STREQ(reinterpret_cast<const char*>(move->move), "e4+++++++++++++");
        EXPECT_EQ(log.text(), "");
        std::free(move);
    }
    {
        const std::string junk = "Nf3" + std::string(96, 'z');
        LogCapture log;
        Move* move = decode_move(GlobalState.logfile, text(junk.c_str()), PLACE);
        EXPECT_EQ(move->class_, UNKNOWN_MOVE);
        EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(move->move)),
                  static_cast<size_t>(MAX_MOVE_LEN - 1));
        EXPECT_EQ(log.text(), std::string(CONTEXT) + "Unknown text trailing move " + junk + " <" +
                                  junk.substr(3) + ">.\n");
        std::free(move);
    }
    {
        // Exactly fifteen characters are kept whole.
        const char* fifteen = "exd6+++++++++ep";
        Move* move = decode_move(GlobalState.logfile, text(fifteen), PLACE);
        EXPECT_EQ(move->class_, ENPASSANT_PAWN_MOVE);
        EXPECT_STREQ(reinterpret_cast<const char*>(move->move), fifteen);
        std::free(move);
    }
}

TEST(Decode, MoveShapeTestIsSilent) {
    struct Row {
        const char* text;
        bool valid;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"e4", true},     {"ec5", true},    {"ah", true},      {"e4+++", true},
        {"exd6ep", true}, {"exd6e.p.", true}, {"e8=Q+", true},  {"Nf3", true},
        {"Ng1f3", true},  {"R1e", true},    {"O-O-O", true},   {"\x8A\xE0" "e2", true},
        {"Nbd", false},   {"--", false},    {"Nf3ep", false},  {"e8=Qep", false},
        {"Nf3!", false},  {"Z4", false},    {"e", false},      {"Ng1f", false},
        {"O-", false},    {"exd6ep+", false}, {"-", false},    {"", false},
        {"ae4=Q", true},  {"ah!", false},   {"Nbd+", false},
    };
    // clang-format on
    LogCapture log;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(bool(move_seems_valid(text(row.text))), row.valid);
    }
    EXPECT_EQ(log.text(), "");
}

TEST(Decode, PieceLetters) {
    struct Row {
        const char* text;
        Piece piece;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"K", KING},     {"k", KING},      {"Q", QUEEN},  {"q", QUEEN},
        {"D", QUEEN},    {"\x94", QUEEN},  {"R", ROOK},   {"r", ROOK},
        {"T", ROOK},     {"\x8B", ROOK},   {"B", BISHOP}, {"L", BISHOP},
        {"\x91", BISHOP}, {"N", KNIGHT},   {"n", KNIGHT}, {"S", KNIGHT},
        {"P", KNIGHT},   {"\x8A", KNIGHT}, {"\x8A\xE0", KING}, {"\x8A" "a", KNIGHT},
        {"b", EMPTY},    {"p", EMPTY},     {"O", EMPTY},  {"\xE0", EMPTY},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(is_piece(text(row.text)), row.piece);
    }
}

// The shape test accepts exactly what the decoder reads without complaint, apart from its
// three stated differences.
TEST(Decode, ShapeTestAgreesWithDecoder) {
    for (const std::string& t : random_texts(20000)) {
        SCOPED_TRACE(t);
        LogCapture log;
        Move* move = decode_move(GlobalState.logfile, text(t.c_str()), PLACE);
        const bool decoded = move->class_ != UNKNOWN_MOVE && log.text().empty();
        const bool valid = move_seems_valid(text(t.c_str()));
        const bool piece_without_rank = move->class_ == PIECE_MOVE && move->from_col != 0 &&
                                        move->from_rank == 0 && move->to_rank == 0;
        const bool distant_files = move->class_ == UNKNOWN_MOVE && log.text().empty();
        if (decoded && !piece_without_rank && move->class_ != NULL_MOVE) {
            EXPECT_TRUE(valid);
        }
        if (valid) {
            EXPECT_TRUE(decoded || distant_files);
        }
        EXPECT_LT(std::strlen(reinterpret_cast<const char*>(move->move)),
                  static_cast<size_t>(MAX_MOVE_LEN));
        // The lexer's single reading: the decoder's record for a valid text, else nothing,
        // and silent either way.
        const std::string decoder_log = log.text();
        Move* once = decode_valid_move(text(t.c_str()));
        EXPECT_EQ(log.text(), decoder_log);
        EXPECT_EQ(once != nullptr, valid);
        if (once != nullptr) {
            expect_same_record(once, move);
            std::free(once);
        }
        std::free(move);
    }
}

// The commonest shapes have a shorter reading of their own: every text of up to five
// bytes drawn from the bytes that make or nearly make those shapes (neighbouring and
// distant files, promotions, both castlings), and six-byte promotions, read as the
// decoder reads them.
TEST(Decode, CommonShapesReadAsTheDecoderReadsThem) {
    const std::string bytes = "abdeh18x=QKNO-";
    std::vector<std::string> texts = {""};
    for (size_t first = 0; texts[first].size() < 5;) {
        const size_t end = texts.size();
        for (size_t i = first; i < end; i++) {
            for (const char c : bytes) {
                texts.push_back(texts[i] + c);
            }
        }
        first = end;
    }
    for (const char* six :
         {"exd8=Q", "axb1=N", "hxg8=R", "bxc8=B", "axh8=Q", "exd8=K", "exd8=Qx"}) {
        texts.emplace_back(six);
    }
    LogCapture log;
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        const bool valid = move_seems_valid(text(t.c_str()));
        Move* once = decode_valid_move(text(t.c_str()));
        EXPECT_EQ(once != nullptr, valid);
        if (once != nullptr) {
            Move* move = decode_move(GlobalState.logfile, text(t.c_str()), PLACE);
            expect_same_record(once, move);
            std::free(move);
            std::free(once);
        }
        expect_read_in_place_as_decoded(t);
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    EXPECT_EQ(log.text(), "");
}

// Read in place, inside a line, a common text followed by any byte that ends a move text
// is found with its length and the record the lexer's single reading gives it.
TEST(Decode, CommonShapesAreFoundInPlace) {
    for (const char* common : {"e4", "exd5", "e8=Q", "exd8=N", "Nf3", "Kxe1", "Nbd2", "R1d2",
                               "Rbxd2", "N1xd2", "O-O", "O-O-O"}) {
        for (const char* after : {"", " ", "+", "#", "!", ")", "{", "."}) {
            const std::string line = std::string(common) + after + " e5";
            SCOPED_TRACE(line);
            size_t length = 0;
            Move* move = decode_common_move(text(line.c_str()), &length);
            ASSERT_NE(move, nullptr);
            EXPECT_EQ(length, std::strlen(common));
            EXPECT_STREQ(reinterpret_cast<const char*>(move->move), common);
            std::free(move);
        }
    }
}
