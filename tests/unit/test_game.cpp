// The handling of the games read: where each goes, what is counted, and the numbered
// output files.
#include "run/game.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "duplicates/hashing.h"
#include "output/output.h"
#include "reading/grammar.h"
#include "run/writer.h"

#include "test_support.h"

namespace {

class GameHandlingTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static bool ready = false;
        if (!ready) {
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
                ("game_test_" + std::to_string(getpid()) + ".pgn"))
                   .string();
    }

    void TearDown() override {
        fclose(log);
        GlobalState = saved_state;
        std::filesystem::remove(path);
    }

    // Reads text as an input of the given kind and handles its games.
    void run(const std::string& text, SourceFileType file_type = NORMALFILE) {
        FILE* const fp = fopen(path.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        fwrite(text.data(), 1, text.size(), fp);
        fclose(fp);
        Parser parser(GlobalState.logfile, game_moves_wanted);
        ASSERT_TRUE(parser.input().open_file(path.c_str(), file_type));
        yyparse(parser);
    }

    std::string logged() { return contents(log); }

    StateInfo saved_state;
    FILE* log = nullptr;
    std::string path;
};

TEST_F(GameHandlingTest, EachGameGoesWhereItBelongsAndIsCounted) {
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
        FILE* const out = tmpfile();
        FILE* const non_matching = tmpfile();
        const long log_start = ftell(log);
        GlobalState.outputfile = out;
        GlobalState.non_matching_file = non_matching;
        GlobalState.verbose = TRUE;
        GlobalState.check_only = c.check_only;
        GlobalState.suppress_originals = c.suppress_originals;
        GlobalState.num_games_processed = 0;
        GlobalState.num_games_matched = 0;
        init_duplicate_hash_table(); // nothing seen before

        run("[White \"w\"]\n{before} 1. e4 e5 {c} 1-0\n", c.file_type);

        EXPECT_EQ(GlobalState.num_games_processed, 1u);
        EXPECT_EQ(GlobalState.num_games_matched, c.matched ? 1u : 0u);
        // A game written anywhere starts with its tags (with -r, the writer gives no more).
        EXPECT_EQ(contents(out).find("[White \"w\"]") != std::string::npos, c.to_output);
        EXPECT_EQ(contents(non_matching).find("[White \"w\"]") != std::string::npos,
                  c.to_non_matching);
        // With verbose output on, the input is reported as it opens.
        EXPECT_EQ(logged().substr(static_cast<size_t>(log_start)),
                  "Processing " + path + "\n" + (c.matched ? "w - \n" : ""));
        fseek(log, 0, SEEK_END);
        fclose(out);
        fclose(non_matching);
        GlobalState.outputfile = stdout;
        GlobalState.non_matching_file = nullptr;
    }
}

TEST_F(GameHandlingTest, IllegalGamesNeverReachTheNonMatchingFile) {
    FILE* const non_matching = tmpfile();
    GlobalState.non_matching_file = non_matching;
    GlobalState.suppress_originals = TRUE;
    run("1. e4 e4 1-0\n");
    EXPECT_EQ(contents(non_matching), "");
    // The failure names the place of the game as it was handed over.
    EXPECT_NE(logged().find("File " + path + ": Line number: 1\nFailed to make move 1... e4"),
              std::string::npos)
        << logged();
    fclose(non_matching);
}

// The text written for a game is reported with the game's description, the duplicate
// markers in front of it included.
TEST_F(GameHandlingTest, ReportsAboutTheTextNameTheGame) {
    FILE* const out = tmpfile();
    GlobalState.outputfile = out;
    GlobalState.output_format = SOURCE;
    set_output_line_length(10);
    run("[White \"w\"] [Black \"b\"] 1. e4 {abcdefghijklmn} 1-0\n");
    EXPECT_EQ(logged(), "String length 14 is too long for the line length of 10:\n"
                        "abcdefghijklmn\n"
                        "w - b \n");
    set_output_line_length(75);
    fclose(out);
}

TEST(OutputFiles, NumberedFilesHoldTheGivenNumberOfGames) {
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("game_files_" + std::to_string(getpid()));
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
