// Boards from FEN, game replay, SAN rewriting and the FEN/EPD strings.
#include "replay/apply.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frame/mymalloc.h"
#include "game/record.h"
#include "game/taglist.h"
#include "rules/decode.h"
#include "rules/map.h"
#include "run/run.h"
#include "selection/fenmatcher.h"
#include "selection/moves.h"

#include "rules_fixture.h"

namespace {

// This form has all six FEN fields. The constant of the same name in rules_test stops after the
// en-passant field, and new_fen_board logs a complaint about a string that short, so the two
// cannot be swapped.
const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* const START_EPD = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
const char* const AFTER_E4_FEN = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
// Both hashes are literals that rest on the key table as its first fill leaves it. Changing how
// keys are generated, or filling the table a second time, breaks these values even where the
// replay itself still works.
constexpr HashCode START_HASH = 22069591;
constexpr HashCode AFTER_E4_HASH = 7095285;

// The key table is set up once per process, as at start-up.
void ensure_started() {
    prepare_tables();
}

// Decodes a line of move text: move numbers are skipped, "(" ... ")" (spaced)
// attach a variation to the move before it.
Move* parse_moves(std::istringstream& in, bool in_variation) {
    Move* head = nullptr;
    Move* tail = nullptr;
    std::string token;
    while (in >> token) {
        if (token == ")") {
            EXPECT_TRUE(in_variation);
            break;
        }
        if (token == "(") {
            // calloc leaves next null, which is what ends the walk along the variation list below
            // and keeps a fresh variation from seeming to have followers.
            auto* variation = static_cast<Variation*>(std::calloc(1, sizeof(Variation)));
            // The nested call reads from the same stream and consumes the closing ")", so this
            // loop carries on with the token after it. In "e4 e5 ( c5 Nf3 ) Nf3" the inner call
            // takes c5 and the first Nf3, and the last Nf3 follows e5 in the outer list.
            variation->moves = parse_moves(in, true);
            // A "(" must come after a move of its own line, because the variation hangs on tail,
            // which is null before the first move. Walking to the end of the list keeps several
            // variations of one move in the order they were written.
            Variation** slot = &tail->Variants;
            while (*slot != nullptr) {
                slot = &(*slot)->next;
            }
            *slot = variation;
            continue;
        }
        // Strips a leading move number. "1." and "1..." become empty and are skipped, while "1.e4"
        // loses two characters and leaves "e4". "0-0" is kept whole, since its digits are followed
        // by "-" and not by a dot, and "e4" has no leading digits.
        const size_t digits = token.find_first_not_of("0123456789");
        if (digits > 0 && digits != std::string::npos && token[digits] == '.') {
            token.erase(0, token.find_first_not_of('.', digits));
            if (token.empty()) {
                continue;
            }
        }
        // The decoder is handed GlobalState.logfile, so a line of moves must not be parsed before
        // the fixture's SetUp has set that stream.
        Move* move = decode_move(GlobalState.logfile,
                                 reinterpret_cast<const unsigned char*>(token.c_str()), NO_PLACE);
        if (head == nullptr) {
            head = move;
        } else {
            tail->next = move;
        }
        tail = move;
    }
    return head;
}

Move* parse_moves(const char* text) {
    std::istringstream in(text);
    return parse_moves(in, false);
}

// The index counts plies from zero: 8 is the ninth ply, White's fifth move in a game from the
// start. A list that is too short gives null, which the callers dereference without a test, so an
// index has to lie inside the line.
Move* nth_move(Move* moves, int index) {
    for (int i = 0; i < index && moves != nullptr; i++) {
        moves = moves->next;
    }
    return moves;
}

// Follows next alone, so variations do not appear in the result. An empty list gives an empty
// string, and there is no space at either end.
std::string move_texts(const Move* moves) {
    std::string texts;
    for (; moves != nullptr; moves = moves->next) {
        if (!texts.empty()) {
            texts += ' ';
        }
        texts += reinterpret_cast<const char*>(moves->move);
    }
    return texts;
}

// The strings of a move's comments, one per comment.
std::vector<std::string> comment_texts(const CommentList* comments) {
    // Takes just the first string of each comment. A comment that holds no string still adds an
    // entry, "", so the size of the result is the number of comments.
    std::vector<std::string> texts;
    for (; comments != nullptr; comments = comments->next) {
        texts.emplace_back(comments->Comment != nullptr ? comments->Comment->str : "");
    }
    return texts;
}

// Gives the first four FEN fields only. A test that cares about the half-move clock or the move
// number has to compare fen_of instead.
std::string epd_of(const Board* board) {
    char epd[EPD_BUFFER_SIZE];
    build_basic_EPD_string(board, epd);
    return epd;
}

std::string fen_of(const Board* board) {
    char fen[FEN_BUFFER_SIZE];
    build_FEN_string(board, fen);
    return fen;
}

// Uses new_game_board because new_fen_board leaves the hash at 0. An unreadable placement falls
// back to the starting position there, so a mistyped FEN in an expectation shows up as START_HASH
// rather than as a failure to build a board.
HashCode hash_of(const char* fen) {
    Board* board = new_game_board(fen, GlobalState.logfile);
    const HashCode hash = board->hash_value;
    free_board(board);
    return hash;
}

// A game record with the tag array the grammar would give it.
struct TestGame {
    Game game{};

    explicit TestGame(const char* moves, const char* fen = nullptr) {
        // Zeroed slots mean "no such tag", and the destructor can then pass the whole array to
        // free, as freeing null does nothing.
        game.tags = static_cast<char**>(std::calloc(ORIGINAL_NUMBER_OF_TAGS, sizeof(char*)));
        game.tags_length = ORIGINAL_NUMBER_OF_TAGS;
        if (fen != nullptr) {
            // The tag has to be a heap copy, because the destructor frees whatever the array
            // holds. Tests that set other tags use StringCopy for the same reason; a string
            // literal stored here would be freed too.
            game.tags[FEN_TAG] = StringCopy(fen);
        }
        game.moves = parse_moves(moves);
    }
    // Releases what the constructor built together with what the replay and the rewriting hung on
    // the moves and in front of the game. The tags go before the array that holds their pointers.
    ~TestGame() {
        free_move_list(game.moves);
        free_comment_list(game.prefix_comment);
        for (int tag = 0; tag < game.tags_length; tag++) {
            std::free(game.tags[tag]);
        }
        std::free(static_cast<void*>(game.tags));
    }
    // A copy would hold the same move list and tags, and the second destructor would free them
    // again.
    TestGame(const TestGame&) = delete;
    TestGame& operator=(const TestGame&) = delete;
};

// Every test runs with default settings and the log in a temporary file.
class ReplayTest : public ::testing::Test {
  protected:
    FILE* log = std::tmpfile();
    // Built from log, and members are initialised in the order they are declared, so log has to
    // stay above this line. The tests that put a new file in log part-way through do not use this
    // context.
    ReplayContext replay{log};

    void SetUp() override {
        ensure_started();
        // Wipes whatever options the previous test switched on. The log stream is part of the same
        // state, so it has to be set after this assignment or it would be lost.
        GlobalState = StateInfo{};
        ASSERT_NE(log, nullptr);
        GlobalState.logfile = log;
    }
    void TearDown() override {
        // The state is reset before the stream is closed, so that GlobalState.logfile does not go
        // on naming a closed file.
        GlobalState = StateInfo{};
        std::fclose(log);
    }

    std::string logged() {
        // Returns everything written since the file was opened, not just what is new since the
        // last call. Reading to the end also leaves the position there, so later messages are
        // appended and a test may go on logging after it has looked.
        std::fflush(log);
        std::rewind(log);
        std::string text;
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, log)) > 0) {
            text.append(chunk, got);
        }
        return text;
    }
};

// Boards from FEN

struct FenCase {
    const char* fen;
    bool accepted;       // new_fen_board gives a board
    const char* message; // the whole log, "" for none
    const char* epd;     // EPD of the board when accepted
    unsigned clock;
    unsigned move_number;
};

using FenBoards = ReplayTest;

TEST_F(FenBoards, ParsesAndReportsAsDocumented) {
    // After "at" the message quotes the input from where reading stopped: "rnbqkbnrp/..." stops at
    // the ninth square of the first rank, so the quote begins with "p/". It is empty when the
    // string was read to its end. "Attempting to parse the game, anyway." appears when the board
    // is kept in spite of the complaint, and is missing when no board is given.
    const FenCase cases[] = {
        {START_FEN, true, "", START_EPD, 0, 1},
        {AFTER_E4_FEN, true, "", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3", 0, 1},
        // The en-passant square disagrees with the side to move: kept, without it.
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e3 0 1", true,
         "Illegal FEN string rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e3 0 1 at "
         " Attempting to parse the game, anyway.\n",
         "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -", 0, 1},
        // Only the four EPD fields.
        {START_EPD, true,
         "Illegal FEN string rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - at "
         " Attempting to parse the game, anyway.\n",
         START_EPD, 0, 1},
        // Move number 0 reads as 1; trailing spaces are fine.
        {"4k3/8/8/8/8/8/8/4K3 b - - 7 0  ", true, "", "4k3/8/8/8/8/8/8/4K3 b - -", 7, 1},
        {"4k3/8/8/8/8/8/8/4K3 w Qk - 0 1", true, "", "4k3/8/8/8/8/8/8/4K3 w Qk -", 0, 1},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", true, "", "4k3/8/8/8/8/8/8/4K3 w - -", 0, 1},
        // A placement that ends early leaves the other ranks empty.
        {"4k3/8/4K3 w - - 0 1", true, "", "4k3/8/4K3/8/8/8/8/8 w - -", 0, 1},
        // No legality test: no kings, pawns on the edge ranks, rights without rooks.
        {"8/8/8/8/8/8/8/8 w KQkq - 0 1", true, "", "8/8/8/8/8/8/8/8 w KQkq -", 0, 1},
        {"P3k3/8/8/8/8/8/8/p3K3 w - - 0 1", true, "", "P3k3/8/8/8/8/8/8/p3K3 w - -", 0, 1},
        {"4k3/8/8/8/8/8/8/4K3 w - - 4294967295 4294967295", true, "", "4k3/8/8/8/8/8/8/4K3 w - -",
         4294967295u, 4294967295u},
        // Essential part unreadable: no board.
        {"rnbqkXnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false,
         "Illegal FEN string rnbqkXnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 at "
         "Xnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n",
         nullptr, 0, 0},
        {"rnbqkbnrp/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false,
         "Illegal FEN string rnbqkbnrp/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 at "
         "p/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n",
         nullptr, 0, 0},
        {"rnbqkbn/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false,
         "Illegal FEN string rnbqkbn/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 at "
         "/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n",
         nullptr, 0, 0},
        {"44/8/8/8/8/8/8/8 w - - 0 1", true, "", "8/8/8/8/8/8/8/8 w - -", 0, 1},
        {"8/8/8/8/8/8/8/8/k w - - 0 1", false,
         "Illegal FEN string 8/8/8/8/8/8/8/8/k w - - 0 1 at w - - 0 1\n", nullptr, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 w qK - 0 1", false,
         "Illegal FEN string 4k3/8/8/8/8/8/8/4K3 w qK - 0 1 at K - 0 1\n", nullptr, 0, 0},
        {"a b c d e f g h i j k l m n o p q r s t", false,
         "Illegal FEN string a b c d e f g h i j k l m n o p q r s t at "
         "b c d e f g h i j k l m n o p q r s t\n",
         nullptr, 0, 0},
        {"", false, "Illegal FEN string  at \n", nullptr, 0, 0},
        // A clock that does not fit is refused; the board is kept with clock 0.
        {"4k3/8/8/8/8/8/8/4K3 w - - 99999999999 9", true,
         "Illegal FEN string 4k3/8/8/8/8/8/8/4K3 w - - 99999999999 9 at 99999999999 9"
         " Attempting to parse the game, anyway.\n",
         "4k3/8/8/8/8/8/8/4K3 w - -", 0, 1},
    };
    for (const FenCase& c : cases) {
        SCOPED_TRACE(c.fen);
        // A new file for each case, because logged() returns the whole stream and the message is
        // compared in full. Without the swap the second complaint would be read together with the
        // first.
        std::fclose(log);
        log = std::tmpfile();
        GlobalState.logfile = log;
        Board* board = new_fen_board(c.fen, log);
        EXPECT_EQ(logged(), c.message);
        // A fatal check, since the two sides must agree before the board is looked at: the rows
        // for refused strings carry a null epd that must not reach the comparison below.
        ASSERT_EQ(board != nullptr, c.accepted);
        if (board != nullptr) {
            EXPECT_EQ(epd_of(board), c.epd);
            EXPECT_EQ(board->halfmove_clock, c.clock);
            EXPECT_EQ(board->move_number, c.move_number);
            // new_fen_board fills in the squares and the counters but not the hash. The boards
            // that carry one come from new_game_board.
            EXPECT_EQ(board->hash_value, 0u);
            free_board(board);
        }
    }
}

TEST_F(FenBoards, RecordsKingSquaresAndDefaults) {
    Board* board = new_fen_board("4k3/8/4K3 w - - 0 1", log);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->WKingCol, 'e');
    // The placement lists ranks from 8 downwards, so the third group, "4K3", is rank 6 and the
    // king stands on e6. The ranks that are not mentioned are empty.
    EXPECT_EQ(board->WKingRank, '6');
    EXPECT_EQ(board->BKingCol, 'e');
    EXPECT_EQ(board->BKingRank, '8');
    free_board(board);

    // Kings missing from the placement stay recorded on e1 and e8.
    board = new_fen_board("8/8/8/8/8/8/8/8 b - - 0 1", log);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(std::string({board->WKingCol, board->WKingRank}), "e1");
    EXPECT_EQ(std::string({board->BKingCol, board->BKingRank}), "e8");
    EXPECT_FALSE(board->EnPassant);
    free_board(board);
}

// A square that no pawn has just crossed would make a capture onto it remove a
// piece that is not there (or two pieces), so it is refused like a square on
// the wrong rank.
TEST_F(FenBoards, RefusesEnPassantSquaresWithoutTheAdvancedPawn) {
    // Each row fails in its own way: no pawn on e4 at all; a pawn on e4 but a knight standing on
    // e3 itself; on e5 a pawn of White, the side to move, where a black one is needed; and for d6
    // a white pawn on d5, with Black's pawn one file over on e5.
    const char* const refused[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq e3 0 1",
        "4k3/8/8/8/4P3/4N3/8/4K3 b - e3 0 1",
        "4k3/8/8/4P3/8/8/8/4K3 w - e6 0 1",
        "4k3/8/8/3Pp3/8/8/8/4K3 w - d6 0 1",
    };
    for (const char* fen : refused) {
        SCOPED_TRACE(fen);
        std::fclose(log);
        log = std::tmpfile();
        GlobalState.logfile = log;
        Board* board = new_fen_board(fen, log);
        ASSERT_NE(board, nullptr);
        EXPECT_FALSE(board->EnPassant);
        // Nothing is quoted after "at" because the string was read to its end before the square
        // was rejected. The board survives without the en-passant right, which is why the second
        // sentence of the message is expected.
        EXPECT_EQ(logged(), std::string("Illegal FEN string ") + fen +
                                " at  Attempting to parse the game, anyway.\n");
        free_board(board);
    }
    // The counterpart that must be kept: White to move, a black pawn on d5 that can just have come
    // from d7, and d6 empty behind it.
    Board* board = new_fen_board("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2", log);
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(board->EnPassant);
    EXPECT_EQ(std::string({board->ep_col, board->ep_rank}), "d6");
    free_board(board);
}

// Any board the parser keeps writes a FEN that reads back silently as the same board.
TEST_F(FenBoards, ArbitraryStringsReadSafelyAndRoundTrip) {
    static const char alphabet[] = "pnbrqkPNBRQK12345678/ wb-KQkqaceh036 9x";
    // A fixed seed repeats the same strings from run to run with a given standard library, so a
    // failure can be reproduced. The distributions are the library's own, so another library may
    // draw other strings, and the checks below must not depend on particular ones.
    std::mt19937 random(20240917);
    // sizeof counts the closing NUL and the distribution includes its upper bound, so the last
    // usable index is sizeof - 2. With - 1 a NUL could be drawn and cut the string short once it
    // is passed on as C text.
    std::uniform_int_distribution<size_t> letter(0, sizeof alphabet - 2);
    std::uniform_int_distribution<int> length(0, 90);
    const std::string seeds[] = {START_FEN, AFTER_E4_FEN, "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2"};
    int kept = 0;
    for (int round = 0; round < 20000; round++) {
        std::string fen;
        // Even rounds build a string from nothing, and few of those are readable. Odd rounds
        // damage a good FEN, which gets past the placement far more often and so reaches the later
        // fields. Odd values of round still give 0, 1 and 2 modulo 3, so the three seeds are all
        // used.
        if (round % 2 == 0) {
            const int size = length(random);
            for (int i = 0; i < size; i++) {
                fen += alphabet[letter(random)];
            }
        } else {
            // A known FEN with a few characters changed.
            fen = seeds[round % 3];
            // Up to three characters differ, since two changes may fall on the same place or put
            // back the letter already there.
            for (int changes = 0; changes < 3; changes++) {
                fen[random() % fen.size()] = alphabet[letter(random)];
            }
        }
        SCOPED_TRACE(fen);
        Board* board = new_fen_board(fen.c_str(), log);
        if (board == nullptr) {
            continue;
        }
        kept++;
        const std::string written = fen_of(board);
        free_board(board);
        // The first reading may have complained, so the log starts afresh here. What is tested is
        // the second reading, of a FEN the program wrote itself, and that one must log nothing.
        std::fclose(log);
        log = std::tmpfile();
        GlobalState.logfile = log;
        Board* again = new_fen_board(written.c_str(), log);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(fen_of(again), written);
        EXPECT_EQ(logged(), "");
        free_board(again);
    }
    EXPECT_GT(kept, 200); // the property was exercised
}

TEST_F(FenBoards, GameBoardsCarryTheirHash) {
    // A null FEN stands for the standard start, with both sides holding both castling rights.
    Board* board = new_game_board(nullptr, log);
    EXPECT_EQ(board->hash_value, START_HASH);
    EXPECT_TRUE(board->WKingCastle && board->WQueenCastle && board->BKingCastle &&
                board->BQueenCastle);
    EXPECT_EQ(fen_of(board), std::string(START_FEN));
    free_board(board);

    EXPECT_EQ(hash_of(START_FEN), START_HASH);
    EXPECT_EQ(hash_of(AFTER_E4_FEN), AFTER_E4_HASH);
    // Side to move does not enter the hash.
    EXPECT_EQ(hash_of("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 1"), AFTER_E4_HASH);
    // An unreadable placement falls back to the starting position.
    board = new_game_board("rnbqkXnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", log);
    EXPECT_EQ(board->hash_value, START_HASH);
    EXPECT_EQ(fen_of(board), std::string(START_FEN));
    free_board(board);
}

// FEN and EPD strings and board display

using PositionText = ReplayTest;

TEST_F(PositionText, FenStringsOfKnownPositions) {
    // The last row has 71 characters of placement, 10 for the middle fields with their spaces, and
    // 21 for the two numbers: 102 in all, or 103 bytes with the NUL. fen_of's buffer has to hold
    // that.
    const char* const round_trips[] = {
        "4k3/8/8/8/8/8/8/3RK3 w - - 0 1",
        "r3k3/8/8/8/8/8/8/4K3 w q - 12 40",
        "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2",
        // The longest FEN: a full placement, all rights and two ten-digit numbers.
        "rnbqkbnr/pppppppp/pppppppp/pppppppp/PPPPPPPP/PPPPPPPP/PPPPPPPP/RNBQKBNR w KQkq - "
        "4294967295 4294967295",
    };
    for (const char* fen : round_trips) {
        SCOPED_TRACE(fen);
        Board* board = new_game_board(fen, log);
        EXPECT_EQ(fen_of(board), std::string(fen));
        free_board(board);
    }
    EXPECT_EQ(logged(), "");
}

TEST_F(PositionText, DiagramShowsEverySquare) {
    Board* board = new_game_board(AFTER_E4_FEN, log);
    char* text = nullptr;
    size_t size = 0;
    // open_memstream sets text and size reliably only once the stream is flushed or closed, so the
    // stream is closed before they are read. The buffer then belongs to the caller and is released
    // with free.
    FILE* out = open_memstream(&text, &size);
    print_board(board, out);
    std::fclose(out);
    EXPECT_EQ(std::string(text, size), "rnbqkbnr\n"
                                       "pppppppp\n"
                                       "........\n"
                                       "........\n"
                                       "....P...\n"
                                       "........\n"
                                       "PPPP.PPP\n"
                                       "RNBQKBNR\n"
                                       "\n");
    std::free(text);

    // A value that is no coloured piece is reported where the diagram goes (always the
    // log), and skipped.
    board->board[RankConvert('1')][ColConvert('a')] = 3;
    out = open_memstream(&text, &size);
    print_board(board, out);
    std::fclose(out);
    // Six ranks of eight characters and a newline make 54, so the comparison starts at rank 2. The
    // report lands where the letter for a1 would have been, and the rest of the rank follows it
    // with seven letters.
    EXPECT_EQ(std::string(text, size).substr(54),
              "PPPP.PPP\nAttempt to print illegal square a1 in print_square.\nNBQKBNR\n\n");
    EXPECT_EQ(logged(), "");
    std::free(text);
    free_board(board);
}

TEST_F(PositionText, PieceLetters) {
    EXPECT_EQ(coloured_piece_to_SAN_letter(KNIGHT * 8 + WHITE), 'N');
    EXPECT_EQ(coloured_piece_to_SAN_letter(QUEEN * 8 + BLACK), 'q');
    // A coloured piece is piece * 8 + colour, so 64 stands for piece 8, one past KING at 7. Values
    // outside the range give "?" instead of an index beyond the letter table, and the checks below
    // ask the same of the plain piece values 8 and 9.
    EXPECT_EQ(coloured_piece_to_SAN_letter(64 + WHITE), '?');
    EXPECT_EQ(coloured_piece_to_SAN_letter(-1), '?');
    EXPECT_EQ(SAN_piece_letter(KING), 'K');
    EXPECT_EQ(SAN_piece_letter(static_cast<Piece>(9)), '?');
    EXPECT_STREQ(piece_str(ROOK), "R");
    EXPECT_STREQ(piece_str(static_cast<Piece>(8)), "?");
}

// Move replay

using Replay = ReplayTest;

TEST_F(Replay, PlaysTheMainLineAndRecordsHashes) {
    TestGame g("1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7");
    unsigned plycount = 0;
    EXPECT_TRUE(apply_move_list(replay, &g.game, &plycount));
    EXPECT_TRUE(g.game.moves_checked);
    EXPECT_TRUE(g.game.moves_ok);
    EXPECT_EQ(plycount, 10u);
    EXPECT_EQ(logged(), "");
    EXPECT_EQ(g.game.final_hash_value,
              hash_of("r1bqk2r/1pppbppp/p1n2n2/4p3/B3P3/5N2/PPPP1PPP/RNBQ1RK1 w kq - 4 6"));

    // The cumulative hash adds up the positions after each move.
    HashCode sum = 0;
    // An independent count on a second board. play_resolved_move needs the squares and classes
    // that apply_move_list has filled in, so this loop has to come after the replay. The starting
    // position is not part of the sum: the first hash added is the one after 1. e4.
    Board* board = new_game_board(nullptr, log);
    for (Move* move = g.game.moves; move != nullptr; move = move->next) {
        ASSERT_TRUE(play_resolved_move(move, board));
        sum += board->hash_value;
    }
    EXPECT_EQ(g.game.cumulative_hash_value, sum);
    EXPECT_EQ(board->hash_value, g.game.final_hash_value);
    free_board(board);

    Move* castle = nth_move(g.game.moves, 8);
    // Castling is stored with the king's squares, e1 to g1. The rook's move follows from the class
    // and has no fields here.
    EXPECT_EQ(castle->class_, KINGSIDE_CASTLE);
    EXPECT_EQ(std::string({castle->from_col, castle->from_rank, castle->to_col, castle->to_rank}),
              "e1g1");
}

TEST_F(Replay, IllegalMainLineMoveIsReportedAndRejectsTheGame) {
    TestGame g("1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ke3 Nf6");
    // The report names the game's own place and describes the game by its tags.
    g.game.place = {"games.pgn", 42};
    g.game.tags[WHITE_TAG] = StringCopy("Light");
    g.game.tags[BLACK_TAG] = StringCopy("Dark");
    unsigned plycount = 0;
    EXPECT_FALSE(apply_move_list(replay, &g.game, &plycount));
    EXPECT_TRUE(g.game.moves_checked);
    EXPECT_FALSE(g.game.moves_ok);
    // Three full moves were played before 4. Ke3, and the move that failed is not counted. The
    // final hash is likewise that of the last position reached, with White still to play his
    // fourth move.
    EXPECT_EQ(plycount, 6u);
    EXPECT_EQ(g.game.final_hash_value,
              hash_of("r1bqkbnr/1ppp1ppp/p1n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 2 4"));
    const std::string log_text = logged();
    const std::string failure = "Failed to make move 4. Ke3 in the game:\n"
                                "r.bqkbnr\n"
                                ".ppp.ppp\n"
                                "p.n.....\n"
                                ".B..p...\n"
                                "....P...\n"
                                ".....N..\n"
                                "PPPP.PPP\n"
                                "RNBQK..R\n"
                                "\n"
                                "Light - Dark \n";
    const size_t reason = log_text.find("No king move possible to e3.\n");
    const size_t context = log_text.find("File games.pgn: Line number: 42\n");
    const size_t report = log_text.find(failure);
    ASSERT_NE(reason, std::string::npos) << log_text;
    ASSERT_NE(context, std::string::npos) << log_text;
    ASSERT_NE(report, std::string::npos) << log_text;
    // The pieces are located separately and compared by position, so the test fixes their order
    // (the reason, then the place, then the game with its diagram) without fixing what may stand
    // between them.
    EXPECT_LT(reason, context);
    EXPECT_LT(context, report);
}

TEST_F(Replay, IllegalVariationMoveKeepsTheGame) {
    TestGame g("1. e4 e5 ( 1... Kxe4 ) 2. Nf3 ( 2. Bb5 Ke7 ) Nc6");
    unsigned plycount = 0;
    EXPECT_TRUE(apply_move_list(replay, &g.game, &plycount));
    EXPECT_TRUE(g.game.moves_ok);
    // The count covers the main line alone: four plies, although three variation moves stand
    // beside them.
    EXPECT_EQ(plycount, 4u);
    const std::string log_text = logged();
    EXPECT_NE(log_text.find("Failed to make move 1... Kxe4 in the game:\n"), std::string::npos)
        << log_text;
    // 2. Bb5 Ke7 can be played only if the variation starts from the position after 1. e4 e5,
    // before 2. Nf3. A complaint about Ke7 would mean that it was played from somewhere else.
    EXPECT_EQ(log_text.find("Ke7"), std::string::npos) << log_text;
    // The variation's moves were completed on the position before the move
    // they replace.
    Move* bishop = g.game.moves->next->next->Variants->moves;
    EXPECT_EQ(std::string({bishop->from_col, bishop->from_rank}), "f1");
    EXPECT_EQ(std::string({bishop->next->from_col, bishop->next->from_rank}), "e8");
    EXPECT_EQ(g.game.final_hash_value,
              hash_of("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"));
}

TEST_F(Replay, CheckAndMateAreRecorded) {
    TestGame g("1. f3 e5 2. g4 Qh4");
    unsigned plycount = 0;
    EXPECT_TRUE(apply_move_list(replay, &g.game, &plycount));
    // After 2... Qh4 White has no answer, which is mate. The move before it, 2. g4, gives no
    // check. In the second game 2. Qh5 can be met by 2... g6, so the same queen sortie is recorded
    // as a plain check.
    EXPECT_EQ(nth_move(g.game.moves, 3)->check_status, CHECKMATE);
    EXPECT_EQ(nth_move(g.game.moves, 2)->check_status, NOCHECK);

    TestGame check("1. e4 f6 2. Qh5");
    EXPECT_TRUE(apply_move_list(replay, &check.game, &plycount));
    EXPECT_EQ(nth_move(check.game.moves, 2)->check_status, CHECK);
}

TEST_F(Replay, GamesFromFenCountPliesFromMoveOne) {
    TestGame g("12... Kd7 13. Kd2", "4k3/8/8/8/8/8/8/4K3 b - - 0 12");
    unsigned plycount = 0;
    EXPECT_TRUE(apply_move_list(replay, &g.game, &plycount));
    // Black to move at move 12 means 2 * 12 - 1 = 23 plies have gone before. The two moves played
    // here bring the count to 25.
    EXPECT_EQ(plycount, 25u);
    EXPECT_EQ(g.game.final_hash_value, hash_of("8/3k4/8/8/8/8/3K4/8 b - - 2 13"));
}

TEST_F(Replay, HalfMoveClockFollowsPawnMovesCapturesAndCastling) {
    struct ClockCase {
        const char* fen;
        const char* moves;
        const char* after; // FEN of the board after the moves
    };
    // Castling adds one (5 to 6), while a pawn move, a promotion, a capture and an en-passant
    // capture each put the clock back to 0. A null move counts during replay: from 9, "--" gives
    // 10 and Kd7 gives 11. The move number grows only after Black's turn.
    const ClockCase cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 5 10", "10. O-O", "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 6 10"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 5 10", "10... O-O-O",
         "2kr3r/8/8/8/8/8/8/R3K2R w KQ - 6 11"},
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 9 30", "30. e4", "4k3/8/8/8/4P3/8/8/4K3 b - e3 0 30"},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 9 30", "30. a8=Q", "Q3k3/8/8/8/8/8/8/4K3 b - - 0 30"},
        {"4k3/8/8/8/8/8/3r4/4K3 w - - 9 30", "30. Kxd2", "4k3/8/8/8/8/8/3K4/8 b - - 0 30"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 3 30", "30. exd6", "4k3/8/3P4/8/8/8/8/4K3 b - - 0 30"},
        {"4k3/8/8/8/8/8/8/4K1N1 w - - 9 30", "30. Nf3 Kd7", "8/3k4/8/8/8/5N2/8/4K3 w - - 11 31"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 9 30", "30. -- Kd7", "8/3k4/8/8/8/8/8/4K3 w - - 11 31"},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.moves);
        TestGame g(c.moves, c.fen);
        Board* board = new_game_board(c.fen, log);
        // Played straight onto a board of the test's own. apply_move_list hands no board back, and
        // here the whole FEN is compared, clock and move number included, which the hash in the
        // game record would not show.
        EXPECT_TRUE(play_moves(&g.game, board, g.game.moves, 300, log));
        EXPECT_EQ(fen_of(board), c.after);
        // The hash after a promotion or capture equals that of the same position set up.
        EXPECT_EQ(board->hash_value, hash_of(c.after));
        free_board(board);
    }
    EXPECT_EQ(logged(), "");
}

TEST_F(Replay, EpdOutputKeepsThePositionBeforeEachMove) {
    GlobalState.output_format = EPD;
    TestGame g("1. e4 e5");
    unsigned plycount = 0;
    EXPECT_TRUE(apply_move_list(replay, &g.game, &plycount));
    ASSERT_NE(g.game.moves->epd, nullptr);
    // The string belongs to the position in front of the move: the first move carries the start,
    // and the second carries the position after 1. e4 with its e3 square.
    EXPECT_STREQ(g.game.moves->epd, START_EPD);
    EXPECT_STREQ(g.game.moves->next->epd,
                 "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");

    // The format is consulted while the replay runs, so the change affects the game replayed after
    // it and leaves the first one's strings alone.
    GlobalState.output_format = SAN;
    TestGame plain("1. e4");
    EXPECT_TRUE(apply_move_list(replay, &plain.game, &plycount));
    EXPECT_EQ(plain.game.moves->epd, nullptr);
}

TEST_F(Replay, FuzzyHashIsTakenAtTheGivenPly) {
    GlobalState.fuzzy_match_duplicates = TRUE;
    // The depth is in plies: 10 is the position after 5... Be7. The line runs on for two more
    // plies so that the hash at that depth cannot be mistaken for the final one.
    GlobalState.fuzzy_match_depth = 10;
    const char* const line = "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5";
    const HashCode after_ten =
        hash_of("r1bqk2r/1pppbppp/p1n2n2/4p3/B3P3/5N2/PPPP1PPP/RNBQ1RK1 w kq - 4 6");
    TestGame g(line);
    unsigned plycount = 0;
    EXPECT_TRUE(apply_move_list(replay, &g.game, &plycount));
    EXPECT_EQ(g.game.fuzzy_duplicate_hash, after_ten);

    // From a FEN at move 3 plies still count from move 1: ply 10 is Black's fifth move.
    TestGame from_fen("3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5",
                      "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
    // With White to move at move 3, four plies have gone before. The six moves from 3. Bb5 to 5...
    // Be7 bring the count to 10, so both games must store the same hash.
    EXPECT_TRUE(apply_move_list(replay, &from_fen.game, &plycount));
    EXPECT_EQ(from_fen.game.fuzzy_duplicate_hash, after_ten);

    // A shorter game leaves the field as it was.
    TestGame short_game("1. e4 e5");
    // A marker value: the game ends after two plies, short of ply 10, and the field must still
    // hold the marker afterwards.
    short_game.game.fuzzy_duplicate_hash = 12345;
    EXPECT_TRUE(apply_move_list(replay, &short_game.game, &plycount));
    EXPECT_EQ(short_game.game.fuzzy_duplicate_hash, 12345u);
}

// A line of knight moves that returns to the start every two full moves.
std::string knight_shuffle(int full_moves) {
    // For two full moves the text is "1. Nf3 Nf6 2. Ng1 Ng8 ", and the board is back at the start.
    // An odd number of full moves leaves a knight of each side on f3 and f6.
    static const char* const cycle[] = {"Nf3", "Nf6", "Ng1", "Ng8"};
    std::string text;
    for (int ply = 0; ply < 2 * full_moves; ply++) {
        if (ply % 2 == 0) {
            text += std::to_string(ply / 2 + 1) + ". ";
        }
        text += cycle[ply % 4];
        text += ' ';
    }
    return text;
}

TEST_F(Replay, PositionalSearchStopsAtItsDepth) {
    GlobalState.positional_variations = TRUE;
    // 305 full moves are 610 plies, ten more than the default depth lets the search play. None of
    // the positions matches, hence FALSE, yet moves_ok stays TRUE: stopping at the limit is not a
    // failure.
    const std::string moves = knight_shuffle(305);
    TestGame g(moves.c_str());
    unsigned plycount = 0;
    EXPECT_FALSE(apply_move_list(replay, &g.game, &plycount));
    EXPECT_TRUE(g.game.moves_ok);
    EXPECT_EQ(plycount, 600u);
    // Moves beyond the limit are not checked.
    EXPECT_EQ(nth_move(g.game.moves, 599)->from_col, 'f');
    // Ply 600 (index 599) is Ng8 coming from f6, so its from-file is filled in. The next move
    // would start from g1, but its from-file is still 0 because the replay never resolved it.
    EXPECT_EQ(nth_move(g.game.moves, 600)->from_col, 0);

    // The depth counts full moves: 3 allows six plies, just as the default ended the game above at
    // 600.
    GlobalState.depth_of_positional_search = 3;
    TestGame shallow(moves.c_str());
    EXPECT_FALSE(apply_move_list(replay, &shallow.game, &plycount));
    EXPECT_EQ(plycount, 6u);
}

TEST_F(Replay, LongGamesAndLargeMoveNumbers) {
    const std::string moves = knight_shuffle(3000);
    TestGame g(moves.c_str());
    unsigned plycount = 0;
    EXPECT_TRUE(apply_move_list(replay, &g.game, &plycount));
    EXPECT_TRUE(g.game.moves_ok);
    EXPECT_EQ(plycount, 6000u);
    // 6000 plies are a multiple of the four-ply cycle, so the last position is the starting one
    // again and must have its hash.
    EXPECT_EQ(g.game.final_hash_value, START_HASH);

    // A move number beyond five digits is reported in full.
    TestGame big("Kd2", "4k3/8/8/8/8/8/8/4K3 b - - 0 1234567");
    EXPECT_FALSE(apply_move_list(replay, &big.game, &plycount));
    EXPECT_NE(logged().find("Failed to make move 1234567... Kd2 in the game:\n"),
              std::string::npos);
    // The count starts at 2 * 1234567 - 1 because Black is to move, and the failed move adds
    // nothing to it.
    EXPECT_EQ(plycount, 2 * 1234567u - 1);
}

TEST_F(Replay, EmptyMoveTextStopsTheLine) {
    TestGame g("1. e4 e5");
    // Blanks the text of 1... e5 after parsing, a state the parser would not produce. The replay
    // has to stop there and keep the hash reached so far, the one after 1. e4.
    g.game.moves->next->move[0] = '\0';
    unsigned plycount = 0;
    EXPECT_FALSE(apply_move_list(replay, &g.game, &plycount));
    EXPECT_FALSE(g.game.moves_ok);
    // rfind with position 0 tests whether the log starts with this text; other lines may follow
    // it.
    EXPECT_EQ(logged().rfind("Internal error: Empty move in play_moves.\n", 0), 0u);
    EXPECT_EQ(g.game.final_hash_value, AFTER_E4_HASH);
}

// Positions of interest: the one board pattern below, the placement after
// 1. e4 e5 2. Nf3.
class PositionalReplay : public ReplayTest {
  protected:
    // A pattern is a placement without further fields. AFTER_NF3 is the same placement as a full
    // FEN, and the two must be changed together or the check in SetUp fails.
    static constexpr const char* PATTERN = "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R";
    static constexpr const char* AFTER_NF3 =
        "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2";

    void SetUp() override {
        // The base class goes first because it resets GlobalState; the options set at the end of
        // this method would otherwise be wiped.
        ReplayTest::SetUp();
        // SetUp runs before each test, but the pattern must be added once: nothing here removes
        // it, so it stays for the rest of the process. The static initialiser runs on the first
        // call only.
        static const bool added = [] {
            add_fen_pattern(PATTERN);
            return true;
        }();
        (void)added;
        // Proves that the pattern is in force before a test relies on it. The board is freed ahead
        // of the assertion, since a failing ASSERT returns from the method at once.
        Board* board = new_game_board(AFTER_NF3, log);
        const Boolean matches = position_matches(board);
        free_board(board);
        ASSERT_TRUE(matches);
        GlobalState.positional_variations = TRUE;
        GlobalState.add_position_match_comments = TRUE;
        GlobalState.position_match_comment = "MATCH";
    }
};

TEST_F(PositionalReplay, MarksTheFirstMatchOnly) {
    // 3. Ng1 Nb8 takes the knights home, so 4. Nf3 reaches the pattern a second time at index 6.
    // Only index 2 may carry the comment.
    TestGame g("1. e4 e5 2. Nf3 Nc6 3. Ng1 Nb8 4. Nf3");
    unsigned plycount = 0;
    EXPECT_TRUE(apply_move_list(replay, &g.game, &plycount));
    EXPECT_EQ(plycount, 7u);
    for (int index = 0; index < 7; index++) {
        SCOPED_TRACE(index);
        EXPECT_EQ(comment_texts(nth_move(g.game.moves, index)->Comment),
                  index == 2 ? std::vector<std::string>{"MATCH"} : std::vector<std::string>{});
    }
    EXPECT_EQ(g.game.prefix_comment, nullptr);

    // A match at the starting position goes in front of the game's own comment.
    TestGame from_fen("2... Nc6 3. Ng1 Nb8 4. Nf3", AFTER_NF3);
    // Stands in for a comment the game brought with it. It has the same text as the one the match
    // adds, so two equal entries are expected below, and the later return to the pattern at index
    // 3 stays unmarked.
    from_fen.game.prefix_comment = create_match_comment(nullptr);
    EXPECT_TRUE(apply_move_list(replay, &from_fen.game, &plycount));
    EXPECT_EQ(comment_texts(from_fen.game.prefix_comment),
              (std::vector<std::string>{"MATCH", "MATCH"}));
    EXPECT_EQ(nth_move(from_fen.game.moves, 3)->Comment, nullptr);
}

TEST_F(PositionalReplay, VariationsCountAndMarkTheirOwnMatches) {
    // The main line plays 2. Nc3 and does not reach the pattern, so the TRUE below comes from the
    // variation alone. The same text gives FALSE once keep_variations is off.
    TestGame g("1. e4 e5 2. Nc3 ( 2. Nf3 Nc6 ) Nc6");
    unsigned plycount = 0;
    EXPECT_TRUE(apply_move_list(replay, &g.game, &plycount));
    const Move* variation = nth_move(g.game.moves, 2)->Variants->moves;
    EXPECT_EQ(comment_texts(variation->Comment), std::vector<std::string>{"MATCH"});
    EXPECT_EQ(g.game.prefix_comment, nullptr);

    GlobalState.keep_variations = FALSE;
    TestGame without("1. e4 e5 2. Nc3 ( 2. Nf3 Nc6 ) Nc6");
    EXPECT_FALSE(apply_move_list(replay, &without.game, &plycount));

    // A variation that starts at a matching position marks nothing.
    GlobalState.keep_variations = TRUE;
    TestGame branching("1. e4 e5 2. Nf3 Nc6 ( 2... d6 )");
    EXPECT_TRUE(apply_move_list(replay, &branching.game, &plycount));
    EXPECT_EQ(branching.game.prefix_comment, nullptr);
    EXPECT_EQ(nth_move(branching.game.moves, 3)->Variants->moves->Comment, nullptr);
    EXPECT_EQ(comment_texts(nth_move(branching.game.moves, 2)->Comment),
              std::vector<std::string>{"MATCH"});
}

TEST_F(PositionalReplay, AMatchBeforeAFailingMoveStillCounts) {
    TestGame g("1. e4 e5 2. Nf3 Nc6 3. Ke3 Nf6");
    unsigned plycount = 0;
    // The return value and moves_ok answer different questions: whether a position of interest was
    // met, and whether the line could be played. Here the match after 2. Nf3 counts although 3.
    // Ke3 fails. Without a match, a failing main line returns FALSE.
    EXPECT_TRUE(apply_move_list(replay, &g.game, &plycount));
    EXPECT_FALSE(g.game.moves_ok);
    EXPECT_NE(logged().find("Failed to make move 3. Ke3 in the game:\n"), std::string::npos);
}

// The replay's own move making, as used outside the replay.
TEST_F(Replay, PlayResolvedMoveHandlesEveryClass) {
    // The squares are four characters, from and to, or empty for classes that need none. A null
    // after means that the board is not compared once the move has been refused.
    struct ResolvedCase {
        const char* fen;
        MoveClass move_class;
        const char* squares;
        Piece piece;
        Piece promoted;
        bool played;
        const char* after;
    };
    // The off-board rows use the characters next to the valid ranges: "9" after "8", "i" after
    // "h", "0" before "1" and the backquote before "a". A bounds test that is wrong by one on any
    // side lets one of them through.
    const ResolvedCase cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 5", KINGSIDE_CASTLE, "e1g1", KING, EMPTY, true,
         "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 5"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 5", QUEENSIDE_CASTLE, "e8c8", KING, EMPTY, true,
         "2kr3r/8/8/8/8/8/8/R3K2R w KQ - 1 6"},
        {"1n2k3/P7/8/8/8/8/8/4K3 w - - 3 5", PAWN_MOVE_WITH_PROMOTION, "a7b8", PAWN, KNIGHT, true,
         "1N2k3/8/8/8/8/8/8/4K3 b - - 0 5"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 3 5", ENPASSANT_PAWN_MOVE, "e5d6", PAWN, EMPTY, true,
         "4k3/8/3P4/8/8/8/8/4K3 b - - 0 5"},
        {"4k3/8/8/8/8/8/8/4K1N1 w - - 3 5", PIECE_MOVE, "g1f3", KNIGHT, EMPTY, true,
         "4k3/8/8/8/8/5N2/8/4K3 b - - 4 5"},
        {"4k3/8/8/8/8/8/8/4K3 b - - 3 5", NULL_MOVE, "", EMPTY, EMPTY, true,
         "4k3/8/8/8/8/8/8/4K3 w - - 4 6"},
        // Refused: a promotion without a piece, a piece that is not there, castling
        // without its rook, no class.
        {"4k3/P7/8/8/8/8/8/4K3 w - - 3 5", PAWN_MOVE_WITH_PROMOTION, "a7a8", PAWN, EMPTY, false,
         nullptr},
        {"4k3/8/8/8/8/8/8/4K3 w - - 3 5", PIECE_MOVE, "g1f3", KNIGHT, EMPTY, false,
         "4k3/8/8/8/8/8/8/4K3 w - - 3 5"},
        {"4k3/8/8/8/8/8/8/4K3 w K - 3 5", KINGSIDE_CASTLE, "e1g1", KING, EMPTY, false,
         "4k3/8/8/8/8/8/8/4K3 w K - 3 5"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 3 5", UNKNOWN_MOVE, "", EMPTY, EMPTY, false,
         "4k3/8/8/8/8/8/8/4K3 w - - 3 5"},
        // Refused before the board is touched: a square just off the board on any side,
        // a piece that names none, the other side's piece on the from-square.
        {"4k3/8/8/8/8/8/4P3/4K1N1 w - - 3 5", PAWN_MOVE, "e2e9", PAWN, EMPTY, false,
         "4k3/8/8/8/8/8/4P3/4K1N1 w - - 3 5"},
        {"4k3/8/8/8/8/8/4P3/4K1N1 w - - 3 5", PIECE_MOVE, "g1i2", KNIGHT, EMPTY, false,
         "4k3/8/8/8/8/8/4P3/4K1N1 w - - 3 5"},
        {"4k3/8/8/8/8/8/4P3/4K1N1 w - - 3 5", PIECE_MOVE, "g0f2", KNIGHT, EMPTY, false,
         "4k3/8/8/8/8/8/4P3/4K1N1 w - - 3 5"},
        {"4k3/8/8/8/8/8/4P3/4K1N1 w - - 3 5", PIECE_MOVE, "`1b3", KNIGHT, EMPTY, false,
         "4k3/8/8/8/8/8/4P3/4K1N1 w - - 3 5"},
        {"4k3/8/8/8/8/8/4P3/4K1N1 w - - 3 5", PIECE_MOVE, "e1e2", EMPTY, EMPTY, false,
         "4k3/8/8/8/8/8/4P3/4K1N1 w - - 3 5"},
        {"4k3/8/8/3p4/8/8/8/4K3 w - - 3 5", ENPASSANT_PAWN_MOVE, "d5d4", PAWN, EMPTY, false,
         "4k3/8/8/3p4/8/8/8/4K3 w - - 3 5"},
    };
    for (const ResolvedCase& c : cases) {
        SCOPED_TRACE(c.fen);
        // Value-initialised, so a row without squares leaves the four coordinates at zero instead
        // of at leftover values.
        Move move{};
        move.class_ = c.move_class;
        if (std::strlen(c.squares) == 4) {
            move.from_col = c.squares[0];
            move.from_rank = c.squares[1];
            move.to_col = c.squares[2];
            move.to_rank = c.squares[3];
        }
        move.piece_to_move = c.piece;
        move.promoted_piece = c.promoted;
        // Stays EMPTY even for a7b8, which takes the knight on b8. The hash must still equal that
        // of the resulting position, so the move making has to find the captured piece on the
        // board and not in this field.
        move.captured_piece = EMPTY;
        Board* board = new_game_board(c.fen, log);
        EXPECT_TRUE(rules_test::square_sets_in_step(*board));
        EXPECT_EQ(play_resolved_move(&move, board), c.played ? TRUE : FALSE);
        if (c.after != nullptr) {
            // For refused moves after repeats the FEN they began with. Together with the hash and
            // the square sets, this shows that nothing had been changed by the time the move was
            // turned down.
            EXPECT_EQ(fen_of(board), c.after);
            EXPECT_EQ(board->hash_value, hash_of(c.after));
            EXPECT_TRUE(rules_test::square_sets_in_step(*board));
        }
        free_board(board);
    }
}

// SAN rewriting and move annotations

class Rewrite : public ReplayTest {
  protected:
    void TearDown() override {
        // The letters live in a global table outside GlobalState, so the base class's reset does
        // not bring them back. Without this loop the letters chosen in one test would turn up in
        // the output of the next.
        static const char* const defaults[NUM_PIECE_VALUES] = {"?", "?", "P", "N",
                                                               "B", "R", "Q", "K"};
        for (int piece = 0; piece < NUM_PIECE_VALUES; piece++) {
            output_piece_characters[piece] = defaults[piece];
        }
        ReplayTest::TearDown();
    }

    // Replays and rewrites the game; returns the rewritten main line.
    std::string rewritten(TestGame& g, const char* fen = nullptr) {
        // The order matters: the replay fills in the squares, piece and check status and sets
        // main_line, and the rewriting works from these. The fen argument has to be the one the
        // game was built with, or the moves would be rewritten from another start.
        unsigned plycount = 0;
        EXPECT_TRUE(apply_move_list(replay, &g.game, &plycount));
        Board* board = rewrite_game(g.game.moves, fen, g.game.tags, g.game.main_line, log);
        EXPECT_NE(board, nullptr);
        free_board(board);
        return move_texts(g.game.moves);
    }
};

TEST_F(Rewrite, RegeneratesStandardAlgebraic) {
    struct SanCase {
        const char* fen;
        const char* moves;
        const char* san;
    };
    // In the queen rows the queens stand on e4, h4 and h1. The one on e4 is alone on its file,
    // giving Qee1. The one on h1 shares its file with h4 but not its rank, giving Q1e1. The one on
    // h4 shares its file with h1 and its rank with e4, so it needs both, Qh4e1. The file is tried
    // first, which is why N1d2 becomes Nbd2.
    const SanCase cases[] = {
        {nullptr, "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 e1g1", "e4 e5 Nf3 Nc6 Bb5 a6 O-O"},
        {nullptr, "1. f3 e5 2. g4 Qh4", "f3 e5 g4 Qh4#"},
        {nullptr, "1. e4 f6 2. Qh5", "e4 f6 Qh5+"},
        // Knights b1 and f3 both reach d2; with f3 pinned, no disambiguation.
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "N1d2", "Nbd2"},
        {"4k3/8/8/8/8/r4N1K/8/1N6 w - - 0 1", "Nbd2", "Nd2"},
        // Rooks on one file: the rank tells them apart.
        {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "R1a3", "R1a3"},
        {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "R5a3", "R5a3"},
        // Three queens reach e1: file, rank, or both.
        {"8/2k5/8/8/4Q2Q/8/8/K6Q w - - 0 1", "Qh4e1", "Qh4e1"},
        {"8/2k5/8/8/4Q2Q/8/8/K6Q w - - 0 1", "Qh1e1", "Q1e1"},
        {"8/2k5/8/8/4Q2Q/8/8/K6Q w - - 0 1", "Qe4e1", "Qee1"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2", "exd6", "exd6"},
        {"3r4/4Pk2/8/8/8/8/8/4K3 w - - 0 1", "exd8=N", "exd8=N+"},
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a8=Q", "a8=Q+"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "O-O O-O-O", "O-O O-O-O"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "-- Kd7", "-- Kd7"},
    };
    for (const SanCase& c : cases) {
        SCOPED_TRACE(c.moves);
        TestGame g(c.moves, c.fen);
        EXPECT_EQ(rewritten(g, c.fen), c.san);
    }
    EXPECT_EQ(logged(), "");
}

// The rewriting may take what the replay found about a line only for the same start
// and the same moves: here another game, replayed in between, starts elsewhere (its f3
// knight also reaches d2) or leaves the same start by another first move, and its later
// moves have the same squares as this game's.
TEST_F(Rewrite, AnotherGameReplayedInBetweenLendsNothing) {
    struct InBetweenCase {
        const char* fen;
        const char* moves;
        const char* other_fen;
        const char* other_moves;
        const char* san;
    };
    // In the first row only the other game has a knight on f3, so "Nbd2" is right there and "Nd2"
    // here. In the second both start alike, but 1. Ne1 takes the f3 knight out of reach of d2,
    // while the other game's 1. Kg1 leaves it there. Borrowed findings would show as a needless
    // "b".
    const InBetweenCase cases[] = {
        {"k7/8/8/8/8/8/8/1N5K w - - 0 1", "Nbd2", "k7/8/8/8/8/5N2/8/1N5K w - - 0 1", "Nbd2", "Nd2"},
        {"k7/8/8/8/8/5N2/8/1N5K w - - 0 1", "Ne1 Kb8 Nbd2", "k7/8/8/8/8/5N2/8/1N5K w - - 0 1",
         "Kg1 Kb8 Nbd2", "Ne1 Kb8 Nd2"},
    };
    for (const InBetweenCase& c : cases) {
        SCOPED_TRACE(c.moves);
        TestGame game(c.moves, c.fen);
        TestGame other(c.other_moves, c.other_fen);
        unsigned plycount = 0;
        // Both games go through one context, so the second replay replaces the main line that the
        // first left there. The first game is then rewritten with a record that describes the
        // other.
        EXPECT_TRUE(apply_move_list(replay, &game.game, &plycount));
        EXPECT_TRUE(apply_move_list(replay, &other.game, &plycount));
        Board* board =
            rewrite_game(game.game.moves, c.fen, game.game.tags, game.game.main_line, log);
        EXPECT_NE(board, nullptr);
        free_board(board);
        EXPECT_EQ(move_texts(game.game.moves), c.san);
    }
    EXPECT_EQ(logged(), "");
}

// Games replayed and rewritten through two contexts, interleaved, come out as they do
// one after the other through one: each context keeps its own game's main line.
TEST_F(Rewrite, TwoContextsKeepTheirGamesApart) {
    struct Line {
        const char* fen;
        const char* moves;
        const char* san;
    };
    const Line lines[2] = {
        {nullptr, "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 ( 3... Nf6 4. O-O ) 4. Ba4 Nf6",
         "e4 e5 Nf3 Nc6 Bb5 a6 Ba4 Nf6"},
        // The knights of b3 and f3 both reach d2.
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "1. N1d2 Kd7 2. Nb3 Kc6 3. Nbd2",
         "Nbd2 Kd7 Nb3 Kc6 Nbd2"},
    };
    // What the replay and the rewriting made of a game.
    const auto replayed = [](ReplayContext& context, TestGame& g) {
        // The results are joined into one string, so that a single comparison covers the match,
        // the ply count and both hashes.
        unsigned plycount = 0;
        const bool matches = apply_move_list(context, &g.game, &plycount) != FALSE;
        return std::to_string(matches) + " " + std::to_string(plycount) + " " +
               std::to_string(g.game.final_hash_value) + " " +
               std::to_string(g.game.cumulative_hash_value);
    };
    const auto rewritten_line = [](TestGame& g, const char* fen) {
        Board* board =
            rewrite_game(g.game.moves, fen, g.game.tags, g.game.main_line, GlobalState.logfile);
        EXPECT_NE(board, nullptr);
        // EXPECT does not stop the test, so a failed rewriting has to be kept away from fen_of
        // here.
        const std::string after = board != nullptr ? fen_of(board) : "";
        free_board(board);
        return move_texts(g.game.moves) + " / " + after;
    };

    // Reference results from handling the games one after the other through the fixture's context;
    // the interleaved run below has to reproduce them.
    std::string alone[2];
    std::string alone_text[2];
    for (int i = 0; i < 2; i++) {
        TestGame g(lines[i].moves, lines[i].fen);
        alone[i] = replayed(replay, g);
        alone_text[i] = rewritten_line(g, lines[i].fen);
        EXPECT_EQ(move_texts(g.game.moves), lines[i].san);
    }

    // The contexts are declared before the games, so they outlive them. That is needed because
    // each game's main_line points into its context.
    ReplayContext first(log);
    ReplayContext second(log);
    TestGame a(lines[0].moves, lines[0].fen);
    TestGame b(lines[1].moves, lines[1].fen);
    EXPECT_EQ(replayed(first, a), alone[0]);
    EXPECT_EQ(replayed(second, b), alone[1]);
    // Each game's record is its own context's, untouched by the other game's replay.
    EXPECT_EQ(a.game.main_line, &first.main_line);
    // The record holds main-line plies only: eight for the first game, without the two moves of
    // its variation, and five for the second.
    EXPECT_EQ(first.main_line.moves.size(), 8u);
    EXPECT_EQ(b.game.main_line, &second.main_line);
    EXPECT_EQ(second.main_line.moves.size(), 5u);
    // Rewritten in the reverse of the replay order, so that a result depending on which game was
    // replayed last would be noticed.
    EXPECT_EQ(rewritten_line(b, lines[1].fen), alone_text[1]);
    EXPECT_EQ(rewritten_line(a, lines[0].fen), alone_text[0]);
    EXPECT_EQ(logged(), "");
}

// The board the rewriting hands back is the position after the main line, whether the
// line was played on it move by move or taken from the replay: variations, castling,
// promotion and en passant change nothing, and a null move leaves the half-move clock.
TEST_F(Rewrite, FinalBoardIsThePositionAfterTheMainLine) {
    struct FinalCase {
        const char* fen;
        const char* moves;
        const char* after;
    };
    // In the null-move row the clock goes from 5 to 6 with Kd2, stays at 6 for "--" and reaches 7
    // with Kc3; the replay's own play_moves would have counted the null move as well. The last row
    // goes through en passant, castling, a king capture and a capturing promotion, with the clock
    // back at 0.
    const FinalCase cases[] = {
        {nullptr, "1. e4 e5 2. Nf3",
         "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2"},
        {nullptr, "1. e4 e5 ( 1... c5 2. Nf3 ) 2. Nf3 ( 2. Nc3 ) Nc6",
         "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 5 20", "20. Kd2 -- 21. Kc3", "4k3/8/8/8/8/2K5/8/8 b - - 7 21"},
        {"r3k3/1P6/8/3pP3/8/8/8/R3K2R w KQq d6 4 30",
         "30. exd6 Kd7 31. O-O ( 31. O-O-O ) Kxd6 32. bxa8=N", "N7/8/3k4/8/8/8/8/R4RK1 b - - 0 32"},
    };
    for (const FinalCase& c : cases) {
        SCOPED_TRACE(c.moves);
        TestGame g(c.moves, c.fen);
        unsigned plycount = 0;
        EXPECT_TRUE(apply_move_list(replay, &g.game, &plycount));
        Board* board = rewrite_game(g.game.moves, c.fen, g.game.tags, g.game.main_line, log);
        ASSERT_NE(board, nullptr);
        EXPECT_EQ(fen_of(board), c.after);
        EXPECT_EQ(board->hash_value, hash_of(c.after));
        free_board(board);
    }
    EXPECT_EQ(logged(), "");
}

TEST_F(Rewrite, MateInCmOutputIsMarkedWithTwoPluses) {
    GlobalState.output_format = CM;
    // The same moves end in "Qh4#" with the default output format, so the difference comes from
    // the format alone.
    TestGame g("1. f3 e5 2. g4 Qh4");
    EXPECT_EQ(rewritten(g), "f3 e5 g4 Qh4++");
}

TEST_F(Rewrite, VariationsAreRewrittenFromTheirOwnPosition) {
    // Variations nest: c7c5 replaces Black's first move, and b1c3 replaces the g1f3 inside that
    // variation. Each text has to be produced on the board in front of the move it replaces.
    TestGame g("e2e4 e7e5 ( c7c5 g1f3 ( b1c3 ) ) g1f3");
    EXPECT_EQ(rewritten(g), "e4 e5 Nf3");
    const Move* variation = g.game.moves->next->Variants->moves;
    EXPECT_EQ(move_texts(variation), "c5 Nf3");
    EXPECT_EQ(move_texts(variation->next->Variants->moves), "Nc3");

    GlobalState.keep_variations = FALSE;
    TestGame kept("e2e4 e7e5 ( c7c5 ) g1f3");
    EXPECT_EQ(rewritten(kept), "e4 e5 Nf3");
    // With variations switched off their moves are not rewritten at all: the text stays as it was
    // read, though the variation is still attached to the game.
    EXPECT_EQ(move_texts(kept.game.moves->next->Variants->moves), "c7c5");
}

TEST_F(Rewrite, OutputPieceLetters) {
    struct LetterCase {
        const char* letters;
        const char* fen;
        const char* moves;
        const char* san;
    };
    // The letters are given in the order pawn, knight, bishop, rook, queen, king. A "+" joins the
    // next letter to the one before it, so "N+n" makes the two-letter name "Nn". Pawn moves carry
    // no letter, so the pawn's entry does not show in the results.
    const LetterCase cases[] = {
        {"BSLTDK", "4k3/P7/8/8/8/8/8/4K1N1 w - - 0 1", "1. Nf3 Kd7 2. a8=Q", "Sf3 Kd7 a8=D"},
        {"BSLTDK", "k3r3/8/8/8/8/8/5B2/4R1K1 b - - 0 1", "1... Rxe1 2. Bxe1", "Txe1+ Lxe1"},
        {"P+pN+nB+bR+rQ+qK+k", "4k3/P7/8/8/8/8/8/4K1N1 w - - 0 1", "1. Nf3 Kd7 2. a8=Q",
         "Nnf3 Kkd7 a8=Qq"},
    };
    for (const LetterCase& c : cases) {
        SCOPED_TRACE(c.letters);
        set_output_piece_characters(c.letters, log);
        TestGame g(c.moves, c.fen);
        EXPECT_EQ(rewritten(g, c.fen), c.san);
    }
    EXPECT_STREQ(piece_str(KNIGHT), "Nn");

    // A null argument is reported and leaves the letters of the last row in force, as the check
    // after it shows.
    set_output_piece_characters(nullptr, log);
    EXPECT_EQ(logged(), "NULL string passed to set_output_piece_characters.\n");
    EXPECT_STREQ(piece_str(KNIGHT), "Nn");
}

// Letters of another form are reported with the form expected and change nothing; the
// command line that gave them ends the run.
TEST_F(Rewrite, BadPieceLettersAreRefused) {
    const struct {
        const char* letters;
        const char* message;
    } cases[] = {
        {"PNBRQ", "Insufficient piece letters found with -WsanPNBRQ.\n"},
        {"PNBRQKX", "Too many piece letters found with -WsanPNBRQKX.\n"},
        {"PNBRQK+", "Missing piece letter following + in -WsanPNBRQK+.\n"},
        {"SLTDK+", "Missing piece letter following + in -WsanSLTDK+.\n"},
    };
    // Puts known letters in place first, so that the loop can tell a refused string that changed
    // nothing from one that was partly taken over.
    ASSERT_TRUE(set_output_piece_characters("PNBRQK", log));
    long start = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letters);
        EXPECT_FALSE(set_output_piece_characters(c.letters, log));
        EXPECT_EQ(logged().substr(static_cast<size_t>(start)),
                  std::string(c.message) + "The argument should be of the form -WsanPNBRQK.\n");
        // The log is not replaced between rows. logged() leaves the position at the end, so ftell
        // gives the place where the next row's message will begin.
        start = std::ftell(log);
        for (const Piece piece : {PAWN, KNIGHT, BISHOP, ROOK, QUEEN, KING}) {
            // The two question marks fill the places of the values below PAWN, so the piece itself
            // serves as the index: PAWN is 2 and KING is 7.
            EXPECT_STREQ(piece_str(piece), std::string(1, "??PNBRQK"[piece]).c_str());
        }
    }
}

TEST_F(Rewrite, EvaluationAndFenComments) {
    GlobalState.output_evaluation = TRUE;
    TestGame g("1. Nf3");
    rewritten(g);
    EXPECT_EQ(comment_texts(g.game.moves->Comment), std::vector<std::string>{"0.20"});

    GlobalState.output_evaluation = FALSE;
    GlobalState.add_FEN_comments = TRUE;
    TestGame fen("1. e4 e5 ( 1... c5 ) 2. Nf3");
    rewritten(fen);
    // The FEN comment describes the position after the move, whereas the epd string kept by the
    // replay describes the one before it. Moves in variations receive their own, as the check on
    // 1... c5 shows.
    EXPECT_EQ(comment_texts(fen.game.moves->Comment), std::vector<std::string>{AFTER_E4_FEN});
    EXPECT_EQ(
        comment_texts(fen.game.moves->next->Comment),
        std::vector<std::string>{"rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2"});
    EXPECT_EQ(
        comment_texts(fen.game.moves->next->next->Comment),
        std::vector<std::string>{"rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2"});
    EXPECT_EQ(
        comment_texts(fen.game.moves->next->Variants->moves->Comment),
        std::vector<std::string>{"rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq c6 0 2"});

    // Both options: evaluation first, after the move's own comments; castling
    // adds one to the clock, a null move leaves it.
    GlobalState.output_evaluation = TRUE;
    const char* const castle_fen = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 10";
    TestGame castle("10. O-O --", castle_fen);
    // Allocated in the way the game's own comments are released, since the destructor frees the
    // move list along with what hangs on it.
    castle.game.moves->Comment = static_cast<CommentList*>(MallocOrDie(sizeof(CommentList)));
    castle.game.moves->Comment->Comment = SaveStringListItem(nullptr, StringCopy("own"));
    castle.game.moves->Comment->next = nullptr;
    rewritten(castle, castle_fen);
    const std::vector<std::string> comments = comment_texts(castle.game.moves->Comment);
    // Three entries in this order: the comment the move came with, the evaluation, and the FEN.
    // The evaluation's text is not compared, so a change in scoring does not disturb this test.
    ASSERT_EQ(comments.size(), 3u);
    EXPECT_EQ(comments[0], "own");
    EXPECT_EQ(comments[2], "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 4 10");
    // The clock stays at 4 over the null move, but it is still Black's turn that passes, so the
    // move number rises from 10 to 11.
    EXPECT_EQ(comment_texts(castle.game.moves->next->Comment).back(),
              "r3k2r/8/8/8/8/8/8/R4RK1 w kq - 4 11");
}

TEST_F(Rewrite, FailureKeepsTheRestOfTheMovesAsRead) {
    TestGame g("e2e4 e7e5 g1f3 b8c6 f1b5 a7a6");
    unsigned plycount = 0;
    EXPECT_TRUE(apply_move_list(replay, &g.game, &plycount));
    // Spoil the fifth move as no replay would leave it.
    nth_move(g.game.moves, 4)->piece_to_move = PAWN;
    // Only White is named, so the report's game line ends after the dash. The move spoiled just
    // above is changed after the replay has succeeded, so the failure arises in the rewriting and
    // not earlier.
    g.game.tags[WHITE_TAG] = StringCopy("Light");
    EXPECT_EQ(rewrite_game(g.game.moves, nullptr, g.game.tags, g.game.main_line, log), nullptr);
    // The four moves ahead of the spoiled one have already been rewritten. That one and its
    // successor keep the text they were read with, and the null result tells the caller that there
    // is no final board.
    EXPECT_EQ(move_texts(g.game.moves), "e4 e5 Nf3 Nc6 f1b5 a7a6");
    const std::string log_text = logged();
    EXPECT_EQ(log_text.rfind("Unknown piece move f1b5\n"
                             "Failed to rewrite move 3. f1b5 in the game:\n"
                             "Light - \n",
                             0),
              0u)
        << log_text;
    EXPECT_NE(log_text.find("r.bqkbnr\npppp.ppp\n..n.....\n....p...\n....P...\n.....N..\n"
                            "PPPP.PPP\nRNBQKB.R\n\n"),
              std::string::npos)
        << log_text;
}

// A game whose replay failed can still be written (a positional match found
// before the failure): its unresolved move must fail to rewrite, not be played
// from wherever its fields point.
TEST_F(Rewrite, UnresolvedMovesAreNotPlayed) {
    TestGame g("1. e4 e5 2. Nd2 Nc6");
    unsigned plycount = 0;
    // The setting under which such a game could still be wanted for output. The replay's return
    // value is ignored here, as only its effect on the moves matters.
    GlobalState.positional_variations = TRUE;
    apply_move_list(replay, &g.game, &plycount);
    EXPECT_FALSE(g.game.moves_ok);
    EXPECT_EQ(rewrite_game(g.game.moves, nullptr, g.game.tags, g.game.main_line, log), nullptr);
    EXPECT_EQ(move_texts(g.game.moves), "e4 e5 Nd2 Nc6");
    EXPECT_NE(logged().find("Failed to rewrite move 2. Nd2 in the game:\n"), std::string::npos);

    // The FEN grants the castling right but there is no rook on h1. The right alone must not let
    // the move through, in the replay or in the rewriting.
    TestGame castle("1. O-O", "4k3/8/8/8/8/8/8/4K3 w K - 0 1");
    apply_move_list(replay, &castle.game, &plycount);
    EXPECT_FALSE(castle.game.moves_ok);
    EXPECT_EQ(rewrite_game(castle.game.moves, "4k3/8/8/8/8/8/8/4K3 w K - 0 1", castle.game.tags,
                           castle.game.main_line, log),
              nullptr);
}

TEST_F(Rewrite, MatchCommentHoldsACopyOfTheText) {
    GlobalState.position_match_comment = "FOUND";
    CommentList* comment = create_match_comment(nullptr);
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->next, nullptr);
    ASSERT_NE(comment->Comment, nullptr);
    EXPECT_STREQ(comment->Comment->str, "FOUND");
    // The text must be a copy, because free_comment_list releases it with the comment, while the
    // option's own string has to remain for the next match.
    EXPECT_NE(comment->Comment->str, GlobalState.position_match_comment);
    EXPECT_EQ(comment->Comment->next, nullptr);
    free_comment_list(comment);
}

} // namespace
