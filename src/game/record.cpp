// Game records: the routines that build, release and describe them.
#include "game/record.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "frame/mymalloc.h"
#include "game/taglist.h"

namespace {

// True when the move holds anything to release besides itself.
bool carries_more_than_text(const Move* move) {
    // Null pointers convert to 0, so the OR below is 0 only when all five are null: one branch
    // instead of five. A further owned field in Move must join it, or a move holding only that
    // field would leak it.
    const auto held = [](const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); };
    return (held(move->Nags) | held(move->Comment) | held(move->epd) |
            held(move->terminating_result) | held(move->Variants)) != 0;
}

// The tag array released last, every entry null, and its room: kept for the next game
// read on this thread.
struct KeptTagArray {
    char** tags = nullptr;
    int capacity = 0;
    // Runs when the thread ends. Only the array needs freeing, since its entries are null by then.
    ~KeptTagArray() { std::free(tags); }
};

thread_local KeptTagArray kept_tag_array;

// Keeps a released tag array (every entry null) for the next game, unless the one kept
// is larger.
void keep_tag_array(char** tags, int capacity) {
    KeptTagArray& kept = kept_tag_array;
    // An array of equal room is dropped too, so the kept one never shrinks.
    if (kept.tags != nullptr && kept.capacity >= capacity) {
        std::free(tags);
        return;
    }
    std::free(kept.tags);
    kept.tags = tags;
    kept.capacity = capacity;
}

} // namespace

// Releasing

void free_move_list(Move* move_list) {
    // Along the line iteratively; only variations recurse, and their depth is bounded.
    while (move_list != nullptr) {
        // Read before the release, which may overwrite the block's first bytes with a chain link
        // or give the block back to the allocator.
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

// Calls free_move_list for the moves, which calls back here for nested variations, so the stack
// grows with nesting depth, not with the number of variations or moves.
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
        // The size chooses the list the block is kept on, so it must match what SaveStringListItem
        // asked for.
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

void release_game(Game& game) {
    free_comment_list(game.prefix_comment);
    game.prefix_comment = nullptr;
    if (game.tags != nullptr) {
        char** const tags = game.tags;
        // With 45 tags this gives 41, leaving 41 to 44 to the code below; with 30 it gives 30, and
        // nothing past the array is read.
        const int standard = std::min<int>(game.tags_length, ORIGINAL_NUMBER_OF_TAGS);
        for (int tag = 0; tag < standard; tag++) {
            // Most of the standard tags are absent.
            if (tags[tag] != nullptr) {
                ReleaseString(tags[tag]);
                tags[tag] = nullptr;
            }
        }
        // The list must name every extra tag present: one left out would stay in the kept array
        // and turn up in the next game.
        if (game.extra_tags != nullptr) {
            for (int index = 0; index < game.extra_tags_length; index++) {
                const int tag = game.extra_tags[index];
                ReleaseString(tags[tag]);
                tags[tag] = nullptr;
            }
        } else {
            for (int tag = standard; tag < game.tags_length; tag++) {
                ReleaseString(tags[tag]);
                tags[tag] = nullptr;
            }
        }
        // The room falls back on the length when tags_capacity still has its default of 0.
        keep_tag_array(tags, std::max(game.tags_capacity, game.tags_length));
    }
    // The length, not the pointer, tells whether the record owns the list.
    if (game.extra_tags_length > 0) {
        ReleaseBlock(const_cast<int*>(game.extra_tags),
                     static_cast<size_t>(game.extra_tags_length) * sizeof(int));
    }
    // Cleared so that a second release finds nothing to free. main_line is left alone, as the
    // replay context owns it.
    game.tags = nullptr;
    game.tags_length = 0;
    game.tags_capacity = 0;
    game.extra_tags = nullptr;
    game.extra_tags_length = 0;
    free_move_list(game.moves);
    game.moves = nullptr;
}

char** new_tag_array(int length, int* capacity) {
    KeptTagArray& kept = kept_tag_array;
    if (kept.tags == nullptr || kept.capacity < length) {
        // Grown by doubling, so that a run meeting new names all the time copies little.
        const int room = std::max(length, 2 * kept.capacity);
        kept.tags =
            static_cast<char**>(ReallocOrDie(kept.tags, static_cast<size_t>(room) * sizeof(char*)));
        // Only the added room needs clearing, as kept entries are already null: growing from 41
        // for a length of 42 gives room 82 and clears 41 to 81.
        std::fill(kept.tags + kept.capacity, kept.tags + room, nullptr);
        kept.capacity = room;
    }
    char** const tags = kept.tags;
    *capacity = kept.capacity;
    // The caller owns the array from here on; forgetting it keeps a second call, or the thread's
    // end, from using or freeing it as well.
    kept.tags = nullptr;
    kept.capacity = 0;
    return tags;
}

// Building

StringList* SaveStringListItem(StringList* list, const char* str) {
    if (str == nullptr) {
        return list;
    }
    auto* const node = static_cast<StringList*>(MallocOrDie(sizeof(StringList)));
    // The pointer is stored, not copied, and free_string_list later releases it, so str must be a
    // heap string that nothing else frees.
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
    // Stepping through the links themselves makes an empty list and a tail the same case. The
    // chain is joined uncopied, so it must not already be part of the list, or the list would
    // loop.
    while (*list != nullptr) {
        list = &(*list)->next;
    }
    *list = comments;
}

// Describing

void report_details(FILE* outfp, char* const* tags) {
    // The highest index read is WHITE_TAG, 35, so a non-null array needs at least 36 entries.
    if (tags != nullptr) {
        // The dash belongs to White's name: without that tag the line starts directly with
        // Black's.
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
