#include "selection/moves.h"

#include "frame/lines.h"
#include "frame/log.h"
#include "frame/mymalloc.h"
#include "rules/map.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "selection/fenmatcher.h"

namespace {

// The textual variations, the latest read first.
variation_list* games_to_keep = nullptr;

constexpr unsigned INITIAL_ENTRIES = 10;
constexpr unsigned ENTRY_GROWTH = 5;

// Variation index. A variation can only match a game whose moves contain one
// particular word: in order, the game's move at the ply of the variation's
// last plain entry must be a word of that entry; in any order, when a side has
// no free move (no "*" or "!" entry), each of that side's entries is matched
// by one of its moves within the variation's length. The first word of a game
// move (letters, digits and '-') then is a whole word of the entry, so each
// variation is filed under the words of one such entry, with its ply or side,
// and a game is tried only against the variations filed under the first words
// of its first moves, and those that could not be filed.
constexpr unsigned INDEXED_PLIES = 64;
// Game moves are shorter than this, so longer words of an entry match none.
constexpr size_t MAX_KEY_WORD = MAX_MOVE_LEN - 1;

// Besides its bucket, each variation carries a signature: one bit, chosen by a
// hash of ply or side and word, for every entry that is a single word and must be
// matched by a game move (plain entries, in any order only on a side without free
// moves). A game can only match when the bits of its first moves' words include
// the variation's bits, which costs one test per candidate.
struct Candidate {
    variation_list* variation;
    uint64_t signature;
};

struct VariationIndex {
    std::unordered_map<std::string_view, std::vector<Candidate>> buckets;
    std::deque<std::string> keys;  // the storage of the bucket keys
    std::vector<Candidate> always; // variations tried on every game
    unsigned plies = 0;            // game plies that need looking up
};

VariationIndex in_order_index;
VariationIndex any_order_index;

// A key: the ply (in order) or the side (any order) in two bytes, then the word.
// key holds MAX_KEY_WORD + 2 characters; callers pass no longer words, and a
// longer one would be cut rather than overrun the key.
size_t make_key(char* key, unsigned slot, std::string_view word) {
    const size_t length = std::min(word.size(), MAX_KEY_WORD);
    key[0] = static_cast<char>(slot & 0xFF);
    key[1] = static_cast<char>(slot >> 8);
    std::memcpy(key + 2, word.data(), length);
    return length + 2;
}

uint64_t key_bit(std::string_view key) {
    uint32_t hash = 2166136261u; // FNV-1a
    for (const char ch : key) {
        hash = (hash ^ static_cast<unsigned char>(ch)) * 16777619u;
    }
    return uint64_t{1} << (hash >> 26);
}

bool word_char(char c) {
    return move_char(static_cast<unsigned char>(c)) != FALSE;
}

// The first run of word characters of a game move; empty when the move does
// not begin with one.
std::string_view first_word(const char* move) {
    size_t length = 0;
    while (move[length] != '\0' && word_char(move[length])) {
        length++;
    }
    return std::string_view(move, length);
}

// Files variation under every word of entry that a game move could begin with.
void file_under_entry(VariationIndex* index, Candidate candidate, unsigned slot,
                      const char* entry) {
    std::string_view rest(entry);
    while (!rest.empty()) {
        size_t start = 0;
        while (start < rest.size() && !word_char(rest[start])) {
            start++;
        }
        size_t end = start;
        while (end < rest.size() && word_char(rest[end])) {
            end++;
        }
        const std::string_view word = rest.substr(start, end - start);
        if (!word.empty() && word.size() <= MAX_KEY_WORD) {
            char key[MAX_KEY_WORD + 2];
            const size_t key_length = make_key(key, slot, word);
            const std::string_view probe(key, key_length);
            auto found = index->buckets.find(probe);
            if (found == index->buckets.end()) {
                index->keys.emplace_back(key, key_length);
                found = index->buckets
                            .emplace(std::string_view(index->keys.back()), std::vector<Candidate>())
                            .first;
            }
            if (found->second.empty() || found->second.back().variation != candidate.variation) {
                found->second.push_back(candidate);
            }
        }
        rest.remove_prefix(end);
    }
}

bool plain_entry(const char* entry) {
    return entry[0] != '*' && entry[0] != '!';
}

// The only word of entry, or an empty view when it has none or several, or one no
// game move can begin with.
std::string_view single_word(const char* entry) {
    const std::string_view text(entry);
    const std::string_view word = first_word(entry);
    if (word.empty() || word.size() > MAX_KEY_WORD) {
        return {};
    }
    for (size_t i = word.size(); i < text.size(); i++) {
        if (word_char(text[i])) {
            return {};
        }
    }
    return word;
}

// The signature bit of a single-word entry at slot; 0 for any other entry.
uint64_t entry_bit(unsigned slot, const char* entry) {
    const std::string_view word = single_word(entry);
    if (word.empty()) {
        return 0;
    }
    char key[MAX_KEY_WORD + 2];
    return key_bit(std::string_view(key, make_key(key, slot, word)));
}

void index_in_order(variation_list* variation) {
    const unsigned limit = std::min(variation->length, INDEXED_PLIES);
    Candidate candidate{variation, 0};
    for (unsigned ply = 0; ply < limit; ply++) {
        if (plain_entry(variation->moves[ply].move)) {
            candidate.signature |= entry_bit(ply, variation->moves[ply].move);
        }
    }
    in_order_index.plies = std::max(in_order_index.plies, limit);
    for (unsigned ply = limit; ply-- > 0;) {
        if (plain_entry(variation->moves[ply].move)) {
            file_under_entry(&in_order_index, candidate, ply, variation->moves[ply].move);
            return;
        }
    }
    in_order_index.always.push_back(candidate);
}

void index_any_order(variation_list* variation) {
    const bool free[2] = {
        variation->num_white_any_moves + variation->num_white_disallowed_moves > 0,
        variation->num_black_any_moves + variation->num_black_disallowed_moves > 0};
    Candidate candidate{variation, 0};
    if (variation->length == 0 || variation->length > INDEXED_PLIES || (free[0] && free[1])) {
        any_order_index.always.push_back(candidate);
        return;
    }
    for (unsigned ply = 0; ply < variation->length; ply++) {
        if (!free[ply % 2]) {
            candidate.signature |= entry_bit(ply % 2, variation->moves[ply].move);
        }
    }
    any_order_index.plies = std::max(any_order_index.plies, variation->length);
    // The last entry of a side without free moves: deep moves tell lines apart best.
    for (unsigned ply = variation->length; ply-- > 0;) {
        if (!free[ply % 2]) {
            file_under_entry(&any_order_index, candidate, ply % 2, variation->moves[ply].move);
            return;
        }
    }
    any_order_index.always.push_back(candidate);
}

// Tries one variation in the mode in force.
bool variation_matches(const Move* moves, const variation_list* variation) {
    return (GlobalState.match_permutations ? permutation_match(moves, variation)
                                           : straight_match(moves, variation)) != FALSE;
}

// Tries every variation, in list order.
bool any_variation_matches(const Move* moves) {
    for (variation_list* variation = games_to_keep; variation != nullptr;
         variation = variation->next) {
        if (variation_matches(moves, variation)) {
            return true;
        }
    }
    return false;
}

// Length of move text without the check and mate marks after it: a line
// written without "+" must match a checking move, and one written with it a
// move read without.
size_t length_without_marks(const char* text) {
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '+' || text[length - 1] == '#')) {
        length--;
    }
    return length;
}

} // namespace

Boolean move_char(int c) {
    return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')
               ? TRUE
               : FALSE;
}

const char* strip_move_number(const char* str) {
    while (*str >= '0' && *str <= '9') {
        str++;
    }
    while (*str == '.') {
        str++;
    }
    return str;
}

variation_list* compose_variation(char* line) {
    auto* variation = static_cast<variation_list*>(MallocOrDie(sizeof(variation_list)));
    *variation = variation_list{nullptr, 0, 0, 0, 0, 0, nullptr};
    unsigned capacity = 0;
    char* p = line;
    while (*p != '\0') {
        while (*p == ' ') {
            p++;
        }
        if (*p == '\0') {
            break;
        }
        char* token = p;
        while (*p != '\0' && *p != ' ') {
            p++;
        }
        if (*p == ' ') {
            *p++ = '\0';
        }
        const char* entry = strip_move_number(token);
        if (*entry == '\0') {
            continue;
        }
        if (variation->length == capacity) {
            // Grows by half for very long lines, so that a huge line costs few copies.
            capacity =
                capacity == 0 ? INITIAL_ENTRIES : capacity + std::max(ENTRY_GROWTH, capacity / 2);
            variation->moves = static_cast<variant_move*>(
                ReallocOrDie(variation->moves, capacity * sizeof(variant_move)));
        }
        const bool white = variation->length % 2 == 0;
        if (entry[0] == '*') {
            if (entry[1] != '\0') {
                diagnose(GlobalState.logfile, nullptr,
                         "Warning: %c in %s should not be followed by additional move text.\n",
                         entry[0], entry);
                diagnose(GlobalState.logfile, nullptr, "It could give false matches.\n");
            }
            (white ? variation->num_white_any_moves : variation->num_black_any_moves)++;
        } else if (entry[0] == '!') {
            (white ? variation->num_white_disallowed_moves
                   : variation->num_black_disallowed_moves)++;
        }
        variation->moves[variation->length++] = variant_move{entry};
    }
    return variation;
}

void add_textual_variation_from_line(char* line) {
    if (blank_line(line)) {
        return;
    }
    variation_list* variation = compose_variation(line);
    variation->next = games_to_keep;
    games_to_keep = variation;
    index_in_order(variation);
    index_any_order(variation);
}

void add_textual_variations_from_file(FILE* fpin) {
    char* line;
    while ((line = read_line(fpin)) != nullptr) {
        if (blank_line(line)) {
            std::free(line);
            continue;
        }
        // The entries point into the line, which is therefore kept.
        add_textual_variation_from_line(line);
    }
}

Boolean textual_variation_match(const char* variation_move, const char* actual_move) {
    const std::string_view entry(variation_move);
    const std::string_view move(actual_move, length_without_marks(actual_move));
    size_t point = 0;
    while (point <= entry.size()) {
        const size_t found = entry.find(move, point);
        if (found == std::string_view::npos) {
            return FALSE;
        }
        const bool preceded = found == 0 || !word_char(entry[found - 1]);
        const size_t after = found + move.size();
        const bool followed = after >= entry.size() || !word_char(entry[after]);
        if (preceded && followed) {
            return TRUE;
        }
        // Skip the word holding this occurrence; always move on by at least one
        // character, so that text starting with a non-word character cannot
        // keep finding the same place.
        size_t next = found;
        while (next < entry.size() && word_char(entry[next])) {
            next++;
        }
        point = std::max(next, found + 1);
    }
    return FALSE;
}

Boolean straight_match(const Move* current_game_head, const variation_list* variation) {
    const Move* move = current_game_head;
    for (unsigned i = 0; i < variation->length; i++) {
        if (move == nullptr) {
            return FALSE;
        }
        const char* entry = variation->moves[i].move;
        const char* text = reinterpret_cast<const char*>(move->move);
        bool accepted;
        if (entry[0] == '*') {
            accepted = true;
        } else if (entry[0] == '!') {
            accepted = !textual_variation_match(entry, text);
        } else {
            accepted = textual_variation_match(entry, text) != FALSE;
        }
        if (!accepted) {
            return FALSE;
        }
        move = move->next;
    }
    return TRUE;
}

Boolean permutation_match(const Move* current_game_head, const variation_list* variation) {
    const unsigned length = variation->length;
    const variant_move* const entries = variation->moves;
    // The entries a game move has taken: this call's own, as the criteria are shared.
    std::vector<bool> matched(length, false);
    unsigned free_moves[2] = {variation->num_white_any_moves, variation->num_black_any_moves};
    if (variation->num_white_disallowed_moves + variation->num_black_disallowed_moves > 0) {
        // A disallowed move anywhere within the line's length refuses the game.
        unsigned ply = 0;
        for (const Move* move = current_game_head; move != nullptr && ply < length;
             move = move->next, ply++) {
            const char* text = reinterpret_cast<const char*>(move->move);
            for (unsigned i = ply % 2; i < length; i += 2) {
                if (entries[i].move[0] == '!' && textual_variation_match(entries[i].move, text)) {
                    return FALSE;
                }
            }
        }
        // Each disallowed entry then stands for one free move of its side.
        for (unsigned i = 0; i < length; i++) {
            if (entries[i].move[0] == '!') {
                matched[i] = true;
                free_moves[i % 2]++;
            }
        }
    }
    unsigned matched_moves = 0;
    for (const Move* move = current_game_head; move != nullptr && matched_moves < length;
         move = move->next) {
        const unsigned side = matched_moves % 2;
        const char* text = reinterpret_cast<const char*>(move->move);
        bool found = false;
        for (unsigned i = side; i < length; i += 2) {
            if (!matched[i] && textual_variation_match(entries[i].move, text)) {
                matched[i] = true;
                found = true;
                break;
            }
        }
        if (!found) {
            if (free_moves[side] == 0) {
                return FALSE;
            }
            free_moves[side]--;
        }
        matched_moves++;
    }
    return matched_moves == length ? TRUE : FALSE;
}

Boolean check_textual_variations(Game game_details) {
    if (games_to_keep == nullptr) {
        return TRUE;
    }
    const Move* const moves = game_details.moves;
    const VariationIndex& index = GlobalState.match_permutations ? any_order_index : in_order_index;
    // The first words of the game's first moves, with their ply or side, and the
    // signature they give.
    char keys[INDEXED_PLIES][MAX_KEY_WORD + 2];
    size_t key_lengths[INDEXED_PLIES];
    unsigned num_keys = 0;
    uint64_t signature = 0;
    unsigned ply = 0;
    for (const Move* move = moves; move != nullptr && ply < index.plies; move = move->next, ply++) {
        const std::string_view word = first_word(reinterpret_cast<const char*>(move->move));
        if (word.empty() || word.size() > MAX_KEY_WORD) {
            // Not a move the index can find: try every variation.
            return any_variation_matches(moves) ? TRUE : FALSE;
        }
        const unsigned slot = GlobalState.match_permutations ? ply % 2 : ply;
        const size_t length = make_key(keys[num_keys], slot, word);
        const std::string_view key(keys[num_keys], length);
        bool seen = false;
        for (unsigned k = 0; k < num_keys && !seen; k++) {
            seen = std::string_view(keys[k], key_lengths[k]) == key;
        }
        if (!seen) {
            key_lengths[num_keys++] = length;
            signature |= key_bit(key);
        }
    }
    const auto try_candidates = [&](const std::vector<Candidate>& candidates) {
        for (const Candidate& candidate : candidates) {
            if ((candidate.signature & ~signature) == 0 &&
                variation_matches(moves, candidate.variation)) {
                return true;
            }
        }
        return false;
    };
    if (try_candidates(index.always)) {
        return TRUE;
    }
    for (unsigned k = 0; k < num_keys; k++) {
        const auto bucket = index.buckets.find(std::string_view(keys[k], key_lengths[k]));
        if (bucket != index.buckets.end() && try_candidates(bucket->second)) {
            return TRUE;
        }
    }
    return FALSE;
}

Boolean check_move_bounds(unsigned plycount) {
    if (!GlobalState.check_move_bounds) {
        return TRUE;
    }
    const unsigned moves = plycount / 2 + plycount % 2;
    return GlobalState.lower_move_bound <= moves && moves <= GlobalState.upper_move_bound ? TRUE
                                                                                          : FALSE;
}

Boolean check_for_only_checkmate(const Move* moves) {
    if (!GlobalState.match_only_checkmate) {
        return TRUE;
    }
    for (const Move* move = moves; move != nullptr; move = move->next) {
        if (move->check_status == CHECKMATE) {
            return TRUE;
        }
    }
    return FALSE;
}

// A game ends in stalemate when its last move gives no check and the side to
// move on the final board has no legal move. A game without moves ends where it
// starts: it passes only when its starting position is stalemate.
Boolean check_for_only_stalemate(const Board* board, const Move* moves) {
    if (!GlobalState.match_only_stalemate) {
        return TRUE;
    }
    if (moves == nullptr) {
        if (king_is_in_check(board, board->to_move) != NOCHECK) {
            return FALSE;
        }
    } else {
        const Move* last = moves;
        while (last->next != nullptr) {
            last = last->next;
        }
        if (last->check_status != NOCHECK) {
            return FALSE;
        }
    }
    MovePair* legal_moves = find_all_moves(board, board->to_move);
    if (legal_moves == nullptr) {
        return TRUE;
    }
    free_move_pair_list(legal_moves);
    return FALSE;
}

// Positions of interest

namespace {

// The position codes of interest: an open-addressing set that doubles as it fills, so
// that a look-up costs about one probe however many positions were given. Code 0 (a
// board without pieces) marks a free slot and is kept apart.
struct CodeSet {
    std::vector<HashCode> slots;
    size_t count = 0;
    bool holds_zero = false;

    static size_t slot_of(HashCode code, size_t mask) {
        return static_cast<size_t>((code * 0x9E3779B1u) ^ (code >> 16)) & mask;
    }

    bool contains(HashCode code) const {
        if (code == 0) {
            return holds_zero;
        }
        if (slots.empty()) {
            return false;
        }
        const size_t mask = slots.size() - 1;
        for (size_t slot = slot_of(code, mask);; slot = (slot + 1) & mask) {
            if (slots[slot] == code) {
                return true;
            }
            if (slots[slot] == 0) {
                return false;
            }
        }
    }

    void insert_unchecked(HashCode code) {
        const size_t mask = slots.size() - 1;
        size_t slot = slot_of(code, mask);
        while (slots[slot] != 0 && slots[slot] != code) {
            slot = (slot + 1) & mask;
        }
        if (slots[slot] == 0) {
            slots[slot] = code;
            count++;
        }
    }

    void insert(HashCode code) {
        if (code == 0) {
            holds_zero = true;
            return;
        }
        // Kept at most half full, so probes stay short and a free slot always ends them.
        if (2 * (count + 1) > slots.size()) {
            std::vector<HashCode> old(slots.size() < 64 ? 64 : 2 * slots.size(), 0);
            old.swap(slots);
            count = 0;
            for (const HashCode kept : old) {
                if (kept != 0) {
                    insert_unchecked(kept);
                }
            }
        }
        insert_unchecked(code);
    }
};

// The squares of a board, rank 1 first: what a position of interest is.
using Placement = std::array<signed char, 64>;

Placement placement_of(const Board* board) {
    Placement placement{};
    for (int rank = 0; rank < 8; rank++) {
        for (int file = 0; file < 8; file++) {
            placement[rank * 8 + file] =
                static_cast<signed char>(board->board[HEDGE + rank][HEDGE + file]);
        }
    }
    return placement;
}

// Filled while the options are read, then only read. A code says quickly that a board
// is not of interest; different placements can share a code, so a board whose code is
// of interest is compared with the placements stored under it.
CodeSet codes_of_interest;
std::unordered_multimap<HashCode, Placement> placements_of_interest;

bool placement_of_interest(const Board* board) {
    const auto range = placements_of_interest.equal_range(board->hash_value);
    if (range.first == range.second) {
        return false;
    }
    const Placement placement = placement_of(board);
    for (auto entry = range.first; entry != range.second; ++entry) {
        if (entry->second == placement) {
            return true;
        }
    }
    return false;
}

} // namespace

void clear_positions_of_interest(void) {
    codes_of_interest = CodeSet{};
    placements_of_interest.clear();
}

void add_position_of_interest(const Board* board, HashCode code) {
    codes_of_interest.insert(code);
    placements_of_interest.emplace(code, placement_of(board));
}

// Exact positions cost one look-up, and a comparison of the squares when the code is
// of interest; the board text is built only when patterns exist
// and the code is not of interest.
Boolean position_matches(const Board* board) {
    if (codes_of_interest.contains(board->hash_value) && placement_of_interest(board)) {
        return TRUE;
    }
    return matchBoard(board) != nullptr ? TRUE : FALSE;
}
