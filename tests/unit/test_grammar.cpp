// The grammar: the game records it builds, the messages about malformed games, the
// release and list routines, the game description line and numbered output files.
#include "reading/grammar.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "duplicates/hashing.h"
#include "frame/mymalloc.h"
#include "reading/lex.h"
#include "reading/taglist.h"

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
    static void SetUpTestSuite() {
        static bool ready = false;
        if (!ready) {
            init_game_header();
            init_lex_tables();
            ready = true;
        }
    }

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
            moves = ParseGame();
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

    // Parses the next game, releasing the one before.
    void next_game() {
        release();
        setup_for_new_game();
        moves = ParseGame();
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
    print_error_context(log);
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

TEST_F(GrammarTest, ReportDetailsNamesThePresentTags) {
    input("[Date \"1990\"] [Event \"e\"] [White \"w\"] [Site \"s\"] *");
    next_game();
    report_details(log);
    EXPECT_EQ(logged(), "w - e s 1990 \n");
}

TEST_F(GrammarTest, GameHandlingDecidesWhereAGameGoesAndCountsIt) {
    struct Case {
        const char* name;
        Boolean check_only;
        SourceFileType file_type;
        Boolean suppress_originals;
        bool to_output;
        bool to_non_matching;
        bool matched;
    };
    // Every game here is a first occurrence.
    const std::vector<Case> cases = {
        {"selected", FALSE, NORMALFILE, FALSE, true, false, true},
        {"selected, check only", TRUE, NORMALFILE, FALSE, false, true, true},
        {"from a check file", FALSE, CHECKFILE, FALSE, false, false, false},
        {"from a check file, check only", TRUE, CHECKFILE, FALSE, false, false, false},
        {"first occurrence suppressed", FALSE, NORMALFILE, TRUE, false, true, false},
        {"check file game suppressed", FALSE, CHECKFILE, TRUE, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input("[White \"w\"]\n{before} 1. e4 e5 {c} 1-0\n");
        next_game();
        ASSERT_NE(moves, nullptr);
        FILE* const out = tmpfile();
        FILE* const non_matching = tmpfile();
        const long log_start = ftell(log);
        GlobalState.outputfile = out;
        GlobalState.non_matching_file = non_matching;
        GlobalState.verbose = TRUE;
        GlobalState.check_only = c.check_only;
        GlobalState.current_file_type = c.file_type;
        GlobalState.suppress_originals = c.suppress_originals;
        GlobalState.num_games_processed = 0;
        GlobalState.num_games_matched = 0;
        init_duplicate_hash_table(); // nothing seen before

        DealWithGame(moves);
        moves = nullptr;

        EXPECT_EQ(GlobalState.num_games_processed, 1u);
        EXPECT_EQ(GlobalState.num_games_matched, c.matched ? 1u : 0u);
        // A game written anywhere starts with its tags (with -r, the writer gives no more).
        EXPECT_EQ(contents(out).find("[White \"w\"]") != std::string::npos, c.to_output);
        EXPECT_EQ(contents(non_matching).find("[White \"w\"]") != std::string::npos,
                  c.to_non_matching);
        EXPECT_EQ(logged().substr(static_cast<size_t>(log_start)), c.matched ? "w - \n" : "");
        fseek(log, 0, SEEK_END);
        // The game is released and the header left empty.
        for (int index = 0; index < GameHeader.header_tags_length; index++) {
            EXPECT_EQ(GameHeader.Tags[index], nullptr);
        }
        EXPECT_EQ(GameHeader.prefix_comment, nullptr);
        fclose(out);
        fclose(non_matching);
        GlobalState.outputfile = stdout;
        GlobalState.non_matching_file = nullptr;
    }
}

TEST_F(GrammarTest, IllegalGamesNeverReachTheNonMatchingFile) {
    input("1. e4 e4 1-0\n");
    next_game();
    FILE* const non_matching = tmpfile();
    GlobalState.non_matching_file = non_matching;
    GlobalState.suppress_originals = TRUE;
    DealWithGame(moves);
    moves = nullptr;
    EXPECT_EQ(contents(non_matching), "");
    fclose(non_matching);
    GlobalState.non_matching_file = nullptr;
}

TEST(GameRecords, SaveStringListItemAppendsAtTheTail) {
    StringList* list = SaveStringListItem(nullptr, nullptr);
    EXPECT_EQ(list, nullptr);
    list = SaveStringListItem(list, StringCopy("a"));
    StringList* const head = list;
    list = SaveStringListItem(list, StringCopy("b"));
    list = SaveStringListItem(list, nullptr);
    list = SaveStringListItem(list, StringCopy("c"));
    EXPECT_EQ(list, head);
    EXPECT_EQ(strings_text(list), "a b c");
    free_string_list(list);
}

TEST(GameRecords, HeaderLengthOnlyGrows) {
    GlobalState.logfile = stderr;
    EXPECT_EXIT(increase_game_header_tags_length(GameHeader.header_tags_length),
                ::testing::ExitedWithCode(1),
                "Internal error: inappropriate length [0-9]+  passed to "
                "increase_game_header_tags\\(\\)\\.");
    EXPECT_EXIT(increase_game_header_tags_length(-1), ::testing::ExitedWithCode(1),
                "inappropriate length -1 ");
}

TEST(OutputFiles, NumberedFilesHoldTheGivenNumberOfGames) {
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("grammar_files_" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(directory);

    StateInfo state;
    state.outputfile = tmpfile();
    state.games_per_file = 2;
    state.output_format = SAN;
    // Each game's number goes to the stream chosen for it.
    for (unsigned long matched = 0; matched < 5; matched++) {
        state.num_games_matched = matched;
        fprintf(select_output_file(&state, nullptr), "%lu ", matched);
    }
    EXPECT_EQ(state.next_file_number, 4u);
    fclose(state.outputfile);
    const auto file_text = [](const char* name) {
        FILE* const fp = fopen(name, "r");
        EXPECT_NE(fp, nullptr) << name;
        const std::string text = fp != nullptr ? contents(fp) : "";
        if (fp != nullptr) {
            fclose(fp);
        }
        return text;
    };
    EXPECT_EQ(file_text("1.pgn"), "0 1 ");
    EXPECT_EQ(file_text("2.pgn"), "2 3 ");
    EXPECT_EQ(file_text("3.pgn"), "4 ");
    EXPECT_FALSE(std::filesystem::exists("4.pgn"));

    std::filesystem::current_path(previous);
    std::filesystem::remove_all(directory);
}

} // namespace
