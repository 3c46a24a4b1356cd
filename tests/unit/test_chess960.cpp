// Chess960: castling rights in the X-FEN and Shredder styles, castling by the Chess960
// rules, the long forms of a castling, and FEN strings written in the game's own style.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "frame/mymalloc.h"
#include "game/record.h"
#include "game/taglist.h"
#include "game/tagnames.h"
#include "replay/apply.h"
#include "rules/decode.h"
#include "rules/map.h"

namespace {

void ensure_started() {
    static const bool started = [] {
        init_hashtab();
        init_tag_names();
        return true;
    }();
    (void)started;
}

// A game with a FEN tag (when not NULL), a Variant tag (when not NULL) and moves written
// with move numbers left out.
struct Chess960Game {
    Game game{};

    Chess960Game(const char* fen, const char* variant, const char* moves) {
        const int variant_tag = find_or_add_tag("Variant");
        game.tags_length = variant_tag + 1;
        game.tags =
            static_cast<char**>(std::calloc(static_cast<size_t>(game.tags_length), sizeof(char*)));
        if (fen != nullptr) {
            game.tags[FEN_TAG] = StringCopy(fen);
        }
        if (variant != nullptr) {
            game.tags[variant_tag] = StringCopy(variant);
        }
        Move** tail = &game.moves;
        std::istringstream in(moves);
        std::string token;
        while (in >> token) {
            *tail = decode_move(GlobalState.logfile,
                                reinterpret_cast<const unsigned char*>(token.c_str()), NO_PLACE);
            tail = &(*tail)->next;
        }
    }
    ~Chess960Game() {
        free_move_list(game.moves);
        for (int tag = 0; tag < game.tags_length; tag++) {
            std::free(game.tags[tag]);
        }
        std::free(static_cast<void*>(game.tags));
    }
    Chess960Game(const Chess960Game&) = delete;
    Chess960Game& operator=(const Chess960Game&) = delete;

    const char* fen() { return game.tags[FEN_TAG]; }
};

std::string fen_of(const Board& board) {
    char fen[FEN_BUFFER_SIZE];
    build_FEN_string(&board, fen);
    return fen;
}

std::string move_texts(const Move* moves) {
    std::string texts;
    for (; moves != nullptr; moves = moves->next) {
        texts += texts.empty() ? "" : " ";
        texts += reinterpret_cast<const char*>(moves->move);
    }
    return texts;
}

class Chess960 : public ::testing::Test {
  protected:
    FILE* log = std::tmpfile();
    ReplayContext replay{log};

    void SetUp() override {
        ensure_started();
        GlobalState = StateInfo{};
        ASSERT_NE(log, nullptr);
        GlobalState.logfile = log;
    }
    void TearDown() override {
        GlobalState = StateInfo{};
        std::fclose(log);
    }
    std::string logged() {
        std::fflush(log);
        std::rewind(log);
        std::string text;
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, log)) > 0) {
            text.append(chunk, got);
        }
        // Writing goes on at the end.
        std::fseek(log, 0, SEEK_END);
        return text;
    }
};

TEST_F(Chess960, VariantNames) {
    for (const char* name :
         {"Chess960", "chess 960", "fischerandom", "Fischerandom", "FRC", "frc", "CHESS960"}) {
        EXPECT_TRUE(names_chess960(name)) << name;
    }
    for (const char* name : {"", "Standard", "chess", "960", "Chess960x", "crazyhouse"}) {
        EXPECT_FALSE(names_chess960(name)) << name;
    }
    Chess960Game tagged(nullptr, "Fischerandom", "");
    EXPECT_EQ(game_variant(&tagged.game), VariantTag::CHESS960);
    Chess960Game other(nullptr, "Standard", "");
    EXPECT_EQ(game_variant(&other.game), VariantTag::OTHER);
    Chess960Game none(nullptr, nullptr, "");
    EXPECT_EQ(game_variant(&none.game), VariantTag::ABSENT);
}

// Each castling field is read as Chess960 rights (or not), and the FEN of the board writes
// it back as it was given.
TEST_F(Chess960, CastlingFieldsInEveryStyleRoundTrip) {
    struct FieldCase {
        const char* fen;
        VariantTag variant;
        CastlingStyle style;
        const char* rooks; // White's king side, queen side, Black's: the files, '-' none
    };
    const FieldCase cases[] = {
        // Shredder file letters, with or without a tag.
        {"bbqrknrn/pppppppp/8/8/8/8/PPPPPPPP/BBQRKNRN w GDgd - 0 1", VariantTag::CHESS960,
         SHREDDER_CASTLING, "gdgd"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", VariantTag::ABSENT,
         SHREDDER_CASTLING, "haha"},
        {"qrbkrnnb/pppppppp/8/8/8/8/PPPPPPPP/QRBKRNNB w Eb - 0 1", VariantTag::OTHER,
         SHREDDER_CASTLING, "e--b"},
        // X-FEN: KQkq for the outermost rooks of a game that names Chess960.
        {"rknqbbrn/pppppppp/8/8/8/8/PPPPPPPP/RKNQBBRN w KQkq - 0 1", VariantTag::CHESS960,
         XFEN_CASTLING, "gaga"},
        {"rknqbbrn/pppppppp/8/8/8/8/PPPPPPPP/RKNQBBRN w Kq - 0 1", VariantTag::CHESS960,
         XFEN_CASTLING, "g--a"},
        // X-FEN with the file of an inner rook (b1, with a1 further out).
        {"r3k2r/8/8/8/8/8/8/RR2K2R w KBkq - 0 1", VariantTag::ABSENT, XFEN_CASTLING, "hbha"},
        // No Variant tag: a right of a king off file e with a rook on its side.
        {"rk5r/8/8/8/8/8/8/RK5R w KQkq - 0 1", VariantTag::ABSENT, XFEN_CASTLING, "haha"},
        // A game that names Chess960 with no rights at all.
        {"rk5r/8/8/8/8/8/8/RK5R w - - 0 1", VariantTag::CHESS960, XFEN_CASTLING, "----"},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.fen);
        Board board;
        set_up_quiet_game_board(c.fen, &board, c.variant);
        EXPECT_EQ(board.castling_style, c.style);
        const Boolean rights[4] = {board.WKingCastle, board.WQueenCastle, board.BKingCastle,
                                   board.BQueenCastle};
        std::string rooks;
        for (int i = 0; i < 4; i++) {
            rooks += rights[i] ? board.castling_rook[i < 2 ? WHITE : BLACK][i % 2] : '-';
        }
        EXPECT_EQ(rooks, c.rooks);
        EXPECT_EQ(fen_of(board), c.fen);
    }
    EXPECT_EQ(logged(), "");
}

// What stays standard chess: the KQkq letters where standard castling can read them, and
// the odd rights of a game that names another variant.
TEST_F(Chess960, StandardFieldsStayStandard) {
    const struct {
        const char* fen;
        VariantTag variant;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", VariantTag::ABSENT},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Qk - 0 1", VariantTag::OTHER},
        {"rk5r/8/8/8/8/8/8/RK5R w KQkq - 0 1", VariantTag::OTHER},
        {"4k3/8/8/8/8/8/8/4K1R1 w K - 0 1", VariantTag::ABSENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        Board board;
        set_up_quiet_game_board(c.fen, &board, c.variant);
        EXPECT_EQ(board.castling_style, STANDARD_CASTLING);
        EXPECT_EQ(fen_of(board), c.fen);
    }
    // A letter that is no right spoils the field, as it always did.
    EXPECT_EQ(new_fen_board("rk5r/8/8/8/8/8/8/RK5R w HAhz - 0 1", log), nullptr);
    EXPECT_NE(logged().find("Illegal FEN string"), std::string::npos);
}

// Castling on both sides, for both colours, from every kind of starting square; each
// written with letters, as the king taking its own rook, and as the king going to its
// square. The position after it and its SAN are those of the Chess960 rules.
TEST_F(Chess960, CastlingFollowsTheChess960Rules) {
    struct CastleCase {
        const char* fen;
        const char* moves;
        const char* san;
        const char* after;
    };
    const CastleCase cases[] = {
        // King b1 to g1 over four squares, rook h1 to f1.
        {"r5kr/8/8/8/8/8/8/1K5R w Hh - 0 1", "O-O", "O-O", "r5kr/8/8/8/8/8/8/5RK1 b h - 1 1"},
        {"r5kr/8/8/8/8/8/8/1K5R w Hh - 0 1", "b1h1", "O-O", "r5kr/8/8/8/8/8/8/5RK1 b h - 1 1"},
        {"r5kr/8/8/8/8/8/8/1K5R w Hh - 0 1", "b1g1", "O-O", "r5kr/8/8/8/8/8/8/5RK1 b h - 1 1"},
        // King and rook change places.
        {"4k3/8/8/8/8/8/8/5KR1 w G - 0 1", "O-O", "O-O", "4k3/8/8/8/8/8/8/5RK1 b - - 1 1"},
        {"4k3/8/8/8/8/8/8/5KR1 w G - 0 1", "f1g1", "O-O", "4k3/8/8/8/8/8/8/5RK1 b - - 1 1"},
        // The king already on g1: only the rook moves.
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", "g1h1", "O-O", "4k3/8/8/8/8/8/8/5RK1 b - - 1 1"},
        // Queen side: king b1 to c1, rook a1 to d1.
        {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", "O-O-O", "O-O-O", "4k3/8/8/8/8/8/8/2KR4 b - - 1 1"},
        {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", "b1a1", "O-O-O", "4k3/8/8/8/8/8/8/2KR4 b - - 1 1"},
        // Black, both sides; X-FEN rights of a rook that is not the outermost stay letters.
        {"2rk4/8/8/8/8/8/8/4K3 b c - 0 1", "O-O-O", "O-O-O", "2kr4/8/8/8/8/8/8/4K3 w - - 1 2"},
        {"rk5r/8/8/8/8/8/8/4K3 b kq - 0 1", "O-O", "O-O", "r4rk1/8/8/8/8/8/8/4K3 w - - 1 2"},
        {"r1r1k3/8/8/8/8/8/8/4K2R b Kc - 0 1", "O-O-O", "O-O-O",
         "r1kr4/8/8/8/8/8/8/4K2R w K - 1 2"},
        // Check after the castling is marked.
        {"3k4/8/8/8/8/8/8/1K5R w H - 0 1", "O-O", "O-O", "3k4/8/8/8/8/8/8/5RK1 b - - 1 1"},
        {"5k2/8/8/8/8/8/8/1K5R w H - 0 1", "O-O", "O-O+", "5k2/8/8/8/8/8/8/5RK1 b - - 1 1"},
        // A rook that moves takes its right with it; the other right stays.
        {"4k3/8/8/8/8/8/8/R2K3R w HA - 0 1", "Rh2 Kd7 Rh1 Ke7 O-O-O", "Rh2 Kd7 Rh1 Ke7 O-O-O",
         "8/4k3/8/8/8/8/8/2KR3R b - - 5 3"},
    };
    for (const CastleCase& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.moves);
        Chess960Game g(c.fen, "Chess960", c.moves);
        unsigned plycount = 0;
        EXPECT_TRUE(apply_move_list(replay, &g.game, &plycount));
        EXPECT_TRUE(g.game.moves_ok);
        Board* board = rewrite_game(g.game.moves, g.fen(), g.game.tags, g.game.main_line, log,
                                    game_variant(&g.game));
        ASSERT_NE(board, nullptr);
        EXPECT_EQ(move_texts(g.game.moves), c.san);
        EXPECT_EQ(fen_of(*board), c.after);
        free_board(board);
    }
    EXPECT_EQ(logged(), "");
}

// Castling refused: out of check, through an attacked square, into a check the rook
// shielded, over a piece in the rook's way, without the right, and a king move of one
// square, which is a king move.
TEST_F(Chess960, CastlingRefused) {
    struct RefusedCase {
        const char* fen;
        const char* move;
        const char* message;
    };
    const RefusedCase cases[] = {
        {"1r4k1/8/8/8/8/8/8/1K5R w H - 0 1", "O-O", "Kingside castling is forbidden to White.\n"},
        {"4r1k1/8/8/8/8/8/8/1K5R w H - 0 1", "O-O", "Kingside castling is forbidden to White.\n"},
        {"4r1k1/8/8/8/8/8/8/1K5R w H - 0 1", "b1h1", "Kingside castling is forbidden to White.\n"},
        {"6k1/8/8/8/8/8/8/1K4NR w H - 0 1", "O-O", "Kingside castling is forbidden to White.\n"},
        {"4k3/8/8/8/8/8/8/rR1K4 w B - 0 1", "O-O-O", "Queenside castling is forbidden to White.\n"},
        {"4k3/8/8/8/8/8/8/1K5R w - - 0 1", "O-O", "Kingside castling is forbidden to White.\n"},
        {"rk5r/8/8/8/8/8/7B/4K3 b kq - 0 1", "O-O-O",
         "Queenside castling is forbidden to Black.\n"},
        // b1c1 is the king's own step, not a castling: c1 holds nothing to take.
        {"4k3/8/8/8/8/8/8/RKN5 w A - 0 1", "b1c1", "King's destination square c1 is illegal.\n"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.move);
        const size_t before = logged().size();
        Chess960Game g(c.fen, "chess 960", c.move);
        unsigned plycount = 0;
        EXPECT_FALSE(apply_move_list(replay, &g.game, &plycount));
        EXPECT_FALSE(g.game.moves_ok);
        EXPECT_EQ(logged().substr(before, std::strlen(c.message)), c.message);
    }
}

// The move list of a side holds its Chess960 castlings (the evaluation counts them).
TEST_F(Chess960, AllMovesIncludeCastling) {
    Board board;
    set_up_quiet_game_board("4k3/8/8/8/8/8/8/RK5R w HA - 0 1", &board, VariantTag::CHESS960);
    int castlings = 0;
    MovePair* moves = find_all_moves(&board, WHITE);
    for (const MovePair* move = moves; move != nullptr; move = move->next) {
        if (move->from_col == 'b' && move->to_rank == '1' &&
            (move->to_col == 'g' || move->to_col == 'c')) {
            castlings++;
        }
    }
    free_move_pair_list(moves);
    // O-O to g1, and O-O-O to c1 alongside the king's own step there.
    EXPECT_EQ(castlings, 3);
}

} // namespace
