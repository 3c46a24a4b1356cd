// Game records: building lists, releasing records, and the one-line description of a game.
#include "game/record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/mymalloc.h"
#include "game/taglist.h"

#include "test_support.h"

namespace {

// Joins the strings of a list with single spaces, so a, b and c give "a b c" with no trailing
// space; a null list gives empty text.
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

// Builds a one-node comment list whose text is itself a one-item string list.
CommentList* comment(const char* text) {
    auto* const node = static_cast<CommentList*>(MallocOrDie(sizeof(CommentList)));
    node->Comment = SaveStringListItem(nullptr, StringCopy(text));
    // Loops over a comment list stop at a null next, so the node must be terminated before use.
    node->next = nullptr;
    return node;
}

TEST(GameRecords, SaveStringListItemAppendsAtTheTail) {
    StringList* list = SaveStringListItem(nullptr, nullptr);
    EXPECT_EQ(list, nullptr);
    list = SaveStringListItem(list, StringCopy("a"));
    StringList* const head = list;
    list = SaveStringListItem(list, StringCopy("b"));
    // A null string adds no node: the final text goes straight from b to c, and the empty list
    // above stays null.
    list = SaveStringListItem(list, nullptr);
    list = SaveStringListItem(list, StringCopy("c"));
    EXPECT_EQ(list, head);
    EXPECT_EQ(strings_text(list), "a b c");
    free_string_list(list);
}

TEST(GameRecords, CommentsAreAppendedInOrder) {
    Move move{};
    append_comments_to_move(&move, nullptr);
    EXPECT_EQ(move.Comment, nullptr);
    append_comments_to_move(&move, comment("one"));
    // Two linked nodes go in with one call, to check that the whole chain is attached after "one".
    CommentList* const both = comment("two");
    both->next = comment("three");
    append_comments_to_move(&move, both);
    std::vector<std::string> texts;
    for (const CommentList* node = move.Comment; node != nullptr; node = node->next) {
        texts.emplace_back(node->Comment->str);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three"}));
    free_comment_list(move.Comment);
}

TEST(GameRecords, DetailsNameThePresentTags) {
    struct Row {
        std::vector<std::pair<TagName, const char*>> tags;
        const char* line;
    };
    // The tags are listed out of order on purpose: the line puts the players first, then event,
    // site and date. The dash follows White, so Black alone gives "b ", and the round is left out.
    const std::vector<Row> rows = {
        {{{DATE_TAG, "1990"}, {EVENT_TAG, "e"}, {WHITE_TAG, "w"}, {SITE_TAG, "s"}},
         "w - e s 1990 \n"},
        {{{BLACK_TAG, "b"}, {ROUND_TAG, "3"}}, "b \n"},
        {{}, "\n"},
    };
    for (const Row& row : rows) {
        // Tag names index this array, and a null slot stands for an absent tag.
        std::vector<char*> tags(ORIGINAL_NUMBER_OF_TAGS, nullptr);
        for (const auto& [tag, value] : row.tags) {
            tags[tag] = const_cast<char*>(value);
        }
        // A fresh stream for each row keeps earlier output out of the comparison, since contents
        // reads from the start.
        FILE* const out = tmpfile();
        ASSERT_NE(out, nullptr);
        report_details(out, tags.data());
        EXPECT_EQ(contents(out), row.line);
        fclose(out);
    }
    // A game without tags is described by an empty line.
    FILE* const out = tmpfile();
    ASSERT_NE(out, nullptr);
    report_details(out, nullptr);
    EXPECT_EQ(contents(out), "\n");
    fclose(out);
}

} // namespace
