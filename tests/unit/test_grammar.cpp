// The grammar: the game records it builds and hands over, the messages about malformed
// games, and the question it asks before reading a game's moves.
#include "reading/grammar.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <memory>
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
        release_game(game);
        parser.reset();
        fclose(log);
        GlobalState = saved_state;
        std::filesystem::remove(path);
    }

    // Makes text the input of a new parser, which asks moves_wanted after each game's tags.
    void input(const std::string& text, MovesWanted moves_wanted = {}) {
        release_game(game);
        parser.reset();
        FILE* const fp = fopen(path.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        fwrite(text.data(), 1, text.size(), fp);
        fclose(fp);
        parser = std::make_unique<Parser>(log, std::move(moves_wanted));
        ASSERT_TRUE(parser->input().open_file(path.c_str(), NORMALFILE));
    }

    // Parses the next game, releasing the one before.
    void next_game() {
        release_game(game);
        read = parser->next_game(game);
        moves = game.moves;
    }

    bool parse_ended() const { return read != GameRead::GAME; }
    const char* tag(TagName name) { return game.tags[name]; }
    std::string logged() { return contents(log); }
    std::string context(int line) {
        return "File " + path + ": Line number: " + std::to_string(line) + "\n";
    }

    StateInfo saved_state;
    FILE* log = nullptr;
    std::string path;
    std::unique_ptr<Parser> parser;
    Game game{};
    GameRead read = GameRead::GAME;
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
    print_error_context(log, parser->input().place());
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
    EXPECT_EQ(comments_text(game.prefix_comment), "{first}{second}");
    next_game();
    EXPECT_STREQ(tag(WHITE_TAG), "d");
    EXPECT_EQ(tag(BLACK_TAG), nullptr);
    EXPECT_EQ(game.prefix_comment, nullptr);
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
    // The last game of the input is reported and handed over as cut by the end.
    next_game();
    EXPECT_EQ(read, GameRead::CUT);
    EXPECT_STREQ(tag(WHITE_TAG), "last");
    EXPECT_EQ(moves, nullptr);
    EXPECT_EQ(logged(), "Missing result.\nw - b \nMissing result.\nlast - \n");
    next_game();
    EXPECT_EQ(read, GameRead::END);
    EXPECT_EQ(game.tags, nullptr);
}

TEST_F(GrammarTest, TheEndOfTheInputBetweenGamesIsNoGame) {
    for (const char* text : {"", "\n\n", "{only a comment} $1 )\n", "1. e4 1-0\n{trailing}"}) {
        SCOPED_TRACE(text);
        input(text);
        next_game();
        if (read == GameRead::GAME) {
            next_game();
        }
        EXPECT_EQ(read, GameRead::END);
        // The end is final.
        next_game();
        EXPECT_EQ(read, GameRead::END);
    }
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
    EXPECT_EQ(game.tags_length, tag_name_table_length());
    EXPECT_STREQ(game.tags[WHITE_TAG], "w");
    // The comments before the moves pass to the record.
    EXPECT_EQ(comments_text(game.prefix_comment), "{before}");
    EXPECT_STREQ(game.place.file, path.c_str());
    EXPECT_EQ(game.place.line, 4u);
    EXPECT_EQ(game.first_line, 2u);
    EXPECT_EQ(game.file_type, NORMALFILE);
    EXPECT_EQ(game.file_number, 0);
    ASSERT_NE(game.extra_tags, nullptr);
    EXPECT_EQ(game.extra_tags_length, 0);
}

// Each game owns its tags: a game kept while the next is read keeps its values, and the
// tags past the standard ones that it has are listed in order.
TEST_F(GrammarTest, EachGameOwnsItsTags) {
    const int later = find_or_add_tag("GrammarTestZ");
    const int earlier = find_or_add_tag("GrammarTestY");
    input("[GrammarTestZ \"z\"] [White \"a\"] [GrammarTestY \"y\"] 1. e4 *\n"
          "[White \"b\"] 1. d4 *\n");
    next_game();
    Game first = game;
    game = Game{};
    next_game();
    EXPECT_STREQ(first.tags[WHITE_TAG], "a");
    EXPECT_STREQ(first.tags[later], "z");
    ASSERT_EQ(first.extra_tags_length, 2);
    EXPECT_EQ(first.extra_tags[0], std::min(earlier, later));
    EXPECT_EQ(first.extra_tags[1], std::max(earlier, later));
    EXPECT_STREQ(game.tags[WHITE_TAG], "b");
    EXPECT_EQ(game.tags[later], nullptr);
    EXPECT_EQ(game.extra_tags_length, 0);
    EXPECT_NE(first.tags, game.tags);
    release_game(first);
    EXPECT_EQ(first.tags, nullptr);
    EXPECT_EQ(first.moves, nullptr);
}

// A name entered in the tag table after the parser was made (by a criterion, say) gets an
// entry in the tags of the next game, whether or not the game has that tag.
TEST_F(GrammarTest, TagsGrowWithTheTagTable) {
    const int named = find_or_add_tag("GrammarTestLaterName");
    input("[GrammarTestLaterName \"x\"] 1. e4 *\n[White \"w\"] 1. d4 *\n");
    next_game();
    ASSERT_GT(game.tags_length, named);
    EXPECT_STREQ(game.tags[named], "x");
    const int later = find_or_add_tag("GrammarTestLaterStill");
    next_game();
    EXPECT_EQ(game.tags_length, tag_name_table_length());
    EXPECT_GT(game.tags_length, later);
    EXPECT_EQ(game.tags[later], nullptr);
    EXPECT_EQ(game.tags[named], nullptr);
}

// A game's text as read: from its first tag or move (a move number before the first
// move of a game without tags is passed over as junk) to just past its result, or, for a
// game without one, up to where the next game (or the end) begins.
TEST_F(GrammarTest, GamesKnowWhereTheirTextIs) {
    const std::string text = "junk ; {c}\n[White \"a\"]\r\n1. e4 e5 1-0 {after}\n"
                             "  1. d4 d5 *\n"
                             "[White \"c\"]\n1. c4\n"
                             "[White \"d\"] 1. Nf3 (1. g3 0-1) 1/2-1/2";
    input(text);
    std::vector<std::string> found;
    for (next_game(); read != GameRead::END; next_game()) {
        found.push_back(text.substr(game.text_begin, game.text_end - game.text_begin));
    }
    EXPECT_EQ(found, (std::vector<std::string>{"[White \"a\"]\r\n1. e4 e5 1-0",
                                               "d4 d5 *", "[White \"c\"]\n1. c4\n",
                                               "[White \"d\"] 1. Nf3 (1. g3 0-1) 1/2-1/2"}));
}

// Parsers share nothing: two of them over two inputs, read a game from each in turn, give
// the games and the messages that each gives alone.
TEST_F(GrammarTest, TwoParsersReadInterleavedAsEachAlone) {
    const std::vector<std::string> texts = {
        "[White \"a1\"] 1. e4 {c} e5 (1... c5 2. Nf3) 2. Nf3 1-0\n"
        "[White \"a2\"] 1. d4 ; 2. c4\n"
        "[White \"a3\"] 1. f4 ) e5 *\n",
        "[Black \"b1\"]\n[Result \"0-1\"]\n1. Nf3 d5 2. g3 $1 1-0\n\n"
        "[Black \"b2\"]\n{x}\n1. e4 (1. d4 (1. c4) \n1-0\n"};
    std::vector<std::string> paths;
    for (size_t i = 0; i < texts.size(); i++) {
        paths.push_back(path + std::to_string(i));
        FILE* const fp = fopen(paths.back().c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        fwrite(texts[i].data(), 1, texts[i].size(), fp);
        fclose(fp);
    }
    // One game described: its tags, moves, comments, place and text, or how the input ended.
    const auto describe = [](GameRead got, const Game& g) {
        if (got == GameRead::END) {
            return std::string("end");
        }
        std::string text = got == GameRead::CUT ? "cut " : "";
        for (const TagName name : {WHITE_TAG, BLACK_TAG, RESULT_TAG}) {
            text += g.tags[name] != nullptr ? g.tags[name] : "-";
            text += ' ';
        }
        text += line_text(g.moves) + " " + comments_text(g.prefix_comment);
        for (const Move* move = g.moves; move != nullptr; move = move->next) {
            text += comments_text(move->Comment) + strings_text(move->Nags);
            if (move->Variants != nullptr) {
                text += '(';
                text += line_text(move->Variants->moves);
                text += ')';
            }
        }
        for (const uint64_t number :
             {uint64_t{g.first_line}, uint64_t{g.place.line}, g.text_begin, g.text_end}) {
            text += ' ';
            text += std::to_string(number);
        }
        return text;
    };
    struct Reading {
        std::unique_ptr<Parser> parser;
        FILE* messages = nullptr;
        std::vector<std::string> games;
        bool ended = false;
    };
    const auto open = [&](Reading& reading, size_t i) {
        reading.messages = tmpfile();
        ASSERT_NE(reading.messages, nullptr);
        reading.parser = std::make_unique<Parser>(reading.messages);
        ASSERT_TRUE(reading.parser->input().open_file(paths[i].c_str(), NORMALFILE));
    };
    const auto read_one = [&](Reading& reading) {
        Game g{};
        const GameRead got = reading.parser->next_game(g);
        reading.games.push_back(describe(got, g));
        release_game(g);
        reading.ended = got == GameRead::END;
    };
    std::vector<std::string> alone_games[2];
    std::string alone_messages[2];
    for (size_t i = 0; i < 2; i++) {
        Reading reading;
        open(reading, i);
        while (!reading.ended) {
            read_one(reading);
        }
        alone_games[i] = reading.games;
        alone_messages[i] = contents(reading.messages);
        reading.parser.reset();
        fclose(reading.messages);
    }
    // The first input splits at the stray ';' into a game without a result and one of
    // "2. c4"; the second ends inside its last game. Both have messages to give.
    EXPECT_EQ(alone_games[0].size(), 5u);
    EXPECT_EQ(alone_games[1].size(), 3u);
    EXPECT_EQ(alone_games[1][1].substr(0, 4), "cut ");
    EXPECT_NE(alone_messages[0], "");
    EXPECT_NE(alone_messages[1], "");

    Reading both[2];
    open(both[0], 0);
    open(both[1], 1);
    while (!both[0].ended || !both[1].ended) {
        for (Reading& reading : both) {
            if (!reading.ended) {
                read_one(reading);
            }
        }
    }
    for (size_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(both[i].games, alone_games[i]);
        EXPECT_EQ(contents(both[i].messages), alone_messages[i]);
        both[i].parser.reset();
        fclose(both[i].messages);
        std::filesystem::remove(paths[i]);
    }
    EXPECT_EQ(logged(), "");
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
    input("[White \"b\"] 1. e4 {c} e5 (1... d5) 1-0\n[White \"a\"] 1. d4 0-1\n", only_white_a);
    next_game();
    EXPECT_EQ(moves, nullptr);
    EXPECT_STREQ(tag(RESULT_TAG), "1-0");
    next_game();
    EXPECT_EQ(line_text(moves), "d4 0-1");
    EXPECT_EQ(asked, "ba");
    EXPECT_EQ(logged(), "");
}

} // namespace
