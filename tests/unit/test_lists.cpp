// Tag criteria: phonetic codes, reading criteria lines, and the game tests
// with their list, date and rating matches.
#include "selection/lists.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "frame/typedef.h"
#include "game/tagnames.h"
#include "reading/lex.h"
#include "run/run.h"

namespace {

// The state under test is global: GlobalState, the tag name table and the criteria lists. Tests
// add criteria through the reading functions, build a tag array with game and then ask the check
// functions. The table-driven tests call SetUp again for each row, so it must be repeatable within
// one test.
class TagCriteria : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clears flags an earlier test or row may have left on, such as use_soundex and
        // check_tags.
        GlobalState = StateInfo{};
        prepare_tables();
        // Each test starts from the standard tag names and empty criteria lists.
        init_lex_tables();
        init_tag_lists();
    }

    // Adds criteria lines as a criteria file would, failing on any message.
    static void add_lines(const std::vector<const char*>& lines) {
        // googletest allows one stderr capture at a time, so callers must not hold one open here.
        // The result of process_tag_line is not looked at: a line that ends the reading, such as
        // one starting with a bracket, would add nothing without failing the test.
        testing::internal::CaptureStderr();
        for (const char* line : lines) {
            process_tag_line("criteria.txt", line);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }

    // A game's tag array holding the given values, long enough for every tag.
    static std::vector<char*> game(const std::vector<std::pair<int, const char*>>& tags) {
        // The array is indexed by tag number, and null means the game lacks that tag. Its size
        // follows the table at the time of the call, so build the game after adding criteria that
        // may create tags. The values are borrowed, not copied, and must outlive the array.
        std::vector<char*> details(static_cast<size_t>(tag_name_table_length()) + 1, nullptr);
        for (const auto& [tag, value] : tags) {
            details[static_cast<size_t>(tag)] = const_cast<char*>(value);
        }
        return details;
    }

    // Covers all criteria but those on ECO, which CheckECOTag tests separately. A full verdict on
    // a game needs both.
    static Boolean passes(std::vector<char*>& details) {
        return CheckTagDetailsNotECO(details.data(), static_cast<int>(details.size()));
    }
};

using TagCriteriaDeathTest = TagCriteria;

// Codes hold digits only, with no leading letter kept. For "Jussupow", J gives 7, the double s one
// 2, p gives 1 and the w repeats that 1, so the code is 721, the same as for "Yusupov". Unlike
// names can share a code too: "Tal" and "O'Kelly" are both 24.
TEST(Soundex, CodesOfNames) {
    const std::pair<const char*, const char*> rows[] = {
        {"Kasparov", "2161"}, // the s repeats the 2 of the K across the a
        {"Kasparow", "2161"},
        {"Karpov", "261"},  // the v repeats the 1 of the p across the o
        {"Yusupov", "721"}, // an initial Y or J codes as 7
        {"Jussupow", "721"},
        {"yusupov", "721"}, // in either case
        {"Tal", "24"},
        {"O'Kelly", "24"}, // characters that are not letters are skipped
        {"", ""},
        {"Ä", ""}, // bytes beyond ASCII are not letters
    };
    for (const auto& [name, code] : rows) {
        SCOPED_TRACE(name);
        EXPECT_STREQ(soundex(name).data(), code);
    }
}

TEST(Soundex, CodeStopsAtFiftyDigits) {
    std::string name;
    for (int i = 0; i < 100; i++) {
        // 100 rounds make 200 letters. Neighbours never share a digit, so none is dropped as a
        // repeat, and the uncut code would be four times the limit.
        name += "bd"; // 1 and 3 alternate, so every letter gives a digit
    }
    // The string copies the code before the temporary returned by soundex is destroyed at the end
    // of this statement.
    const std::string code = soundex(name.c_str()).data();
    EXPECT_EQ(code.size(), 50u);
    EXPECT_EQ(code.substr(0, 4), "1313");
}

TEST_F(TagCriteria, WithoutCriteriaEveryGamePasses) {
    // Even a game with no tags passes: a missing tag counts against a game only when a criterion
    // names that tag.
    std::vector<char*> details = game({});
    EXPECT_TRUE(passes(details));
    EXPECT_TRUE(CheckECOTag(details.data()));
}

// Each row: criteria lines, the -S setting while they are added, a game, and
// whether it passes.
struct GameRow {
    const char* what;
    std::vector<const char*> criteria;
    // Must be in force when the criteria are added, because names are stored as codes at that
    // moment.
    bool soundex;
    // Pairs of tag number and value; a tag not listed stays null in the game.
    std::vector<std::pair<int, const char*>> tags;
    bool expected;
};

// Criteria without an operator on one tag are alternatives, while those with an operator must all
// hold, as must the tests of different tags. Dates always combine by and, even as plain prefixes,
// so "1990" and "1991" together select nothing. Player and Elo look at both sides and need just
// one to match.
TEST_F(TagCriteria, GamesAgainstCriteria) {
    // Ordered date tests compare the year alone: 1990.01.01 is not before 1990.06.01, since 1990
    // is not less than 1990. A leading b or a replaces the operator on the line, so < with "a1990"
    // accepts 1991. In phonetic mode "?" has an empty code, which would be a prefix of any code,
    // so it matches only values whose code is empty too, such as "-".
    const GameRow rows[] = {
        {"prefix, case matters", {"White \"And\""}, false, {{WHITE_TAG, "Anderssen"}}, true},
        {"prefix, case matters", {"White \"and\""}, false, {{WHITE_TAG, "Anderssen"}}, false},
        {"one tag's criteria are alternatives",
         {"White \"Fischer\"", "White \"Spassky\""},
         false,
         {{WHITE_TAG, "Spassky, B"}},
         true},
        {"one tag's criteria are alternatives",
         {"White \"Fischer\"", "White \"Spassky\""},
         false,
         {{WHITE_TAG, "Tal"}},
         false},
        {"different tags must all hold",
         {"White \"Fischer\"", "Black \"Spassky\""},
         false,
         {{WHITE_TAG, "Fischer"}, {BLACK_TAG, "Tal"}},
         false},
        {"different tags must all hold",
         {"White \"Fischer\"", "Black \"Spassky\""},
         false,
         {{WHITE_TAG, "Fischer"}, {BLACK_TAG, "Spassky"}},
         true},
        {"a game without the tag fails", {"Result \"1-0\""}, false, {}, false},
        {"Player is either player",
         {"Player \"Tal\""},
         false,
         {{WHITE_TAG, "Botvinnik"}, {BLACK_TAG, "Tal, M"}},
         true},
        {"Player is either player", {"Player \"Tal\""}, false, {{WHITE_TAG, "Tal"}}, true},
        {"Player is either player", {"Player \"Tal\""}, false, {{BLACK_TAG, "Tal"}}, true},
        {"Player fails without players", {"Player \"Tal\""}, false, {}, false},
        {"Elo is not consulted beside Player",
         {"Player \"Tal\"", "Elo >= \"2600\""},
         false,
         {{WHITE_TAG, "Tal"}, {WHITE_ELO_TAG, "2000"}},
         true},
        {"Elo is either rating",
         {"Elo >= \"2600\""},
         false,
         {{WHITE_ELO_TAG, "2500"}, {BLACK_ELO_TAG, "2650"}},
         true},
        {"Elo is either rating", {"Elo >= \"2600\""}, false, {{WHITE_ELO_TAG, "2500"}}, false},
        {"Elo fails without ratings", {"Elo >= \"2600\""}, false, {}, false},
        {"rating at the bound", {"WhiteElo >= \"2500\""}, false, {{WHITE_ELO_TAG, "2500"}}, true},
        {"rating that is no number",
         {"WhiteElo >= \"2500\""},
         false,
         {{WHITE_ELO_TAG, "?"}},
         false},
        {"rating without operator", {"WhiteElo \"2500\""}, false, {{WHITE_ELO_TAG, "?"}}, true},
        {"ratings combine by and",
         {"WhiteElo > \"2400\"", "WhiteElo < \"2600\""},
         false,
         {{WHITE_ELO_TAG, "2650"}},
         false},
        {"not equal", {"BlackElo <> \"2500\""}, false, {{BLACK_ELO_TAG, "2499"}}, true},
        {"not equal", {"BlackElo <> \"2500\""}, false, {{BLACK_ELO_TAG, "2500"}}, false},
        {"before a year", {"Date \"b1990\""}, false, {{DATE_TAG, "1989.12.31"}}, true},
        {"before a year", {"Date \"b1990\""}, false, {{DATE_TAG, "1990.01.01"}}, false},
        {"before a year: unknown year passes",
         {"Date \"b1990\""},
         false,
         {{DATE_TAG, "????.??.??"}},
         true},
        {"before a year: year 99 passes",
         {"Date \"b1990\""},
         false,
         {{DATE_TAG, "99.01.01"}},
         true},
        {"after a year overrides the operator",
         {"Date < \"a1990\""},
         false,
         {{DATE_TAG, "1991.01.01"}},
         true},
        {"after a year", {"Date \"a1990\""}, false, {{DATE_TAG, "1990.12.31"}}, false},
        {"only years are compared",
         {"Date < \"1990.06.01\""},
         false,
         {{DATE_TAG, "1990.01.01"}},
         false},
        {"date prefix", {"Date \"1990\""}, false, {{DATE_TAG, "1990.05.01"}}, true},
        {"date prefix", {"Date \"1990\""}, false, {{DATE_TAG, "1991.05.01"}}, false},
        {"two date prefixes never both hold",
         {"Date \"1990\"", "Date \"1991\""},
         false,
         {{DATE_TAG, "1990.05.01"}},
         false},
        {"a range of years",
         {"Date >= \"1980\"", "Date < \"1990\""},
         false,
         {{DATE_TAG, "1989.07.01"}},
         true},
        {"a range of years",
         {"Date >= \"1980\"", "Date < \"1990\""},
         false,
         {{DATE_TAG, "1990.07.01"}},
         false},
        {"a range of years",
         {"Date >= \"1980\"", "Date < \"1990\""},
         false,
         {{DATE_TAG, "1979.07.01"}},
         false},
        {"phonetic match", {"White \"Kasparov\""}, true, {{WHITE_TAG, "Kasparow"}}, true},
        {"phonetic match of Player",
         {"Player \"Jussupow\""},
         true,
         {{WHITE_TAG, "Karpov"}, {BLACK_TAG, "Yusupov"}},
         true},
        {"no phonetic code for Result", {"Result \"1-0\""}, true, {{RESULT_TAG, "1-0"}}, true},
        {"phonetic: a name without letters is no prefix of every name",
         {"White \"?\""},
         true,
         {{WHITE_TAG, "Kasparov"}},
         false},
        {"phonetic: a name without letters matches one without letters",
         {"White \"?\""},
         true,
         {{WHITE_TAG, "-"}},
         true},
        {"phonetic: and it stays one alternative among others",
         {"White \"?\"", "White \"Tal\""},
         true,
         {{WHITE_TAG, "Tall"}},
         true},
        {"ECO criteria are left to the ECO test", {"ECO \"B9\""}, false, {{ECO_TAG, "A00"}}, true},
    };
    for (const GameRow& row : rows) {
        SCOPED_TRACE(row.what);
        // Drops the criteria of the row before; otherwise they would pile up as further
        // alternatives or conditions. It also resets use_soundex, so the setting has to come after
        // it.
        SetUp();
        // Set before the criteria are read and left on for the check, so that the stored name and
        // the game's value are both turned into codes. "Kasparov" and "Kasparow" then meet as
        // 2161.
        GlobalState.use_soundex = row.soundex ? TRUE : FALSE;
        add_lines(row.criteria);
        std::vector<char*> details = game(row.tags);
        EXPECT_EQ(passes(details), row.expected ? TRUE : FALSE);
    }
}

// A criterion line whose value cannot be read is reported and keeps its tag's test in
// force: no game passes through it, while the tag's other criteria still hold.
TEST_F(TagCriteria, UnreadableLineKeepsItsTagsTestInForce) {
    struct Row {
        const char* what;
        std::vector<const char*> criteria;
        std::vector<std::pair<int, const char*>> tags;
        bool expected;
    };
    // An unreadable line neither vanishes, which would let games through, nor blocks its tag's
    // readable alternatives. In the last row "White x" stands among nine good criteria, and "i"
    // must still be found after it.
    const Row rows[] = {
        {"a name without quotes", {"White Anderssen"}, {{WHITE_TAG, "Anderssen"}}, false},
        {"beside a readable alternative",
         {"White Anderssen", "White \"Tal\""},
         {{WHITE_TAG, "Tal"}},
         true},
        {"beside a readable alternative",
         {"White Anderssen", "White \"Tal\""},
         {{WHITE_TAG, "Anderssen"}},
         false},
        {"a rating", {"WhiteElo >= 2500"}, {{WHITE_ELO_TAG, "2600"}}, false},
        {"a date", {"Date < 1990"}, {{DATE_TAG, "1980.01.01"}}, false},
        {"a player", {"Player Tal"}, {{WHITE_TAG, "Tal"}}, false},
        {"an ECO code", {"ECO B90"}, {{ECO_TAG, "B90"}}, false},
        {"among many alternatives",
         {"White \"a\"", "White \"b\"", "White \"c\"", "White \"d\"", "White \"e\"",
          "White \"f\"", "White \"g\"", "White \"h\"", "White x", "White \"i\""},
         {{WHITE_TAG, "i"}},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SetUp();
        testing::internal::CaptureStderr();
        for (const char* line : row.criteria) {
            // True means that reading goes on: a bad value does not end the file.
            EXPECT_TRUE(process_tag_line("criteria.txt", line));
        }
        // Only the fixed part of the message is looked for, as the rest repeats the line;
        // ReadingCriteriaLines checks whole messages.
        EXPECT_NE(testing::internal::GetCapturedStderr().find("missing quoted tag string"),
                  std::string::npos);
        std::vector<char*> details = game(row.tags);
        // Both checks are needed: the unreadable ECO line is invisible to passes and can be caught
        // only by CheckECOTag.
        EXPECT_EQ(passes(details) && CheckECOTag(details.data()), row.expected ? TRUE : FALSE);
    }
}

// -S affects only the criteria added after it: the stored plain text is then
// compared with the game value's code.
TEST_F(TagCriteria, PhoneticSettingAfterTheCriterionMatchesNothing) {
    // The order is the point here. The criterion is stored as "Kasparov" while the setting is off;
    // the game's value then becomes 2161, and the stored text is no prefix of that.
    add_lines({"White \"Kasparov\""});
    GlobalState.use_soundex = TRUE;
    std::vector<char*> details = game({{WHITE_TAG, "Kasparov"}});
    EXPECT_FALSE(passes(details));
}

// Many alternatives are looked up by prefix instead of one by one; the result
// must be the same.
TEST_F(TagCriteria, ManyAlternativesMatchLikeFew) {
    std::vector<std::string> lines;
    // Together with "Carlsen" this makes 51 alternatives on one tag, many of them prefixes of
    // others: "Player4" is a prefix of "Player40" to "Player49".
    for (int i = 0; i < 50; i++) {
        lines.push_back("White \"Player" + std::to_string(i) + "\"");
    }
    lines.push_back("White \"Carlsen\"");
    std::vector<const char*> texts;
    // The pointers are taken only once all lines are in place. Growing the vector moves its
    // strings, which can leave earlier c_str pointers dangling.
    for (const std::string& line : lines) {
        texts.push_back(line.c_str());
    }
    add_lines(texts);
    // The criterion must be a prefix of the value, not the reverse: "Carlse" fails against
    // "Carlsen", while "Player49x" passes by "Player49" and also by "Player4". "Player5" equals a
    // criterion, whereas "Player" is shorter than any of its kind.
    const std::pair<const char*, bool> rows[] = {
        {"Carlsen, Magnus", true}, {"Carlsen", true}, {"Carlse", false}, {"Player49x", true},
        {"Player5", true},         {"Player", false}, {"", false},       {"Anand", false},
    };
    for (const auto& [white, expected] : rows) {
        SCOPED_TRACE(white);
        std::vector<char*> details = game({{WHITE_TAG, white}});
        EXPECT_EQ(passes(details), expected ? TRUE : FALSE);
    }
    // An empty criterion is a prefix of every value.
    add_lines({"White \"\""});
    // "Anand" failed in the rows above and passes now, so a criterion added after lookups have
    // been made must still take effect.
    std::vector<char*> details = game({{WHITE_TAG, "Anand"}});
    EXPECT_TRUE(passes(details));
}

// "B9" covers any code that starts with it, so B90 passes and B80 does not. The two lines are
// alternatives, and a game without an ECO tag fails once ECO criteria exist.
TEST_F(TagCriteria, EcoCriteriaArePlainPrefixes) {
    add_lines({"ECO \"B9\"", "ECO \"C4\""});
    const std::pair<const char*, bool> rows[] = {
        {"B90", true}, {"C42", true}, {"B80", false}, {nullptr, false}};
    for (const auto& [eco, expected] : rows) {
        SCOPED_TRACE(eco == nullptr ? "no ECO tag" : eco);
        std::vector<char*> details =
            game(eco == nullptr ? std::vector<std::pair<int, const char*>>{}
                                : std::vector<std::pair<int, const char*>>{{ECO_TAG, eco}});
        EXPECT_EQ(CheckECOTag(details.data()), expected ? TRUE : FALSE);
    }
}

// A criterion may name a tag the table does not know: the tag is created, and
// a game without it fails.
TEST_F(TagCriteria, CriterionOnANewTagCreatesIt) {
    // Tags are numbered from 0, so the old length of the table is also the number the new tag
    // receives.
    const int before = tag_name_table_length();
    add_lines({"WhiteFideId \"123\""});
    ASSERT_EQ(tag_name_table_length(), before + 1);
    const int tag = before;
    EXPECT_STREQ(tag_header_string(static_cast<TagName>(tag)), "WhiteFideId");
    // Built after the table has grown, so the array has a slot for the new tag. It is null here,
    // which fails the criterion.
    std::vector<char*> without = game({{WHITE_TAG, "Tal"}});
    EXPECT_FALSE(passes(without));
    // "123" is matched as a prefix of "1234": created tags follow the same rule as the standard
    // ones.
    std::vector<char*> with = game({{tag, "1234"}});
    EXPECT_TRUE(passes(with));
}

// Each row: a criteria line, whether reading goes on, the message, and the
// criterion stored on the tag (null for none).
struct LineRow {
    const char* line;
    // False only for a line that starts with something other than a tag name, such as a bracket or
    // a quote. Blank lines and % comments store nothing, but reading continues.
    bool goes_on;
    // The whole text expected on stderr, empty when the line must be accepted silently.
    const char* message;
    int tag;
    // Null expects an untouched list. An empty string goes with the operator NEVER and marks an
    // unreadable value, which is stored so that the tag's test stays in force.
    const char* stored;
    TagOperator operator_;
};

TEST_F(TagCriteria, ReadingCriteriaLines) {
    // The operator is optional, spaces around it do not matter, and text after the closing quote
    // is ignored. Escaped quotes do not end a value, and their backslashes are kept. There is no
    // operator =<: the = is taken alone, and the message then shows the rest of the line from the
    // < where a quote was expected.
    const LineRow rows[] = {
        {"White \"Tal\"", true, "", WHITE_TAG, "Tal", NONE},
        {"  Date\t<=  \"1980\"", true, "", DATE_TAG, "1980", LESS_THAN_OR_EQUAL_TO},
        {"WhiteElo<>\"2500\" and the rest", true, "", WHITE_ELO_TAG, "2500", NOT_EQUAL_TO},
        {"BlackElo >\"2500\"", true, "", BLACK_ELO_TAG, "2500", GREATER_THAN},
        {"BlackElo >= \"2500\"", true, "", BLACK_ELO_TAG, "2500", GREATER_THAN_OR_EQUAL_TO},
        {"Date = \"1990\"", true, "", DATE_TAG, "1990", EQUAL_TO},
        {"Date < \"1990\"", true, "", DATE_TAG, "1990", LESS_THAN},
        {"Site \"a \\\"b\\\"\"", true, "", SITE_TAG, "a \\\"b\\\"", NONE},
        {"", true, "", WHITE_TAG, nullptr, NONE},
        {"   \t", true, "", WHITE_TAG, nullptr, NONE},
        {"% White \"Tal\"", true, "", WHITE_TAG, nullptr, NONE},
        {"[White \"Tal\"]", false, "", WHITE_TAG, nullptr, NONE},
        {"\"Tal\"", false, "", WHITE_TAG, nullptr, NONE},
        // A value that cannot be read leaves a criterion that no game meets.
        {"White = Tal", true,
         "File criteria.txt: missing quoted tag string in White = Tal at Tal\n", WHITE_TAG, "",
         NEVER},
        {"White =< \"Tal\"", true,
         "File criteria.txt: missing quoted tag string in White =< \"Tal\" at < \"Tal\"\n",
         WHITE_TAG, "", NEVER},
        {"White", true, "File criteria.txt: missing quoted tag string in White at \n", WHITE_TAG,
         "", NEVER},
    };
    for (const LineRow& row : rows) {
        SCOPED_TRACE(row.line);
        SetUp();
        testing::internal::CaptureStderr();
        EXPECT_EQ(process_tag_line("criteria.txt", row.line), row.goes_on ? TRUE : FALSE);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.message);
        // The list belongs to the criteria module and is only looked at here, so nothing is freed.
        const StringArray* list = tag_criteria(row.tag);
        ASSERT_NE(list, nullptr);
        if (row.stored == nullptr) {
            EXPECT_EQ(list->num_used_elements, 0u);
            // Lines without a criterion must not switch tag checking on.
            EXPECT_EQ(GlobalState.check_tags, FALSE);
            // An empty list has no first element, so the checks below must not run.
            continue;
        }
        ASSERT_EQ(list->num_used_elements, 1u);
        EXPECT_STREQ(list->tag_strings[0].tag_string, row.stored);
        EXPECT_EQ(list->tag_strings[0].operator_, row.operator_);
        // The slot after the last criterion must hold a null string, as lists are terminated as
        // well as counted.
        EXPECT_EQ(list->tag_strings[1].tag_string, nullptr);
        EXPECT_EQ(GlobalState.check_tags, TRUE);
    }
}

// The first letter chooses the tag and the rest is the value, without quotes or operator: "d1990"
// becomes the criterion "1990" on the Date tag. The letter p leads to the pseudo tag that stands
// for either player.
TEST_F(TagCriteria, SingleCriteriaFromTheirLetters) {
    const std::pair<const char*, int> rows[] = {
        {"aKeene", ANNOTATOR_TAG},   {"bTal", BLACK_TAG},  {"d1990", DATE_TAG}, {"eB90", ECO_TAG},
        {"pTal", PSEUDO_PLAYER_TAG}, {"r1-0", RESULT_TAG}, {"wAnd", WHITE_TAG},
    };
    for (const auto& [value, tag] : rows) {
        SCOPED_TRACE(value);
        SetUp();
        extract_tag_argument(value);
        const StringArray* list = tag_criteria(tag);
        ASSERT_EQ(list->num_used_elements, 1u);
        // One past the start skips the tag letter, so the stored text must be exactly what follows
        // it.
        EXPECT_STREQ(list->tag_strings[0].tag_string, value + 1);
        EXPECT_EQ(list->tag_strings[0].operator_, NONE);
    }
}

// Lists grow past their first capacity and stay terminated.
TEST_F(TagCriteria, ListsGrowAndStayTerminated) {
    // This list belongs to the test and not to the criteria module. It starts with no storage at
    // all, so the first addition must allocate it.
    StringArray list{0, 0, nullptr};
    for (int i = 0; i < 40; i++) {
        // The result is the index of the new string, and the terminator must be renewed after each
        // addition, including those that enlarge the array.
        EXPECT_EQ(add_to_taglist(std::to_string(i).c_str(), &list), i);
        ASSERT_GE(list.num_allocated_elements, list.num_used_elements);
        EXPECT_EQ(list.tag_strings[i + 1].tag_string, nullptr);
    }
    EXPECT_STREQ(list.tag_strings[39].tag_string, "39");
    // Each string is an allocation of its own, so the strings are freed before the array that
    // holds their pointers.
    for (unsigned i = 0; i < list.num_used_elements; i++) {
        std::free(list.tag_strings[i].tag_string);
    }
    std::free(list.tag_strings);
}

// A criteria line of ten million characters is read whole; one without a
// quote is reported and the run goes on.
TEST_F(TagCriteria, VeryLongLines) {
    const std::string name(10'000'000, 'x');
    const std::string quoted = "White \"" + name + "\"";
    // The value reaches the list uncut, so neither reading nor storing may rely on a buffer of
    // fixed size.
    EXPECT_TRUE(process_tag_line("criteria.txt", quoted.c_str()));
    EXPECT_EQ(std::string(tag_criteria(WHITE_TAG)->tag_strings[0].tag_string), name);
    const std::string unquoted = "Black " + name;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(process_tag_line("criteria.txt", unquoted.c_str()));
    // The message repeats the line and then the part where a quote was expected, so it runs to
    // about twenty million characters and must not be shortened.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "File criteria.txt: missing quoted tag string in " + unquoted + " at " + name + "\n");
}

TEST_F(TagCriteria, AnUnknownTagLetterIsReportedAndAddsNothingWhenTheRunGoesOn) {
    testing::internal::CaptureStderr();
    // add_tag_argument reports the bad letter and returns false, leaving the decision to its
    // caller; extract_tag_argument ends the program with the same message.
    EXPECT_FALSE(add_tag_argument("xTal"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unknown type of tag extraction argument: xTal\n");
    EXPECT_FALSE(GlobalState.check_tags);
    // A refused argument leaves nothing behind, so this one becomes the only criterion on its tag.
    EXPECT_TRUE(add_tag_argument("wTal"));
    ASSERT_EQ(tag_criteria(WHITE_TAG)->num_used_elements, 1u);
    EXPECT_STREQ(tag_criteria(WHITE_TAG)->tag_strings[0].tag_string, "Tal");
}

TEST_F(TagCriteriaDeathTest, FatalErrors) {
    // Each statement runs in a child process, so neither the exit nor a change to the global state
    // reaches this test. The anchored patterns demand this one message and nothing else on stderr.
    EXPECT_EXIT(extract_tag_argument("xTal"), ::testing::ExitedWithCode(1),
                "^Unknown type of tag extraction argument: xTal\n$");
    EXPECT_EXIT(extract_tag_argument(""), ::testing::ExitedWithCode(1),
                "^Unknown type of tag extraction argument: \n$");
    EXPECT_EXIT(read_tag_file("no/such/criteria.txt"), ::testing::ExitedWithCode(1),
                "^Unable to open no/such/criteria.txt for reading: No such file or directory\\.\n$");
    // On Linux a directory can be opened for reading and fails only when read, so this case needs
    // detecting apart from a missing file. It must give the same kind of message.
    EXPECT_EXIT(read_tag_file("."), ::testing::ExitedWithCode(1),
                "^Unable to open \\. for reading: Is a directory\\.\n$");
}

// Faults of the program rather than of the input: asserted, and harmless without the
// assertions (the lists keep their length; a game with too few tags is not selected).
TEST_F(TagCriteriaDeathTest, ProgramFaults) {
    // Asks for fewer tags than the standard set, which the lists must never shrink to. With
    // assertions on, the statement has to die; under NDEBUG it runs right here, and the test
    // carries on with the lists it leaves.
    EXPECT_DEBUG_DEATH(extend_tag_list_length(ORIGINAL_NUMBER_OF_TAGS - 1), "tag_list_length");
    add_lines({"White \"Tal\""});
    std::vector<char*> details = game({});
    // The array itself has full length and only the count passed is too small. The inner
    // expectation matters in builds without assertions, where the call returns and must reject the
    // game.
    EXPECT_DEBUG_DEATH(EXPECT_FALSE(CheckTagDetailsNotECO(details.data(), 3)), "num_details");
}

TEST_F(TagCriteria, NegativeTagIsReportedAndDropped) {
    testing::internal::CaptureStderr();
    // The number is refused before anything is stored, so tag checking stays off and the caller
    // gets no error back, just the message.
    add_tag_to_list(-2, "x", NONE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Illegal tag number -2 in add_tag_to_list.\n");
    EXPECT_EQ(GlobalState.check_tags, FALSE);
}

// A file ends at its first line that does not begin with a tag name.
TEST_F(TagCriteria, FileStopsAtALineWithoutATagName) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tags_" + std::to_string(getpid()))).string();
    FILE* fp = fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    // The blank line and the % note are skipped, and the bracketed line ends the reading. The
    // Smyslov line is valid by itself but comes too late.
    fputs("White \"Tal\"\n\n% note\n[Black \"Botvinnik\"]\nBlack \"Smyslov\"\n", fp);
    fclose(fp);
    read_tag_file(path.c_str());
    // Removed before the expectations, since the criteria are already in memory.
    remove(path.c_str());
    EXPECT_EQ(tag_criteria(WHITE_TAG)->num_used_elements, 1u);
    // Zero shows that neither the bracketed line nor the valid one after it was stored.
    EXPECT_EQ(tag_criteria(BLACK_TAG)->num_used_elements, 0u);
}

} // namespace
