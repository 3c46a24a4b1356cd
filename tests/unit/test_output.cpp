// Game output: line filling, comments, tag sections and order, the PGN writer, format
// names, and the EPD and CM writers.
#include "output/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "frame/mymalloc.h"
#include "game/record.h"
#include "game/tagnames.h"
#include "reading/lex.h"
#include "replay/apply.h"
#include "run/run.h"

#include "test_support.h"

namespace {

// The text ready in a renderer that has no stream.
std::string ready(const Renderer& text) {
    // The text is copied into an owned string, so the result stays valid whatever the renderer
    // does with its buffer afterwards. Tests that print single items call terminate_line first, so
    // that the last, partly filled line is part of what they compare.
    return std::string(text.ready_text());
}

// Game records built for one test; the deques keep every node at a fixed address.
class OutputTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        prepare_tables();
        set_output_line_length(75);
    }

    // Gives each test empty output and log files, an empty tag order and a line length of 75, so
    // no test depends on what ran before it. Anything a test changes in GlobalState is undone by
    // TearDown from the copy taken here.
    void SetUp() override {
        // The copy must come before the first change to GlobalState below. Taken later, it would
        // hold this test's log stream, and TearDown would put a closed file back.
        saved_state = GlobalState;
        out = tmpfile();
        log = tmpfile();
        ASSERT_NE(out, nullptr);
        ASSERT_NE(log, nullptr);
        GlobalState.logfile = log;
        renderer.log = log;
        renderer.set_stream(out);
        set_output_line_length(75);
        // TagOrder and tag_order_space outlive a test, so both are reset together; a size left
        // over beside a null array would describe memory that is not there. On the first run
        // TagOrder may be null, which free accepts.
        free(TagOrder);
        TagOrder = nullptr;
        tag_order_space = 0;
        // find_or_add_tag can lengthen the tag name table while the tests run, so the array takes
        // the larger of the two sizes. Every built-in tag number is then a valid index, and a null
        // entry means that the game does not have the tag.
        const int table = tag_name_table_length();
        tags.assign(table > ORIGINAL_NUMBER_OF_TAGS ? table : ORIGINAL_NUMBER_OF_TAGS, nullptr);
    }

    // Undoes SetUp. The two temporary files disappear when they are closed, and restoring
    // GlobalState straight afterwards takes the closed log out of the global state. The line
    // length goes through its setter as well, because that is how the tests changed it.
    void TearDown() override {
        fclose(out);
        fclose(log);
        GlobalState = saved_state;
        set_output_line_length(saved_state.max_line_length);
        free(TagOrder);
        TagOrder = nullptr;
        tag_order_space = 0;
    }

    // What reached out, once the renderer has handed its ready text over.
    std::string output() {
        // Text can still be waiting in the renderer, so it has to be handed over before the stream
        // is read; otherwise the end of the output would be absent from the comparison.
        renderer.hand_over();
        return contents(out);
    }
    std::string logged() { return contents(log); }

    // Makes a writable copy that lives as long as the test. The deque matters: adding to it leaves
    // earlier strings where they are, while a growing vector would move them and break the
    // pointers to short strings, whose characters lie inside the string object. The result belongs
    // to texts and must not be freed.
    char* text(const char* str) { return texts.emplace_back(str).data(); }

    // Sets one tag, or clears it when value is null. Growing the array can move it, and a Game
    // holds a plain pointer to it, so set tags with new numbers before calling game().
    void set_tag(int tag, const char* value) {
        if (tag >= static_cast<int>(tags.size())) {
            tags.resize(tag + 1, nullptr);
        }
        tags[tag] = value != nullptr ? text(value) : nullptr;
    }

    // Builds a move that has text and nothing else: class, squares, pieces and annotations keep
    // their initial values until a test sets them. The node stays at one address in the deque, so
    // it can be linked into lines and changed later.
    Move* move(const char* san) {
        Move& m = move_nodes.emplace_back();
        m = Move{};
        strncpy(reinterpret_cast<char*>(m.move), san, MAX_MOVE_LEN - 1);
        return &m;
    }

    // A line of moves; the last one carries result when it is given.
    Move* line(std::initializer_list<const char*> sans, const char* result = nullptr) {
        Move* first = nullptr;
        Move* last = nullptr;
        // The first move is stored in first and each later one in the next field of the move
        // before it, so the line keeps the order of the arguments. An empty list gives a null
        // line.
        for (const char* san : sans) {
            Move* const m = move(san);
            (last != nullptr ? last->next : first) = m;
            last = m;
        }
        // The result hangs on the last move, so a result may be given only with at least one move.
        if (result != nullptr) {
            last->terminating_result = text(result);
        }
        return first;
    }

    // Counts from zero: nth(line, 0) is the first move and nth(line, 3) the fourth. The line must
    // have more than n moves, as the end is not checked for.
    Move* nth(Move* first, int n) {
        while (n-- > 0) {
            first = first->next;
        }
        return first;
    }

    // Links the strings in argument order. Nodes and characters belong to the fixture, so tests
    // may share or relink them without freeing anything.
    StringList* strings(std::initializer_list<const char*> strs) {
        StringList* first = nullptr;
        StringList* last = nullptr;
        for (const char* str : strs) {
            StringList& node = string_nodes.emplace_back(StringList{text(str), nullptr});
            (last != nullptr ? last->next : first) = &node;
            last = &node;
        }
        return first;
    }

    // One comment node per argument, each a single line of text.
    CommentList* comments(std::initializer_list<const char*> texts_of_comments) {
        CommentList* first = nullptr;
        CommentList* last = nullptr;
        for (const char* str : texts_of_comments) {
            CommentList& node = comment_nodes.emplace_back(CommentList{strings({str}), nullptr});
            (last != nullptr ? last->next : first) = &node;
            last = &node;
        }
        return first;
    }

    // Makes a single variation with no successor; a test that wants several on one move links them
    // through next. In the output the prefix stands inside the parentheses before the moves and
    // the suffix after the closing one, as in "({ p } 1. d4 d5) { s }".
    Variation* variation(Move* var_moves, CommentList* prefix = nullptr,
                         CommentList* suffix = nullptr) {
        return &variation_nodes.emplace_back(Variation{prefix, var_moves, suffix, nullptr});
    }

    // The Game borrows the fixture's tag array instead of copying it. A tag that the writers fill
    // in therefore shows up in tags, and the Game must not be used after set_tag has enlarged the
    // array.
    Game game(Move* game_moves, CommentList* prefix = nullptr) {
        Game g{};
        g.tags = tags.data();
        g.tags_length = static_cast<int>(tags.size());
        g.prefix_comment = prefix;
        g.moves = game_moves;
        return g;
    }

    StateInfo saved_state;
    FILE* out = nullptr;
    // Renders for out unless a test gives it another stream.
    Renderer renderer;
    OutputStreams streams;
    FILE* log = nullptr;
    // Indexed by tag number. Values put in by set_tag belong to texts; a Result value that a
    // writer stores here itself comes from the allocator, and the tests that cause this free it.
    std::vector<char*> tags;
    std::deque<std::string> texts;
    std::deque<Move> move_nodes;
    std::deque<StringList> string_nodes;
    std::deque<CommentList> comment_nodes;
    std::deque<Variation> variation_nodes;
};

// Line filling

// Each row is a sequence of items: "|" stands for print_separator, "{" and "}" for
// single_char, anything else for print_str; the line is ended at the close.
struct FillCase {
    const char* name;
    unsigned int width;
    std::vector<const char*> items;
    // Null marks the one row whose expected text is put together in the test, because it contains
    // the 200-character token.
    const char* expected;
};

// Each row gets its own renderer, so no line carries over from the row before. Rows are compared
// only after terminate_line, which ends the open line, drops its trailing spaces and writes
// nothing at all for a line of spaces.
TEST_F(OutputTest, LineFillingKeepsItemsWholeAndSeparatorsOffLineEnds) {
    const std::string long_token(200, 'x');
    // With a width of 10, "abcde" and a separator take 6 columns, so "abcd" ends exactly at 10 and
    // stays, while "abcde" would end at 11 and moves down, its separator dropped. After the nine
    // columns of "abcdefghi" a separator would be the tenth and last, so the line ends there
    // instead.
    const FillCase cases[] = {
        {"filled to exactly the width", 10, {"abcde", "|", "abcd"}, "abcde abcd\n"},
        {"one column too many", 10, {"abcde", "|", "abcde"}, "abcde\nabcde\n"},
        {"no separator in the last column", 10, {"abcdefghi", "|", "x"}, "abcdefghi\nx\n"},
        {"separator with two columns left", 10, {"abcdefgh", "|", "x"}, "abcdefgh x\n"},
        {"no separator at a line start", 10, {"|", "a", "|", "b"}, "a b\n"},
        {"trailing spaces dropped", 10, {"a", "|"}, "a\n"},
        {"a line of spaces is not written", 10, {"   "}, ""},
        {"punctuation takes the last column", 5, {"abcd", "}"}, "abcd}\n"},
        {"punctuation past the width", 4, {"abcd", "}"}, "abcd\n}\n"},
        {"item longer than the width", 5, {"ab", "|", "abcdefgh", "|", "cd"}, "ab\nabcdefgh\ncd\n"},
        {"token far longer than the width", 75, {"a", "|", long_token.c_str(), "|", "b"}, nullptr},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer text(log);
        set_output_line_length(c.width);
        for (const char* item : c.items) {
            if (strcmp(item, "|") == 0) {
                print_separator(text);
            } else if (strcmp(item, "{") == 0 || strcmp(item, "}") == 0) {
                single_char(text, item[0]);
            } else {
                print_str(text, item);
            }
        }
        terminate_line(text);
        const std::string expected =
            c.expected != nullptr ? c.expected : "a\n" + long_token + "\nb\n";
        EXPECT_EQ(ready(text), expected);
    }
}

// An item wider than the line is not cut: it gets a line to itself, and the log names its length,
// 8, and the width, 5. The comparison with rfind at position 0 checks only how the log starts.
TEST_F(OutputTest, OverlongItemIsReportedWithItsLengthAndTheWidth) {
    set_output_line_length(5);
    print_str(renderer, "ab");
    print_separator(renderer);
    print_str(renderer, "abcdefgh");
    terminate_line(renderer);
    EXPECT_EQ(output(), "ab\nabcdefgh\n");
    // The report ends with the game's identification line.
    EXPECT_EQ(
        logged().rfind("String length 8 is too long for the line length of 5:\nabcdefgh\n", 0), 0u);
}

// The width is raised in GlobalState directly, past the setter that was last called with 10. The
// line then needs 1 + 1 + 250 = 252 columns, which fit in 300, so the renderer has to cope with a
// line far longer than the setter announced.
TEST_F(OutputTest, WidthRaisedBehindTheBufferStillFitsTheLine) {
    set_output_line_length(10);
    GlobalState.max_line_length = 300;
    const std::string item(250, 'q');
    print_str(renderer, "a");
    print_separator(renderer);
    print_str(renderer, item.c_str());
    terminate_line(renderer);
    EXPECT_EQ(output(), "a " + item + "\n");
}

// Renderers are independent: two of them filling lines for two streams, item by item in
// turn and handing their text over now and then, give each stream the text it gets alone.
TEST_F(OutputTest, TwoRenderersInterleavedWriteWhatEachWritesAlone) {
    // At width 12, "alpha beta " takes 11 columns and "gamma" would end at 16, so it wraps. "gamma
    // delta" takes 11, and a separator would fall in the last column, so the line ends there.
    set_output_line_length(12);
    const std::vector<const char*> items[2] = {
        {"alpha", "|", "beta", "|", "gamma", "|", "delta", "|", "epsilon"},
        {"one", "|", "two", "|", "three", "|", "four", "|", "five", "|", "six"},
    };
    const std::string expected[2] = {"alpha beta\ngamma delta\nepsilon\n",
                                     "one two\nthree four\nfive six\n"};
    const auto feed = [](Renderer& text, const char* item) {
        if (strcmp(item, "|") == 0) {
            print_separator(text);
        } else {
            print_str(text, item);
        }
    };
    FILE* streams_of[2] = {tmpfile(), tmpfile()};
    Renderer renderers[2];
    for (int which = 0; which < 2; ++which) {
        renderers[which].set_stream(streams_of[which]);
    }
    // The second list is the longer one, 11 items against 9, so its size bounds the loop and the
    // inner test skips the first list once it runs out.
    for (size_t step = 0; step < items[1].size(); ++step) {
        for (int which = 0; which < 2; ++which) {
            if (step < items[which].size()) {
                feed(renderers[which], items[which][step]);
            }
            // This is true at steps 3 and 7. At step 3 the first renderer has just taken the
            // separator after "beta" and its line is still open, so handing text over in mid-line
            // must neither end the line nor lose its pending part.
            if (step % 4 == 3) {
                renderers[which].hand_over();
            }
        }
    }
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        terminate_line(renderers[which]);
        renderers[which].hand_over();
        EXPECT_EQ(contents(streams_of[which]), expected[which]);
        fclose(streams_of[which]);

        // The same items through one renderer alone.
        Renderer alone(log);
        for (const char* item : items[which]) {
            feed(alone, item);
        }
        terminate_line(alone);
        EXPECT_EQ(ready(alone), expected[which]);
    }
}

TEST_F(OutputTest, CommentsAreReflowedInBraces) {
    struct Case {
        const char* name;
        unsigned int width;
        CommentList* comment;
        const char* expected;
    };
    // Here one comment has two lines of text, "a b" and "  c". They share one pair of braces, and
    // the line break and the leading spaces count as a single space. Two comment nodes would get a
    // pair of braces each.
    CommentList* const two_lines = comments({"a b"});
    two_lines->Comment->next = strings({"  c"});
    CommentList* const no_text = comments({"x", "y"});
    // Only the first of the two nodes loses its text. It must vanish completely, braces included,
    // while the second is still written.
    no_text->Comment = nullptr;
    // In the re-flowed row the brace and its space take 2 columns and "one two three four" takes
    // 18, which fills the width of 20 exactly; "five" opens the next line. The closing brace
    // follows the last word as an item of its own.
    const Case cases[] = {
        {"runs of spaces are one break", 75, comments({"  a   b  "}), "{ a b }\n"},
        {"a comment of spaces only", 75, comments({"   "}), "{ }\n"},
        {"an empty comment", 75, comments({""}), "{ }\n"},
        {"two comments", 75, comments({"a", "b"}), "{ a } { b }\n"},
        {"lines of one comment run together", 75, two_lines, "{ a b c }\n"},
        {"tabs stay inside words", 75, comments({"a\tb c"}), "{ a\tb c }\n"},
        {"a comment without text is skipped", 75, no_text, "{ y }\n"},
        {"words re-flowed to the width", 20, comments({"one two three four five six"}),
         "{ one two three four\nfive six }\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer text(log);
        set_output_line_length(c.width);
        print_comment_list(text, c.comment);
        terminate_line(text);
        EXPECT_EQ(ready(text), c.expected);
    }
}

// Tag sections

TEST_F(OutputTest, DefaultOrderWritesRosterPlaceholdersThenKnownThenNewTags) {
    // The new name stays in the global table for the rest of the run, which is why SetUp asks for
    // the table's length. Its number lies beyond the built-in tags, and such tags are expected
    // after all the known ones.
    const int new_tag = find_or_add_tag("WhiteFideId");
    ASSERT_GE(new_tag, ORIGINAL_NUMBER_OF_TAGS);

    set_tag(new_tag, "12345");
    set_tag(PLY_COUNT_TAG, "40");
    set_tag(ANNOTATOR_TAG, "Ann");
    set_tag(WHITE_TAG, "Smith, J.");
    set_tag(ECO_TAG, "B01");
    set_tag(TIME_CONTROL_TAG, "40/7200");
    set_tag(EVENT_TAG, "Say \\\"hi\\\"");
    // The three pseudo tags are given values precisely because the expected text has no line for
    // them. The tags above are set out of order to show that the output follows the default order
    // and not the order of setting.
    set_tag(PSEUDO_ELO_TAG, "2500");
    set_tag(PSEUDO_PLAYER_TAG, "Smith");
    set_tag(PSEUDO_FEN_PATTERN_TAG, "8/8");
    show_tags(renderer, tags.data(), static_cast<int>(tags.size()));
    EXPECT_EQ(output(), "[Event \"Say \\\"hi\\\"\"]\n"
                        "[Site \"?\"]\n"
                        "[Date \"????.??.??\"]\n"
                        "[Round \"?\"]\n"
                        "[White \"Smith, J.\"]\n"
                        "[Black \"?\"]\n"
                        "[Result \"?\"]\n"
                        "[ECO \"B01\"]\n"
                        "[TimeControl \"40/7200\"]\n"
                        "[Annotator \"Ann\"]\n"
                        "[PlyCount \"40\"]\n"
                        "[WhiteFideId \"12345\"]\n");
}

// Reading goes through the file line by line. Blank and '%' lines are passed over, leading blanks
// and anything after the name are ignored, and the second "Event" is reported but not added.
// "[Site" ends the reading, so "Round" after it has no effect and the order is Black, Event,
// White.
TEST_F(OutputTest, RosterFileGivesTheOnlyTagsWrittenAndStopsAtALineWithoutAName) {
    const char* const path = "roster_test_order.txt";
    FILE* const roster = fopen(path, "w");
    ASSERT_NE(roster, nullptr);
    fputs("Black\nEvent\n\n% a comment line\n  \tWhite and the rest\nEvent\n[Site\nRound\n",
          roster);
    fclose(roster);
    read_tag_roster_file(path);
    remove(path);
    EXPECT_EQ(logged(), "Duplicate position for tag: Event\n");

    // Site and Round have values here but are not in the order, so they are not written. Black and
    // White are in it without values and get the "?" placeholder.
    set_tag(EVENT_TAG, "Open");
    set_tag(SITE_TAG, "Here");
    set_tag(ROUND_TAG, "1");
    show_tags(renderer, tags.data(), static_cast<int>(tags.size()));
    EXPECT_EQ(output(), "[Black \"?\"]\n[Event \"Open\"]\n[White \"?\"]\n");
}

// The return value means "go on reading", more than "a tag was named": blank and comment lines
// give TRUE too. It is FALSE when the first character after the blanks cannot start a name.
TEST_F(OutputTest, RosterLinesReportWhetherTheyNameATag) {
    struct Case {
        const char* line;
        Boolean named;
    };
    const Case cases[] = {
        {"", TRUE},       {"   ", TRUE},       {"% Result", TRUE}, {"\r\tDate", TRUE},
        {"[Date", FALSE}, {"\"Date\"", FALSE}, {" -x", FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(process_roster_line(StringCopy(c.line)), c.named);
    }
    // Of all the rows only "\r\tDate" adds an entry, as "% Result" is a comment. The list is ended
    // by -1, which is how its length is known.
    ASSERT_NE(TagOrder, nullptr);
    EXPECT_EQ(TagOrder[0], DATE_TAG);
    EXPECT_EQ(TagOrder[1], -1);
}

// The space has to cover the entries and the closing -1. After 38 entries that makes 39 places,
// all in use; the 39th entry needs a fortieth place, so the array grows by 10 to 49. The loop then
// checks that growing kept the old entries and moved the end mark to index 39.
TEST_F(OutputTest, TagOrderGrowsByTenWhenThe39thEntryArrives) {
    for (int tag = 0; tag < 38; ++tag) {
        add_to_output_tag_order(static_cast<TagName>(tag));
    }
    EXPECT_EQ(tag_order_space, 39);
    add_to_output_tag_order(static_cast<TagName>(38));
    EXPECT_EQ(tag_order_space, 49);
    for (int i = 0; i < 39; ++i) {
        EXPECT_EQ(TagOrder[i], i);
    }
    EXPECT_EQ(TagOrder[39], -1);
}

// The game has no moves, so its move text is just the value of the Result tag. FEN is written with
// the seven-tag roster too, while SetUp is written only with all tags. Without tags the blank line
// between tags and moves goes as well.
TEST_F(OutputTest, TagSectionFollowsTheTagOutputForm) {
    set_tag(WHITE_TAG, "W");
    set_tag(RESULT_TAG, "1-0");
    set_tag(ANNOTATOR_TAG, "A");
    set_tag(ECO_TAG, "B01");
    set_tag(OPENING_TAG, "Scandinavian");
    set_tag(SETUP_TAG, "1");
    set_tag(FEN_TAG, "8/8/8/8/8/8/8/K1k5 w - - 0 1");
    const std::string roster = "[Event \"?\"]\n[Site \"?\"]\n[Date \"????.??.??\"]\n"
                               "[Round \"?\"]\n[White \"W\"]\n[Black \"?\"]\n[Result \"1-0\"]\n";
    const std::string fen = "[FEN \"8/8/8/8/8/8/8/K1k5 w - - 0 1\"]\n";
    struct Case {
        const char* name;
        TagOutputForm form;
        Boolean add_ECO;
        std::string expected;
    };
    const Case cases[] = {
        {"all tags", ALL_TAGS, FALSE,
         roster +
             "[ECO \"B01\"]\n[Opening \"Scandinavian\"]\n[Annotator \"A\"]\n"
             "[SetUp \"1\"]\n" +
             fen + "\n1-0\n\n"},
        {"seven tags", SEVEN_TAG_ROSTER, FALSE, roster + fen + "\n1-0\n\n"},
        {"seven tags with ECO", SEVEN_TAG_ROSTER, TRUE,
         roster + "[ECO \"B01\"]\n[Opening \"Scandinavian\"]\n" + fen + "\n1-0\n\n"},
        {"no tags", NO_TAGS, FALSE, "1-0\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer text(log);
        GlobalState.tag_output_format = c.form;
        GlobalState.add_ECO = c.add_ECO;
        print_algebraic_game(text, game(nullptr), 1, TRUE, nullptr);
        EXPECT_EQ(ready(text), c.expected);
    }

    // The options give no other form.
    GlobalState.tag_output_format = static_cast<TagOutputForm>(3);
    // A debug build must stop with this message. When NDEBUG is defined, the macro merely runs the
    // call and expects no death.
    EXPECT_DEBUG_DEATH(print_algebraic_game(renderer, game(nullptr), 1, TRUE, nullptr),
                       "unknown output form for tags");
}

// Tag lines are not filled like move text: a value of 5000 characters is expected on one line
// although the line length is 75.
TEST_F(OutputTest, LongTagValuesAreWrittenWhole) {
    const std::string value(5000, 'v');
    set_tag(ANNOTATOR_TAG, value.c_str());
    output_tag(renderer, ANNOTATOR_TAG, tags.data());
    EXPECT_EQ(output(), "[Annotator \"" + value + "\"]\n");
}

// The PGN writer

// The flags a row of the move-text tables changes from their defaults.
struct Flags {
    Boolean numbers = TRUE;
    Boolean checks = TRUE;
    Boolean nags = TRUE;
    Boolean comments = TRUE;
    Boolean variations = TRUE;
    Boolean results = TRUE;
    Boolean check_only = FALSE;
    // The largest 32-bit value serves as "no limit". Zero could not, because a limit of 0 is a
    // real setting that leaves out every move.
    unsigned int ply_limit = 4294967295u;
};

// Sets every flag, including those a row left at its default. Without that, a flag switched off by
// one row would still be off in the next.
void apply_flags(const Flags& flags) {
    GlobalState.keep_move_numbers = flags.numbers;
    GlobalState.keep_checks = flags.checks;
    GlobalState.keep_NAGs = flags.nags;
    GlobalState.keep_comments = flags.comments;
    GlobalState.keep_variations = flags.variations;
    GlobalState.keep_results = flags.results;
    GlobalState.check_only = flags.check_only;
    GlobalState.output_ply_limit = flags.ply_limit;
}

TEST_F(OutputTest, MoveTextCarriesNumbersNagsCommentsVariationsAndResult) {
    // 1. e4 $1 { c } (1. d4) 1... e5 2. Nf3 1-0
    Move* const moves = line({"e4", "e5", "Nf3"}, "1-0");
    moves->Nags = strings({"$1"});
    moves->Comment = comments({"c"});
    moves->Variants = variation(line({"d4"}));
    GlobalState.output_format = SOURCE;
    GlobalState.tag_output_format = NO_TAGS;

    struct Case {
        const char* name;
        Flags flags;
        const char* expected;
    };
    // A comment or a variation after White's move makes Black's number appear again, as "1... e5".
    // A NAG alone does not, which the row without comments and variations shows: "1. e4 $1 e5".
    // With check_only just one newline is left.
    const Case cases[] = {
        {"everything kept", {}, "1. e4 $1 { c } (1. d4) 1... e5 2. Nf3 1-0\n\n"},
        {"no NAGs", {.nags = FALSE}, "1. e4 { c } (1. d4) 1... e5 2. Nf3 1-0\n\n"},
        {"no comments", {.comments = FALSE}, "1. e4 $1 (1. d4) 1... e5 2. Nf3 1-0\n\n"},
        {"no variations", {.variations = FALSE}, "1. e4 $1 { c } 1... e5 2. Nf3 1-0\n\n"},
        {"no comments or variations",
         {.comments = FALSE, .variations = FALSE},
         "1. e4 $1 e5 2. Nf3 1-0\n\n"},
        {"no move numbers", {.numbers = FALSE}, "e4 $1 { c } (d4) e5 Nf3 1-0\n\n"},
        {"no results", {.results = FALSE}, "1. e4 $1 { c } (1. d4) 1... e5 2. Nf3\n\n"},
        {"checking only", {.check_only = TRUE}, "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row writes to a fresh file, because the file of an earlier row would still hold
        // that row's game.
        FILE* const fp = tmpfile();
        apply_flags(c.flags);
        output_game(renderer, streams, game(moves), fp);
        EXPECT_EQ(contents(fp), c.expected);
        fclose(fp);
    }
}

TEST_F(OutputTest, BlackMovesAreNumberedAtLineStartsAndAfterCommentsAndVariations) {
    GlobalState.output_format = SOURCE;
    GlobalState.tag_output_format = NO_TAGS;
    struct Case {
        const char* name;
        Game game;
        const char* expected;
    };
    Move* const plain = line({"e4", "e5"}, "*");
    Move* const commented = line({"e4", "e5"}, "*");
    commented->Comment = comments({"good", "move"});
    Move* const black_variation = line({"e4", "e5", "Nf3"}, "*");
    // A variation hangs on the move it replaces, here Black's first, so it is numbered "1..." as
    // well. The next move is White's and has its number in any case.
    black_variation->next->Variants = variation(line({"c5"}));
    Move* const annotated_variation = line({"e4", "e5"}, "*");
    annotated_variation->Variants = variation(line({"d4", "d5"}), comments({"p"}), comments({"s"}));
    annotated_variation->Variants->next = variation(line({"c4"}));
    const Case cases[] = {
        {"plain", game(plain), "1. e4 e5 *\n\n"},
        {"after a comment", game(commented), "1. e4 { good } { move } 1... e5 *\n\n"},
        {"variation on Black's move", game(black_variation), "1. e4 e5 (1... c5) 2. Nf3 *\n\n"},
        {"variations with comments", game(annotated_variation),
         "1. e4 ({ p } 1. d4 d5) { s } (1. c4) 1... e5 *\n\n"},
        {"opening comment", game(plain, comments({"intro"})), "{ intro }\n\n1. e4 e5 *\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* const fp = tmpfile();
        output_game(renderer, streams, c.game, fp);
        EXPECT_EQ(contents(fp), c.expected);
        fclose(fp);
    }
}

TEST_F(OutputTest, PlyLimitCutsTheMovesAndStandsInForTheResult) {
    Move* const moves = line({"e4", "e5", "Nf3", "Nc6"}, "1-0");
    GlobalState.output_format = SOURCE;
    GlobalState.tag_output_format = NO_TAGS;
    struct Case {
        const char* name;
        Flags flags;
        const char* expected;
    };
    const Case cases[] = {
        {"limit 0", {.ply_limit = 0}, "*\n\n"},
        {"limit 3", {.ply_limit = 3}, "1. e4 e5 2. Nf3 *\n\n"},
        {"limit at the last move", {.ply_limit = 4}, "1. e4 e5 2. Nf3 Nc6 1-0\n\n"},
        {"limit 3 without results", {.results = FALSE, .ply_limit = 3}, "1. e4 e5 2. Nf3\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* const fp = tmpfile();
        apply_flags(c.flags);
        output_game(renderer, streams, game(moves), fp);
        EXPECT_EQ(contents(fp), c.expected);
        fclose(fp);
    }
    // Without a result on the last move nothing stands in for it.
    FILE* const fp = tmpfile();
    // Also switches results back on, which the last row had turned off. Otherwise the absent "*"
    // would prove nothing about a line that has no result.
    apply_flags({.ply_limit = 3});
    output_game(renderer, streams, game(line({"e4", "e5", "Nf3", "Nc6"})), fp);
    EXPECT_EQ(contents(fp), "1. e4 e5 2. Nf3\n\n");
    fclose(fp);
}

// Moves and their numbers are items like any other: a number may end a line without its
// move, a separator never takes the last column, and check marks left out take no room.
TEST_F(OutputTest, MovesAndNumbersWrapAtTheWidth) {
    Move* const moves = line({"e4", "e5", "Nf3", "Nc6", "Bb5+", "a6"}, "1-0");
    GlobalState.output_format = SOURCE;
    GlobalState.tag_output_format = NO_TAGS;
    struct Case {
        const char* name;
        unsigned int width;
        Flags flags;
        const char* expected;
    };
    // At width 14, "1. e4 e5 2." takes 11 columns, and a space and "Nf3" would reach 15, so the
    // number stays behind alone. At width 6, "Bb5+ a6" would need 7 columns and is split, but
    // without the check mark "Bb5 a6" needs 6 and stays together.
    const Case cases[] = {
        {"one line", 75, {}, "1. e4 e5 2. Nf3 Nc6 3. Bb5+ a6 1-0\n\n"},
        {"a number without its move at the line end",
         14,
         {},
         "1. e4 e5 2.\nNf3 Nc6 3.\nBb5+ a6 1-0\n\n"},
        {"width 8", 8, {}, "1. e4 e5\n2. Nf3\nNc6 3.\nBb5+ a6\n1-0\n\n"},
        {"width 7", 7, {}, "1. e4\ne5 2.\nNf3 Nc6\n3. Bb5+\na6 1-0\n\n"},
        {"width 6", 6, {}, "1. e4\ne5 2.\nNf3\nNc6 3.\nBb5+\na6 1-0\n\n"},
        {"width 6 without checks",
         6,
         {.checks = FALSE},
         "1. e4\ne5 2.\nNf3\nNc6 3.\nBb5 a6\n1-0\n\n"},
        {"width 6 without numbers", 6, {.numbers = FALSE}, "e4 e5\nNf3\nNc6\nBb5+\na6 1-0\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* const fp = tmpfile();
        set_output_line_length(c.width);
        apply_flags(c.flags);
        output_game(renderer, streams, game(moves), fp);
        EXPECT_EQ(contents(fp), c.expected);
        fclose(fp);
    }
}

// Reads the pipe while the writer is still open, since fclose would push out buffered text and
// hide a game that had not been sent.
TEST_F(OutputTest, AGameReachesAPipeAtOnce) {
    // A reader at the other end may be waiting for each game as it is written.
    GlobalState.output_format = SOURCE;
    GlobalState.tag_output_format = NO_TAGS;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    FILE* const writer = fdopen(ends[1], "w");
    ASSERT_NE(writer, nullptr);
    streams.forget();
    output_game(renderer, streams, game(line({"e4", "e5"}, "*")), writer);
    // If no text has arrived, a blocking read would wait for ever, because the write end is still
    // open in this same process. Without blocking, read returns -1, the comparison sees an empty
    // string and the test fails instead of hanging.
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    char got[64] = {};
    // One byte is left unread so that the zeros in got still end the string.
    const ssize_t count = read(ends[0], got, sizeof got - 1);
    EXPECT_STREQ(count > 0 ? got : "", "1. e4 e5 *\n\n");
    fclose(writer);
    close(ends[0]);
    streams.forget();
}

TEST_F(OutputTest, AGameReachesAFileSharedWithTheLogAtOnce) {
    // Messages and games written to one file keep their order.
    GlobalState.output_format = SOURCE;
    GlobalState.tag_output_format = NO_TAGS;
    // The process number in the name keeps test runs that go on at the same time from writing to
    // each other's file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("output_test_" + std::to_string(getpid()) + ".pgn"))
                                 .string();
    FILE* const games = fopen(path.c_str(), "w");
    FILE* const shared_log = fopen(path.c_str(), "a");
    ASSERT_NE(games, nullptr);
    ASSERT_NE(shared_log, nullptr);
    GlobalState.logfile = shared_log;
    // Tells streams which log and game file belong to the run. They are two FILE objects with
    // separate buffers on one file, so a game left in its buffer could end up after a later
    // message.
    streams.set_run_streams(shared_log, games, nullptr, nullptr);
    output_game(renderer, streams, game(line({"d4", "d5"}, "1-0")), games);
    // A separate stream reads the file before either FILE is closed, so it sees just what has
    // already left their buffers.
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "1. d4 d5 1-0\n\n");
    // Global state and streams must both let go of the two files around the closing, so that
    // neither keeps pointing to a closed FILE.
    GlobalState.logfile = log;
    fclose(games);
    fclose(shared_log);
    streams.set_run_streams(nullptr, nullptr, nullptr, nullptr);
    std::filesystem::remove(path);
}

TEST_F(OutputTest, AReportInsideAGameFollowsTheLinesWrittenBeforeIt) {
    // Games and messages on one line-buffered stream, as on a terminal: the lines of the
    // game before the overlong word come before the report of it, the rest after.
    GlobalState.output_format = SOURCE;
    GlobalState.tag_output_format = NO_TAGS;
    set_output_line_length(10);
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("output_test_report_" + std::to_string(getpid()) + ".pgn"))
                                 .string();
    FILE* const games = fopen(path.c_str(), "a");
    FILE* const shared_log = fopen(path.c_str(), "a");
    ASSERT_NE(games, nullptr);
    ASSERT_NE(shared_log, nullptr);
    // The buffering mode has to be chosen before anything else is done with the stream. Both
    // streams are open for appending, so each write lands at the end of the file and the file
    // shows the true order of the writes.
    setvbuf(games, nullptr, _IOLBF, BUFSIZ);
    GlobalState.logfile = shared_log;
    renderer.log = shared_log;
    streams.forget();
    Move* const moves = line({"e4", "e5"}, "*");
    moves->Comment = comments({"abcdefghijkl"});
    output_game(renderer, streams, game(moves), games);
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    // "1. e4 {" is already out when the 12-character word is found too long for the width of 10;
    // the report follows, and then the word on a line of its own. "} 1... e5" takes 9 columns, and
    // the separator would be the tenth, so "*" moves to the next line.
    EXPECT_EQ(text.str(), "1. e4 {\n"
                          "String length 12 is too long for the line length of 10:\n"
                          "abcdefghijkl\n"
                          "\n"
                          "abcdefghijkl\n"
                          "} 1... e5\n"
                          "*\n"
                          "\n");
    GlobalState.logfile = log;
    renderer.log = log;
    fclose(games);
    fclose(shared_log);
    streams.forget();
    std::filesystem::remove(path);
}

TEST_F(OutputTest, GameFromAFenStartsAtItsMoveNumberAndSide) {
    GlobalState.output_format = SOURCE;
    GlobalState.tag_output_format = NO_TAGS;
    // The 'b' and the final 23 supply the start: Black's first move is written "23...", and
    // White's move after it raises the number to 24.
    set_tag(FEN_TAG, "8/8/8/8/8/8/8/K1k5 b - - 0 23");
    Move* const moves = line({"Kd2", "Kb2", "Ke3"}, "*");
    const Game fen_game = game(moves);
    output_game(renderer, streams, fen_game, out);
    EXPECT_EQ(output(), "23... Kd2 24. Kb2 Ke3 *\n\n");

    // Plies count from 46, so a limit of 46 leaves only Black's first move.
    FILE* const fp = tmpfile();
    GlobalState.output_ply_limit = 46;
    output_game(renderer, streams, fen_game, fp);
    EXPECT_EQ(contents(fp), "23... Kd2 *\n\n");
    fclose(fp);
}

TEST_F(OutputTest, MoveNumbersOfAnySizeAreWrittenInFull) {
    GlobalState.output_format = SOURCE;
    print_move_list(renderer, 123456, FALSE, line({"e5", "Nf3"}), nullptr);
    print_separator(renderer);
    // Only one move follows the largest number, and it is Black's: White's next move would need a
    // number that no longer fits in 32 bits.
    print_move_list(renderer, 4294967295u, FALSE, line({"Kh1"}), nullptr);
    terminate_line(renderer);
    EXPECT_EQ(output(), "123456... e5 123457. Nf3 4294967295... Kh1\n");
}

TEST_F(OutputTest, GamesWithoutMovesShowTheResultTag) {
    GlobalState.tag_output_format = NO_TAGS;
    GlobalState.output_format = SOURCE;
    set_tag(RESULT_TAG, "1/2-1/2");
    // The Result tag is shown even though results are switched off, so the text for a game without
    // moves is never empty here.
    GlobalState.keep_results = FALSE;
    output_game(renderer, streams, game(nullptr), out);
    EXPECT_EQ(output(), "1/2-1/2\n\n");

    FILE* const fp = tmpfile();
    set_tag(RESULT_TAG, nullptr);
    output_game(renderer, streams, game(nullptr), fp);
    EXPECT_EQ(contents(fp), "*\n\n");
    EXPECT_EQ(logged(), "Internal error: Zero move game with no result\n");
    fclose(fp);
    // With no Result tag to show, the writer stored a "*" value of its own in the shared array.
    // That value came from the allocator and does not belong to texts, so it is freed here.
    free(tags[RESULT_TAG]);
}

// A fragment with neither moves nor result is written as a complete game of
// unknown result, so that reading the output again gives the same game back.
TEST_F(OutputTest, GamesWithoutMovesOrResultGetTheUnknownResult) {
    GlobalState.tag_output_format = SEVEN_TAG_ROSTER;
    set_tag(SITE_TAG, "Leningrad ");
    // The unknown result has to be filled in before the tag section is written, since the Result
    // line already shows "*". The blank at the end of the Site value is kept as it is.
    output_game(renderer, streams, game(nullptr), out);
    EXPECT_EQ(output(), "[Event \"?\"]\n[Site \"Leningrad \"]\n[Date \"????.??.??\"]\n"
                        "[Round \"?\"]\n[White \"?\"]\n[Black \"?\"]\n[Result \"*\"]\n\n*\n\n");
    free(tags[RESULT_TAG]);
}

TEST_F(OutputTest, MoveNotations) {
    struct Case {
        OutputFormat format;
        MoveClass class_;
        // Four characters: the from square, then the to square. For moves without squares,
        // "\0\0\0" provides four zero bytes, the fourth being the string's own end, so reading
        // squares[3] stays within the literal.
        const char* squares;
        Piece piece;
        Piece promoted;
        CheckStatus check;
        Boolean keep_checks;
        const char* text;
        const char* expected;
    };
    // The long notations are built from the squares, pieces and check status, so "Qh5+" with CHECK
    // becomes "d1-h5+". SAN and SOURCE start from the move's text and lose the marks at its end
    // when checks are not kept. ELALG differs from LALG by the piece letter and the "ep" suffix.
    const Case cases[] = {
        {HALG, PAWN_MOVE, "e2e4", PAWN, EMPTY, NOCHECK, TRUE, "e4", "e2-e4"},
        {LALG, PAWN_MOVE, "e2e4", PAWN, EMPTY, NOCHECK, TRUE, "e4", "e2e4"},
        {ELALG, PAWN_MOVE, "e2e4", PAWN, EMPTY, NOCHECK, TRUE, "e4", "e2e4"},
        {HALG, PAWN_MOVE_WITH_PROMOTION, "e7e8", PAWN, QUEEN, NOCHECK, TRUE, "e8=Q", "e7-e8Q"},
        {HALG, PAWN_MOVE_WITH_PROMOTION, "e7e8", PAWN, KING, NOCHECK, TRUE, "e8=K", "e7-e8?"},
        {LALG, PAWN_MOVE_WITH_PROMOTION, "e7e8", PAWN, QUEEN, NOCHECK, TRUE, "e8=Q", "e7e8Q"},
        {ELALG, PAWN_MOVE_WITH_PROMOTION, "e7d8", PAWN, KNIGHT, NOCHECK, TRUE, "exd8=N", "e7d8N"},
        {HALG, ENPASSANT_PAWN_MOVE, "e5d6", PAWN, EMPTY, NOCHECK, TRUE, "exd6", "e5-d6"},
        {LALG, ENPASSANT_PAWN_MOVE, "e5d6", PAWN, EMPTY, NOCHECK, TRUE, "exd6", "e5d6"},
        {ELALG, ENPASSANT_PAWN_MOVE, "e5d6", PAWN, EMPTY, NOCHECK, TRUE, "exd6", "e5d6ep"},
        {HALG, PIECE_MOVE, "g1f3", KNIGHT, EMPTY, NOCHECK, TRUE, "Nf3", "g1-f3"},
        {LALG, PIECE_MOVE, "g1f3", KNIGHT, EMPTY, NOCHECK, TRUE, "Nf3", "g1f3"},
        {ELALG, PIECE_MOVE, "g1f3", KNIGHT, EMPTY, NOCHECK, TRUE, "Nf3", "Ng1f3"},
        {HALG, KINGSIDE_CASTLE, "e1g1", KING, EMPTY, NOCHECK, TRUE, "O-O", "e1-g1"},
        {ELALG, KINGSIDE_CASTLE, "e1g1", KING, EMPTY, NOCHECK, TRUE, "O-O", "e1g1"},
        {LALG, QUEENSIDE_CASTLE, "e8c8", KING, EMPTY, NOCHECK, TRUE, "O-O-O", "e8c8"},
        {HALG, NULL_MOVE, "\0\0\0", EMPTY, EMPTY, NOCHECK, TRUE, "--", "--"},
        {LALG, NULL_MOVE, "\0\0\0", EMPTY, EMPTY, NOCHECK, TRUE, "--", "--"},
        {ELALG, NULL_MOVE, "\0\0\0", EMPTY, EMPTY, NOCHECK, TRUE, "--", "--"},
        {LALG, UNKNOWN_MOVE, "\0\0\0", EMPTY, EMPTY, NOCHECK, TRUE, "Zz", "???"},
        {HALG, PIECE_MOVE, "d1h5", QUEEN, EMPTY, CHECK, TRUE, "Qh5+", "d1-h5+"},
        {HALG, PIECE_MOVE, "d1h5", QUEEN, EMPTY, CHECK, FALSE, "Qh5+", "d1-h5"},
        {ELALG, PIECE_MOVE, "d8h4", QUEEN, EMPTY, CHECKMATE, TRUE, "Qh4#", "Qd8h4#"},
        {SAN, PIECE_MOVE, "h5f7", QUEEN, EMPTY, CHECKMATE, TRUE, "Qxf7#", "Qxf7#"},
        {SAN, PIECE_MOVE, "h5f7", QUEEN, EMPTY, CHECKMATE, FALSE, "Qxf7#", "Qxf7"},
        {SOURCE, PIECE_MOVE, "b1c3", KNIGHT, EMPTY, CHECK, FALSE, "Nc3+", "Nc3"},
        {SAN, PAWN_MOVE_WITH_PROMOTION, "d7e8", PAWN, KNIGHT, CHECK, FALSE, "dxe8=N+", "dxe8=N"},
    };
    // Leaves the move text as the only item, so each expected value is the bare notation.
    GlobalState.keep_move_numbers = FALSE;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expected) + " from " + c.text);
        Move* const m = move(c.text);
        m->class_ = c.class_;
        m->from_col = c.squares[0];
        m->from_rank = c.squares[1];
        m->to_col = c.squares[2];
        m->to_rank = c.squares[3];
        m->piece_to_move = c.piece;
        m->promoted_piece = c.promoted;
        m->check_status = c.check;
        GlobalState.output_format = c.format;
        GlobalState.keep_checks = c.keep_checks;
        Renderer text(log);
        EXPECT_EQ(print_move(text, 1, TRUE, TRUE, m), FALSE);
        terminate_line(text);
        EXPECT_EQ(ready(text), std::string(c.expected) + "\n");
    }
}

// An empty move is logged, and the run goes on: neither text nor a number is written for it, but
// its NAG is.
TEST_F(OutputTest, EmptyMoveTextIsReportedAndItsAnnotationsStillWritten) {
    GlobalState.output_format = SOURCE;
    Move* const m = move("");
    m->Nags = strings({"$2"});
    print_move(renderer, 1, TRUE, TRUE, m);
    terminate_line(renderer);
    EXPECT_EQ(output(), "$2\n");
    EXPECT_EQ(logged().rfind("Internal error: Empty move in print_move.\n", 0), 0u);
}

TEST_F(OutputTest, FenCommentHoldsTheLongestFenString) {
    // 64 pieces, every castling right, an en passant square and the largest numbers.
    Board* const board = new_fen_board("pppppppp/pppppppp/pppppppp/pppppppp/PPPPPPPP/PPPPPPPP/"
                                       "PPPPPPPP/PPPPPPPP w KQkq - 0 1",
                                       GlobalState.logfile);
    ASSERT_NE(board, nullptr);
    board->EnPassant = TRUE;
    board->ep_col = 'e';
    board->ep_rank = '3';
    // Replaces the 0 and 1 read from the FEN. Both counters now print with ten digits, the most a
    // 32-bit number can have, which makes the comment as long as it can get.
    board->halfmove_clock = 4294967295u;
    board->move_number = 4294967295u;
    EXPECT_STREQ(build_FEN_comment(renderer, board),
                 "{ \"pppppppp/pppppppp/pppppppp/pppppppp/PPPPPPPP/PPPPPPPP/PPPPPPPP/PPPPPPPP"
                 " w KQkq e3 4294967295 4294967295\" }");
    EXPECT_EQ(logged(), "");
    free_board(board);
}

// Only the four pieces a pawn can become have letters. Anything else gives '?', which is how
// "e7-e8?" comes about in the notation table.
TEST_F(OutputTest, PromotedPieceLetters) {
    const std::pair<Piece, char> cases[] = {{KNIGHT, 'N'}, {BISHOP, 'B'}, {ROOK, 'R'},
                                            {QUEEN, 'Q'},  {PAWN, '?'},   {KING, '?'},
                                            {EMPTY, '?'},  {OFF, '?'}};
    for (const auto& [piece, letter] : cases) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(promoted_piece_letter(piece), letter);
    }
}

// Format names and suffixes

TEST_F(OutputTest, FormatNamesAreWholeNames) {
    // Names count in all lower case or all upper case, and an empty name selects SOURCE. The
    // "lalg" row ends in six piece letters; the check after the loop shows that the knight is
    // still "N" and did not become "S".
    const std::pair<const char*, OutputFormat> cases[] = {
        {"", SOURCE},     {"san", SAN},   {"SAN", SAN},   {"epd", EPD},     {"EPD", EPD},
        {"lalg", LALG},   {"LALG", LALG}, {"halg", HALG}, {"HALG", HALG},   {"elalg", ELALG},
        {"ELALG", ELALG}, {"uci", UCI},   {"cm", CM},     {"CM", CM},       {"json", JSON},
        {"JSON", JSON},
        // Piece letters after the name of a format that writes no piece names are ignored.
        {"lalgBSLTDK", LALG},
    };
    for (const auto& [name, format] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(which_output_format(name), format);
    }
    EXPECT_STREQ(piece_str(KNIGHT), "N");
}

TEST_F(OutputTest, FormatNameWithPieceLettersSetsThem) {
    // The letters last for the run; the test puts the default ones back.
    const char* defaults[NUM_PIECE_VALUES];
    // Saves the pointers, which is enough because the strings themselves are not edited here. They
    // must be put back at the end, as other tests expect the default letters.
    std::copy(std::begin(output_piece_characters), std::end(output_piece_characters), defaults);
    // The letters stand for pawn, knight, bishop, rook, queen and king in that order, so "BSLTDK"
    // makes the knight "S" and the queen "D".
    EXPECT_EQ(which_output_format("sanBSLTDK"), SAN);
    EXPECT_STREQ(piece_str(KNIGHT), "S");
    EXPECT_STREQ(piece_str(QUEEN), "D");
    // A '+' joins a further letter to the name before it: "N+n" is one name, "Nn", and the bishop
    // is still the "B" that follows.
    EXPECT_EQ(which_output_format("ELALGPN+nBRQK"), ELALG);
    EXPECT_STREQ(piece_str(KNIGHT), "Nn");
    EXPECT_STREQ(piece_str(BISHOP), "B");
    // Lower-case names that no move starts with are letters like any other.
    EXPECT_EQ(which_output_format("jsonpnsrqk"), JSON);
    EXPECT_STREQ(piece_str(BISHOP), "s");
    std::copy(std::begin(defaults), std::end(defaults), output_piece_characters);
}

TEST_F(OutputTest, UnknownFormatNamesEndTheRun) {
    // A death test matches what the child process writes to stderr, so the log has to go there.
    // TearDown closes the fixture's own log, so stderr stays open.
    GlobalState.logfile = stderr;
    // Text after a name is refused too, but for piece letters.
    for (const char* name : {"Cm", "x", "Lalg", "epdx", "epd anything", "cmx", "lalgBSLT",
                             "ucipnbrqk", "halgPPPPPP"}) {
        SCOPED_TRACE(name);
        // The call runs in a child process, so the exit does not end the tests. The pattern is
        // anchored at both ends: the message must be all that is printed, and it must repeat the
        // full name.
        EXPECT_EXIT(which_output_format(name), ::testing::ExitedWithCode(1),
                    std::string("^Unknown output format ") + name + "\\.\n$");
    }
    // Too few letters after a format that uses them get a message of their own, while "lalgBSLT"
    // above is refused as an unknown name.
    EXPECT_EXIT(which_output_format("SANPNB"), ::testing::ExitedWithCode(1),
                "Insufficient piece letters");
}

TEST_F(OutputTest, PieceLettersThatMovesCannotBeReadWithAreRefused) {
    GlobalState.logfile = stderr;
    // Names shared by two pieces, names that start like a pawn move or a capture, and
    // names with other characters than letters.
    for (const char* value : {"sanPPPPPP", "sanPNBRQN", "sanabcdef", "sanPNbRQK", "sanPNBRQx",
                              "sanP1BRQK", "sanPNB-QK", "elalgPN+nN+nRQK", "jsonPNB QK"}) {
        // The value holds '+' signs, which the pattern takes as they are.
        std::string shown;
        // Builds the pattern character by character, since the message repeats the value and a
        // bare '+' in a regular expression would mean repetition.
        for (const char ch : std::string_view(value)) {
            shown += ch == '+' ? std::string("\\+") : std::string(1, ch);
        }
        SCOPED_TRACE(value);
        EXPECT_EXIT(which_output_format(value), ::testing::ExitedWithCode(1),
                    std::string("^Unusable piece letters in -W") + shown +
                        ": .*\nThe argument should be of the form -WsanPNBRQK\\.\n$");
    }
}

TEST_F(OutputTest, FileSuffixes) {
    const std::pair<OutputFormat, const char*> cases[] = {
        {EPD, ".epd"},  {CM, ".cm"},    {SAN, ".pgn"},   {SOURCE, ".pgn"},
        {LALG, ".pgn"}, {HALG, ".pgn"}, {ELALG, ".pgn"}, {UCI, ".pgn"}, {JSON, ".jsonl"},
    };
    for (const auto& [format, suffix] : cases) {
        SCOPED_TRACE(format);
        EXPECT_STREQ(output_file_suffix(format), suffix);
    }
}

// EPD writer

TEST_F(OutputTest, EpdGameCommentNamesPlayersAndEventSiteDate) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, const char*>> tags_set;
        const char* expected;
    };
    const Case cases[] = {
        {"no tags", {}, "c0 \"-\";"},
        {"players and date",
         {{WHITE_TAG, "A"}, {BLACK_TAG, "B"}, {DATE_TAG, "2000.01.01"}},
         "c0 \"A-B 2000.01.01\";"},
        {"all five",
         {{DATE_TAG, "D"}, {SITE_TAG, "S"}, {EVENT_TAG, "E v"}, {BLACK_TAG, "B"}, {WHITE_TAG, "W"}},
         "c0 \"W-B E v S D\";"},
        {"only Black and Site", {{BLACK_TAG, "B"}, {SITE_TAG, "S"}}, "c0 \"-B S\";"},
        // The operand is one EPD string however its values end: quotes and backslashes
        // inside are escaped, and a ';' stays inside the quotes.
        {"quotes, backslashes and a semicolon",
         {{WHITE_TAG, "O\"Brien"}, {BLACK_TAG, "C:\\x\\"}, {EVENT_TAG, "a;b"}},
         "c0 \"O\\\"Brien-C:\\\\x\\\\ a;b\";"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the tags of the row before; otherwise its players or date would slip into this
        // row's comment.
        std::fill(tags.begin(), tags.end(), nullptr);
        for (const auto& [tag, value] : c.tags_set) {
            set_tag(tag, value);
        }
        // The caller owns the returned string and frees it. Its order is fixed, players, event,
        // site and date, whatever order the tags were set in. With one player known the dash
        // stays, as in "-B S"; with nothing known it is all that is left.
        char* const comment = format_epd_game_comment(tags.data());
        EXPECT_STREQ(comment, c.expected);
        free(comment);
    }
}

TEST_F(OutputTest, EpdWriterGivesOneLinePerPositionAndOneAfterTheLastMove) {
    set_tag(WHITE_TAG, "A");
    set_tag(BLACK_TAG, "B");
    set_tag(DATE_TAG, "2000.01.01");
    set_tag(ANNOTATOR_TAG, "not written");
    Move* const moves = line({"e4", "e5"}, "1-0");
    // Each move holds the position before it is played, so the moves give one line each and the
    // position after the last move has to come from the final board.
    moves->epd = text("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    moves->next->epd = text("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
    moves->Comment = comments({"not written"});
    moves->Variants = variation(line({"d4"}));
    // The starting position serves as the final board, so the third expected line equals the
    // first. That line is made from the board, not from a string stored in a move.
    Board* const final_board = new_game_board(nullptr, GlobalState.logfile);
    print_epd_game(renderer, game(moves), 1, TRUE, final_board);
    // The second line is 76 columns long and still is not split at the width of 75: each position
    // must stay on one line. Comments, variations and tags other than those in c0 leave no trace.
    EXPECT_EQ(output(),
              "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - c0 \"A-B 2000.01.01\";\n"
              "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 c0 \"A-B "
              "2000.01.01\";\n"
              "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - c0 \"A-B 2000.01.01\";\n");

    // Without a final board or a stored position.
    Renderer text(log);
    // A move without a stored position still gets its line, with nothing before " c0", and the gap
    // is logged. With no final board the line after the last move is left out.
    moves->next->epd = nullptr;
    print_epd_game(text, game(moves), 1, TRUE, nullptr);
    EXPECT_EQ(ready(text), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - c0 \"A-B "
                           "2000.01.01\";\n c0 \"A-B 2000.01.01\";\n");
    EXPECT_EQ(logged(), "Internal error: Missing EPD\n");

    Renderer silent(log);
    GlobalState.check_only = TRUE;
    print_epd_game(silent, game(moves), 1, TRUE, final_board);
    EXPECT_EQ(ready(silent), "");
    free_board(final_board);
}

// CM writer

TEST_F(OutputTest, CmGamesListMovePairsInFixedColumns) {
    set_tag(WHITE_TAG, "A");
    set_tag(BLACK_TAG, "B");
    const std::string head = "WHITE: A\nBLACK: B\n\n";
    // A full line is 5 columns for the number and two move fields of 15, so a comment or result
    // starts at column 5 + 15 + 15 = 35. That is where the runs of 35 spaces in the expected texts
    // come from.
    const std::string dots_black = "...            ";      // "..." in a 15-column field
    const std::string continuation = "     " + dots_black; // the next pair's White column
    struct Case {
        const char* name;
        Move* moves;
        std::string expected;
    };
    Move* const mate = line({"f3", "e5", "g4", "Qh4++"}, "0-1");
    // Marks the fourth move, "Qh4++", as mate. It is this status that suppresses the "0-1" text,
    // as the result itself is still on the move.
    nth(mate, 3)->check_status = CHECKMATE;
    Move* const white_commented = line({"e4", "e5"});
    white_commented->Comment = comments({"good"});
    Move* const black_commented = line({"e4", "e5"}, "0-1");
    black_commented->next->Comment = comments({"c"});
    Move* const white_commented_result = line({"e4"}, "1-0");
    white_commented_result->Comment = comments({"resigned"});
    // A comment or result after White's move interrupts the pair: Black's field is filled with
    // dots, and the next line repeats the dots in White's field before Black's move. When a move
    // has both, the comment comes first and the result follows on a line of its own.
    const Case cases[] = {
        {"two and a half moves", line({"e4", "e5", "Nf3"}),
         "  1. e4             e5             \n  2. Nf3            \n"},
        {"White wins after White's move", line({"e4"}, "1-0"),
         "  1. e4             " + dots_black + "; and black resigns\n" + continuation + "\n\n"},
        {"draw after Black's move", line({"e4", "e5"}, "1/2-1/2"),
         "  1. e4             e5             ; draw\n\n"},
        {"mate shows no result", mate,
         "  1. f3             e5             \n  2. g4             Qh4++          \n\n"},
        {"comment on White's move", white_commented,
         "  1. e4             " + dots_black + "; good\n" + continuation + "e5             \n\n"},
        {"comment and result on Black's move", black_commented,
         "  1. e4             e5             ; c\n" + std::string(35, ' ') +
             "; and white resigns\n\n"},
        {"comment and result on White's move", white_commented_result,
         "  1. e4             " + dots_black + "; resigned\n" + "    " + " " + dots_black +
             std::string(15, ' ') + "; and black resigns\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer text(log);
        output_cm_game(text, 1, TRUE, game(c.moves));
        EXPECT_EQ(ready(text), head + c.expected);
    }
    EXPECT_EQ(logged(), "");
}

TEST_F(OutputTest, CmCommentsWrapAtTheWidthUnderTheirColumn) {
    // The move comment starts at column 35, and "; alpha beta" brings the line to 47. A space and
    // "gamma" would reach 53, past 50, so the rest goes to a new line with its own "; " under the
    // same column.
    set_output_line_length(50);
    Move* const moves = line({"e4", "e5"});
    moves->Comment = comments({"alpha beta", "gamma delta"});
    output_cm_game(renderer, 1, TRUE, game(moves, comments({"one two three four five six seven"})));
    EXPECT_EQ(output(), "WHITE: \nBLACK: \n\n"
                        "; one two three four five six seven\n"
                        "  1. e4             ...            ; alpha beta\n" +
                            std::string(35, ' ') + "; gamma delta\n" +
                            "     ...            e5             \n\n");

    // The opening comment is written even when comments are not kept; it wraps at column 0.
    Renderer text(log);
    // "; one two three four" is exactly 20 columns and stays on one line, so only "five" moves
    // down.
    set_output_line_length(20);
    GlobalState.keep_comments = FALSE;
    output_cm_game(text, 1, TRUE, game(nullptr, comments({"one two three four five"})));
    EXPECT_EQ(ready(text), "WHITE: \nBLACK: \n\n; one two three four\n; five\n\n");
}

TEST_F(OutputTest, CmGameFromAnotherPositionIsReportedAndStillWritten) {
    // Starting at move 5 with Black to move cannot be laid out in numbered pairs. The log says so,
    // and the moves are still written in their fields, without a number.
    output_cm_game(renderer, 5, FALSE, game(line({"Kd2"})));
    EXPECT_EQ(output(), "WHITE: \nBLACK: \n\nKd2            \n\n");
    EXPECT_EQ(
        logged().rfind("Unable to output CM games other than from the starting position.\n", 0),
        0u);
}

// The result is compared as a whole string: "1-0 " with a blank at its end is no win but an
// incomplete result, while the short "1/2" counts as a draw.
TEST_F(OutputTest, CmResults) {
    const std::pair<const char*, const char*> cases[] = {
        {"1-0", "; and black resigns"}, {"0-1", "; and white resigns"},
        {"1/2-1/2", "; draw"},          {"1/2", "; draw"},
        {"*", "; incomplete result"},   {"1-0 ", "; incomplete result"},
    };
    for (const auto& [result, expected] : cases) {
        SCOPED_TRACE(result);
        Renderer text(log);
        output_cm_result(text, result);
        // No terminate_line is needed here: this text is ready as soon as it is written, and it
        // ends without a newline.
        EXPECT_EQ(ready(text), expected);
    }
}

} // namespace
