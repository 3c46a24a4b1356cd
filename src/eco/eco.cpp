#include "eco/eco.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "frame/log.h"
#include "frame/mymalloc.h"
#include "game/taglist.h"

namespace {

// The table of opening lines: buckets chosen by the low bits of the final position's code.
constexpr unsigned ECO_TABLE_SIZE = 4096;
constexpr HashCode ECO_BUCKET_MASK = ECO_TABLE_SIZE - 1;
static_assert((ECO_TABLE_SIZE & ECO_BUCKET_MASK) == 0, "the table size is a power of two");

// How many half-moves a transposition may reach a line's final position before or after
// the line's own length.
constexpr int ECO_HALF_MOVE_LIMIT = 6;

// Built when -e is read and filled by the ECO pass before any game; read-only afterwards.
EcoLog** EcoTable = nullptr;
// No lookup can succeed deeper than this.
unsigned maximum_half_moves = ECO_HALF_MOVE_LIMIT;
// The entry stored last, whose ECO and Opening texts the next entry may share.
EcoLog* last_entry = nullptr;

// Every stored entry by the codes and length that make a later line a repeat of it, so
// that a file of many lines ending in one position is not read in the square of its length.
struct LineKey {
    HashCode final_code;
    HashCode cumulative_code;
    int half_moves;
    bool operator==(const LineKey&) const = default;
};

struct LineKeyHash {
    size_t operator()(const LineKey& key) const noexcept {
        const uint64_t codes = (static_cast<uint64_t>(key.final_code) << 32) | key.cumulative_code;
        return std::hash<uint64_t>{}(codes * 0x9E3779B97F4A7C15ULL ^
                                     static_cast<uint64_t>(static_cast<unsigned>(key.half_moves)));
    }
};

std::unordered_map<LineKey, EcoLog*, LineKeyHash> stored_lines;

// A bucket holds at most this many lines of any one final position; the later lines of a
// position that has more are kept apart, by length, so that a file of many lines ending in
// one position does not make every lookup of that position walk all of them.
constexpr int LINES_CHAINED_PER_POSITION = 8;
std::unordered_map<HashCode, int> lines_per_position;

// A line kept apart, with the order in which it was read.
struct LaterLine {
    EcoLog* entry;
    unsigned long long order;
};
struct PositionLength {
    HashCode final_code;
    int half_moves;
    bool operator==(const PositionLength&) const = default;
};
struct PositionLengthHash {
    size_t operator()(const PositionLength& key) const noexcept {
        return std::hash<uint64_t>{}(
            (static_cast<uint64_t>(key.final_code) << 32 ^
             static_cast<uint64_t>(static_cast<unsigned>(key.half_moves))) *
            0x9E3779B97F4A7C15ULL);
    }
};
// The earliest line kept apart for each final position and length.
std::unordered_map<PositionLength, LaterLine, PositionLengthHash> later_lines;
// The final positions that have lines kept apart.
std::unordered_set<HashCode> positions_with_later_lines;
unsigned long long lines_stored = 0;
// The lines kept apart, linked through their next fields, so that they stay owned by the
// table after the maps above are destroyed at exit.
EcoLog* later_entries = nullptr;

// Output file names: at most MAX_ECO_LEVEL code characters, the suffix and the terminator.
constexpr size_t ECO_FILENAME_SIZE = 15;
constexpr const char* ECO_FILE_SUFFIX = ".pgn";
constexpr const char* NO_ECO_FILENAME = "noeco.pgn";

const char* line_tag(const Game& line, TagName tag) {
    return line.tags != nullptr && tag < line.tags_length ? line.tags[tag] : nullptr;
}

const char* text_or_empty(const char* text) {
    return text != nullptr ? text : "";
}

// The text for a new entry: the previous entry's when equal, so that the many lines of one
// code or opening keep one copy; else a copy of its own.
const char* shared_text(const char* value, const char* previous) {
    if (value == nullptr) {
        return nullptr;
    }
    if (previous != nullptr && std::strcmp(value, previous) == 0) {
        return previous;
    }
    return StringCopy(value);
}

const char* copy_or_null(const char* value) {
    return value != nullptr ? StringCopy(value) : nullptr;
}

} // namespace

// Stores a replayed line at the head of its bucket, unless an entry with the same final
// position, length and cumulative code is there already: that is reported on log and kept.
void save_eco_details(Game game_details, unsigned number_of_half_moves, FILE* log) {
    initEcoTable();
    const HashCode bucket = game_details.final_hash_value & ECO_BUCKET_MASK;
    const int half_moves =
        number_of_half_moves > INT_MAX ? INT_MAX : static_cast<int>(number_of_half_moves);
    const LineKey key{game_details.final_hash_value, game_details.cumulative_hash_value,
                      half_moves};
    if (const auto stored = stored_lines.find(key); stored != stored_lines.end()) {
        const EcoLog* const entry = stored->second;
        diagnose(log, nullptr, "ECO hash collision of %s %s %s against %s %s %s\n",
                 text_or_empty(entry->ECO_tag), text_or_empty(entry->Opening_tag),
                 text_or_empty(entry->Variation_tag),
                 text_or_empty(line_tag(game_details, ECO_TAG)),
                 text_or_empty(line_tag(game_details, OPENING_TAG)),
                 text_or_empty(line_tag(game_details, VARIATION_TAG)));
        diagnose(log, nullptr, "Possible duplicate move sequences.\n");
        return;
    }
    auto* entry = static_cast<EcoLog*>(MallocOrDie(sizeof(EcoLog)));
    entry->required_hash_value = game_details.final_hash_value;
    entry->cumulative_hash_value = game_details.cumulative_hash_value;
    entry->half_moves = half_moves;
    if (number_of_half_moves + ECO_HALF_MOVE_LIMIT > maximum_half_moves &&
        number_of_half_moves <= UINT_MAX - ECO_HALF_MOVE_LIMIT) {
        maximum_half_moves = number_of_half_moves + ECO_HALF_MOVE_LIMIT;
    }
    entry->ECO_tag = shared_text(line_tag(game_details, ECO_TAG),
                                 last_entry != nullptr ? last_entry->ECO_tag : nullptr);
    entry->Opening_tag = shared_text(line_tag(game_details, OPENING_TAG),
                                     last_entry != nullptr ? last_entry->Opening_tag : nullptr);
    entry->Variation_tag = copy_or_null(line_tag(game_details, VARIATION_TAG));
    entry->Sub_Variation_tag = copy_or_null(line_tag(game_details, SUB_VARIATION_TAG));
    if (++lines_per_position[entry->required_hash_value] <= LINES_CHAINED_PER_POSITION) {
        entry->next = EcoTable[bucket];
        EcoTable[bucket] = entry;
    } else {
        entry->next = later_entries;
        later_entries = entry;
        later_lines.emplace(PositionLength{entry->required_hash_value, half_moves},
                            LaterLine{entry, lines_stored});
        positions_with_later_lines.insert(entry->required_hash_value);
    }
    lines_stored++;
    stored_lines.emplace(key, entry);
    last_entry = entry;
}

void initEcoTable(void) {
    if (EcoTable == nullptr) {
        EcoTable = static_cast<EcoLog**>(MallocOrDie(ECO_TABLE_SIZE * sizeof(EcoLog*)));
        for (unsigned bucket = 0; bucket < ECO_TABLE_SIZE; bucket++) {
            EcoTable[bucket] = nullptr;
        }
    }
}

EcoLog* eco_matches(HashCode current_hash_value, HashCode cumulative_hash_value,
                    unsigned half_moves_played) {
    if (EcoTable == nullptr || half_moves_played > maximum_half_moves) {
        return nullptr;
    }
    // Entries are stored at the head of their bucket, so the last candidate met is the
    // one read earliest from the ECO file.
    EcoLog* candidate = nullptr;
    bool position_known = false;
    const long long played = half_moves_played;
    for (EcoLog* entry = EcoTable[current_hash_value & ECO_BUCKET_MASK]; entry != nullptr;
         entry = entry->next) {
        if (entry->required_hash_value != current_hash_value) {
            continue;
        }
        position_known = true;
        if (entry->half_moves == played && entry->cumulative_hash_value == cumulative_hash_value) {
            return entry;
        }
        const long long difference = entry->half_moves - played;
        if (difference >= -ECO_HALF_MOVE_LIMIT && difference <= ECO_HALF_MOVE_LIMIT) {
            candidate = entry;
        }
    }
    if (!position_known || positions_with_later_lines.empty() ||
        positions_with_later_lines.find(current_hash_value) == positions_with_later_lines.end()) {
        return candidate;
    }
    // The position has lines kept apart, all read after the ones in the bucket: an exact
    // line among them comes first, then the earliest line of the bucket within reach, then
    // the earliest kept-apart line within reach.
    if (played <= INT_MAX) {
        const auto exact = stored_lines.find(
            LineKey{current_hash_value, cumulative_hash_value, static_cast<int>(played)});
        if (exact != stored_lines.end()) {
            return exact->second;
        }
    }
    if (candidate != nullptr) {
        return candidate;
    }
    const LaterLine* earliest = nullptr;
    for (long long length = played - ECO_HALF_MOVE_LIMIT; length <= played + ECO_HALF_MOVE_LIMIT;
         length++) {
        if (length < 0 || length > INT_MAX) {
            continue;
        }
        const auto found =
            later_lines.find(PositionLength{current_hash_value, static_cast<int>(length)});
        if (found != later_lines.end() &&
            (earliest == nullptr || found->second.order < earliest->order)) {
            earliest = &found->second;
        }
    }
    return earliest != nullptr ? earliest->entry : nullptr;
}

// The file for games of code eco. The name is built from the letters and digits of the
// code alone, so that a tag value can neither name a path nor make a name that cannot be
// created; a code that does not start with a letter, or has no such characters, goes to
// noeco.pgn.
FILE* open_eco_output_file(EcoDivision ECO_level, const char* eco) {
    char filename[ECO_FILENAME_SIZE];
    size_t length = 0;
    if (eco != nullptr && std::isalpha(static_cast<unsigned char>(eco[0]))) {
        const size_t wanted = ECO_level < MAX_ECO_LEVEL ? ECO_level : MAX_ECO_LEVEL;
        for (const char* c = eco; *c != '\0' && length < wanted; c++) {
            if (std::isalnum(static_cast<unsigned char>(*c))) {
                filename[length++] = *c;
            }
        }
    }
    if (length == 0) {
        return OpenOrReport(NO_ECO_FILENAME, "a");
    }
    std::snprintf(filename + length, sizeof filename - length, "%s", ECO_FILE_SUFFIX);
    return OpenOrReport(filename, "a");
}

const char* installed_eco_file(void) {
    // Beside the program in the build tree, then in the data folder of the installation
    // the program was run from, then in the one it was built for.
    static std::string found;
    char self[4096];
    const ssize_t size = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string candidates[3];
    if (size > 0) {
        self[size] = '\0';
        std::string folder(self);
        folder.erase(folder.find_last_of('/') + 1);
        candidates[0] = folder + "eco.pgn";
        candidates[1] = folder + "../share/tarnwick/eco.pgn";
    }
#ifdef TARNWICK_DATA_DIR
    candidates[2] = std::string(TARNWICK_DATA_DIR) + "/eco.pgn";
#endif
    for (const std::string& candidate : candidates) {
        if (!candidate.empty() && access(candidate.c_str(), R_OK) == 0) {
            found = candidate;
            return found.c_str();
        }
    }
    return nullptr;
}
