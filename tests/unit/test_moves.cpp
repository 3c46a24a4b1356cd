// Move-based selection filters.
#include "selection/moves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "replay/apply.h"
#include "rules/map.h"
#include "run/run.h"
#include "selection/fenmatcher.h"
#include "selection/positions.h"
#include "test_support.h"

namespace {

struct Placed {
    Piece piece;
    Colour colour;
    Col col;
    Rank rank;
};

// A board holding only the given pieces, with colour to move and no castling.
Board board_with(Colour to_move, std::initializer_list<Placed> pieces) {
    // Zeroing clears castling rights, en passant and the clock. The squares still need the loop
    // below, which puts EMPTY on the 8 by 8 area and OFF on the hedge around it.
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
        // King squares are stored in fields of their own as well as on the board, so a board
        // placed by hand has to set both.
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
    // This has to follow the placement, as the square sets must agree with the finished array.
    refresh_square_sets(&board);
    return board;
}

// Black king on a8, White queen on c7, White king on e1: Black has no move and is
// not in check. With the queen on b7 instead, the king can take it.
const Board stalemate =
    board_with(BLACK, {{KING, BLACK, 'a', '8'}, {QUEEN, WHITE, 'c', '7'}, {KING, WHITE, 'e', '1'}});
// Both boards are built during static initialisation, before a fixture has run, so board_with must
// not depend on GlobalState or on tables that a test prepares.
const Board king_can_move =
    board_with(BLACK, {{KING, BLACK, 'a', '8'}, {QUEEN, WHITE, 'b', '7'}, {KING, WHITE, 'e', '1'}});

class Stalemate : public ::testing::Test {
  protected:
    // The filters read global state, so it is reset before each test; a switch set by one test
    // would otherwise stay on for the next.
    void SetUp() override { GlobalState = StateInfo{}; }
};

// Makes a move with one letter of text and the given status. The zeroed remainder supplies the
// string's terminator and a null next.
Move last_move(CheckStatus status) {
    Move move{};
    move.move[0] = 'Q';
    move.check_status = status;
    return move;
}

TEST_F(Stalemate, FilterOffPassesEveryGame) {
    const Move checkmate = last_move(CHECKMATE);
    // The king can move and the last move mates, so this game would fail the stalemate test. With
    // the switch off neither matters, and a null move list is accepted too.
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
        // The first move gives check in each row, so the stalemate row passes only if the filter
        // goes on to the last move. The two rows after the second use the same stalemate board and
        // fail on that move's status alone.
        first.next = &last;
        EXPECT_EQ(check_for_only_stalemate(row.board, &first), row.expected);
    }
}

// A game without moves ends in its starting position, which decides alone: an abandoned
// game from the usual start is no stalemate, nor is a start with the mover in check.
TEST_F(Stalemate, GameWithoutMovesPassesOnlyFromAStalematePosition) {
    GlobalState.match_only_stalemate = TRUE;
    // Without moves there is no recorded status, so check has to be found on the board. Here the
    // queen attacks along the a-file. In the next position the queen on b7 is guarded by the king
    // on b6: Black has no move, but being in check makes it mate.
    const Board in_check =
        board_with(BLACK, {{KING, BLACK, 'a', '8'}, {QUEEN, WHITE, 'a', '1'}, {KING, WHITE, 'e', '1'}});
    const Board mated =
        board_with(BLACK, {{KING, BLACK, 'a', '8'}, {QUEEN, WHITE, 'b', '7'}, {KING, WHITE, 'b', '6'}});
    EXPECT_EQ(check_for_only_stalemate(&stalemate, nullptr), TRUE);
    EXPECT_EQ(check_for_only_stalemate(&king_can_move, nullptr), FALSE);
    EXPECT_EQ(check_for_only_stalemate(&in_check, nullptr), FALSE);
    EXPECT_EQ(check_for_only_stalemate(&mated, nullptr), FALSE);
}

// A main line of moves with the given texts, check marks included as the
// grammar keeps them ("+" for check and mate alike).
class Line {
  public:
    // The nodes sit in a vector sized once, so the next pointers stay valid as long as the object
    // lives. A copied Line would still point into the original's nodes.
    explicit Line(const std::vector<std::string>& texts) : moves_(texts.size()) {
        for (size_t i = 0; i < texts.size(); i++) {
            Move& move = moves_[i];
            move = Move{};
            // At most MAX_MOVE_LEN - 1 characters go into a zeroed move, so the text stays
            // terminated even when it is cut.
            std::strncpy(reinterpret_cast<char*>(move.move), texts[i].c_str(), MAX_MOVE_LEN - 1);
            move.next = i + 1 < texts.size() ? &moves_[i + 1] : nullptr;
        }
    }
    // Null for an empty line, the form in which the filters receive a game without moves.
    Move* head() { return moves_.empty() ? nullptr : &moves_[0]; }
    Move& at(size_t i) { return moves_[i]; }

  private:
    std::vector<Move> moves_;
};

// Releases a variation composed by a test and not kept in the list.
void release(variation_list* variation) {
    // The text the variation was composed from is left to the caller, who keeps it until this has
    // run.
    std::free(variation->moves);
    std::free(variation);
}

// Splits at white space. An empty string gives an empty vector, and so a Line whose head is null.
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
    // The entry comes from a variation, the move from a game. In "xe4,e4" the first e4 follows a
    // word character and is passed over, then the one after the comma matches. In "e4e4" each
    // occurrence touches the other, so neither counts.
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
    // One leading number goes together with its dots, and no more than one: "1.2.e4" becomes
    // "2.e4". A bare number leaves an empty text.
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
    // Bare numbers vanish and "3.d4" loses its prefix, which leaves five entries. Counting from 0,
    // even ones are White's and odd ones Black's: the stars at 1 and 3 are Black's free moves, the
    // second in spite of its extra text, and !Nf3 at 2 is White's disallowed one.
    char line[] = "1. e4  * 2. !Nf3 *Nc6 3.d4 4.";
    testing::internal::CaptureStderr();
    variation_list* variation = compose_variation(line);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: * in *Nc6 should not be followed by additional move text.\n"
              "It could give false matches.\n");
    // Fatal on failure, because the loop indexes expected by the variation's length and a longer
    // one would run past its five strings.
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
    // What permutation_match must return; in_order is the same for straight_match.
    Boolean any_order;
    Boolean in_order;
};

TEST(TextualVariations, InAnyOrderAndInOrder) {
    // Reordering stays within a side: against "Nf3 d6 e4 c5" White's e4 and Nf3 swap, and so do
    // Black's c5 and d6. A star accepts whatever its side played, but the named moves must still
    // occur, so "1. d4 * 2. c4" fails against "d4 Nf6 Nf3".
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
        // The variation is composed from the string's own writable buffer, so text has to outlive
        // it; the release comes before the iteration ends.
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
    // A fixed seed lets a failing run be repeated.
    std::mt19937 random(20261217);
    const char* vocabulary[] = {"e4", "d4", "c4", "Nf3", "e5", "d5", "c5", "Nf6", "Nc6", "O-O"};
    // Gives a number from 0 to n - 1; n is the divisor and must not be 0.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto word = [&]() { return std::string(vocabulary[pick(10)]); };
    std::vector<std::string> lines;
    for (int i = 0; i < 80; i++) {
        std::string line = "1. ";
        const int length = 2 + pick(6);
        for (int ply = 0; ply < length; ply++) {
            // One value in sixteen gives a star, one a disallowed move and one a pair of
            // alternatives; the other thirteen give a plain move. A line has 2 to 7 entries.
            const int kind = pick(16);
            if (kind == 0) {
                line += "*";
            } else if (kind == 1) {
                line += '!';
                line += word();
            } else if (kind == 2) {
                line += word();
                line += '/';
                line += word();
            } else {
                line += word();
            }
            line += " ";
        }
        lines.push_back(line);
    }
    std::vector<variation_list*> all;
    std::vector<char*> texts_kept;
    testing::internal::CaptureStderr();
    for (const std::string& line : lines) {
        // Each line is composed from two separate copies: one for the reference list, freed at the
        // end, and one handed to the game test's own store, which this test does not free.
        texts_kept.push_back(strdup(line.c_str()));
        all.push_back(compose_variation(texts_kept.back()));
        add_textual_variation_from_line(strdup(line.c_str()));
    }
    testing::internal::GetCapturedStderr();
    int matched[2] = {0, 0};
    for (int g = 0; g < 400; g++) {
        std::vector<std::string> texts;
        // A game has 0 to 8 plies, so games without moves and games shorter than a line can come
        // up. About one move in eight gets a "+", which must not affect the match.
        const int length = pick(9);
        for (int ply = 0; ply < length; ply++) {
            texts.push_back(word() + (pick(8) == 0 ? "+" : ""));
        }
        Line line(texts);
        Game game{};
        game.moves = line.head();
        for (const Boolean any_order : {TRUE, FALSE}) {
            // This switch sets the mode of check_textual_variations and has to agree with the
            // matcher chosen for the reference below.
            GlobalState.match_permutations = any_order;
            bool expected = false;
            for (variation_list* variation : all) {
                // The reference is the plain rule that a game passes when at least one line
                // matches. After the first hit the || skips the remaining matcher calls.
                expected = expected || (any_order ? permutation_match(line.head(), variation)
                                                  : straight_match(line.head(), variation));
            }
            SCOPED_TRACE(testing::Message() << "game " << g << (any_order ? " any order" : ""));
            EXPECT_EQ(check_textual_variations(game), expected ? TRUE : FALSE);
            // The flag doubles as the index: 0 counts matches in order, 1 those in any order.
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
    // Out of 400 games, both passing and failing must be common in each mode, and free order must
    // let strictly more games through than fixed order.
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
    // Plies turn into moves by rounding up: 79 and 80 plies are 40 moves, 81 is 41 and over the
    // limit; 39 plies are 20 moves, 38 only 19. Both bounds are inclusive.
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
    // The text "Qh4+" is the same for check and mate, so the mate has to be marked in
    // check_status.
    mate.at(3).check_status = CHECKMATE;
    Line no_mate(split("e4 e5 Qh5 Ke7"));
    EXPECT_EQ(check_for_only_checkmate(no_mate.head()), TRUE); // off
    GlobalState.match_only_checkmate = TRUE;
    EXPECT_EQ(check_for_only_checkmate(mate.head()), TRUE);
    EXPECT_EQ(check_for_only_checkmate(no_mate.head()), FALSE);
    EXPECT_EQ(check_for_only_checkmate(nullptr), FALSE);
}

} // namespace

// Positions of interest

namespace {

class Positions : public ::testing::Test {
  protected:
    FILE* log = nullptr;

    void SetUp() override {
        prepare_tables();
        GlobalState = StateInfo{};
        log = tmpfile();
        // Set after GlobalState is reset, as the reset would drop it. Messages then go to a
        // temporary file that the tests can read back.
        GlobalState.logfile = log;
        clear_positions_of_interest();
        clear_fen_patterns();
    }
    void TearDown() override {
        clear_positions_of_interest();
        clear_fen_patterns();
        // The log is pointed elsewhere before the file is closed, so that later messages do not go
        // to a closed stream.
        GlobalState.logfile = stderr;
        fclose(log);
    }

    // Sets up a board from the FEN, asks position_matches about it and frees it again. Complaints
    // about the FEN go to the test's log.
    static bool matches_fen(const char* fen) {
        Board* board = new_game_board(fen, GlobalState.logfile);
        const bool matches = position_matches(board) == TRUE;
        free_board(board);
        return matches;
    }
};

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* const RUY_LOPEZ = "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3";
const char* const AFTER_C4 = "rnbqkb1r/pppppppp/5n2/8/2PP4/8/PP2PPPP/RNBQKBNR b KQkq c3 0 2";

TEST_F(Positions, LinesGiveThePositionAtTheirEndAndTheSearchDepth) {
    struct Case {
        const char* line;
        const char* stored; // the position stored, or null
        // Half the plies, rounded up, plus 4: five plies give 3 + 4 = 7, three give 6 and nine
        // give 9. A line whose star comes before the first move still gives 4, while an unreadable
        // move, a "%" line and a blank line leave 0.
        unsigned depth;
        const char* log_ends_with;
        // Positional matching is switched on by a stored position, and by a line
        // dropped for a token that is no move (then no game can match for want of it).
        bool switched_on() const { return stored != nullptr || *log_ends_with != '\0'; }
    } cases[] = {
        {"1. e4 e5 2. Nf3 Nc6 3. Bb5", RUY_LOPEZ, 7, ""},
        {"1.e4 e5 2.Nf3 Nc6 3.Bb5", RUY_LOPEZ, 7, ""},
        {"  Nf3\tNc6 e4 e5   Bb5 ", RUY_LOPEZ, 7, ""},
        {"1. d4 Nf6 2. c4 * e6", AFTER_C4, 6, ""},
        {"1. d4 Nf6 2. c4 *e6 Nc3", AFTER_C4, 6, ""},
        {"1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O",
         "r1bqkb1r/1ppp1ppp/p1n2n2/4p3/B3P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 3 5", 9, ""},
        {"* 1. e4", nullptr, 4, ""},
        {"1. 2... 3.", nullptr, 4, ""},
        {"1. e4 Zz9 e5", nullptr, 0, "Failed to identify Zz9\n"},
        {"% 1. e4", nullptr, 0, ""},
        {"   ", nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Depth, switch and stored positions carry over from line to line, so each case starts by
        // clearing them.
        GlobalState.depth_of_positional_search = 0;
        GlobalState.positional_variations = FALSE;
        clear_positions_of_interest();
        // The log grows from case to case; its length so far lets this case look at its own output
        // alone.
        const long before = ftell(log);
        std::string line = c.line;
        add_positional_variation_from_line(strdup(line.c_str()));
        const std::string logged = contents(log).substr(before);
        // Reading the log back can move the stream position, so it is put at the end again for the
        // next ftell and for further writes.
        fseek(log, 0, SEEK_END);
        // Compares as many characters from the end as the expectation has; min keeps the start
        // index from wrapping when less was logged. An empty expectation puts no condition on the
        // log.
        EXPECT_EQ(logged.substr(logged.size() - std::min(logged.size(), strlen(c.log_ends_with))),
                  c.log_ends_with);
        EXPECT_EQ(GlobalState.depth_of_positional_search, c.depth);
        EXPECT_EQ(GlobalState.positional_variations == TRUE, c.switched_on());
        if (c.stored != nullptr) {
            EXPECT_TRUE(matches_fen(c.stored));
        }
        EXPECT_FALSE(matches_fen(START));
    }
}

TEST_F(Positions, TheDepthOnlyGrows) {
    std::string longer = "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6";
    std::string shorter = "1. d4";
    // Six plies ask for 3 + 4 = 7. The line "1. d4" alone would ask for 5 and must not lower that,
    // though its position is stored all the same.
    add_positional_variation_from_line(strdup(longer.c_str()));
    add_positional_variation_from_line(strdup(shorter.c_str()));
    EXPECT_EQ(GlobalState.depth_of_positional_search, 7u);
    EXPECT_TRUE(matches_fen("rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq d3 0 1"));
}

TEST_F(Positions, FenCriteriaLookAtThePlacementOnly) {
    // The first board below differs in side to move, rights and counters and still matches; the
    // second has its king on d1 and does not. No line is replayed, so the depth stays 0.
    add_fen_positional_match("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1");
    EXPECT_TRUE(GlobalState.positional_variations);
    EXPECT_EQ(GlobalState.depth_of_positional_search, 0u);
    EXPECT_TRUE(matches_fen("4k3/8/8/8/8/8/8/R3K3 b - - 12 60"));
    EXPECT_FALSE(matches_fen("4k3/8/8/8/8/8/8/R2K4 w - - 0 1"));
    // A board without pieces has code 0, which the table holds like any other.
    EXPECT_FALSE(matches_fen("8/8/8/8/8/8/8/8 w - - 0 1"));
    add_fen_positional_match("8/8/8/8/8/8/8/8 w - - 0 1");
    EXPECT_TRUE(matches_fen("8/8/8/8/8/8/8/8 w - - 0 1"));
}

// A FEN whose placement cannot be read stores nothing, rather than the standard
// starting position its replay would fall back to: it would select every game.
TEST_F(Positions, AnUnreadableFenCriterionStoresNothing) {
    add_fen_positional_match("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq - 0 1");
    EXPECT_NE(contents(log).find("Illegal FEN string"), std::string::npos);
    // Matching is switched on although nothing was stored, so games are turned away instead of all
    // being let through.
    EXPECT_TRUE(GlobalState.positional_variations);
    EXPECT_FALSE(matches_fen(START));
    // A FEN with a sound placement but a faulty tail is kept, as its games are replayed.
    add_fen_positional_match("4k3/8/8/8/8/8/8/R3K3 w - - x");
    EXPECT_TRUE(matches_fen("4k3/8/8/8/8/8/8/R3K3 w - - 0 1"));
}

TEST_F(Positions, TenThousandPositionsAreAllFound) {
    // Kings on a1 and h8, a white rook and a black knight on two other squares.
    std::vector<std::string> stored;
    std::vector<std::string> others;
    for (int rook = 1; rook < 63; rook++) {
        for (int knight = 1; knight < 63; knight++) {
            if (knight == rook) {
                continue;
            }
            // The index follows FEN order, so 0 is a8 and 63 is h1. Rook and knight take indices
            // from 1 to 62, which leaves the kings in place, and empty squares stay single "1"s.
            std::string squares(64, '1');
            squares[0] = 'k';
            squares[63] = 'K';
            squares[rook] = 'R';
            squares[knight] = 'n';
            std::string fen;
            for (int rank = 0; rank < 8; rank++) {
                fen += squares.substr(rank * 8, 8) + (rank < 7 ? "/" : " w - - 0 1");
            }
            (stored.size() < 10000 ? stored : others).push_back(fen);
        }
    }
    for (const std::string& fen : stored) {
        add_fen_positional_match(fen.c_str());
    }
    // The lookups start after the last insertion, so a position entered early must survive those
    // added later.
    for (const std::string& fen : stored) {
        ASSERT_TRUE(matches_fen(fen.c_str())) << fen;
    }
    for (const std::string& fen : others) {
        ASSERT_FALSE(matches_fen(fen.c_str())) << fen;
    }
    EXPECT_FALSE(matches_fen(START));
}

// Different placements can share a position code: a search among random boards finds
// two, and storing one must not select the other.
TEST_F(Positions, APositionCodeSharedByAnotherPlacementIsNoMatch) {
    std::mt19937 random(9);
    const char pieces[] = "QRBNPqrbnp";
    std::unordered_map<HashCode, std::string> seen;
    std::string first;
    std::string second;
    while (first.empty()) {
        std::string squares(64, '1');
        squares[0] = 'k';
        squares[63] = 'K';
        for (int piece = 0; piece < 4; piece++) {
            // Indices 1 to 62 spare the two kings. Draws can hit the same square, so a board has
            // at most four further pieces.
            squares[1 + random() % 62] = pieces[random() % 10];
        }
        std::string fen;
        for (int rank = 0; rank < 8; rank++) {
            fen += squares.substr(rank * 8, 8) + (rank < 7 ? "/" : " w - - 0 1");
        }
        Board* board = new_game_board(fen.c_str(), GlobalState.logfile);
        // emplace leaves an existing entry alone and reports added as false. The same placement
        // can be drawn twice, so the squares are compared as well before the pair counts as a
        // shared code.
        const auto [entry, added] = seen.emplace(board->hash_value, squares);
        if (!added && entry->second != squares) {
            first = fen;
            std::string other;
            for (int rank = 0; rank < 8; rank++) {
                other += entry->second.substr(rank * 8, 8) + (rank < 7 ? "/" : " w - - 0 1");
            }
            second = other;
        }
        free_board(board);
    }
    SCOPED_TRACE(first + " and " + second);
    add_fen_positional_match(first.c_str());
    EXPECT_TRUE(matches_fen(first.c_str()));
    // Both boards have the same code, so a lookup by code alone would accept this one; the
    // placement has to be compared too.
    EXPECT_FALSE(matches_fen(second.c_str()));
}

TEST_F(Positions, PatternsAreTriedWhenNoCodeMatches) {
    // The last field stands for rank 1, so the pattern asks for a white king on that rank, on
    // whichever file: e1 passes and e2 does not.
    add_fen_pattern_match("*/*/*/*/*/*/*/*K*");
    EXPECT_TRUE(GlobalState.positional_variations);
    EXPECT_TRUE(matches_fen("4k3/8/8/8/8/8/8/4K3 w - - 0 1"));
    EXPECT_FALSE(matches_fen("4k3/8/8/8/8/8/4K3/8 w - - 0 1"));
    // A rejected pattern still switches positional matching on.
    GlobalState.positional_variations = FALSE;
    add_fen_pattern_match("8/8");
    EXPECT_TRUE(GlobalState.positional_variations);
}

TEST_F(Positions, HugeAndGarbledInputIsSafe) {
    // A megabyte of knight moves that come home every four plies.
    std::string shuffles;
    // Sixteen characters a round make 65536 rounds of four plies. The knights are home after each
    // round, so the end position is the starting one, and the depth is 262144 / 2 + 4 = 131076.
    while (shuffles.size() < (1u << 20)) {
        shuffles += "Nf3 Nf6 Ng1 Ng8 ";
    }
    add_positional_variation_from_line(strdup(shuffles.c_str()));
    EXPECT_TRUE(matches_fen(START));
    EXPECT_EQ(GlobalState.depth_of_positional_search, 4 * 65536u / 2 + 4);
    // Bytes of every value but the separators, in one token: no move.
    std::string garbage = "\xff";
    for (int byte = 1; byte < 256; byte++) {
        if (byte != ' ' && byte != '\t') {
            garbage += static_cast<char>(byte);
        }
    }
    // The first part stored the starting position, which would make the expectations below fail if
    // it stayed.
    clear_positions_of_interest();
    add_positional_variation_from_line(strdup(garbage.c_str()));
    EXPECT_NE(contents(log).find("Failed to identify \xff"), std::string::npos);
    EXPECT_FALSE(matches_fen(START));
    // A FEN criterion of a megabyte of garbage stores nothing.
    std::string fen(1 << 20, 'x');
    add_fen_positional_match(fen.c_str());
    EXPECT_FALSE(matches_fen(START));
}

TEST_F(Positions, AnIllegalMoveIsReportedAndAddsNothingWhenTheRunGoesOn) {
    // The position before the failing move is not stored either, and the lines after
    // it are read as usual.
    EXPECT_FALSE(add_positions_line("1. e4 e5 2. Ke3"));
    const std::string failure = "Failed to make move 2. Ke3\n";
    const std::string logged = contents(log);
    // Fatal, because the subtraction below would wrap around if the log were shorter than the
    // message.
    ASSERT_GE(logged.size(), failure.size());
    EXPECT_EQ(logged.substr(logged.size() - failure.size()), failure);
    EXPECT_FALSE(GlobalState.positional_variations);
    EXPECT_FALSE(matches_fen("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2"));
    EXPECT_TRUE(add_positions_line("1. e4 e5 2. Nf3 Nc6 3. Bb5"));
    EXPECT_TRUE(matches_fen(RUY_LOPEZ));
}

TEST(PositionsDeathTest, AnIllegalMoveInALineEndsTheRun) {
    prepare_tables();
    std::string line = "1. e4 e5 2. Ke3";
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program, and
    // matches the child's stderr. The same line given to add_positions_line returns false instead
    // of exiting.
    EXPECT_EXIT(add_positional_variation_from_line(strdup(line.c_str())),
                ::testing::ExitedWithCode(1), "Failed to make move 2\\. Ke3\n$");
    // The fourth ply is Black's, so the message numbers it with three dots.
    std::string black = "1. e4 e5 2. d4 Kd6";
    EXPECT_EXIT(add_positional_variation_from_line(strdup(black.c_str())),
                ::testing::ExitedWithCode(1), "Failed to make move 2\\.\\.\\. Kd6\n$");
}

} // namespace
