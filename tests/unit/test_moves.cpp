// Move-based selection filters.
#include "selection/moves.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "rules/map.h"

namespace {

struct Placed {
    Piece piece;
    Colour colour;
    Col col;
    Rank rank;
};

// A board holding only the given pieces, with colour to move and no castling.
Board board_with(Colour to_move, std::initializer_list<Placed> pieces) {
    Board board{};
    for (int row = 0; row < BOARDSIZE; row++) {
        for (int column = 0; column < BOARDSIZE; column++) {
            const bool inside =
                row >= HEDGE && row < HEDGE + 8 && column >= HEDGE && column < HEDGE + 8;
            board.board[row][column] = inside ? EMPTY : OFF;
        }
    }
    for (const Placed& placed : pieces) {
        board.board[RankConvert(placed.rank)][ColConvert(placed.col)] =
            make_coloured_piece(placed.colour, placed.piece);
        if (placed.piece == KING && placed.colour == WHITE) {
            board.WKingCol = placed.col;
            board.WKingRank = placed.rank;
        } else if (placed.piece == KING) {
            board.BKingCol = placed.col;
            board.BKingRank = placed.rank;
        }
    }
    board.to_move = to_move;
    board.move_number = 40;
    return board;
}

// Black king on a8, White queen on c7, White king on e1: Black has no move and is
// not in check. With the queen on b7 instead, the king can take it.
const Board stalemate =
    board_with(BLACK, {{KING, BLACK, 'a', '8'}, {QUEEN, WHITE, 'c', '7'}, {KING, WHITE, 'e', '1'}});
const Board king_can_move =
    board_with(BLACK, {{KING, BLACK, 'a', '8'}, {QUEEN, WHITE, 'b', '7'}, {KING, WHITE, 'e', '1'}});

class Stalemate : public ::testing::Test {
  protected:
    void SetUp() override { GlobalState = StateInfo{}; }
};

Move last_move(CheckStatus status) {
    Move move{};
    move.move[0] = 'Q';
    move.check_status = status;
    return move;
}

TEST_F(Stalemate, FilterOffPassesEveryGame) {
    const Move checkmate = last_move(CHECKMATE);
    EXPECT_EQ(check_for_only_stalemate(&king_can_move, &checkmate), TRUE);
    EXPECT_EQ(check_for_only_stalemate(&king_can_move, nullptr), TRUE);
}

TEST_F(Stalemate, OnlyGamesEndingWithoutAMoveAndWithoutCheckPass) {
    GlobalState.match_only_stalemate = TRUE;
    struct Row {
        const char* name;
        const Board* board;
        CheckStatus last_status;
        Boolean expected;
    };
    const Row rows[] = {
        {"stalemate", &stalemate, NOCHECK, TRUE},
        {"a legal move is left", &king_can_move, NOCHECK, FALSE},
        {"last move gave check", &stalemate, CHECK, FALSE},
        {"last move mated", &stalemate, CHECKMATE, FALSE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The status that counts is the last main-line move's.
        Move first = last_move(CHECK);
        Move last = last_move(row.last_status);
        first.next = &last;
        EXPECT_EQ(check_for_only_stalemate(row.board, &first), row.expected);
    }
}

TEST_F(Stalemate, GameWithoutMovesPasses) {
    GlobalState.match_only_stalemate = TRUE;
    EXPECT_EQ(check_for_only_stalemate(&king_can_move, nullptr), TRUE);
}

// A main line of moves with the given texts, check marks included as the
// grammar keeps them ("+" for check and mate alike).
class Line {
  public:
    explicit Line(const std::vector<std::string>& texts) : moves_(texts.size()) {
        for (size_t i = 0; i < texts.size(); i++) {
            Move& move = moves_[i];
            move = Move{};
            std::strncpy(reinterpret_cast<char*>(move.move), texts[i].c_str(), MAX_MOVE_LEN - 1);
            move.next = i + 1 < texts.size() ? &moves_[i + 1] : nullptr;
        }
    }
    Move* head() { return moves_.empty() ? nullptr : &moves_[0]; }
    Move& at(size_t i) { return moves_[i]; }

  private:
    std::vector<Move> moves_;
};

// Releases a variation composed by a test and not kept in the list.
void release(variation_list* variation) {
    std::free(variation->moves);
    std::free(variation);
}

std::vector<std::string> split(const std::string& text) {
    std::istringstream words(text);
    std::vector<std::string> result;
    for (std::string word; words >> word;) {
        result.push_back(word);
    }
    return result;
}

TEST(TextualVariations, MoveTextMatchesAsAWholeWord) {
    struct Row {
        const char* entry;
        const char* move;
        Boolean expected;
    };
    const Row rows[] = {
        {"e4", "e4", TRUE},
        {"e4/d4", "d4", TRUE}, // either move
        {"e4/d4", "e4", TRUE},
        {"Nf3", "Ng1f3", FALSE}, // text, not meaning
        {"Ng1f3", "Nf3", FALSE},
        {"O-O-O", "O-O", FALSE}, // '-' is part of the word
        {"O-O", "O-O", TRUE},
        {"!Nf3", "Nf3", TRUE}, // '!' is not
        {"exd5", "xd5", FALSE},
        {"xe4,e4", "e4", TRUE}, // a later occurrence can match
        {"e4e4", "e4", FALSE},
        {"Qxf7", "Qxf7+", TRUE}, // check and mate marks play no part
        {"Qxf7+", "Qxf7", TRUE},
        {"Qxf7#", "Qxf7+", TRUE},
        {"e8=Q", "e8=Q", TRUE},
        {"e8=Q", "e8=N", FALSE},
        {"e4", "+", FALSE}, // no move text at all: no match and no endless
                            // search
        {"", "e4", FALSE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.entry) + " / " + row.move);
        EXPECT_EQ(textual_variation_match(row.entry, row.move), row.expected);
    }
}

TEST(TextualVariations, MoveNumbersAreStripped) {
    const std::pair<const char*, const char*> rows[] = {
        {"12.", ""},        {"12...Nf3", "Nf3"}, {"12.Nf3", "Nf3"}, {"e4", "e4"},
        {"1.2.e4", "2.e4"}, {"...e5", "e5"},     {"O-O", "O-O"}};
    for (const auto& [token, entry] : rows) {
        SCOPED_TRACE(token);
        EXPECT_STREQ(strip_move_number(token), entry);
    }
}

TEST(TextualVariations, ComposeCountsFreeAndDisallowedMovesPerSide) {
    GlobalState = StateInfo{};
    char line[] = "1. e4  * 2. !Nf3 *Nc6 3.d4 4.";
    testing::internal::CaptureStderr();
    variation_list* variation = compose_variation(line);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: * in *Nc6 should not be followed by additional move text.\n"
              "It could give false matches.\n");
    ASSERT_EQ(variation->length, 5u);
    const char* expected[] = {"e4", "*", "!Nf3", "*Nc6", "d4"};
    for (unsigned i = 0; i < variation->length; i++) {
        EXPECT_STREQ(variation->moves[i].move, expected[i]);
    }
    EXPECT_EQ(variation->num_white_any_moves, 0u);
    EXPECT_EQ(variation->num_black_any_moves, 2u);
    EXPECT_EQ(variation->num_white_disallowed_moves, 1u);
    EXPECT_EQ(variation->num_black_disallowed_moves, 0u);
    release(variation);
}

struct MatchRow {
    const char* variation;
    const char* game;
    Boolean any_order;
    Boolean in_order;
};

TEST(TextualVariations, InAnyOrderAndInOrder) {
    const MatchRow rows[] = {
        {"1. e4 e5 2. Nf3", "Nf3 e5 e4", TRUE, FALSE},
        {"1. e4 e5 2. Nf3", "e4 e5 Nf3 Nc6", TRUE, TRUE},
        {"1. e4 * 2. Nf3", "Nf3 c5 e4", TRUE, FALSE},
        {"1. d4 * 2. c4", "d4 Nf6 c4", TRUE, TRUE},
        {"1. d4 * 2. c4", "d4 Nf6 Nf3", FALSE, FALSE},
        {"1. !e4", "d4 d5", TRUE, TRUE},
        {"1. !e4", "e4 e5", FALSE, FALSE},
        {"1. d4 d5 2. !c4", "Nf3 d5 d4", TRUE, FALSE},
        {"1. d4 d5 2. !c4", "c4 d5 d4", FALSE, FALSE}, // refused anywhere in the line
        {"1. d4 d5 2. !c4", "d4 d5 Nf3", TRUE, TRUE},
        {"1. e4 c5 2. Nf3 d6", "Nf3 d6 e4 c5", TRUE, FALSE},
        {"1. e4 c5 2. Nf3 d6", "Nf3 c5 e4 Nc6", FALSE, FALSE},
        {"1. e4 e5 2. Nf3", "e4 e5", FALSE, FALSE}, // longer than the game
        {"1.", "", TRUE, TRUE},                     // empty: every game
        {"1. e4/d4", "d4", TRUE, TRUE},
        {"1. Nf3", "Ng1f3", FALSE, FALSE},
        // A line written without "+" matches a checking or mating move, and the
        // other way round.
        {"1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7", "e4 e5 Qh5 Nc6 Bc4 Nf6 Qxf7+", TRUE, TRUE},
        {"1. e4 e5 2. Bc4 Nc6 3. Qh5 Nf6 4. Qxf7#", "e4 e5 Qh5 Nc6 Bc4 Nf6 Qxf7", TRUE, FALSE},
        {"1. f3 e5 2. g4 Qh4+", "g4 e5 f3 Qh4+", TRUE, FALSE},
    };
    for (const MatchRow& row : rows) {
        SCOPED_TRACE(std::string(row.variation) + " / " + row.game);
        std::string text = row.variation;
        variation_list* variation = compose_variation(text.data());
        Line game(split(row.game));
        EXPECT_EQ(permutation_match(game.head(), variation), row.any_order);
        EXPECT_EQ(straight_match(game.head(), variation), row.in_order);
        release(variation);
    }
}

// The game test files each line under one of its moves; whatever the lines and
// games, it must agree with trying every line in turn.
TEST(TextualVariations, GameTestAgreesWithTryingEveryLine) {
    GlobalState = StateInfo{};
    std::mt19937 random(20261217);
    const char* vocabulary[] = {"e4", "d4", "c4", "Nf3", "e5", "d5", "c5", "Nf6", "Nc6", "O-O"};
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto word = [&]() { return std::string(vocabulary[pick(10)]); };
    std::vector<std::string> lines;
    for (int i = 0; i < 80; i++) {
        std::string line = "1. ";
        const int length = 2 + pick(6);
        for (int ply = 0; ply < length; ply++) {
            const int kind = pick(16);
            line += kind == 0   ? "*"
                    : kind == 1 ? "!" + word()
                    : kind == 2 ? word() + "/" + word()
                                : word();
            line += " ";
        }
        lines.push_back(line);
    }
    std::vector<variation_list*> all;
    std::vector<char*> texts_kept;
    testing::internal::CaptureStderr();
    for (const std::string& line : lines) {
        texts_kept.push_back(strdup(line.c_str()));
        all.push_back(compose_variation(texts_kept.back()));
        add_textual_variation_from_line(strdup(line.c_str()));
    }
    testing::internal::GetCapturedStderr();
    int matched[2] = {0, 0};
    for (int g = 0; g < 400; g++) {
        std::vector<std::string> texts;
        const int length = pick(9);
        for (int ply = 0; ply < length; ply++) {
            texts.push_back(word() + (pick(8) == 0 ? "+" : ""));
        }
        Line line(texts);
        Game game{};
        game.moves = line.head();
        for (const Boolean any_order : {TRUE, FALSE}) {
            GlobalState.match_permutations = any_order;
            bool expected = false;
            for (variation_list* variation : all) {
                expected = expected || (any_order ? permutation_match(line.head(), variation)
                                                  : straight_match(line.head(), variation));
            }
            SCOPED_TRACE(testing::Message() << "game " << g << (any_order ? " any order" : ""));
            EXPECT_EQ(check_textual_variations(game), expected ? TRUE : FALSE);
            matched[any_order] += expected ? 1 : 0;
        }
    }
    // Both outcomes occur, so the comparison means something.
    for (variation_list* variation : all) {
        release(variation);
    }
    for (char* text : texts_kept) {
        std::free(text);
    }
    std::printf("games matched: %d in order, %d in any order\n", matched[0], matched[1]);
    EXPECT_GT(matched[0], 20);
    EXPECT_LT(matched[0], 380);
    EXPECT_GT(matched[1], matched[0]);
    EXPECT_LT(matched[1], 380);
}

TEST(MoveBounds, CountsMovesFromPlies) {
    GlobalState = StateInfo{};
    EXPECT_EQ(check_move_bounds(100001), TRUE); // off: every game passes
    GlobalState.check_move_bounds = TRUE;
    GlobalState.lower_move_bound = 20;
    GlobalState.upper_move_bound = 40;
    const std::pair<unsigned, Boolean> rows[] = {{79, TRUE}, {80, TRUE},  {81, FALSE},
                                                 {39, TRUE}, {38, FALSE}, {0, FALSE}};
    for (const auto& [plies, expected] : rows) {
        SCOPED_TRACE(plies);
        EXPECT_EQ(check_move_bounds(plies), expected);
    }
    GlobalState.lower_move_bound = 0;
    EXPECT_EQ(check_move_bounds(0), TRUE);
    GlobalState.upper_move_bound = 0xFFFFFFFFu;
    EXPECT_EQ(check_move_bounds(0xFFFFFFFFu), TRUE);
}

TEST(Checkmate, SomeMainLineMoveMates) {
    GlobalState = StateInfo{};
    Line mate(split("f3 e5 g4 Qh4+"));
    mate.at(3).check_status = CHECKMATE;
    Line no_mate(split("e4 e5 Qh5 Ke7"));
    EXPECT_EQ(check_for_only_checkmate(no_mate.head()), TRUE); // off
    GlobalState.match_only_checkmate = TRUE;
    EXPECT_EQ(check_for_only_checkmate(mate.head()), TRUE);
    EXPECT_EQ(check_for_only_checkmate(no_mate.head()), FALSE);
    EXPECT_EQ(check_for_only_checkmate(nullptr), FALSE);
}

} // namespace
