// The table of tag names: every name the run has met, by number. The names known in
// advance keep the numbers of TagName; names met later take the numbers after them, in
// the order they are met.
#ifndef TARNWICK_TAGNAMES_H
#define TARNWICK_TAGNAMES_H

#include <string_view>

#include "game/taglist.h"

// The table
// Enters the names known in advance; does nothing once the table exists.
void init_tag_names(void);
// The number of the tag called name, entering the name when it is new.
int find_or_add_tag(std::string_view name);
// The tag name (ASCII letters, digits and '_') that starts text after any spaces, tabs and
// carriage returns: its number, entered when new, with *end just past the name. -1 when no
// name starts there, with *end at the first byte after the spaces.
int take_tag_name(const char* text, const char** end);

// Looking names up
// The name of tag number tag, or null after an internal-error message.
const char* tag_header_string(TagName tag);
// Entries in the tag name table.
int tag_name_table_length(void);

#endif
