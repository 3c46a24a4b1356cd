// Game records: the routines that build, release and describe them.
#include "game/record.h"

#include <cstdint>
#include <cstdlib>

#include "frame/mymalloc.h"
#include "game/taglist.h"

namespace {

// True when the move holds anything to release besides itself.
bool carries_more_than_text(const Move* move) {
    const auto held = [](const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); };
    return (held(move->Nags) | held(move->Comment) | held(move->epd) |
            held(move->terminating_result) | held(move->Variants)) != 0;
}

} // namespace

// Releasing

void free_move_list(Move* move_list) {
    // Along the line iteratively; only variations recurse, and their depth is bounded.
    while (move_list != nullptr) {
        Move* const next = move_list->next;
        // Most moves carry nothing but their text, which one test tells.
        if (carries_more_than_text(move_list)) {
            free_string_list(move_list->Nags);
            free_comment_list(move_list->Comment);
            std::free(move_list->epd);
            ReleaseString(move_list->terminating_result);
            free_variation(move_list->Variants);
        }
        ReleaseBlock(move_list, sizeof(Move));
        move_list = next;
    }
}

void free_variation(Variation* variation) {
    while (variation != nullptr) {
        Variation* const next = variation->next;
        free_comment_list(variation->prefix_comment);
        free_move_list(variation->moves);
        free_comment_list(variation->suffix_comment);
        ReleaseBlock(variation, sizeof(Variation));
        variation = next;
    }
}

void free_string_list(StringList* list) {
    while (list != nullptr) {
        StringList* const next = list->next;
        ReleaseString(list->str);
        ReleaseBlock(list, sizeof(StringList));
        list = next;
    }
}

void free_comment_list(CommentList* comment_list) {
    while (comment_list != nullptr) {
        CommentList* const next = comment_list->next;
        free_string_list(comment_list->Comment);
        ReleaseBlock(comment_list, sizeof(CommentList));
        comment_list = next;
    }
}

// Building

StringList* SaveStringListItem(StringList* list, const char* str) {
    if (str == nullptr) {
        return list;
    }
    auto* const node = static_cast<StringList*>(MallocOrDie(sizeof(StringList)));
    node->str = str;
    node->next = nullptr;
    if (list == nullptr) {
        return node;
    }
    StringList* tail = list;
    while (tail->next != nullptr) {
        tail = tail->next;
    }
    tail->next = node;
    return list;
}

void append_comment_list(CommentList** list, CommentList* comments) {
    if (comments == nullptr) {
        return;
    }
    while (*list != nullptr) {
        list = &(*list)->next;
    }
    *list = comments;
}

// Describing

void report_details(FILE* outfp, char* const* tags) {
    if (tags != nullptr) {
        if (tags[WHITE_TAG] != nullptr) {
            std::fprintf(outfp, "%s - ", tags[WHITE_TAG]);
        }
        constexpr TagName following_tags[] = {BLACK_TAG, EVENT_TAG, SITE_TAG, DATE_TAG};
        for (const TagName tag : following_tags) {
            if (tags[tag] != nullptr) {
                std::fprintf(outfp, "%s ", tags[tag]);
            }
        }
    }
    std::fprintf(outfp, "\n");
    std::fflush(outfp);
}
