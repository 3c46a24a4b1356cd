// Game records: building them up, releasing them, and describing a game in one line.
// The record types are in frame/typedef.h; this module is below the parser, which builds
// records, and the replay, the writers and the ECO table, which use them.
#ifndef TARNWICK_RECORD_H
#define TARNWICK_RECORD_H

#include <cstdio>

#include "frame/typedef.h"

// Releasing
// Each releases the whole chain with everything it holds; null is an empty chain.
void free_move_list(Move* move_list);
void free_variation(Variation* variation);
void free_string_list(StringList* list);
void free_comment_list(CommentList* comment_list);
// Releases everything a game record holds (its tag values and their array, the list of
// its extra tags when it has any, its comments, its moves) and leaves the record empty.
// Only the reader sets tags past the standard ones, and the record lists the ones it has
// (extra_tags); when it does not, every entry is looked at. Releasing an empty record does
// nothing.
void release_game(Game& game);

// Tag arrays
// A tag array for a game (values indexed by tag number, on the heap), with every entry
// null; *capacity is set to its room, at least length entries. The array release_game
// released last is kept for the next (one per thread, like the allocator's caches), so
// that a game costs time for the tags it has, not for every name the run has met.
char** new_tag_array(int length, int* capacity);

// Building
// Appends str at the tail of list; returns the list, or the new node when list was null.
StringList* SaveStringListItem(StringList* list, const char* str);
// Appends comments at the end of *list.
void append_comment_list(CommentList** list, CommentList* comments);
// Appends Comment to the end of the move's comment list.
// Inline, as the parser calls it for every move, most of which carry no comment.
inline void append_comments_to_move(Move* move, CommentList* Comment) {
    if (Comment != nullptr) {
        append_comment_list(&move->Comment, Comment);
    }
}

// Describing
// One line describing a game by its tags (indexed by TagName): White, Black, Event, Site
// and Date, those it has; tags may be null (a game without tags), which gives an empty line.
void report_details(FILE* outfp, char* const* tags);

#endif
