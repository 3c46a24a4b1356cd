// The table of tag names: the names known in advance and those met since, each with its
// number, found from a name by an open-addressing hash table.
#include "game/tagnames.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/mymalloc.h"
#include "frame/typedef.h"

namespace {

const char* const initial_tag_names[ORIGINAL_NUMBER_OF_TAGS] = {
    "Annotator", "Black",        "BlackElo",   "BlackNA",    "BlackTitle",   "BlackType",
    "BlackUSCF", "Board",        "Date",       "ECO",        "Elo",          "Event",
    "EventDate", "EventSponsor", "FEN",        "FENPattern", "LongECO",      "Mode",
    "NIC",       "Opening",      "Player",     "PlyCount",   "Result",       "Round",
    "Section",   "SetUp",        "Site",       "Stage",      "SubVariation", "Termination",
    "Time",      "TimeControl",  "UTCDate",    "UTCTime",    "Variation",    "White",
    "WhiteElo",  "WhiteNA",      "WhiteTitle", "WhiteType",  "WhiteUSCF",
};

const char** TagList = nullptr;
int tag_list_length = 0;
int tag_list_capacity = 0;

// A copy of the name, ended by a NUL.
char* copy_name(std::string_view name) {
    char* const copy = static_cast<char*>(MallocOrDie(name.size() + 1));
    std::memcpy(copy, name.data(), name.size());
    copy[name.size()] = '\0';
    return copy;
}

// The bytes of tag names: ASCII letters, digits and '_'.
struct TagNameTable {
    bool bytes[256];
};

constexpr TagNameTable make_tag_name_table() {
    TagNameTable table{};
    for (int ch = 0; ch < 256; ch++) {
        table.bytes[ch] = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                          (ch >= '0' && ch <= '9') || ch == '_';
    }
    return table;
}

constexpr TagNameTable TAG_NAME_BYTES = make_tag_name_table();

inline bool is_tag_name_char(unsigned char ch) {
    return TAG_NAME_BYTES.bytes[ch];
}

// Tag name lookup: an open-addressing table of indexes into TagList, never more than
// half full, with the length of every name beside the list.
std::vector<int> tag_slots;
std::vector<size_t> tag_name_lengths;
constexpr int EMPTY_SLOT = -1;
constexpr size_t INITIAL_TAG_SLOTS = 128;

size_t tag_name_hash(std::string_view name) {
    // FNV-1a over the bytes of the name.
    uint32_t hash = 2166136261u;
    for (const char ch : name) {
        hash = (hash ^ static_cast<unsigned char>(ch)) * 16777619u;
    }
    return hash;
}

// The slot holding name, or the empty slot where it would go.
size_t tag_slot_of(std::string_view name) {
    const size_t mask = tag_slots.size() - 1;
    size_t slot = tag_name_hash(name) & mask;
    for (;;) {
        const int tag_index = tag_slots[slot];
        if (tag_index == EMPTY_SLOT ||
            (tag_name_lengths[tag_index] == name.size() &&
             std::memcmp(TagList[tag_index], name.data(), name.size()) == 0)) {
            return slot;
        }
        slot = (slot + 1) & mask;
    }
}

// Enters TagList[tag_index] in the lookup table, growing the table when it would be
// more than half full.
void index_tag_name(int tag_index) {
    tag_name_lengths.push_back(std::strlen(TagList[tag_index]));
    if (2 * tag_name_lengths.size() > tag_slots.size()) {
        tag_slots.assign(std::max(INITIAL_TAG_SLOTS, 2 * tag_slots.size()), EMPTY_SLOT);
        for (int entered = 0; entered < tag_index; entered++) {
            tag_slots[tag_slot_of(TagList[entered])] = entered;
        }
    }
    tag_slots[tag_slot_of(TagList[tag_index])] = tag_index;
}

// Adds a name to the tag table. A parser meeting its number grows its own tag array.
int make_new_tag(std::string_view name) {
    const int tag_index = tag_list_length;
    tag_list_length++;
    // The table grows by doubling, so that many new names cost few copies.
    if (tag_list_length > tag_list_capacity) {
        tag_list_capacity = std::max(tag_list_length, 2 * tag_list_capacity);
        TagList = static_cast<const char**>(
            ReallocOrDie(TagList, static_cast<size_t>(tag_list_capacity) * sizeof(const char*)));
    }
    TagList[tag_index] = copy_name(name);
    index_tag_name(tag_index);
    return tag_index;
}

// The tag found after each tag when it was last found (indexed by tag number; -1 for
// none yet), and the tag found last: files keep one order of tags, so the tag after the
// last one found is nearly always the one to try first.
std::vector<int> tag_successor;
int last_tag_found = -1;

} // namespace

int find_or_add_tag(std::string_view name) {
    if (last_tag_found >= 0 && static_cast<size_t>(last_tag_found) < tag_successor.size()) {
        const int guess = tag_successor[last_tag_found];
        if (guess >= 0 && tag_name_lengths[guess] == name.size() &&
            std::memcmp(TagList[guess], name.data(), name.size()) == 0) {
            last_tag_found = guess;
            return guess;
        }
    }
    int tag_index = tag_slots.empty() ? EMPTY_SLOT : tag_slots[tag_slot_of(name)];
    if (tag_index == EMPTY_SLOT) {
        tag_index = make_new_tag(name);
    }
    if (last_tag_found >= 0) {
        if (static_cast<size_t>(last_tag_found) >= tag_successor.size()) {
            tag_successor.resize(static_cast<size_t>(last_tag_found) + 1, -1);
        }
        tag_successor[last_tag_found] = tag_index;
    }
    last_tag_found = tag_index;
    return tag_index;
}

void init_tag_names(void) {
    if (TagList != nullptr) {
        return;
    }
    tag_list_length = ORIGINAL_NUMBER_OF_TAGS;
    tag_list_capacity = ORIGINAL_NUMBER_OF_TAGS;
    TagList = static_cast<const char**>(
        MallocOrDie(static_cast<size_t>(tag_list_length) * sizeof(const char*)));
    for (int tag_index = 0; tag_index < tag_list_length; tag_index++) {
        TagList[tag_index] = StringCopy(initial_tag_names[tag_index]);
        index_tag_name(tag_index);
    }
}

int take_tag_name(const char* text, const char** end) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p == ' ' || *p == '\t' || *p == '\r') {
        p++;
    }
    const unsigned char* const start = p;
    while (is_tag_name_char(*p)) {
        p++;
    }
    *end = reinterpret_cast<const char*>(p);
    if (p == start) {
        return -1;
    }
    return find_or_add_tag(
        std::string_view(reinterpret_cast<const char*>(start), static_cast<size_t>(p - start)));
}

const char* tag_header_string(TagName tag) {
    if (static_cast<int>(tag) < 0 || static_cast<int>(tag) >= tag_list_length) {
        std::fprintf(GlobalState.logfile, "Internal error in tag_header_string(%d)\n",
                     static_cast<int>(tag));
        return nullptr;
    }
    return TagList[tag];
}

int tag_name_table_length(void) {
    return tag_list_length;
}
