// Selection of games by their tag values.
#ifndef TARNWICK_LISTS_H
#define TARNWICK_LISTS_H

#include <array>
#include <cstddef>

#include "frame/bool.h"

// Criteria
// How a criterion compares ratings and dates; NONE for a plain prefix. NEVER marks a
// criterion line that could not be read: it holds for no game, so that its tag's test
// stays in force and a typo never selects every game.
typedef enum {
    NONE = 0,
    LESS_THAN = 1,
    GREATER_THAN = 2,
    EQUAL_TO = 3,
    NOT_EQUAL_TO = 4,
    LESS_THAN_OR_EQUAL_TO = 5,
    GREATER_THAN_OR_EQUAL_TO = 6,
    NEVER = 7
} TagOperator;

// One criterion: its text (or phonetic code) and its operator.
typedef struct {
    char* tag_string;
    TagOperator operator_;
} TagSelection;

// The criteria on one tag, in the order they were added. The slot after the
// last used one always holds an entry with a null text.
typedef struct {
    unsigned num_allocated_elements;
    unsigned num_used_elements;
    TagSelection* tag_strings;
} StringArray;

// Set-up
// Creates the empty criteria lists; called once before any option is read.
void init_tag_lists(void);
// Grows the lists to new_length tags; they never shrink (asking for fewer is a fault of
// the caller).
void extend_tag_list_length(int new_length);
// Appends a copy of str with no operator to list; returns its index there.
int add_to_taglist(const char* str, StringArray* list);
// Stores one criterion on tag number tag (its phonetic code under -S for name tags).
void add_tag_to_list(int tag, const char* tagstr, TagOperator operator_);
// The criteria on tag, for inspection; null when tag has no list.
const StringArray* tag_criteria(int tag);

// Reading criteria
// TRUE for the tags whose values are compared by phonetic code under -S.
Boolean soundex_tag(int tag);
// The value of -T: a tag letter followed by the criterion text.
void extract_tag_argument(const char* argstr);
// The same, but a value whose first letter names no tag is reported and adds nothing:
// FALSE, where extract_tag_argument ends the run.
Boolean add_tag_argument(const char* argstr);
// Reads a tag criteria file (-t); ends the run when it cannot be opened.
void read_tag_file(const char* TagFile);
// One line of a tag criteria file; FALSE when the line does not begin with a
// tag name, which ends the file. A line whose value cannot be read is reported and keeps
// its tag's test in force (a NEVER criterion, or for a FEN line the positional test).
Boolean process_tag_line(const char* TagFile, const char* line);
// A phonetic code: at most SOUNDEX_DIGITS digits and the terminator.
constexpr size_t SOUNDEX_DIGITS = 50;
using SoundexCode = std::array<char, SOUNDEX_DIGITS + 1>;
// The phonetic code of str (the digits of its letters, terminated).
SoundexCode soundex(const char* str);

// Game tests
// TRUE when the game's tag values satisfy every criterion not on the ECO tag.
Boolean CheckTagDetailsNotECO(char** Details, int num_details);
// TRUE when the game's tag values satisfy the criteria on the ECO tag.
Boolean CheckECOTag(char** Details);

#endif
