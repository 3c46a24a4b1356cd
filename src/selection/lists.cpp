#include "selection/lists.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "frame/lines.h"
#include "frame/log.h"
#include "frame/mymalloc.h"
#include "frame/typedef.h"
#include "game/taglist.h"
#include "game/tagnames.h"
#include "reading/lex.h"
#include "selection/moves.h"
#include "selection/positions.h"

namespace {

// The criteria, one list per tag index.
StringArray* TagLists = nullptr;
int tag_list_length = 0;

constexpr unsigned INITIAL_LIST_CAPACITY = 10;
constexpr unsigned LIST_GROWTH = 5;

// Lists with many alternatives are also held in a hash set of their texts,
// with the distinct text lengths, so that a prefix test costs one look-up per
// length instead of one comparison per criterion. The index is kept beside
// the list and updated with it, as the lists are filled while options are read.
constexpr unsigned INDEX_FROM = 8;

struct PrefixIndex {
    std::unordered_set<std::string_view> texts;
    std::vector<size_t> lengths; // ascending
};

std::vector<std::unique_ptr<PrefixIndex>> prefix_indexes;

void index_criterion(int tag, const char* text) {
    if (prefix_indexes.size() < static_cast<size_t>(tag_list_length)) {
        prefix_indexes.resize(static_cast<size_t>(tag_list_length));
    }
    const StringArray& list = TagLists[tag];
    std::unique_ptr<PrefixIndex>& index = prefix_indexes[static_cast<size_t>(tag)];
    if (index == nullptr) {
        if (list.num_used_elements < INDEX_FROM) {
            return;
        }
        // The list has just become long enough: index every criterion so far.
        index = std::make_unique<PrefixIndex>();
        for (unsigned i = 0; i < list.num_used_elements; i++) {
            if (list.tag_strings[i].operator_ == NEVER) {
                continue;
            }
            const std::string_view entry(list.tag_strings[i].tag_string);
            index->texts.insert(entry);
            if (!std::binary_search(index->lengths.begin(), index->lengths.end(), entry.size())) {
                index->lengths.insert(
                    std::lower_bound(index->lengths.begin(), index->lengths.end(), entry.size()),
                    entry.size());
            }
        }
        return;
    }
    const std::string_view entry(text);
    index->texts.insert(entry);
    if (!std::binary_search(index->lengths.begin(), index->lengths.end(), entry.size())) {
        index->lengths.insert(
            std::lower_bound(index->lengths.begin(), index->lengths.end(), entry.size()),
            entry.size());
    }
}

// Writes the phonetic code of str into code, which holds SOUNDEX_DIGITS + 1
// characters. Letters coded 0 are dropped without separating equal digits.
void soundex_into(const char* str, char* code) {
    static constexpr char digits[] = "01230120002455012622011202";
    size_t length = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(str);
    if (*p != '\0') {
        const int first = std::toupper(*p) & 0xFF;
        if (first == 'Y' || first == 'J') {
            // Initial Y and J sound alike, and like no other letter.
            code[length++] = '7';
            p++;
        }
    }
    char last = ' ';
    for (; *p != '\0' && length < SOUNDEX_DIGITS; p++) {
        const unsigned char ch = *p;
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) {
            continue;
        }
        const char digit = digits[(ch & ~0x20) - 'A'];
        if (digit == '0' || digit == last) {
            continue;
        }
        code[length++] = digit;
        last = digit;
    }
    code[length] = '\0';
}

// The game value matches when it begins with the text of one criterion. Under -S an
// empty code (a name without letters) is a prefix of every code: it matches only a value
// whose code is empty too, as a name without letters sounds like no name.
Boolean CheckList(int tag, const char* tag_string, const StringArray* list) {
    char code[SOUNDEX_DIGITS + 1];
    const bool coded = GlobalState.use_soundex && soundex_tag(tag);
    if (coded) {
        soundex_into(tag_string, code);
        tag_string = code;
    }
    const PrefixIndex* index = static_cast<size_t>(tag) < prefix_indexes.size()
                                   ? prefix_indexes[static_cast<size_t>(tag)].get()
                                   : nullptr;
    if (index != nullptr) {
        const std::string_view value(tag_string);
        for (const size_t length : index->lengths) {
            if (length > value.size()) {
                break;
            }
            if (coded && length == 0 && !value.empty()) {
                continue;
            }
            if (index->texts.count(value.substr(0, length)) != 0) {
                return TRUE;
            }
        }
        return FALSE;
    }
    for (unsigned i = 0; i < list->num_used_elements; i++) {
        const char* criterion = list->tag_strings[i].tag_string;
        if (list->tag_strings[i].operator_ == NEVER ||
            (coded && criterion[0] == '\0' && tag_string[0] != '\0')) {
            continue;
        }
        if (std::strncmp(tag_string, criterion, std::strlen(criterion)) == 0) {
            return TRUE;
        }
    }
    return FALSE;
}

// Reads the unsigned decimal number at the start of text, after white space.
Boolean leading_number(const char* text, unsigned long* value) {
    while (std::isspace(static_cast<unsigned char>(*text))) {
        text++;
    }
    if (!std::isdigit(static_cast<unsigned char>(*text))) {
        return FALSE;
    }
    unsigned long number = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); text++) {
        const unsigned long digit = static_cast<unsigned long>(*text - '0');
        // Saturate rather than wrap: a huge number stays huge.
        number = number > (~0UL - digit) / 10 ? ~0UL : number * 10 + digit;
    }
    *value = number;
    return TRUE;
}

Boolean compare_numbers(unsigned long left, TagOperator operator_, unsigned long right) {
    switch (operator_) {
    case LESS_THAN:
        return left < right ? TRUE : FALSE;
    case GREATER_THAN:
        return left > right ? TRUE : FALSE;
    case EQUAL_TO:
        return left == right ? TRUE : FALSE;
    case NOT_EQUAL_TO:
        return left != right ? TRUE : FALSE;
    case LESS_THAN_OR_EQUAL_TO:
        return left <= right ? TRUE : FALSE;
    case GREATER_THAN_OR_EQUAL_TO:
        return left >= right ? TRUE : FALSE;
    case NEVER:
        return FALSE;
    case NONE:
        break;
    }
    return TRUE;
}

// Every rating criterion must hold; one without an operator always does.
Boolean CheckElo(const char* elo_string, const StringArray* list) {
    for (unsigned i = 0; i < list->num_used_elements; i++) {
        const TagSelection& criterion = list->tag_strings[i];
        if (criterion.operator_ == NEVER) {
            return FALSE;
        }
        if (criterion.operator_ == NONE) {
            continue;
        }
        unsigned long wanted = 0;
        unsigned long rating = 0;
        if (!leading_number(criterion.tag_string, &wanted) ||
            !leading_number(elo_string, &rating) ||
            !compare_numbers(rating, criterion.operator_, wanted)) {
            return FALSE;
        }
    }
    return TRUE;
}

// Every date criterion must hold. "b" and "a" in front of a criterion ask for
// a year before or after it; with an operator only years are compared, and a
// game whose year cannot be read passes.
Boolean CheckDate(const char* date_string, const StringArray* list) {
    constexpr unsigned long FIRST_YEAR = 101;
    constexpr unsigned long LAST_YEAR = 2999;
    for (unsigned i = 0; i < list->num_used_elements; i++) {
        const TagSelection& criterion = list->tag_strings[i];
        const char* text = criterion.tag_string;
        TagOperator operator_ = criterion.operator_;
        if (operator_ == NEVER) {
            return FALSE;
        }
        if (*text == 'b') {
            text++;
            operator_ = LESS_THAN;
        } else if (*text == 'a') {
            text++;
            operator_ = GREATER_THAN;
        }
        if (operator_ == NONE) {
            if (std::strncmp(date_string, text, std::strlen(text)) != 0) {
                return FALSE;
            }
            continue;
        }
        unsigned long list_date = 0;
        unsigned long game_date = 0;
        if (!leading_number(text, &list_date) || !leading_number(date_string, &game_date) ||
            game_date < FIRST_YEAR || game_date > LAST_YEAR) {
            continue;
        }
        if (!compare_numbers(game_date, operator_, list_date)) {
            return FALSE;
        }
    }
    return TRUE;
}

// Player criteria: the White value, else the Black value, must match.
Boolean check_either_player(char** Details, int tag, const StringArray* list,
                            Boolean (*test)(int, const char*, const StringArray*)) {
    const char* white = Details[tag == PSEUDO_PLAYER_TAG ? WHITE_TAG : WHITE_ELO_TAG];
    const char* black = Details[tag == PSEUDO_PLAYER_TAG ? BLACK_TAG : BLACK_ELO_TAG];
    if (white != nullptr && test(tag, white, list)) {
        return TRUE;
    }
    return black != nullptr && test(tag, black, list) ? TRUE : FALSE;
}

Boolean player_test(int tag, const char* value, const StringArray* list) {
    return CheckList(tag, value, list);
}

Boolean rating_test(int /*tag*/, const char* value, const StringArray* list) {
    return CheckElo(value, list);
}

// The operator at text, if any; advances text past it. A two-character form
// is taken whenever its second character follows.
TagOperator read_operator(const char** text) {
    const char* p = *text;
    TagOperator operator_ = NONE;
    if (p[0] == '<' && p[1] == '>') {
        operator_ = NOT_EQUAL_TO;
        p += 2;
    } else if (p[0] == '<' && p[1] == '=') {
        operator_ = LESS_THAN_OR_EQUAL_TO;
        p += 2;
    } else if (p[0] == '>' && p[1] == '=') {
        operator_ = GREATER_THAN_OR_EQUAL_TO;
        p += 2;
    } else if (p[0] == '<') {
        operator_ = LESS_THAN;
        p++;
    } else if (p[0] == '>') {
        operator_ = GREATER_THAN;
        p++;
    } else if (p[0] == '=') {
        operator_ = EQUAL_TO;
        p++;
    }
    *text = p;
    return operator_;
}

const char* skip_white_space(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\r') {
        p++;
    }
    return p;
}

bool starts_tag_name(unsigned char ch) {
    return std::isalnum(ch) != 0 || ch == '_';
}

} // namespace

void init_tag_lists(void) {
    // A second call (between unit tests) starts again from empty lists.
    for (int tag = 0; tag < tag_list_length; tag++) {
        for (unsigned i = 0; i < TagLists[tag].num_used_elements; i++) {
            std::free(TagLists[tag].tag_strings[i].tag_string);
        }
        std::free(TagLists[tag].tag_strings);
    }
    std::free(TagLists);
    prefix_indexes.clear();
    tag_list_length = ORIGINAL_NUMBER_OF_TAGS;
    TagLists = static_cast<StringArray*>(
        MallocOrDie(static_cast<size_t>(tag_list_length) * sizeof(StringArray)));
    for (int tag = 0; tag < tag_list_length; tag++) {
        TagLists[tag] = StringArray{0, 0, nullptr};
    }
}

void extend_tag_list_length(int new_length) {
    // The lists only grow: their one caller extends them to a tag beyond their end.
    assert(new_length >= tag_list_length);
    if (new_length <= tag_list_length) {
        return;
    }
    TagLists = static_cast<StringArray*>(
        ReallocOrDie(TagLists, static_cast<size_t>(new_length) * sizeof(StringArray)));
    for (int tag = tag_list_length; tag < new_length; tag++) {
        TagLists[tag] = StringArray{0, 0, nullptr};
    }
    tag_list_length = new_length;
}

int add_to_taglist(const char* str, StringArray* list) {
    if (list->num_used_elements == list->num_allocated_elements) {
        // Long lists grow by half their size, so that a file of many thousands of
        // criteria is not copied over and over.
        const unsigned capacity = list->num_allocated_elements == 0
                                      ? INITIAL_LIST_CAPACITY
                                      : list->num_allocated_elements +
                                            std::max(LIST_GROWTH, list->num_allocated_elements / 2);
        // One slot more than the capacity holds the terminating entry.
        list->tag_strings = static_cast<TagSelection*>(ReallocOrDie(
            list->tag_strings, (static_cast<size_t>(capacity) + 1) * sizeof(TagSelection)));
        list->num_allocated_elements = capacity;
    }
    const unsigned index = list->num_used_elements;
    list->tag_strings[index] = TagSelection{StringCopy(str), NONE};
    list->tag_strings[index + 1] = TagSelection{nullptr, NONE};
    list->num_used_elements++;
    return static_cast<int>(index);
}

void add_tag_to_list(int tag, const char* tagstr, TagOperator operator_) {
    if (tag >= tag_list_length) {
        extend_tag_list_length(tag + 1);
    }
    if (tag < 0) {
        diagnose(GlobalState.logfile, nullptr, "Illegal tag number %d in add_tag_to_list.\n", tag);
        return;
    }
    char code[SOUNDEX_DIGITS + 1];
    const char* text = tagstr;
    if (GlobalState.use_soundex && soundex_tag(tag)) {
        soundex_into(tagstr, code);
        text = code;
    }
    StringArray& list = TagLists[tag];
    const int index = add_to_taglist(text, &list);
    list.tag_strings[index].operator_ = operator_;
    if (operator_ != NEVER) {
        index_criterion(tag, list.tag_strings[index].tag_string);
    }
    GlobalState.check_tags = TRUE;
}

const StringArray* tag_criteria(int tag) {
    if (tag < 0 || tag >= tag_list_length) {
        return nullptr;
    }
    return &TagLists[tag];
}

Boolean soundex_tag(int tag) {
    switch (tag) {
    case ANNOTATOR_TAG:
    case BLACK_TAG:
    case EVENT_TAG:
    case PSEUDO_PLAYER_TAG:
    case SITE_TAG:
    case WHITE_TAG:
        return TRUE;
    default:
        return FALSE;
    }
}

Boolean add_tag_argument(const char* argstr) {
    int tag = -1;
    switch (*argstr) {
    case 'a':
        tag = ANNOTATOR_TAG;
        break;
    case 'b':
        tag = BLACK_TAG;
        break;
    case 'd':
        tag = DATE_TAG;
        break;
    case 'e':
        tag = ECO_TAG;
        break;
    case 'p':
        tag = PSEUDO_PLAYER_TAG;
        break;
    case 'r':
        tag = RESULT_TAG;
        break;
    case 'w':
        tag = WHITE_TAG;
        break;
    default:
        diagnose(GlobalState.logfile, nullptr, "Unknown type of tag extraction argument: %s\n",
                 argstr);
        return FALSE;
    }
    add_tag_to_list(tag, argstr + 1, NONE);
    return TRUE;
}

void extract_tag_argument(const char* argstr) {
    if (!add_tag_argument(argstr)) {
        std::exit(1);
    }
}

void read_tag_file(const char* TagFile) {
    FILE* fp = open_text_file(TagFile);
    if (fp == nullptr) {
        diagnose(GlobalState.logfile, nullptr, "Unable to open %s for reading: %s.\n", TagFile,
                 std::strerror(errno));
        std::exit(1);
    }
    note_input_file(TagFile);
    Boolean keep_reading = TRUE;
    char* line;
    while (keep_reading && (line = read_line(fp)) != nullptr) {
        keep_reading = process_tag_line(TagFile, line);
        std::free(line);
    }
    std::fclose(fp);
}

Boolean process_tag_line(const char* TagFile, const char* line) {
    if (blank_line(line)) {
        return TRUE;
    }
    const char* p = skip_white_space(line);
    if (!starts_tag_name(static_cast<unsigned char>(*p))) {
        return FALSE;
    }
    // The tag name reader looks names up, adding unknown ones.
    const char* name_end = nullptr;
    const int tag = take_tag_name(p, &name_end);
    p = skip_white_space(name_end);
    const TagOperator operator_ = read_operator(&p);
    p = skip_white_space(p);
    if (*p != '"') {
        diagnose(GlobalState.logfile, nullptr, "File %s: missing quoted tag string in %s at %s\n",
                 TagFile, line, p);
        // The tag's test stays in force, and this line lets no game through it.
        if (tag == FEN_TAG || tag == PSEUDO_FEN_PATTERN_TAG) {
            GlobalState.positional_variations = TRUE;
        } else {
            add_tag_to_list(tag, "", NEVER);
        }
        return TRUE;
    }
    char* const text =
        read_string_value(line, reinterpret_cast<unsigned char*>(const_cast<char*>(p + 1)),
                          GlobalState.logfile)
            .text;
    switch (tag) {
    case FEN_TAG:
        add_fen_positional_match(text);
        break;
    case PSEUDO_FEN_PATTERN_TAG:
        add_fen_pattern_match(text);
        break;
    default:
        add_tag_to_list(tag, text, operator_);
        break;
    }
    std::free(text);
    return TRUE;
}

SoundexCode soundex(const char* str) {
    SoundexCode code;
    soundex_into(str, code.data());
    return code;
}

Boolean CheckTagDetailsNotECO(char** Details, int num_details) {
    if (!GlobalState.check_tags) {
        return TRUE;
    }
    // A game's tags cover every tag name known when it was read, and the criteria name
    // only known tags. Should they not, the game is not selected rather than read past
    // its tags.
    assert(num_details >= tag_list_length);
    if (num_details < tag_list_length) {
        return FALSE;
    }
    const StringArray* players = &TagLists[PSEUDO_PLAYER_TAG];
    const StringArray* ratings = &TagLists[PSEUDO_ELO_TAG];
    if (players->num_used_elements > 0) {
        if (!check_either_player(Details, PSEUDO_PLAYER_TAG, players, player_test)) {
            return FALSE;
        }
    } else if (ratings->num_used_elements > 0) {
        if (!check_either_player(Details, PSEUDO_ELO_TAG, ratings, rating_test)) {
            return FALSE;
        }
    }
    for (int tag = 0; tag < tag_list_length; tag++) {
        const StringArray* list = &TagLists[tag];
        if (list->num_used_elements == 0 || tag == PSEUDO_PLAYER_TAG || tag == PSEUDO_ELO_TAG ||
            tag == ECO_TAG) {
            continue;
        }
        const char* value = Details[tag];
        if (value == nullptr) {
            return FALSE;
        }
        Boolean holds;
        switch (tag) {
        case DATE_TAG:
            holds = CheckDate(value, list);
            break;
        case WHITE_ELO_TAG:
        case BLACK_ELO_TAG:
            holds = CheckElo(value, list);
            break;
        default:
            holds = CheckList(tag, value, list);
            break;
        }
        if (!holds) {
            return FALSE;
        }
    }
    return TRUE;
}

Boolean CheckECOTag(char** Details) {
    if (!GlobalState.check_tags || TagLists[ECO_TAG].num_used_elements == 0) {
        return TRUE;
    }
    const char* eco = Details[ECO_TAG];
    if (eco == nullptr) {
        return FALSE;
    }
    // A plain prefix match: the ECO tag has no phonetic code.
    const StringArray* list = &TagLists[ECO_TAG];
    for (unsigned i = 0; i < list->num_used_elements; i++) {
        const char* criterion = list->tag_strings[i].tag_string;
        if (list->tag_strings[i].operator_ != NEVER &&
            std::strncmp(eco, criterion, std::strlen(criterion)) == 0) {
            return TRUE;
        }
    }
    return FALSE;
}
