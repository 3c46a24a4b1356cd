// Option handling: settings, order rules between options, number checks and
// the refusal of options this version does not have.
#include "cli/argsfile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "frame/mymalloc.h"
#include "frame/typedef.h"
#include "reading/lex.h"
#include "run/run.h"
#include "selection/lists.h"

namespace {

// Every test starts from the settings of a fresh run, with the output stream
// on a scratch file so that options replacing it do not close the test's own
// standard output.
class Options : public ::testing::Test {
  protected:
    // The fixture defines no TearDown, so whatever a test leaves in GlobalState stays there until
    // the next SetUp assigns a default-constructed StateInfo over it. A new settings field
    // therefore needs its default in StateInfo, not here.
    void SetUp() override {
        GlobalState = StateInfo{};
        GlobalState.outputfile = tmpfile();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no option is processed
        // with a null output stream.
        ASSERT_NE(GlobalState.outputfile, nullptr);
    }
};

using OptionsDeathTest = Options;

TEST(Helpers, StringCompareIgnoresCaseOnly) {
    struct Row {
        const char* s1;
        const char* s2;
        bool equal;
    };
    // The prefix pair appears in both orders because a comparison that stops at the end of one
    // particular argument would call "out" and "output" equal in one order only. Just equality
    // with zero is checked, so the sign of the result is not fixed by this test.
    const Row rows[] = {
        {"output", "OUTPUT", true}, {"NoTags", "notags", true}, {"", "", true},
        {"out", "output", false},   {"output", "out", false},   {"notag", "notags", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.s1) + " / " + row.s2);
        EXPECT_EQ(stringcompare(row.s1, row.s2) == 0, row.equal);
    }
}

TEST(Helpers, SkipLeadingSpacesSkipsOnlySpaces) {
    const char spaced[] = "   name ";
    EXPECT_STREQ(skip_leading_spaces(spaced), "name ");
    const char tabbed[] = "\tname";
    // This compares addresses, not text: with no space to skip, the function must hand back the
    // very pointer it was given. The row above shows that trailing spaces stay.
    EXPECT_EQ(skip_leading_spaces(tabbed), tabbed);
    EXPECT_STREQ(skip_leading_spaces(""), "");
}

// Each of these letters acts without a value, so the second argument is empty. The two fields
// checked last guard against a switch that reaches beyond its own setting.
TEST_F(Options, SwitchesChangeTheirSettings) {
    process_argument('C', "");
    process_argument('N', "");
    process_argument('V', "");
    process_argument('r', "");
    process_argument('s', "");
    process_argument('7', "");
    EXPECT_EQ(GlobalState.keep_comments, FALSE);
    EXPECT_EQ(GlobalState.keep_NAGs, FALSE);
    EXPECT_EQ(GlobalState.keep_variations, FALSE);
    EXPECT_EQ(GlobalState.check_only, TRUE);
    EXPECT_EQ(GlobalState.verbose, FALSE);
    EXPECT_EQ(GlobalState.tag_output_format, SEVEN_TAG_ROSTER);
    // Untouched by any of them.
    EXPECT_EQ(GlobalState.keep_checks, TRUE);
    EXPECT_EQ(GlobalState.keep_move_numbers, TRUE);
}

TEST_F(Options, FenOfFinalPositionGivesWayToFenAfterEveryMove) {
    process_argument('F', "");
    EXPECT_EQ(GlobalState.output_FEN_string, TRUE);
    // The return value tells the caller how many arguments were used up: 1 for an option standing
    // alone, 2 when the value after it was taken as well.
    EXPECT_EQ(process_long_form_argument("fencomments", ""), 1);
    EXPECT_EQ(GlobalState.output_FEN_string, FALSE);
    EXPECT_EQ(GlobalState.add_FEN_comments, TRUE);
    // Asking for -F again after --fencomments must change nothing, so the rule holds in both
    // orders: the later -F does not win over the comments already chosen.
    process_argument('F', "");
    EXPECT_EQ(GlobalState.output_FEN_string, FALSE);
}

TEST_F(Options, NumbersForGamesPerFileAndLineWidth) {
    process_argument('#', "12");
    EXPECT_EQ(GlobalState.games_per_file, 12u);
    process_argument('w', "60");
    EXPECT_EQ(GlobalState.max_line_length, 60u);
    // A leading space is accepted before the digits, and zero is a valid width rather than a
    // missing number. The long form below writes the same field as -w.
    process_argument('w', " 0");
    EXPECT_EQ(GlobalState.max_line_length, 0u);
    EXPECT_EQ(process_long_form_argument("linelength", "90"), 2);
    EXPECT_EQ(GlobalState.max_line_length, 90u);
}

// EXPECT_EXIT runs its statement in a child process, so the exit and any change to GlobalState
// stay there and the loop can go on. The pattern is matched against the child's stderr, and its
// anchors rule out extra output.
TEST_F(OptionsDeathTest, NumbersThatAreMissingNegativeOrTooBigAreRefused) {
    // The value "-5" is listed because strtoul alone would accept it and wrap it to a huge number.
    // 4294967296 is 2 to the power 32, one more than a 32-bit unsigned can hold, and the last
    // value does not fit in 64 bits either.
    const char* values[] = {"", "abc", "-5", "4294967296", "99999999999999999999999"};
    for (const char* value : values) {
        SCOPED_TRACE(value);
        EXPECT_EXIT(process_argument('w', value), ::testing::ExitedWithCode(1),
                    "^-w should be followed by an unsigned integer\\.\n$");
        EXPECT_EXIT(process_argument('#', value), ::testing::ExitedWithCode(1),
                    "^-# should be followed by an unsigned integer\\.\n$");
    }
}

// One option writes a whole group of settings here, at the moment it is handled. That makes its
// place on the command line matter: the 5000 it stores is replaced by the 70 of the -w that
// follows. Results are the one part of the output checked to stay on.
TEST_F(Options, UciFormatSwitchesOffAnnotationsAndWidensLines) {
    process_argument('W', "uci");
    EXPECT_EQ(GlobalState.output_format, UCI);
    EXPECT_EQ(GlobalState.keep_NAGs, FALSE);
    EXPECT_EQ(GlobalState.keep_comments, FALSE);
    EXPECT_EQ(GlobalState.keep_move_numbers, FALSE);
    EXPECT_EQ(GlobalState.keep_checks, FALSE);
    EXPECT_EQ(GlobalState.keep_variations, FALSE);
    EXPECT_EQ(GlobalState.keep_results, TRUE);
    EXPECT_EQ(GlobalState.max_line_length, 5000u);
    // A later width wins.
    process_argument('w', "70");
    EXPECT_EQ(GlobalState.max_line_length, 70u);
}

TEST_F(Options, OtherFormatsAreStoredUnchanged) {
    process_argument('W', "epd");
    EXPECT_EQ(GlobalState.output_format, EPD);
    EXPECT_EQ(GlobalState.keep_comments, TRUE);
    // An empty format name selects SOURCE. Running it after "epd" shows that the field is really
    // assigned and not merely left at its default.
    process_argument('W', "");
    EXPECT_EQ(GlobalState.output_format, SOURCE);
}

// In this order the clash only produces a warning and the output option is dropped: stream, file
// name and game count must all be as they were. The opposite order ends the run, as the next test
// checks.
TEST_F(OptionsDeathTest, OutputFileAfterGamesPerFileIsIgnored) {
    process_argument('#', "2");
    FILE* const before = GlobalState.outputfile;
    testing::internal::CaptureStderr();
    process_argument('o', "ignored.pgn");
    process_argument('a', "ignored.pgn");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "-o conflicts with -#\n-a conflicts with -#\n");
    EXPECT_EQ(GlobalState.outputfile, before);
    EXPECT_EQ(GlobalState.output_filename, nullptr);
    EXPECT_EQ(GlobalState.games_per_file, 2u);
}

TEST_F(OptionsDeathTest, GamesPerFileOrSecondOutputAfterOutputFileIsFatal) {
    const std::string name = testing::TempDir() + "selected.pgn";
    // This call runs in the test process itself, so each child started below inherits a state in
    // which an output file is already selected. The children exit without changing that state,
    // which lets all three refusals start from the same point.
    process_argument('o', name.c_str());
    ASSERT_STREQ(GlobalState.output_filename, name.c_str());
    const std::string taken = "File " + name + " has already been selected for output\\.\n$";
    EXPECT_EXIT(process_argument('#', "2"), ::testing::ExitedWithCode(1), "^-#: " + taken);
    EXPECT_EXIT(process_argument('o', "other.pgn"), ::testing::ExitedWithCode(1), "^-o: " + taken);
    EXPECT_EXIT(process_argument('a', "other.pgn"), ::testing::ExitedWithCode(1), "^-a: " + taken);
    remove(name.c_str());
}

TEST_F(OptionsDeathTest, MissingFileNamesForOutputAndNonMatchingFiles) {
    // Leading spaces are skipped from file names before the test for emptiness.
    EXPECT_EXIT(process_argument('o', "  "), ::testing::ExitedWithCode(1),
                "^Usage: -ofilename\\.\n$");
    EXPECT_EXIT(process_argument('a', ""), ::testing::ExitedWithCode(1),
                "^Usage: -afilename\\.\n$");
    EXPECT_EXIT(process_argument('n', ""), ::testing::ExitedWithCode(1),
                "^Usage: -nfilename\\.\n$");
    // The long form must give the usage line of -o, not one naming --output.
    EXPECT_EXIT(process_long_form_argument("output", ""), ::testing::ExitedWithCode(1),
                "^Usage: -ofilename\\.\n$");
}

// Both options carry on without a file name, but only -f says so. The captured text must hold that
// single line, which also proves that -R is silent.
TEST_F(Options, EmptyNamesForListAndRosterFilesAreIgnored) {
    testing::internal::CaptureStderr();
    process_argument('f', " ");
    process_argument('R', "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Filename expected with -f\n");
}

TEST_F(Options, OutputFileNameSkipsLeadingSpaces) {
    const std::string name = testing::TempDir() + "spaced.pgn";
    process_argument('o', ("  " + name).c_str());
    EXPECT_STREQ(GlobalState.output_filename, name.c_str());
    fputs("x", GlobalState.outputfile);
    // The stream is not flushed beforehand, so this call has to bring the buffered "x" to the file
    // of the chosen name. Reading that file is only meaningful after it has returned TRUE.
    EXPECT_TRUE(put_replaced_outputs_in_place());
    FILE* written = fopen(name.c_str(), "r");
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(fgetc(written), 'x');
    fclose(written);
    remove(name.c_str());
}

TEST_F(OptionsDeathTest, SevenTagRosterAndNoTagsExcludeEachOther) {
    process_argument('7', "");
    EXPECT_EXIT(process_long_form_argument("notags", ""), ::testing::ExitedWithCode(1),
                "^--notags clashes with another argument\\.\n$");
    // The -7 above ran in the test process and is still in force, so the field is set back by hand
    // before the other order is tried. Giving --notags twice is no clash; only the two different
    // choices exclude each other.
    GlobalState.tag_output_format = ALL_TAGS;
    EXPECT_EQ(process_long_form_argument("NOTAGS", ""), 1);
    EXPECT_EQ(process_long_form_argument("notags", ""), 1);
    EXPECT_EQ(GlobalState.tag_output_format, NO_TAGS);
    EXPECT_EXIT(process_argument('7', ""), ::testing::ExitedWithCode(1),
                "^-7 clashes with another argument\\.\n$");
    // The long form is reported as -7, so both spellings share one message.
    EXPECT_EXIT(process_long_form_argument("seven", ""), ::testing::ExitedWithCode(1),
                "^-7 clashes with another argument\\.\n$");
}

// Argument files naming one another are read 64 deep; one more is refused with a message
// rather than letting a long chain exhaust the stack.
TEST_F(OptionsDeathTest, ArgumentFilesNestDeepAtMost64) {
    // The process id in the name keeps test processes running at the same time from rewriting each
    // other's chains.
    const std::string directory = testing::TempDir() + "nested_" + std::to_string(getpid());
    std::filesystem::create_directories(directory);
    // Writes files named 0 to files - 1, each holding one line that reads the next, except the
    // last, which holds -s. With 64 files, file 62 names file 63 and file 63 ends the chain.
    const auto chain = [&](int files) {
        for (int i = 0; i < files; i++) {
            FILE* fp = fopen((directory + "/" + std::to_string(i)).c_str(), "w");
            // An ASSERT inside a lambda leaves only the lambda, not the test, so the calls after
            // chain() still run when a file cannot be created.
            ASSERT_NE(fp, nullptr);
            if (i + 1 < files) {
                fprintf(fp, ":-A %s/%d\n", directory.c_str(), i + 1);
            } else {
                fputs(":-s\n", fp);
            }
            fclose(fp);
        }
    };
    chain(64);
    process_argument('A', (directory + "/0").c_str());
    // Only the last file contains -s, so a cleared verbose flag proves that the whole chain was
    // followed.
    EXPECT_EQ(GlobalState.verbose, FALSE);
    // Rewrites the same files, so file 63 now names file 64 instead of holding -s. The message
    // must name file 64, the 65th in the chain. It would name an earlier one if the nesting count
    // had not returned to its start after the first chain.
    chain(65);
    EXPECT_EXIT(process_argument('A', (directory + "/0").c_str()), ::testing::ExitedWithCode(1),
                "^Argument file .*/64 is not read: argument files are nested more than 64 "
                "deep\\.\n$");
    std::filesystem::remove_all(directory);
}

TEST_F(OptionsDeathTest, LogFileThatCannotBeOpenedEndsTheRun) {
    // The end of the message is the system's text for a missing file or directory, so the path has
    // to fail for exactly that reason.
    EXPECT_EXIT(process_argument('l', "no-such-directory/log.txt"), ::testing::ExitedWithCode(1),
                "^Unable to open no-such-directory/log\\.txt for writing: No such file or "
                "directory\\.\n$");
}

// Gives an empty string both for a file that does not exist and for one with no content; a caller
// cannot tell the two apart.
std::string file_text(const std::string& name) {
    std::string text;
    FILE* fp = fopen(name.c_str(), "r");
    if (fp != nullptr) {
        // The character is kept in an int so that a byte of value 255 is not mistaken for EOF.
        for (int c = fgetc(fp); c != EOF; c = fgetc(fp)) {
            text += static_cast<char>(c);
        }
        fclose(fp);
    }
    return text;
}

TEST_F(Options, LogFileIsWrittenOrAppended) {
    const std::string name = testing::TempDir() + "options.log";
    // A log left by an earlier run would make the check for an empty file below fail.
    remove(name.c_str());
    process_argument('l', name.c_str());
    fputs("first\n", GlobalState.logfile);
    process_argument('L', name.c_str()); // closes the first stream, then appends
    fputs("second\n", GlobalState.logfile);
    // Nothing reaches the file until it is known not to be an input.
    EXPECT_EQ(file_text(name), "");
    // Settling must keep the text of both streams in order: "first" was written through the stream
    // that -L has since closed. The flush after it pushes out what the current stream still
    // buffers.
    EXPECT_TRUE(settle_output_files());
    fflush(GlobalState.logfile);
    EXPECT_EQ(file_text(name), "first\nsecond\n");
    process_argument('l', name.c_str()); // starts the file afresh
    fputs("third\n", GlobalState.logfile);
    // Here closing alone must deliver the text, with no settling step before it. The log then goes
    // back to stderr so that nothing is written to a closed stream.
    EXPECT_TRUE(close_output_file(GlobalState.logfile));
    GlobalState.logfile = stderr;
    EXPECT_EQ(file_text(name), "third\n");
    remove(name.c_str());
}

// The "x" handed to options that take no value must be left alone, which the result 1 confirms.
// Two of the valued options also set a second field: --fuzzydepth turns on fuzzy duplicate
// matching, and --markmatches turns on the match comments.
TEST_F(Options, LongOptionsThatSetFieldsDirectly) {
    EXPECT_EQ(process_long_form_argument("evaluation", "x"), 1);
    EXPECT_EQ(process_long_form_argument("NoChecks", "x"), 1);
    EXPECT_EQ(process_long_form_argument("nomovenumbers", "x"), 1);
    EXPECT_EQ(process_long_form_argument("noresults", "x"), 1);
    EXPECT_EQ(process_long_form_argument("stalemate", "x"), 1);
    EXPECT_EQ(process_long_form_argument("nocomments", "x"), 1);
    EXPECT_EQ(process_long_form_argument("nonags", "x"), 1);
    EXPECT_EQ(process_long_form_argument("novars", "x"), 1);
    EXPECT_EQ(process_long_form_argument("fuzzydepth", "10"), 2);
    EXPECT_EQ(process_long_form_argument("plylimit", "0"), 2);
    EXPECT_EQ(process_long_form_argument("markmatches", "seen here"), 2);
    EXPECT_EQ(GlobalState.output_evaluation, TRUE);
    EXPECT_EQ(GlobalState.keep_checks, FALSE);
    EXPECT_EQ(GlobalState.keep_move_numbers, FALSE);
    EXPECT_EQ(GlobalState.keep_results, FALSE);
    EXPECT_EQ(GlobalState.match_only_stalemate, TRUE);
    EXPECT_EQ(GlobalState.keep_comments, FALSE);
    EXPECT_EQ(GlobalState.keep_NAGs, FALSE);
    EXPECT_EQ(GlobalState.keep_variations, FALSE);
    EXPECT_EQ(GlobalState.fuzzy_match_duplicates, TRUE);
    EXPECT_EQ(GlobalState.fuzzy_match_depth, 10);
    EXPECT_EQ(GlobalState.output_ply_limit, 0u);
    EXPECT_EQ(GlobalState.add_position_match_comments, TRUE);
    EXPECT_STREQ(GlobalState.position_match_comment, "seen here");
}

TEST_F(OptionsDeathTest, BadValuesOfNumericLongOptions) {
    struct Row {
        const char* name;
        const char* value;
        const char* message;
    };
    // Negative numbers and text that is no number get different messages, and a number too large
    // counts as no number. The limits differ: 2147483648 is one too many for the int of
    // --fuzzydepth, 4294967296 for the unsigned of --plylimit. The --fuzzydepth messages repeat
    // the name as typed, while --plylimit is printed in lower case.
    const Row rows[] = {
        {"fuzzydepth", "-5", "^--fuzzydepth requires a number greater than or equal to zero\\.\n$"},
        {"FuzzyDepth", "abc", "^--FuzzyDepth requires a number following it\\.\n$"},
        {"fuzzydepth", "", "^--fuzzydepth requires a number following it\\.\n$"},
        {"fuzzydepth", "2147483648", "^--fuzzydepth requires a number following it\\.\n$"},
        {"plylimit", "-1", "^--plylimit requires a number greater than or equal to zero\\.\n$"},
        {"PLYLIMIT", "x", "^--plylimit requires a number following it\\.\n$"},
        {"plylimit", "4294967296", "^--plylimit requires a number following it\\.\n$"},
        {"markmatches", "", "^--markmatches requires a comment string following it\\.\n$"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + row.value);
        EXPECT_EXIT(process_long_form_argument(row.name, row.value), ::testing::ExitedWithCode(1),
                    row.message);
    }
}

TEST_F(Options, NumericLongOptionsAtTheirLimits) {
    EXPECT_EQ(process_long_form_argument("plylimit", "4294967295"), 2);
    EXPECT_EQ(GlobalState.output_ply_limit, 4294967295u);
    // The value is tested, not the minus sign, so "-0" passes as zero.
    EXPECT_EQ(process_long_form_argument("fuzzydepth", "-0"), 2);
    EXPECT_EQ(GlobalState.fuzzy_match_depth, 0);
    EXPECT_EQ(process_long_form_argument("fuzzydepth", "2147483647"), 2);
    EXPECT_EQ(GlobalState.fuzzy_match_depth, 2147483647);
}

TEST_F(OptionsDeathTest, VersionAndUnknownLongOptions) {
    EXPECT_EXIT(process_long_form_argument("VERSION", ""), ::testing::ExitedWithCode(0),
                "^tarnwick " TARNWICK_VERSION "\n$");
    // "Outputs" begins with a known name, so this also shows that a long option must match in
    // full. The message keeps the spelling that was typed.
    EXPECT_EXIT(process_long_form_argument("Outputs", "x"), ::testing::ExitedWithCode(1),
                "^Unrecognised long-form argument: --Outputs\n$");
}

TEST_F(OptionsDeathTest, HelpInEveryFormPrintsTheUsageText) {
    // The wildcards skip the description of the options, so only the banner, the usage line, the
    // --version entry and the closing paragraph are fixed. Asking for help ends with status 1,
    // unlike --version, which ends with 0.
    const char* banner = "^tarnwick " TARNWICK_VERSION " \\(.*\\): a Portable Game Notation "
                         "\\(PGN\\) manipulator\\.\n.*Usage: tarnwick \\[arguments\\] .*"
                         "--version - print the current version number and exit\\.\n\n"
                         "Letters that take no value may be grouped .*standard input\\.\n$";
    EXPECT_EXIT(process_argument('h', ""), ::testing::ExitedWithCode(1), banner);
    EXPECT_EXIT(process_argument('?', ""), ::testing::ExitedWithCode(1), banner);
    EXPECT_EXIT(process_long_form_argument("Help", ""), ::testing::ExitedWithCode(1), banner);
}

// An unknown letter is only a warning here, whereas an unknown long option, or an unknown letter
// in an argument file, ends the run.
TEST_F(Options, UnknownLetterIsReportedAndTheRunGoesOn) {
    testing::internal::CaptureStderr();
    process_argument('q', "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unrecognized argument -q\n");
}

// Move bounds: the kind letter and the number, with the messages of bounds that
// would cross and of values that are no bound.
TEST_F(Options, MoveBounds) {
    struct Row {
        std::vector<const char*> values;
        unsigned lower;
        unsigned upper;
        const char* message;
    };
    // Unset bounds are 0 and 10000, and a number without a letter means the same as e. A bound
    // that would cross is dropped and the earlier one stays: after u10, l20 is refused because 20
    // is above 10, leaving 0 and 10. Equal bounds, as in the last row, are allowed.
    const Row rows[] = {
        {{"l20"}, 20, 10000, ""},
        {{"u30"}, 0, 30, ""},
        {{"e7"}, 7, 7, ""},
        {{"07"}, 7, 7, ""},
        {{"u10", "l20"}, 0, 10, "Lower bound is greater than the upper bound; -b ignored.\n"},
        {{"l20", "u10"}, 20, 10000, "Upper bound is smaller than the lower bound; -b ignored.\n"},
        {{"l10", "u10"}, 10, 10, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.values[0]);
        // Bounds pile up across calls, so each row needs fresh settings. Otherwise the lower bound
        // of 20 from the first row would still be there when u30 expects 0.
        GlobalState = StateInfo{};
        testing::internal::CaptureStderr();
        for (const char* value : row.values) {
            process_argument('b', value);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.message);
        EXPECT_EQ(GlobalState.check_move_bounds, TRUE);
        EXPECT_EQ(GlobalState.lower_move_bound, row.lower);
        EXPECT_EQ(GlobalState.upper_move_bound, row.upper);
    }
}

TEST_F(OptionsDeathTest, MoveBoundsThatAreNoBounds) {
    const char* form = "-b should be in the form -b\\[elu\\]number\\.\n";
    // A bad or absent kind letter gives two lines, the complaint about the letter and then the
    // general form. Once the letter is good, a missing, negative or oversized number gives the
    // form line alone.
    const std::pair<const char*, std::string> rows[] = {
        {"x5", std::string("^-b must be followed by e, l, or u\\.\n") + form + "$"},
        {"", std::string("^-b must be followed by e, l, or u\\.\n") + form + "$"},
        {"l", std::string("^") + form + "$"},
        {"u-5", std::string("^") + form + "$"},
        {"e99999999999", std::string("^") + form + "$"},
    };
    for (const auto& [value, message] : rows) {
        SCOPED_TRACE(value);
        EXPECT_EXIT(process_argument('b', value), ::testing::ExitedWithCode(1), message);
    }
}

// Argument files: lines are classified by their first characters; a letter
// these files do not take ends the run.
TEST_F(OptionsDeathTest, ClassifyingArgumentFileLines) {
    // A match needs a colon, a dash and one more character, and that character is the result
    // whatever follows it. A long option therefore yields a dash, while a lone ":-" or a line
    // without the colon counts as ordinary text.
    const std::pair<const char*, int> rows[] = {
        {":-s", 's'},
        {":-TwTal", 'T'},
        {":--output x", '-'},
        {":-", NO_ARGUMENT_MATCH},
        {":games.pgn", NO_ARGUMENT_MATCH},
        {"-s", NO_ARGUMENT_MATCH},
        {"White \"Tal\"", NO_ARGUMENT_MATCH},
    };
    for (const auto& [line, letter] : rows) {
        SCOPED_TRACE(line);
        EXPECT_EQ(classify_arg(line), letter);
    }
    EXPECT_EXIT(classify_arg(":-q"), ::testing::ExitedWithCode(1),
                "^Unrecognized argument: :-q in the argument file\\.\n$");
}

class ArgumentFiles : public Options {
  protected:
    // The base SetUp has to be called explicitly because this one overrides it; without it, the
    // settings of the test before would remain.
    void SetUp() override {
        Options::SetUp();
        prepare_tables();
        // Each test starts from the standard tag names and empty criteria lists.
        init_lex_tables();
        init_tag_lists();
        path_ = (std::filesystem::temp_directory_path() /
                 ("argsfile_" + std::to_string(getpid()) + ".txt"))
                    .string();
    }
    void TearDown() override { std::remove(path_.c_str()); }
    // Each call replaces the previous content. The returned pointer belongs to path_, so it stays
    // valid as long as the fixture exists and path_ is not changed.
    const char* write(const std::string& text) {
        FILE* fp = fopen(path_.c_str(), "w");
        fputs(text.c_str(), fp);
        fclose(fp);
        return path_.c_str();
    }
    std::string path_;
};

using ArgumentFilesDeathTest = ArgumentFiles;

// Criteria lines of ten million characters are taken whole, and a plain line of
// that size outside a block is refused with the missing-type message.
TEST_F(ArgumentFilesDeathTest, VeryLongLines) {
    const std::string name(10'000'000, 'x');
    std::string moves;
    // Each round adds 8 characters, so the loop stops at exactly 10,000,000 after 1,250,000
    // rounds.
    while (moves.size() < 10'000'000) {
        moves += "Nf3 Nf6 ";
    }
    // The name goes into a tag block and the moves into a variation block. For the moves, the
    // check is simply that reading them does not end the run.
    read_args_file(write(":-t\nWhite \"" + name + "\"\n:-v\n" + moves + "\n"));
    const StringArray* white = tag_criteria(WHITE_TAG);
    // This has to be an ASSERT, since the next line reads element 0. The stored text must be the
    // full name without its quotation marks.
    ASSERT_EQ(white->num_used_elements, 1u);
    EXPECT_EQ(std::string(white->tag_strings[0].tag_string), name);
    // The option -s opens no block, so the line after it has no type. The pattern has no closing
    // anchor because the message goes on with the long line itself.
    EXPECT_EXIT(read_args_file(write(":-s\n" + name + "\n")), ::testing::ExitedWithCode(1),
                "^Missing argument type for line xxxxxxxxxx");
}

} // namespace
