// The grammar: the game records it builds and hands over, the messages about malformed
// games, and the question it asks before reading a game's moves.
#include "reading/grammar.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/mymalloc.h"
#include "game/record.h"
#include "game/taglist.h"
#include "game/tagnames.h"
#include "reading/lex.h"
#include "run/run.h"

#include "test_support.h"

namespace {

std::string move_text(const Move* move) { return reinterpret_cast<const char*>(move->move); }

// The texts of a line of moves, a result after the move that carries it.
std::string line_text(const Move* moves) {
    std::string text;
    for (const Move* move = moves; move != nullptr; move = move->next) {
        if (!text.empty()) {
            text += ' ';
        }
        text += move_text(move);
        if (move->terminating_result != nullptr) {
            text += std::string(" ") + move->terminating_result;
        }
    }
    return text;
}

// Every comment of a list, each in braces, its lines joined by '|'.
std::string comments_text(const CommentList* comments) {
    std::string text;
    for (const CommentList* comment = comments; comment != nullptr; comment = comment->next) {
        text += "{";
        for (const StringList* part = comment->Comment; part != nullptr; part = part->next) {
            if (part != comment->Comment) {
                text += '|';
            }
            text += part->str;
        }
        text += "}";
    }
    return text;
}

std::string strings_text(const StringList* list) {
    std::string text;
    for (const StringList* node = list; node != nullptr; node = node->next) {
        if (!text.empty()) {
            text += ' ';
        }
        text += node->str;
    }
    return text;
}

class GrammarTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { prepare_tables(); }

    void SetUp() override {
        saved_state = GlobalState;
        log = tmpfile();
        ASSERT_NE(log, nullptr);
        GlobalState.logfile = log;
        GlobalState.verbose = FALSE;
        path = (std::filesystem::temp_directory_path() /
                ("grammar_test_" + std::to_string(getpid()) + ".pgn"))
                   .string();
    }

    void TearDown() override {
        release();
        // Read to the end so that nothing of this input is left to the next test.
        while (!parse_ended()) {
            moves = ParseGame(nullptr);
            release();
        }
        fclose(log);
        GlobalState = saved_state;
        std::filesystem::remove(path);
    }

    void input(const std::string& text) {
        FILE* const fp = fopen(path.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        fwrite(text.data(), 1, text.size(), fp);
        fclose(fp);
        reset_line_number();
        ASSERT_TRUE(open_eco_file(path.c_str()));
        // End-of-input tokens are final; the parse stays on this one file.
        GlobalState.parsing_ECO_file = TRUE;
        begin_parse();
    }

    // Parses the next game, releasing the one before; moves_wanted is asked after its tags.
    void next_game(MovesWanted moves_wanted = nullptr) {
        release();
        setup_for_new_game();
        moves = ParseGame(moves_wanted);
    }

    void release() {
        free_comment_list(GameHeader.prefix_comment);
        GameHeader.prefix_comment = nullptr;
        free_tags();
        free_move_list(moves);
        moves = nullptr;
    }

    const char* tag(TagName name) { return GameHeader.Tags[name]; }
    std::string logged() { return contents(log); }
    std::string context(int line) {
        return "File " + path + ": Line number: " + std::to_string(line) + "\n";
    }

    StateInfo saved_state;
    FILE* log = nullptr;
    std::string path;
    Move* moves = nullptr;
};

TEST_F(GrammarTest, GameIsCompleteBeforeTheTokenAfterItsResult) {
    input("[White \"w\"]\n[Black \"b\"]\n\n1. e4 e5 2. Nf3 1-0\n\n\n[White \"next\"]\n");
    next_game();
    EXPECT_EQ(line_text(moves), "e4 e5 Nf3 1-0");
    EXPECT_STREQ(tag(WHITE_TAG), "w");
    EXPECT_STREQ(tag(BLACK_TAG), "b");
    // The missing Result tag is filled from the result.
    EXPECT_STREQ(tag(RESULT_TAG), "1-0");
    EXPECT_FALSE(parse_ended());
    // Nothing after the result has been read yet.
    print_error_context(log, input_place());
    EXPECT_EQ(logged(), context(4));
    EXPECT_EQ(moves->prev, nullptr);
    EXPECT_EQ(moves->next->prev, moves);
}

TEST_F(GrammarTest, AnnotationsLandOnTheirMoves) {
    input("1. e4+ {c1} $1 $2 {c2} e5# (1... d5 {on d5} 2. exd5 1-0 {after result}) {after var}"
          " (1... c5) {tail} 2. Nf3 {end} *");
    next_game();
    ASSERT_EQ(line_text(moves), "e4+ e5+ Nf3 *");
    const Move* const e4 = moves;
    EXPECT_EQ(comments_text(e4->Comment), "{c1}{c2}");
    EXPECT_EQ(strings_text(e4->Nags), "$1 $2");
    EXPECT_EQ(e4->Variants, nullptr);

    const Move* const e5 = e4->next;
    const Variation* const first = e5->Variants;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(line_text(first->moves), "d5 exd5 1-0");
    EXPECT_EQ(comments_text(first->moves->Comment), "{on d5}");
    EXPECT_EQ(comments_text(first->moves->next->Comment), "{after result}");
    EXPECT_EQ(comments_text(first->suffix_comment), "{after var}");
    const Variation* const second = first->next;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(line_text(second->moves), "c5");
    EXPECT_EQ(comments_text(second->suffix_comment), "{tail}");
    EXPECT_EQ(second->next, nullptr);
    EXPECT_EQ(e5->Comment, nullptr);

    // Comments between the last move and the result go to the last move.
    EXPECT_EQ(comments_text(e5->next->Comment), "{end}");
    EXPECT_EQ(logged(), "");
}

TEST_F(GrammarTest, NagsCanBeDroppedWhileTheirCommentsStay) {
    GlobalState.keep_NAGs = FALSE;
    input("1. e4 $1 !? {kept} 1-0");
    next_game();
    EXPECT_EQ(moves->Nags, nullptr);
    EXPECT_EQ(comments_text(moves->Comment), "{kept}");
}

TEST_F(GrammarTest, HeadersAndTheirComments) {
    input("{before the tags} [White \"a\"]\n[Black \"b\"]\n\n[White \"c\"] {first} {second}\n"
          "1. e4 1-0 {after the result}\n[White \"d\"] 1. d4 0-1");
    next_game();
    // Two tag sections make one header; the later value of a tag wins.
    EXPECT_STREQ(tag(WHITE_TAG), "c");
    EXPECT_STREQ(tag(BLACK_TAG), "b");
    EXPECT_EQ(comments_text(GameHeader.prefix_comment), "{first}{second}");
    next_game();
    EXPECT_STREQ(tag(WHITE_TAG), "d");
    EXPECT_EQ(tag(BLACK_TAG), nullptr);
    EXPECT_EQ(GameHeader.prefix_comment, nullptr);
    EXPECT_EQ(line_text(moves), "d4 0-1");
    EXPECT_EQ(logged(), "");
}

TEST_F(GrammarTest, ResultsAgainstTheResultTag) {
    const std::string conflict =
        context(2) + "Inconsistent result strings in the following game.\n";
    struct Case {
        const char* name;
        std::string pgn;
        const char* tag_after;
        std::string log;
    };
    const std::vector<Case> cases = {
        {"question mark replaced", "[Result \"?\"]\n1. e4 0-1", "0-1", ""},
        {"empty replaced", "[Result \"\"]\n1. e4 1/2", "1/2-1/2", ""},
        {"star never conflicts", "[Result \"1-0\"]\n1. e4 *", "1-0", ""},
        {"star tag is kept", "[Result \"*\"]\n1. e4 *", "*", ""},
        {"conflict keeps the tag", "[White \"w\"] [Result \"1-0\"]\n1. e4 0-1", "1-0",
         conflict + "w - \n"},
        {"lone result fills the tag", "[Event \"e\"]\n[Result \"\"]\n\n1-0", "1-0", ""},
        {"lone result conflicts too", "[Result \"0-1\"]\n1-0", "0-1", conflict + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long start = ftell(log);
        input(c.pgn + "\n");
        next_game();
        EXPECT_STREQ(tag(RESULT_TAG), c.tag_after);
        EXPECT_EQ(logged().substr(static_cast<size_t>(start)), c.log);
        fseek(log, 0, SEEK_END);
        EXPECT_FALSE(parse_ended());
        next_game();
        EXPECT_TRUE(parse_ended());
    }
}

TEST_F(GrammarTest, LoneResultIsAGameWithoutMoves) {
    input("*\n1. e4 1-0");
    next_game();
    EXPECT_EQ(moves, nullptr);
    EXPECT_STREQ(tag(RESULT_TAG), "*");
    EXPECT_FALSE(parse_ended());
    next_game();
    EXPECT_EQ(line_text(moves), "e4 1-0");
}

TEST_F(GrammarTest, MissingResult) {
    // Followed by the next game: handled without its moves, and the next game is whole.
    input("[White \"w\"]\n[Black \"b\"]\n1. e4 e5 {c}\n[White \"x\"]\n1. d4 1-0\n"
          "[White \"last\"]\n1. c4");
    next_game();
    EXPECT_EQ(moves, nullptr);
    EXPECT_FALSE(parse_ended());
    EXPECT_STREQ(tag(WHITE_TAG), "w");
    next_game();
    EXPECT_STREQ(tag(WHITE_TAG), "x");
    EXPECT_EQ(line_text(moves), "d4 1-0");
    // The last game of the input is reported and not handled.
    next_game();
    EXPECT_TRUE(parse_ended());
    EXPECT_EQ(logged(), "Missing result.\nw - b \nMissing result.\nlast - \n");
}

TEST_F(GrammarTest, TagErrors) {
    input("[Event]\n[Site \"s\"] \"lonely\" [Date \"d\"]\n[SetUp \"1\"]\n1. e4 *");
    next_game();
    EXPECT_EQ(tag(EVENT_TAG), nullptr);
    EXPECT_STREQ(tag(SITE_TAG), "s");
    EXPECT_STREQ(tag(DATE_TAG), "d");
    EXPECT_EQ(line_text(moves), "e4 *");
    EXPECT_EQ(logged(), context(2) + "Missing tag string.\n" + context(2) +
                            "Missing tag for lonely.\n" +
                            "Missing FEN Tag to accompany SetUp Tag.\n");

    const long start = ftell(log);
    input("[SetUp \"1\"]\n[FEN \"8/8/8/8/8/8/8/K6k w - - 0 1\"]\n1. Kb2 *");
    next_game();
    EXPECT_EQ(logged().substr(static_cast<size_t>(start)), "");
}

TEST_F(GrammarTest, NullMovesBelongInVariations) {
    input("1. e4 (1. -- e5) -- 2. Nf3 *");
    next_game();
    EXPECT_EQ(line_text(moves), "e4 -- Nf3 *");
    EXPECT_EQ(moves->next->class_, NULL_MOVE);
    EXPECT_EQ(line_text(moves->Variants->moves), "-- e5");
    EXPECT_EQ(logged(), context(1) + "Null moves (--) only allowed in variations.\n");
}

TEST_F(GrammarTest, BrokenVariations) {
    input("1. e4 () e5 *\n");
    next_game();
    EXPECT_EQ(line_text(moves), "e4 e5 *");
    ASSERT_NE(moves->Variants, nullptr);
    EXPECT_EQ(moves->Variants->moves, nullptr);
    EXPECT_EQ(logged(), context(1) + "Missing move list in variation.\n");

    // A variation still open when its result comes.
    const long start = ftell(log);
    input("[White \"w\"]\n1. e4 (1. d4 *\n[White \"next\"]\n1. c4 1-0\n");
    next_game();
    EXPECT_EQ(moves, nullptr);
    next_game();
    EXPECT_STREQ(tag(WHITE_TAG), "next");
    EXPECT_EQ(line_text(moves), "c4 1-0");
    EXPECT_EQ(logged().substr(static_cast<size_t>(start)),
              "Missing ')' to close variation.\nMissing result.\nw - \n");
}

TEST_F(GrammarTest, DeeplyNestedVariationsAreDroppedPastTheLimit) {
    constexpr int depth = 100000;
    std::string text = "[White \"deep\"]\n1. e4 ";
    for (int level = 0; level < depth; level++) {
        text += "(1. d4 ";
    }
    text += std::string(depth, ')') + " e5 1-0\n[White \"after\"]\n1. c4 0-1\n";
    input(text);
    next_game();
    EXPECT_EQ(line_text(moves), "e4 e5 1-0");
    int levels = 0;
    for (const Variation* variation = moves->Variants; variation != nullptr;
         variation = variation->moves->Variants) {
        levels++;
        ASSERT_EQ(line_text(variation->moves), "d4");
    }
    EXPECT_EQ(levels, 500);
    EXPECT_EQ(logged(), context(2) + "Variation nested more than 500 deep: dropped.\n");
    next_game();
    EXPECT_STREQ(tag(WHITE_TAG), "after");
    EXPECT_EQ(line_text(moves), "c4 0-1");
}

TEST_F(GrammarTest, LongRunsOfParenthesesDoNotNest) {
    // A '(' must be followed by a move to open a deeper level, so these are siblings, each
    // reported, and the game ends without its moves at the first surplus ')'.
    constexpr int count = 100000;
    input("1. e4 " + std::string(count, '(') + "e5" + std::string(count, ')') +
          " 1-0\n[White \"after\"] 1. c4 0-1\n");
    next_game();
    EXPECT_EQ(moves, nullptr);
    const std::string log_text = logged();
    const std::string tail = "Missing result.\n\n";
    EXPECT_EQ(log_text.substr(log_text.size() - tail.size()), tail);
    // The surplus ')' are skipped up to the result, a game of its own.
    next_game();
    EXPECT_EQ(moves, nullptr);
    EXPECT_STREQ(tag(RESULT_TAG), "1-0");
    next_game();
    EXPECT_STREQ(tag(WHITE_TAG), "after");
    EXPECT_EQ(line_text(moves), "c4 0-1");
}

TEST_F(GrammarTest, GameHandedOverCarriesItsHeaderAndPlace) {
    input("\n[White \"w\"]\n{before}\n1. e4 {after} 1-0\n");
    next_game();
    Game game = parsed_game(moves);
    EXPECT_EQ(game.moves, moves);
    EXPECT_EQ(game.tags, GameHeader.Tags);
    EXPECT_EQ(game.tags_length, tag_name_table_length());
    EXPECT_STREQ(game.tags[WHITE_TAG], "w");
    // The comments before the moves pass to the record.
    EXPECT_EQ(comments_text(game.prefix_comment), "{before}");
    EXPECT_EQ(GameHeader.prefix_comment, nullptr);
    EXPECT_STREQ(game.place.file, path.c_str());
    EXPECT_EQ(game.place.line, 4u);
    EXPECT_EQ(game.first_line, 2u);
    free_comment_list(game.prefix_comment);
}

// A name entered in the tag table after the header was made (by a criterion, say) gets an
// entry in the header of the next game, whether or not the game has that tag.
TEST_F(GrammarTest, HeaderGrowsWithTheTagTable) {
    const int named = find_or_add_tag("GrammarTestLaterName");
    input("[GrammarTestLaterName \"x\"] 1. e4 *\n[White \"w\"] 1. d4 *\n");
    next_game();
    ASSERT_GT(GameHeader.header_tags_length, named);
    EXPECT_STREQ(GameHeader.Tags[named], "x");
    const int later = find_or_add_tag("GrammarTestLaterStill");
    next_game();
    EXPECT_EQ(parsed_game(moves).tags_length, tag_name_table_length());
    EXPECT_GT(GameHeader.header_tags_length, later);
    EXPECT_EQ(GameHeader.Tags[later], nullptr);
    EXPECT_EQ(GameHeader.Tags[named], nullptr);
}

// The parser asks, after a game's tags, whether its moves are wanted: a game whose moves
// are not is handed over without them, its tags and its result checked as usual.
TEST_F(GrammarTest, MovesNotWantedAreReadButNotKept) {
    static std::string asked;
    const MovesWanted only_white_a = [](char** tags, int tags_length) {
        asked += tags[WHITE_TAG] != nullptr ? tags[WHITE_TAG] : "-";
        EXPECT_EQ(tags_length, tag_name_table_length());
        return tags[WHITE_TAG] != nullptr && std::string(tags[WHITE_TAG]) == "a";
    };
    asked.clear();
    input("[White \"b\"] 1. e4 {c} e5 (1... d5) 1-0\n[White \"a\"] 1. d4 0-1\n");
    next_game(only_white_a);
    EXPECT_EQ(moves, nullptr);
    EXPECT_STREQ(tag(RESULT_TAG), "1-0");
    next_game(only_white_a);
    EXPECT_EQ(line_text(moves), "d4 0-1");
    EXPECT_EQ(asked, "ba");
    EXPECT_EQ(logged(), "");
}

} // namespace
