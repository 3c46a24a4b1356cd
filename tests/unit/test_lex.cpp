// The lexer: tokens and their values, lexical messages with and without their context,
// tag names, strings, comments, skipping, and input that is not PGN at all.
#include "reading/lex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frame/mymalloc.h"
#include "game/record.h"
#include "game/tagnames.h"
#include "rules/decode.h"
#include "run/run.h"

#include "test_support.h"

namespace {

// Tells a comment without a text list from an empty one: the first gives "COMMENT (dropped)",
// while {} has one empty part and gives "COMMENT " with its trailing space.
std::string comment_text(const CommentList* comment) {
    std::string text = "COMMENT";
    if (comment->Comment == nullptr) {
        return text + " (dropped)";
    }
    // A space precedes the first part and a bar each later one, so an empty part still shows:
    // first, an empty line and third come out as "first||third".
    const char* separator = " ";
    for (const StringList* part = comment->Comment; part != nullptr; part = part->next) {
        text += separator;
        text += part->str;
        separator = "|";
    }
    return text;
}

// Describes the token the lexer read last, releasing its value.
std::string describe(Lexer& lexer, TokenType token) {
    // The token decides which member of the value is read and freed, so it must be the one just
    // read, and a value can be described once: the freed pointer is left in place, and a second
    // call would read released memory.
    YYSTYPE& yylval = lexer.value();
    std::string text;
    switch (token) {
    case TAG:
        return std::string("TAG ") + tag_header_string(static_cast<TagName>(yylval.tag_index));
    case STRING:
    case NAG:
    case TERMINATING_RESULT:
        text = std::string(token == STRING ? "STRING "
                           : token == NAG  ? "NAG "
                                           : "RESULT ") +
               yylval.token_string;
        free(yylval.token_string);
        return text;
    case COMMENT:
        text = comment_text(yylval.comment);
        free_comment_list(yylval.comment);
        return text;
    // Needs a move record. A skimmed move has a null move_details, so a caller that skims must
    // deal with it before coming here, as the trace lambda of NextTokenReadsAsTheGeneralScanner
    // does.
    case MOVE:
        text = std::string("MOVE ") + reinterpret_cast<const char*>(yylval.move_details->move);
        free_move_list(yylval.move_details);
        return text;
    case MOVE_NUMBER:
        return "NUMBER " + std::to_string(yylval.move_number);
    case CHECK_SYMBOL:
        return "CHECK";
    case RAV_START:
        return "(";
    case RAV_END:
        return ")";
    case ERROR_TOKEN:
        return "ERROR";
    case ALPHA:
        return "ALPHA";
    // A token without a case of its own shows its number, so a failed comparison still tells which
    // one came.
    default:
        return "token " + std::to_string(token);
    }
}

// Gives each test an empty log, an input path and a lexer made by input(). The usual path is
// tokens_of(), which writes the text to the file, reads it to EOF_TOKEN and describes each token;
// logged() then gives the messages. Tag names added by one test are not taken out here, which is
// why tests compare the table's length with an earlier reading and not with a fixed number.
class LexTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { prepare_tables(); }

    void SetUp() override {
        // Saved before the fields below are changed, so that TearDown puts back the former log
        // file, verbosity and whatever a test switched, such as keep_comments.
        saved_state = GlobalState;
        log = tmpfile();
        ASSERT_NE(log, nullptr);
        // The lexer writes to the log it is given; the tag table's own messages go here too.
        GlobalState.logfile = log;
        GlobalState.verbose = FALSE;
        // The process id keeps test processes running side by side from overwriting each other's
        // input. Within one process the tests share the path, one after the other.
        path = (std::filesystem::temp_directory_path() /
                ("lex_test_" + std::to_string(getpid()) + ".pgn"))
                   .string();
    }

    void TearDown() override {
        // The lexer holds the log pointer it was given, so it goes before the log is closed.
        // Restoring GlobalState afterwards removes the last pointer to the closed log.
        lexer.reset();
        fclose(log);
        GlobalState = saved_state;
        std::filesystem::remove(path);
    }

    // Makes text the input of a new lexer, whose messages go to messages.
    void input(const std::string& text, FILE* messages = nullptr) {
        // The former lexer is destroyed before the file it was reading is rewritten under the same
        // name.
        lexer.reset();
        // Binary mode and a write by size put the bytes in the file unchanged, which the tests
        // with \r\n and with NUL bytes depend on.
        FILE* const fp = fopen(path.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        fwrite(text.data(), 1, text.size(), fp);
        fclose(fp);
        lexer = std::make_unique<Lexer>(messages != nullptr ? messages : log);
        ASSERT_TRUE(lexer->input().open_file(path.c_str(), NORMALFILE));
    }

    // This member hides the function of the same name, so the call needs the leading :: to reach
    // it.
    std::string describe(TokenType token) { return ::describe(*lexer, token); }

    // Each token is described before the next is read, because the lexer holds just the current
    // value and describe() also has to release it.
    std::vector<std::string> tokens() {
        std::vector<std::string> found;
        TokenType token;
        while ((token = lexer->get_next_symbol()) != EOF_TOKEN) {
            found.push_back(describe(token));
        }
        return found;
    }

    std::vector<std::string> tokens_of(const std::string& text) {
        input(text);
        return tokens();
    }

    // Returns the messages of the whole test so far, not of the last input. A test that wants one
    // input's share notes ftell(log) beforehand and cuts the text there.
    std::string logged() { return contents(log); }

    // The file-and-line prefix of a message about the given line.
    std::string context(int line) {
        return "File " + path + ": Line number: " + std::to_string(line) + "\n";
    }

    StateInfo saved_state;
    FILE* log = nullptr;
    std::string path;
    std::unique_ptr<Lexer> lexer;
};

using Tokens = std::vector<std::string>;

TEST_F(LexTest, TokensOfWellFormedText) {
    struct Case {
        const char* text;
        Tokens tokens;
    };
    // A run of + and # makes one CHECK, and a longer run of ! and ? takes the number of its first
    // two marks, so !!? is $3 and ?!! is $6. A % drops the rest of its line: of "e4 % e5 d4" just
    // e4 remains. Castling written with zeros comes out with letters, and a lone 1/2 as the full
    // draw result.
    const std::vector<Case> cases = {
        {"e4+ e8=Q# Nf3 !?", {"MOVE e4", "CHECK", "MOVE e8=Q", "CHECK", "MOVE Nf3", "NAG $5"}},
        {"e4+#+ d5", {"MOVE e4", "CHECK", "MOVE d5"}},
        {"0-0-0 O-O-O 0-0 O-O", {"MOVE O-O-O", "MOVE O-O-O", "MOVE O-O", "MOVE O-O"}},
        {"0-0+", {"MOVE O-O", "CHECK"}},
        {"1/2 1/2-1/2 1-0 0-1 *",
         {"RESULT 1/2-1/2", "RESULT 1/2-1/2", "RESULT 1-0", "RESULT 0-1", "RESULT *"}},
        {"12. 3... 7e4", {"NUMBER 12", "NUMBER 3", "NUMBER 7", "MOVE e4"}},
        {"1.e4 e5 2.Nf3", {"NUMBER 1", "MOVE e4", "MOVE e5", "NUMBER 2", "MOVE Nf3"}},
        {"! ? !! ?? !? ?! !!? ?!!",
         {"NAG $1", "NAG $2", "NAG $3", "NAG $4", "NAG $5", "NAG $6", "NAG $3", "NAG $6"}},
        {"$14 $ $0", {"NAG $14", "NAG $", "NAG $0"}},
        {"(e4 (d4)) ", {"(", "MOVE e4", "(", "MOVE d4", ")", ")"}},
        {"-- e4", {"MOVE --", "MOVE e4"}},
        {"e4 % e5 d4\n%d4\nc4", {"MOVE e4", "MOVE c4"}},
        {"\\x e4 \\", {"MOVE e4"}},
        {"e4\r\ne5\re6\n", {"MOVE e4", "MOVE e5", "MOVE e6"}},
        {"[Event \"Open\"]", {"TAG Event", "STRING Open"}},
        {"[\nEvent\"x\"]", {"TAG Event", "STRING x"}},
        {"[ ]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tokens_of(c.text), c.tokens);
    }
    // Checked once after the loop, as the log gathers the messages of all the rows: not one of
    // them may cause a message.
    EXPECT_EQ(logged(), "");
}

TEST_F(LexTest, StringsKeepTheirBackslashes) {
    struct Case {
        const char* text;
        const char* value;
    };
    // A backslash stays in the value but decides where the string ends. In "a\"b" the inner quote
    // is escaped and belongs to the value; in "x\\" the second backslash is itself escaped, so the
    // quote after it closes the string and e4 lies outside.
    const std::vector<Case> cases = {
        {R"("a\"b")", R"(a\"b)"},
        {R"("x\\" e4)", R"(x\\)"},
        {R"("")", ""},
        {R"("a b ; { } ( ) %")", "a b ; { } ( ) %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Tokens found = tokens_of(c.text);
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found[0], std::string("STRING ") + c.value);
    }
    EXPECT_EQ(logged(), "");
}

TEST_F(LexTest, StringOpenAtTheEndOfItsLine) {
    struct Case {
        const char* line;
        const char* value;
    };
    // The value loses its last character when it has two or more.
    const std::vector<Case> cases = {
        {"[Event \"Open", "Ope"},
        {"[Event \"Open\\", "Open"},
        {"[Event \"O", "O"},
        {"[Event \"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(tokens_of(std::string(c.line) + "\ne4\n"),
                  (Tokens{"TAG Event", std::string("STRING ") + c.value, "MOVE e4"}));
        EXPECT_NE(logged().find(std::string("Missing closing quote in ") + c.line + "\n"),
                  std::string::npos);
    }
}

TEST_F(LexTest, CommentsSpanLinesAndCountThem) {
    EXPECT_EQ(tokens_of("{first\n\nthird} )"), (Tokens{"COMMENT first||third"}));
    // The stray ')' is reported on the line where the comment ended.
    EXPECT_EQ(logged(), context(3) + "Too many ')' found.\n");

    // Braces do not nest: the second { is plain text and the first } ends the comment.
    EXPECT_EQ(tokens_of("{a { b} {}"), (Tokens{"COMMENT a { b", "COMMENT "}));

    // With comments not kept, the token still arrives but without text, so the parser's sequence
    // of tokens does not depend on the setting.
    GlobalState.keep_comments = FALSE;
    EXPECT_EQ(tokens_of("{a\nb} e4"), (Tokens{"COMMENT (dropped)", "MOVE e4"}));
}

TEST_F(LexTest, CommentOpenAtTheEndOfTheInput) {
    EXPECT_EQ(tokens_of("e4 {never\nclosed\n"), (Tokens{"MOVE e4", "COMMENT never|closed"}));
    EXPECT_EQ(logged(), context(2) + "Missing '}' to close the comment begun on line 1.\n");
}

TEST_F(LexTest, LexicalMessages) {
    struct Case {
        const char* text;
        Tokens tokens;
        std::string log;
    };
    // Rows differ in whether a message comes with a token. A run of unknown characters such as
    // ,,;: gives one ERROR and names just its first character, while Z and y give an ALPHA and a
    // message each. Move text like Nbd that makes no move is reported without a token. The context
    // line stands before most messages, but after the one for a single '-', and is absent for an
    // unmatched brace.
    const std::vector<Case> cases = {
        {") e4", {"MOVE e4"}, context(1) + "Too many ')' found.\n"},
        {"e4 } e5", {"MOVE e4", "MOVE e5"}, "Unmatched comment end.\n"},
        {"a;b",
         {"ERROR"},
         context(1) + "Unknown move text a.\n" + context(1) + "Unknown character ; (Hex: 3b).\n" +
             context(1) + "Unknown move text b.\n"},
        {"e4 ,,;: e5",
         {"MOVE e4", "ERROR", "MOVE e5"},
         context(1) + "Unknown character , (Hex: 2c).\n"},
        {"Zy e4",
         {"ALPHA", "ALPHA", "MOVE e4"},
         context(1) + "Unknown character Z (Hex: 5a).\n" + context(1) +
             "Unknown character y (Hex: 79).\n"},
        {"e4 <>= e5", {"MOVE e4", "MOVE e5"}, context(1) + "Operator in illegal context: <.\n"},
        {"e4 - e5", {"MOVE e4", "MOVE e5"}, "Single '-' not allowed.\n" + context(1)},
        {"Nbd e4", {"MOVE e4"}, context(1) + "Unknown move text Nbd.\n"},
        {"\n\nxyz",
         {"ALPHA", "ALPHA"},
         context(3) + "Unknown move text x.\n" + context(3) + "Unknown character y (Hex: 79).\n" +
             context(3) + "Unknown character z (Hex: 7a).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The log's length so far, so that the comparison below sees this row's messages alone.
        const long start = ftell(log);
        EXPECT_EQ(tokens_of(c.text), c.tokens);
        EXPECT_EQ(logged().substr(static_cast<size_t>(start)), c.log);
        // Puts the position back at the end, wherever reading the log left it, so that the next
        // row's messages are appended and its ftell gives the right start.
        fseek(log, 0, SEEK_END);
    }
}

TEST_F(LexTest, OverLongSymbolsAreDropped) {
    // 99 characters are a symbol; 100 are too many, whatever kind of symbol.
    const std::string moves99(99, 'a');
    const std::string moves100(100, 'a');
    EXPECT_EQ(tokens_of(moves99 + " e4"), (Tokens{"MOVE e4"}));
    EXPECT_EQ(logged(), context(1) + "Unknown move text " + moves99 + ".\n");

    // A dropped symbol is reported by its first 100 characters. Of 150 digits the message shows
    // 100, and since the $ counts too, the NAG shows it with 99 of its 120 nines. None of them
    // leaves a token, so e4 is all that is read.
    const std::string digits(150, '1');
    const std::string marks(100, '!');
    const long start = ftell(log);
    EXPECT_EQ(
        tokens_of(moves100 + " " + digits + ". $" + std::string(120, '9') + " " + marks + " e4"),
        (Tokens{"MOVE e4"}));
    EXPECT_EQ(logged().substr(static_cast<size_t>(start)),
              "Symbol " + moves100 + " exceeds length of 100.\n" + "Symbol " +
                  digits.substr(0, 100) + " exceeds length of 100.\n" + "Symbol $" +
                  std::string(99, '9') + " exceeds length of 100.\n" + "Symbol " + marks +
                  " exceeds length of 100.\n");
}

TEST_F(LexTest, OverflowingMoveNumberReadsAsZero) {
    // The zero is not a wrapped value: twenty nines make an odd number, which would stay odd when
    // cut to 32 bits.
    EXPECT_EQ(tokens_of("99999999999999999999. e4"), (Tokens{"NUMBER 0", "MOVE e4"}));
    // 4294967295, the largest 32-bit unsigned value, is still read as it is; one more gives 0.
    // Leading zeros do no harm.
    EXPECT_EQ(tokens_of("4294967295. 4294967296. 007."),
              (Tokens{"NUMBER 4294967295", "NUMBER 0", "NUMBER 7"}));
}

TEST_F(LexTest, NewTagNamesGrowTheTable) {
    // A new name takes the next free number, which is the table's length before it was added; the
    // header lookup below relies on that. The second WhiteFideId finds the first one's entry, and
    // White is known already, so the three tags add one name.
    const int before = tag_name_table_length();
    EXPECT_EQ(tokens_of("[WhiteFideId \"1\"] [WhiteFideId \"2\"] [White \"w\"]"),
              (Tokens{"TAG WhiteFideId", "STRING 1", "TAG WhiteFideId", "STRING 2", "TAG White",
                      "STRING w"}));
    EXPECT_EQ(tag_name_table_length(), before + 1);
    EXPECT_STREQ(tag_header_string(static_cast<TagName>(before)), "WhiteFideId");
    // Names are compared case-sensitively.
    tokens_of("[whitefideid \"3\"]");
    EXPECT_EQ(tag_name_table_length(), before + 2);
    EXPECT_EQ(logged(), "");
}

TEST_F(LexTest, ManyNewTagNamesAreEachFoundAgain) {
    // Enough names to grow the lookup table several times, with names that are
    // prefixes of each other and of known names.
    std::string text;
    Tokens expected;
    // i % 7 puts zero to six letters i after Wh, so i = 0 gives WhX0 and i = 8 gives WhiX8. The
    // number at the end keeps the 300 names distinct.
    for (int i = 0; i < 300; i++) {
        const std::string name =
            "Wh" + std::string(static_cast<size_t>(i % 7), 'i') + "X" + std::to_string(i);
        text += "[" + name + " \"v\"]\n";
        expected.push_back("TAG " + name);
        expected.push_back("STRING v");
    }
    for (const char* known : {"White", "WhiteElo", "Whit", "Wh", "W"}) {
        text += std::string("[") + known + " \"v\"]\n";
        expected.push_back(std::string("TAG ") + known);
        expected.push_back("STRING v");
    }
    const int before = tag_name_table_length();
    EXPECT_EQ(tokens_of(text), expected);
    const int after = tag_name_table_length();
    // The 300 made-up names plus Whit, Wh and W are new; White and WhiteElo are in the table from
    // the start. Reading the same text again must find all of them and add none.
    EXPECT_EQ(after, before + 303);
    EXPECT_EQ(tokens_of(text), expected);
    EXPECT_EQ(tag_name_table_length(), after);
    EXPECT_EQ(logged(), "");
}

TEST_F(LexTest, KnownTagNamesKeepTheirNumbers) {
    EXPECT_STREQ(tag_header_string(ANNOTATOR_TAG), "Annotator");
    EXPECT_STREQ(tag_header_string(PSEUDO_ELO_TAG), "Elo");
    EXPECT_STREQ(tag_header_string(PLY_COUNT_TAG), "PlyCount");
    EXPECT_STREQ(tag_header_string(WHITE_USCF_TAG), "WhiteUSCF");
    // A number past the table gives a null pointer and a message, and the comparison of the whole
    // log shows that the four valid lookups before it wrote nothing.
    EXPECT_EQ(tag_header_string(static_cast<TagName>(100000)), nullptr);
    EXPECT_EQ(logged(), "Internal error in tag_header_string(100000)\n");
}

TEST_F(LexTest, CriteriaReadersTakeNamesAndStringsFromALine) {
    // The criteria readers give no '[' and read no further line.
    const char line[] = " \tRound < 3";
    const char* end = nullptr;
    EXPECT_EQ(take_tag_name(line, &end), ROUND_TAG);
    EXPECT_STREQ(end, " < 3");
    EXPECT_EQ(take_tag_name("", &end), -1);

    // An array and not a literal, because read_string_value is given a pointer to writable
    // characters. Offset 7 is just past the opening quote: five letters, a space and the quote.
    // The first argument is the start of the line, which the message about a missing quote shows
    // in full.
    char criterion[] = "Event \"open\" x";
    const StringValue value =
        read_string_value(criterion, reinterpret_cast<unsigned char*>(criterion + 7), log);
    EXPECT_STREQ(value.text, "open");
    EXPECT_STREQ(reinterpret_cast<const char*>(value.resume), " x");
    // The text belongs to the caller, who frees it; resume points into the line itself and needs
    // no release.
    free(value.text);
    char unended[] = "Event \"open";
    const StringValue cut =
        read_string_value(unended, reinterpret_cast<unsigned char*>(unended + 7), log);
    EXPECT_STREQ(cut.text, "ope");
    free(cut.text);
    EXPECT_EQ(logged(), "Missing closing quote in Event \"open\n");
}

TEST_F(LexTest, SkippingStopsAtAGameTokenAndSilencesMostMessages) {
    input("{c} \"s\" $3 12. ) ( ; Zz <\n- Nbd e4");
    EXPECT_EQ(describe(lexer->skip_to_next_game(NO_TOKEN)), "MOVE e4");
    // Only the operator and the single '-' are reported while skipping.
    EXPECT_EQ(logged(), context(1) + "Operator in illegal context: <.\n" +
                            "Single '-' not allowed.\n" + context(2));

    input("e4");
    // A token already in hand is passed in: being a move, it is returned as it is with its value
    // still unreleased, so describe() can use it.
    EXPECT_EQ(describe(lexer->skip_to_next_game(lexer->get_next_symbol())), "MOVE e4");
    input("[Event \"x\"]");
    EXPECT_EQ(describe(lexer->skip_to_next_game(NO_TOKEN)), "TAG Event");
    input("{c} 1-0");
    EXPECT_EQ(describe(lexer->skip_to_next_game(NO_TOKEN)), "RESULT 1-0");
}

TEST_F(LexTest, BinaryInputIsReportedAndPassedOver) {
    // NUL bytes inside a line are stray characters, not its end.
    EXPECT_EQ(tokens_of(std::string("e4\0\0e5", 6)), (Tokens{"MOVE e4", "ERROR", "MOVE e5"}));
    // The expected message holds a NUL too, so its 30 characters are counted out: 18 before the
    // NUL, the NUL itself and 11 after it.
    EXPECT_EQ(logged(), context(1) + std::string("Unknown character \0 (Hex: 0).\n", 30));

    std::string garbage;
    for (int byte = 0; byte < 256; byte++) {
        garbage += static_cast<char>(byte);
    }
    // In the second run of bytes the quote character opens a string that nothing closes before the
    // added newline. Such a string ends with its line, so the tag on the following line is read
    // normally, and its value must be the last token.
    input(garbage + garbage + "\n[Event \"after\"]\n");
    TokenType token;
    std::string last;
    while ((token = lexer->get_next_symbol()) != EOF_TOKEN) {
        last = describe(token);
    }
    EXPECT_EQ(last, "STRING after");
}

// next_token reads the commonest tokens of move text straight from the line and leaves the
// rest to the general scanner (get_next_symbol): over lines of move text, numbers, results
// and other tokens in random orders, both give the same tokens with the same values (a
// move's whole record), the same yytext after each, and the same messages, both when
// moves are decoded and when they are only skimmed.
TEST_F(LexTest, NextTokenReadsAsTheGeneralScanner) {
    // Some pieces leave something open, such as [Site or "open, so that what follows is read in
    // that state. 0x8A and f3 are separate literals because a hex escape takes in all hex digits
    // after it, and f and 3 are two. The NUL is built by count, since a literal would give an
    // empty string.
    const std::vector<std::string> pieces = {"1.",
                                             "12.",
                                             "3...",
                                             "1234.",
                                             "12345.",
                                             "4294967296.",
                                             "7",
                                             "0.",
                                             "1-0",
                                             "0-1",
                                             "1/2-1/2",
                                             "1/2",
                                             "0-0",
                                             "0-0-0",
                                             "O-O",
                                             "O-O-O",
                                             "e4",
                                             "exd5",
                                             "exa5",
                                             "e8=Q",
                                             "e8=K",
                                             "exd8=N",
                                             "Nf3",
                                             "Nxf3",
                                             "Nbd2",
                                             "N1d2",
                                             "Nbxd2",
                                             "Qh4xe1",
                                             "Pe4",
                                             "e2e4",
                                             "e2-e4",
                                             "Nf3d4",
                                             "Ke",
                                             "e",
                                             "h9",
                                             "+",
                                             "#",
                                             "!?",
                                             "{c}",
                                             "(",
                                             ")",
                                             "$1",
                                             "*",
                                             "--",
                                             "\x8A"
                                             "f3",
                                             "z",
                                             ".",
                                             "[",
                                             "]",
                                             "\"s\"",
                                             "<",
                                             "\t",
                                             "%x",
                                             std::string(1, '\0'),
                                             "[Event \"x\"]",
                                             "[ ]",
                                             "[Site",
                                             "]]",
                                             "\"open",
                                             "\"a\\\"b\""};
    // The empty gap joins neighbours into new symbols, so e4 and + become e4+, and 1. and e4
    // become 1.e4. The line ends split tags and strings over lines.
    const std::vector<std::string> gaps = {" ", "", "  ", "\n", "\r\n"};
    // A fixed seed makes a build try the same texts on each run, so a failure can be repeated.
    std::mt19937 random(14);
    const auto pick = [&random](const std::vector<std::string>& from) {
        return from[random() % from.size()];
    };
    // One token as a line of text, its value released.
    const auto trace = [this](TokenType token) {
        std::string text = "[";
        text += reinterpret_cast<const char*>(lexer->text());
        text += "] ";
        // While skimming, a move may come without a record, and describe() would read through the
        // null pointer.
        if (token == MOVE && lexer->value().move_details == nullptr) {
            return text + "MOVE (skimmed)";
        }
        if (token == MOVE) {
            // The record's fields are taken before describe(), which frees it. Building the string
            // from a list of four characters keeps a zero among them, where a C string would end.
            const Move* move = lexer->value().move_details;
            text += std::to_string(move->class_) + " " + std::to_string(move->piece_to_move) + " " +
                    std::string({move->from_col, move->from_rank, move->to_col, move->to_rank}) +
                    " ";
        }
        return text + describe(token);
    };
    // Stops after the first text that fails, so the output is about one text and not hundreds.
    for (int i = 0; i < 1500 && !HasFailure(); i++) {
        std::string text;
        for (int count = 1 + static_cast<int>(random() % 8); count > 0; count--) {
            text += pick(pieces) + pick(gaps);
        }
        for (const bool skimming : {false, true}) {
            SCOPED_TRACE((skimming ? "skimming: " : "") + text);
            std::vector<std::string> read[2];
            std::string messages[2];
            // 0 reads with next_token and 1 with get_next_symbol. Each has its own lexer and
            // message file, so neither state nor messages pass from one reading to the other.
            for (const int general : {0, 1}) {
                FILE* const messages_file = tmpfile();
                ASSERT_NE(messages_file, nullptr);
                input(text, messages_file);
                // Has to follow input(), which makes a new lexer and would lose the setting.
                if (skimming) {
                    lexer->start_skimming_moves();
                }
                TokenType token;
                while ((token = general != 0 ? lexer->get_next_symbol() : lexer->next_token()) !=
                       EOF_TOKEN) {
                    read[general].push_back(trace(token));
                }
                if (skimming) {
                    lexer->stop_skimming_moves(EOF_TOKEN);
                }
                messages[general] = contents(messages_file);
                // Destroyed before its message file is closed, because it still holds the pointer;
                // the next input() would otherwise do it too late.
                lexer.reset();
                fclose(messages_file);
            }
            EXPECT_EQ(read[0], read[1]);
            EXPECT_EQ(messages[0], messages[1]);
        }
    }
}

TEST_F(LexTest, HugeLineOfMoves) {
    std::string text;
    for (int i = 0; i < 200000; i++) {
        // Eight characters a time without a newline make one line of 1.6 million characters,
        // holding 400000 moves.
        text += "Nf3 Nf6 ";
    }
    input(text);
    size_t count = 0;
    TokenType token;
    while ((token = lexer->get_next_symbol()) != EOF_TOKEN) {
        EXPECT_EQ(token, MOVE);
        // Called for its release of the move record; the text is not used.
        describe(token);
        count++;
    }
    EXPECT_EQ(count, 400000u);
    EXPECT_EQ(logged(), "");
}

} // namespace

// The quick verdict on common shapes, which lets a game nobody needs be read without
// decoding its moves, must never accept a text that the decoder's validity test refuses.
// Every text of two to four move characters, and of five and six over the characters of
// the longer shapes, is tried.
TEST(CommonMoveShape, AcceptsOnlyTextTheDecoderAccepts) {
    // These shapes must pass both tests. The search below looks at accepted texts alone, so it
    // would not notice if one of these shapes were refused.
    for (const char* common : {"e4", "exd5", "e8=Q", "exd8=N", "Nf3", "Kxe1", "Nbd2", "R1d2",
                               "Rbxd2", "N1xd2", "O-O", "O-O-O"}) {
        SCOPED_TRACE(common);
        const auto* text = reinterpret_cast<const unsigned char*>(common);
        EXPECT_TRUE(common_move_shape(text));
        EXPECT_TRUE(move_seems_valid(text));
    }
    // Counts through the texts like an odometer whose leftmost place turns fastest; digit[i] is
    // the position in the alphabet of text[i]. With the alphabet "ab" and length 2 it tries aa,
    // ba, ab, bb and stops.
    const auto try_all = [](const std::string& alphabet, size_t length) {
        std::vector<size_t> digit(length, 0);
        std::string text(length, alphabet[0]);
        unsigned long accepted = 0;
        for (;;) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(text.c_str());
            // The check goes one way: a text refused here may still be valid for the decoder,
            // which costs time but no correctness.
            if (common_move_shape(bytes)) {
                accepted++;
                ASSERT_TRUE(move_seems_valid(bytes)) << text;
            }
            size_t i = 0;
            // A place that has run through the alphabet returns to its first character and carries
            // to the next one. When the carry leaves the last place, i equals length and all texts
            // have been tried.
            while (i < length && ++digit[i] == alphabet.size()) {
                digit[i] = 0;
                text[i] = alphabet[0];
                i++;
            }
            if (i == length) {
                break;
            }
            text[i] = alphabet[digit[i]];
        }
        // Without an accepted text the loop would have checked nothing and passed all the same.
        EXPECT_GT(accepted, 0u) << "length " << length;
    };
    // 35 characters give about 1.5 million texts of length four, but over 52 million of length
    // five, so the longer lengths use shorter alphabets.
    const std::string move_chars = "abcdefghkn012345678xX:=-BDKLNOPQRST";
    for (size_t length = 2; length <= 4; length++) {
        try_all(move_chars, length);
    }
    // 14 characters make 537824 texts of five, and 10 make a million of six. They keep what the
    // long shapes need: the letter O and hyphen of O-O-O, the x and = of exd8=N, and the outermost
    // files and ranks.
    try_all("ah18xX=-KNQOP0", 5);
    try_all("ah18x=-NQO", 6);
}
