// Duplicate detection: which games are copies of earlier ones and which input file is
// named for them, in memory (at any size) and in the scratch file.
#include "duplicates/hashing.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "reading/input.h"
#include "test_support.h"

namespace {

// A game as the duplicate test sees it: its codes, and its fuzzy code when the replay
// passed the fuzzy depth.
struct Codes {
    HashCode final_code;
    HashCode cumulative;
    bool has_fuzzy;
    HashCode fuzzy;
};

Game game_with(const Codes& codes, int file_number = 0) {
    Game game{};
    game.file_number = file_number;
    game.final_hash_value = codes.final_code;
    game.cumulative_hash_value = codes.cumulative;
    game.has_fuzzy_duplicate_hash = codes.has_fuzzy ? TRUE : FALSE;
    game.fuzzy_duplicate_hash = codes.has_fuzzy ? codes.fuzzy : 0;
    return game;
}

// The name a game of the first input file is reported under.
std::string current_name() {
    const char* const name = input_file_name(0);
    return name != nullptr ? name : "stdin";
}

// Runs in a fresh directory of its own, where the scratch file is made.
class Duplicates : public ::testing::Test {
  protected:
    void SetUp() override {
        GlobalState = StateInfo{};
        GlobalState.verbose = FALSE;
        log = tmpfile();
        ASSERT_NE(log, nullptr);
        GlobalState.logfile = log;
        char pattern[] = "/tmp/tarnwick-dupXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(getcwd(old_dir, sizeof old_dir), old_dir);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override {
        end_table();
        GlobalState.use_virtual_hash_table = FALSE;
        EXPECT_EQ(chdir(old_dir), 0);
        EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
        GlobalState.logfile = stderr;
        fclose(log);
    }
    // A new table with the settings as they stand.
    void start_table() {
        table = std::make_unique<DuplicateTable>();
        ASSERT_TRUE(table->init(log));
    }
    // The end of the table's run: the scratch file is closed.
    void end_table() {
        if (table != nullptr) {
            table->clear();
            table.reset();
        }
    }
    // The answer of the test for a game of input file file_number, as a string: "" for a
    // first occurrence.
    std::string lookup(const Codes& codes, int file_number = 0) {
        const char* const found = table->previous_occurance(game_with(codes, file_number), log);
        return found == nullptr ? "" : found;
    }

    std::unique_ptr<DuplicateTable> table;
    FILE* log = nullptr;
    std::string dir;
    char old_dir[4096] = {};
};

TEST_F(Duplicates, OptionsAndModesDecideWhatIsACopy) {
    enum Mode { MEMORY, VIRTUAL };
    struct Row {
        const char* name;
        Mode mode;
        bool drop;       // -D
        int fuzzy_depth; // -1: no fuzzy mode
        std::vector<Codes> games;
        std::vector<bool> copies; // which games are reported as copies
    };
    const Codes a{100, 7, true, 555};
    const Codes a_again_other_fuzzy{100, 7, true, 556};
    const Codes same_end_other_path{100, 8, true, 555};
    const Codes other_end_same_start{200, 9, true, 555};
    const Codes short_game{555, 3, false, 0};
    const Codes short_other_path{555, 4, false, 0};
    const Codes other{300, 1, true, 777};
    const Row rows[] = {
        {"nothing asked: nothing remembered", MEMORY, false, -1, {a, a}, {false, false}},
        {"exact: every later copy, not another path",
         MEMORY,
         true,
         -1,
         {a, a, same_end_other_path, a, other},
         {false, true, false, true, false}},
        {"exact in the scratch file",
         VIRTUAL,
         true,
         -1,
         {a, a, same_end_other_path, a, other},
         {false, true, false, true, false}},
        {"a fuzzy depth alone switches the test on",
         MEMORY,
         false,
         10,
         {a, other_end_same_start},
         {false, true}},
        {"fuzzy: same start, different ends",
         MEMORY,
         true,
         10,
         {a, other_end_same_start, other, a_again_other_fuzzy},
         {false, true, false, false}},
        {"fuzzy: a short game is keyed by its own codes and matched by a fuzzy code",
         MEMORY,
         true,
         10,
         {short_game, short_game, short_other_path, a, same_end_other_path},
         {false, true, false, true, true}},
        {"fuzzy depth 0: the final position alone",
         MEMORY,
         true,
         0,
         {a, same_end_other_path, other_end_same_start},
         {false, true, false}},
        {"the scratch file ignores fuzzy depths",
         VIRTUAL,
         true,
         10,
         {a, other_end_same_start, same_end_other_path, a},
         {false, false, false, true}},
        {"a fuzzy depth alone does not switch the scratch file on",
         VIRTUAL,
         false,
         10,
         {a, a},
         {false, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GlobalState.use_virtual_hash_table = row.mode == VIRTUAL ? TRUE : FALSE;
        GlobalState.suppress_duplicates = row.drop ? TRUE : FALSE;
        GlobalState.fuzzy_match_duplicates = row.fuzzy_depth >= 0 ? TRUE : FALSE;
        GlobalState.fuzzy_match_depth = row.fuzzy_depth >= 0 ? row.fuzzy_depth : 0;
        start_table();
        for (size_t i = 0; i < row.games.size(); i++) {
            SCOPED_TRACE("game " + std::to_string(i));
            EXPECT_EQ(lookup(row.games[i]), row.copies[i] ? current_name() : "");
        }
        end_table();
    }
    EXPECT_EQ(contents(log), "");
}

// -U and -d switch the test on as -D does.
TEST_F(Duplicates, EachDuplicateOptionSwitchesTheTestOn) {
    const Codes a{100, 7, false, 0};
    for (const bool virtual_table : {false, true}) {
        for (int option = 0; option < 3; option++) {
            SCOPED_TRACE(std::to_string(virtual_table) + " " + std::to_string(option));
            GlobalState = StateInfo{};
            GlobalState.logfile = log;
            GlobalState.use_virtual_hash_table = virtual_table ? TRUE : FALSE;
            GlobalState.suppress_duplicates = option == 0 ? TRUE : FALSE;
            GlobalState.suppress_originals = option == 1 ? TRUE : FALSE;
            FILE* const duplicates = option == 2 ? tmpfile() : nullptr;
            GlobalState.duplicate_file = duplicates;
            start_table();
            EXPECT_EQ(lookup(a), "");
            EXPECT_EQ(lookup(a), current_name());
            end_table();
            if (duplicates != nullptr) {
                fclose(duplicates);
            }
        }
    }
}

// A model of the rules: every entry in the order entered; a game matches the newest entry
// with its final and cumulative codes (the final code alone at depth 0), or whose code is
// the game's fuzzy code.
struct Model {
    struct Entry {
        HashCode cumulative;
        std::string file;
        size_t age;
    };
    std::map<HashCode, std::vector<Entry>> by_code;
    size_t entered = 0;
    int depth = -1;

    std::string lookup(const Codes& g, const std::string& file) {
        const Entry* best = nullptr;
        if (auto it = by_code.find(g.final_code); it != by_code.end()) {
            for (const Entry& e : it->second) {
                if (depth == 0 || e.cumulative == g.cumulative) {
                    best = &e;
                }
            }
        }
        const bool by_fuzzy = depth > 0 && g.has_fuzzy;
        if (by_fuzzy) {
            if (auto it = by_code.find(g.fuzzy); it != by_code.end() && !it->second.empty()) {
                const Entry& newest = it->second.back();
                if (best == nullptr || newest.age > best->age) {
                    best = &newest;
                }
            }
        }
        if (best != nullptr) {
            return best->file;
        }
        if (by_fuzzy) {
            by_code[g.fuzzy].push_back({0, file, entered++});
        } else {
            by_code[g.final_code].push_back({g.cumulative, file, entered++});
        }
        return "";
    }
};

// Enough games to make the tables grow, from several input files, with
// codes drawn from small ranges so that copies, shared final positions and shared fuzzy
// codes are common: every answer, file name included, is the model's, and the scratch file
// agrees on exact copies.
TEST_F(Duplicates, AGrowingTableGivesTheAnswersOfTheRules) {
    std::vector<std::string> names;
    for (int i = 0; i < 4; i++) {
        names.push_back(dir + "/part" + std::to_string(i) + ".pgn");
        FILE* fp = fopen(names.back().c_str(), "w");
        ASSERT_NE(fp, nullptr);
        fclose(fp);
        ASSERT_TRUE(add_filename_to_source_list(names.back().c_str(), NORMALFILE));
    }
    // The files of this test follow whatever earlier tests listed.
    const int first_file = static_cast<int>(run_input_files().size()) - 4;
    constexpr int GAMES = 300000;
    std::mt19937 random(12345);
    std::vector<Codes> games;
    for (int i = 0; i < GAMES; i++) {
        const HashCode fin = random() % 200000;
        const bool has_fuzzy = random() % 3 != 0;
        games.push_back({fin, static_cast<HashCode>(random() % 2), has_fuzzy,
                         has_fuzzy ? static_cast<HashCode>(random() % 200000) : 0});
    }
    struct Setting {
        bool virtual_table;
        int depth;
    };
    std::vector<std::string> exact_answers;
    for (const Setting setting :
         {Setting{false, -1}, Setting{false, 0}, Setting{false, 12}, Setting{true, -1}}) {
        SCOPED_TRACE(std::to_string(setting.virtual_table) + " depth " +
                     std::to_string(setting.depth));
        GlobalState.use_virtual_hash_table = setting.virtual_table ? TRUE : FALSE;
        GlobalState.suppress_duplicates = TRUE;
        GlobalState.fuzzy_match_duplicates = setting.depth >= 0 ? TRUE : FALSE;
        GlobalState.fuzzy_match_depth = setting.depth >= 0 ? setting.depth : 0;
        start_table();
        Model model;
        model.depth = setting.depth;
        std::vector<std::string> answers;
        int mismatches = 0;
        for (int i = 0; i < GAMES; i++) {
            const int file = i / (GAMES / 4);
            const std::string expected = model.lookup(games[i], names[file]);
            answers.push_back(lookup(games[i], first_file + file));
            if (answers.back() != expected && mismatches++ < 5) {
                ADD_FAILURE() << "game " << i << ": " << answers.back() << " instead of "
                              << expected;
            }
        }
        EXPECT_EQ(mismatches, 0);
        // The table grew on the way.
        EXPECT_GT(model.entered, size_t{1} << 17);
        if (setting.depth < 0) {
            if (exact_answers.empty()) {
                exact_answers = answers;
            } else {
                EXPECT_TRUE(answers == exact_answers);
            }
        }
        end_table();
    }
    EXPECT_EQ(contents(log), "");
}

// Records placed past 2 GiB and 4 GiB stay in their chain; the file is sparse, so nothing
// like 4 GiB is written.
TEST_F(Duplicates, ScratchFileChainsCrossTwoAndFourGiB) {
    GlobalState.use_virtual_hash_table = TRUE;
    GlobalState.suppress_duplicates = TRUE;
    start_table();
    // One final position, and cumulative codes that share a bucket of the starting table
    // with it (Fibonacci numbers, for its golden-ratio hash), so every game is in the
    // same chain.
    const HashCode cumulative[] = {0, 28657, 46368, 75025, 1};
    auto game = [&](int k) { return Codes{7, cumulative[k], false, 0}; };
    const int64_t two_gib = int64_t{1} << 31;
    const int64_t places[] = {0, two_gib - VIRTUAL_RECORD_SIZE, two_gib, 2 * two_gib + 4};
    for (int k = 0; k < 4; k++) {
        table->set_next_free_entry(places[k]);
        EXPECT_EQ(lookup(game(k)), "");
    }
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(lookup(game(k)), current_name());
    }
    // Each record links to the one entered before it.
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        VirtualHashLog entry{};
        ASSERT_TRUE(table->retrieve_virtual_entry(places[k], &entry, log));
        EXPECT_EQ(entry.final_hash_value, 7u);
        EXPECT_EQ(entry.cumulative_hash_value, cumulative[k]);
        EXPECT_EQ(entry.next, k == 0 ? -1 : places[k - 1]);
    }
    EXPECT_EQ(lookup(game(4)), "");
    EXPECT_EQ(contents(log), "");
    end_table();
}

// The scratch file has no name in its directory, even while it is in use.
TEST_F(Duplicates, ScratchFileIsNeverNamed) {
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("scratch_" + std::to_string(getpid()));
    std::filesystem::create_directory(directory);
    setenv("TMPDIR", directory.c_str(), 1);
    GlobalState.use_virtual_hash_table = TRUE;
    GlobalState.suppress_duplicates = TRUE;
    start_table();
    const Codes a{100, 7, false, 0};
    EXPECT_EQ(lookup(a), "");
    EXPECT_EQ(lookup(a), current_name());
    EXPECT_TRUE(std::filesystem::is_empty(directory));
    end_table();
    unsetenv("TMPDIR");
    std::filesystem::remove(directory);
}

TEST_F(Duplicates, ScratchFileFailuresAreReportedAndNoCopyIsClaimed) {
    GlobalState.use_virtual_hash_table = TRUE;
    GlobalState.suppress_duplicates = TRUE;
    start_table();
    VirtualHashLog entry{1, 2, 3, -1};
    struct Row {
        const char* name;
        bool write;
        int64_t offset;
        const char* message;
    };
    const Row rows[] = {
        {"read past the end", false, 1000, "Fread error from 1000 in retrieve_virtual_entry\n"},
        {"read before the start", false, -20, "Fseek error to -20 in retrieve_virtual_entry\n"},
        {"write before the start", true, -20, "Fseek error to -20 in write_virtual_entry\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(ftruncate(fileno(log), 0), 0);
        rewind(log);
        EXPECT_EQ(row.write ? table->write_virtual_entry(row.offset, &entry, log)
                            : table->retrieve_virtual_entry(row.offset, &entry, log),
                  FALSE);
        EXPECT_EQ(contents(log), row.message);
        EXPECT_FALSE(table->failed()) << "an offset outside the file is no fault of the file";
    }
    end_table();
}

// A scratch file that cannot be made or written ends the run: copies are never let
// through unseen.
TEST_F(Duplicates, ScratchFileFailuresEndTheRun) {
    GlobalState.use_virtual_hash_table = TRUE;
    GlobalState.suppress_duplicates = TRUE;
    setenv("TMPDIR", "no/such/directory", 1);
    table = std::make_unique<DuplicateTable>();
    EXPECT_FALSE(table->init(log));
    unsetenv("TMPDIR");
    EXPECT_EQ(contents(log),
              "Unable to create a scratch file in no/such/directory: No such file or directory.\n");
    end_table();

    // A file size limit stands for a full disk.
    ASSERT_EQ(ftruncate(fileno(log), 0), 0);
    rewind(log);
    start_table();
    struct rlimit saved_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    const auto saved_handler = signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {4096, saved_limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const VirtualHashLog entry{1, 2, 3, -1};
    const Boolean written = table->write_virtual_entry(8192, &entry, log);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    signal(SIGXFSZ, saved_handler);
    EXPECT_EQ(written, FALSE);
    EXPECT_TRUE(table->failed());
    EXPECT_EQ(contents(log), "Error writing the scratch file of -Z: File too large.\n");
    // The file is given up: no game after the fault is found to be a copy.
    const Codes a{100, 7, false, 0};
    EXPECT_EQ(lookup(a), "");
    EXPECT_EQ(lookup(a), "");
    end_table();
}

} // namespace
