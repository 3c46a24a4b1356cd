// The handling of the games read: where each goes, what is counted, the numbered output
// files, and runs as objects of their own.
#include "run/game.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/mymalloc.h"
#include "output/output.h"
#include "game/record.h"
#include "reading/grammar.h"
#include "replay/apply.h"
#include "run/run.h"
#include "run/writer.h"

#include "test_support.h"

namespace {

class GameHandlingTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { prepare_tables(); }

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

    // Makes text the input the next games are read from.
    void input(const std::string& text) {
        FILE* const fp = fopen(path.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        fwrite(text.data(), 1, text.size(), fp);
        fclose(fp);
    }

    // Reads the input as games of file_type in run, through a parser of its own; what
    // read_games answers.
    bool read_into(::Run& run, GameContext& context, SourceFileType file_type = NORMALFILE) {
        Parser parser(context.log, game_moves_wanted);
        EXPECT_TRUE(parser.input().open_file(path.c_str(), file_type));
        return run.read_games(context, parser);
    }

    std::string logged() { return contents(log); }

    // Reads text as games of file_type in a run of its own with the settings as they
    // stand, keeping the run's counts.
    void read(const std::string& text, SourceFileType file_type = NORMALFILE) {
        input(text);
        ::Run run(GlobalState);
        GameContext context(GlobalState.logfile);
        EXPECT_TRUE(read_into(run, context, file_type));
        processed = run.games_processed();
        matched = run.games_matched();
    }

    StateInfo saved_state;
    FILE* log = nullptr;
    std::string path;
    unsigned long processed = 0;
    unsigned long matched = 0;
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

        read("[White \"w\"]\n{before} 1. e4 e5 {c} 1-0\n", c.file_type); // a new run

        EXPECT_EQ(processed, 1u);
        EXPECT_EQ(matched, c.matched ? 1u : 0u);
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
    read("1. e4 e4 1-0\n");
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
    read("[White \"w\"] [Black \"b\"] 1. e4 {abcdefghijklmn} 1-0\n");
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

    StateInfo settings;
    settings.outputfile = tmpfile();
    settings.games_per_file = 2;
    settings.output_format = SAN;
    {
        Writer writer(settings);
        // Each game's number goes to the stream chosen for it.
        for (unsigned long matched = 0; matched < 5; matched++) {
            fprintf(writer.select_output_file(matched, nullptr), "%lu ", matched);
        }
        EXPECT_TRUE(close_output_file(writer.output()));
    }
    // The stream the run started with was closed when the first numbered file opened.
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

// Two runs in one process, their games interleaved: each has its own counters, its own
// duplicate table and its own output, so a game one run has seen is new to the other.
TEST_F(GameHandlingTest, TwoRunsDoNotDisturbEachOther) {
    GlobalState.suppress_duplicates = TRUE; // -D
    StateInfo settings_a = GlobalState;
    StateInfo settings_b = GlobalState;
    settings_a.outputfile = tmpfile();
    settings_b.outputfile = tmpfile();
    ::Run a(settings_a);
    ::Run b(settings_b);
    GameContext context_a(log);
    GameContext context_b(log);
    const std::string game = "[White \"w\"]\n1. e4 e5 1-0\n";

    input(game);
    EXPECT_TRUE(read_into(a, context_a));
    input(game);
    EXPECT_TRUE(read_into(b, context_b));
    input(game + game);
    EXPECT_TRUE(read_into(a, context_a));

    // a has seen the game three times and kept the first; b once, and kept it.
    EXPECT_EQ(a.games_processed(), 3u);
    EXPECT_EQ(a.games_matched(), 1u);
    EXPECT_EQ(b.games_processed(), 1u);
    EXPECT_EQ(b.games_matched(), 1u);
    const auto games_in = [](FILE* fp) {
        const std::string text = contents(fp);
        size_t count = 0;
        for (size_t at = text.find("[White"); at != std::string::npos;
             at = text.find("[White", at + 1)) {
            count++;
        }
        return count;
    };
    EXPECT_EQ(games_in(settings_a.outputfile), 1u);
    EXPECT_EQ(games_in(settings_b.outputfile), 1u);
    fclose(settings_a.outputfile);
    fclose(settings_b.outputfile);
}

// A write that fails ends the run after the game being written: its fault is reported
// once, on standard error, and no later game is read.
TEST_F(GameHandlingTest, AFailedWriteEndsTheRun) {
    FILE* const full = fopen("/dev/full", "w");
    if (full == nullptr) {
        GTEST_SKIP() << "no /dev/full";
    }
    setvbuf(full, nullptr, _IONBF, 0);
    GlobalState.outputfile = full;
    ::Run run(GlobalState);
    GameContext context(log);
    input("1. e4 e5 1-0\n1. d4 d5 0-1\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_into(run, context));
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reported.rfind("tarnwick: error writing an output file: ", 0), 0u) << reported;
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
    EXPECT_TRUE(run.failed());
    EXPECT_EQ(run.exit_status(), 1);
    EXPECT_EQ(run.games_processed(), 1u);
    fclose(full);
}

} // namespace

namespace {

// Two readers with contexts of their own (parser, replay, renderer), each over its own
// input, taken through a game step by step in turn: each game comes out as it does when
// its input is read alone. Nothing one context holds may leak into the other.
class TwoContexts : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { prepare_tables(); }

    void SetUp() override {
        saved_state = GlobalState;
        log = tmpfile();
        ASSERT_NE(log, nullptr);
        GlobalState.logfile = log;
        GlobalState.verbose = FALSE;
    }

    void TearDown() override {
        fclose(log);
        GlobalState = saved_state;
        for (const std::string& path : paths) {
            std::filesystem::remove(path);
        }
    }

    std::string file_of(const std::string& text) {
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("contexts_" + std::to_string(getpid()) + "_" +
                                   std::to_string(paths.size()) + ".pgn"))
                                     .string();
        FILE* const fp = fopen(path.c_str(), "wb");
        EXPECT_NE(fp, nullptr);
        fwrite(text.data(), 1, text.size(), fp);
        fclose(fp);
        paths.push_back(path);
        return path;
    }

    StateInfo saved_state;
    FILE* log = nullptr;
    std::vector<std::string> paths;
};

// One reader: its parser and its context, and the text its renderer has made so far.
struct Reader {
    Reader(FILE* log, const std::string& path) : parser(log, game_moves_wanted), context(log) {
        EXPECT_TRUE(parser.input().open_file(path.c_str(), NORMALFILE));
    }
    // The steps of one game: read it, replay it, render it.
    bool read() { return parser.next_game(game) == GameRead::GAME; }
    void replay() {
        unsigned plycount = 0;
        apply_move_list(context.replay, &game, &plycount);
    }
    void render() {
        render_game(context.renderer, game);
        release_game(game);
        game = Game{};
    }
    std::string text() const { return std::string(context.renderer.ready_text()); }

    Parser parser;
    GameContext context;
    Game game{};
};

TEST_F(TwoContexts, GamesTakenInTurnComeOutAsAlone) {
    // Different openings, one from a FEN position, so that a record or a board carried
    // from the other reader would change the moves' text.
    const std::string first = "[White \"a\"]\n1. e2e4 e7e5 2. g1f3 b8c6 3. f1b5 a7a6 1-0\n\n"
                              "[White \"b\"]\n1. d2d4 d7d5 2. c2c4 e7e6 3. b1c3 g8f6 0-1\n";
    const std::string second =
        "[White \"c\"]\n[SetUp \"1\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K2R w K - 0 1\"]\n"
        "1. e1g1 e8d7 2. f1f7+ d7e6 1/2-1/2\n\n"
        "[White \"d\"]\n1. c2c4 e7e5 2. b1c3 g8f6 3. g2g3 d7d5 *\n";
    const std::string first_path = file_of(first);
    const std::string second_path = file_of(second);

    const auto alone = [&](const std::string& path) {
        Reader reader(log, path);
        while (reader.read()) {
            reader.replay();
            reader.render();
        }
        release_game(reader.game);
        return reader.text();
    };
    const std::string first_alone = alone(first_path);
    const std::string second_alone = alone(second_path);
    ASSERT_NE(first_alone.find("1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 1-0"), std::string::npos);
    ASSERT_NE(second_alone.find("1. O-O Kd7 2. Rf7+ Ke6 1/2-1/2"), std::string::npos);

    Reader a(log, first_path);
    Reader b(log, second_path);
    for (int game = 0; game < 2; game++) {
        ASSERT_TRUE(a.read());
        ASSERT_TRUE(b.read());
        a.replay();
        b.replay();
        b.render();
        a.render();
    }
    EXPECT_FALSE(a.read());
    EXPECT_FALSE(b.read());
    release_game(a.game);
    release_game(b.game);
    EXPECT_EQ(a.text(), first_alone);
    EXPECT_EQ(b.text(), second_alone);
}

} // namespace
