#include "selection/moves.h"

#include "rules/map.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/lines.h"
#include "reading/grammar.h"
#include "reading/lex.h"
#include "replay/apply.h"
#include "rules/decode.h"
#include "selection/fenmatcher.h"

// Textual variations, move bounds and the checkmate filter cannot be asked for
// yet, so these three tests pass every game.

Boolean check_textual_variations(Game /*game_details*/) {
    return TRUE;
}

Boolean check_move_bounds(unsigned /*plycount*/) {
    return TRUE;
}

Boolean check_for_only_checkmate(const Move* /*moves*/) {
    return TRUE;
}

// A game ends in stalemate when its last move gives no check and the side to
// move on the final board has no legal move. A game without moves passes.
Boolean check_for_only_stalemate(const Board* board, const Move* moves) {
    if (!GlobalState.match_only_stalemate || moves == nullptr) {
        return TRUE;
    }
    const Move* last = moves;
    while (last->next != nullptr) {
        last = last->next;
    }
    if (last->check_status != NOCHECK) {
        return FALSE;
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

// Search depth of a line of moves: its whole moves (rounded down) and four more.
constexpr unsigned int EXTRA_POSITIONAL_DEPTH = 4;

// Gives the move to the other side, as the replay does after each move.
void pass_turn(Board* board) {
    if (board->to_move == WHITE) {
        board->to_move = BLACK;
    } else {
        board->to_move = WHITE;
        board->move_number++;
    }
}

// The position hash of the pieces on board.
HashCode placement_hash(const Board* board) {
    HashCode hash = 0;
    for (Col col = 'a'; col <= 'h'; col++) {
        for (Rank rank = '1'; rank <= '8'; rank++) {
            const int value = board->board[RankConvert(rank)][ColConvert(col)];
            if (value != EMPTY && value != OFF) {
                hash ^= HashLookup(col, rank, extract_piece(value), extract_colour(value));
            }
        }
    }
    return hash;
}

void raise_positional_depth(unsigned int depth) {
    if (GlobalState.depth_of_positional_search < depth) {
        GlobalState.depth_of_positional_search = depth;
    }
}

// compose_positional_variation, also telling whether the line was dropped for a token
// that is no move.
Move* compose_line(const char* line, bool* dropped) {
    *dropped = false;
    Move* head = nullptr;
    Move* tail = nullptr;
    unsigned int moves = 0;
    const char* cursor = line;
    for (;;) {
        while (*cursor == ' ' || *cursor == '\t') {
            cursor++;
        }
        if (*cursor == '\0') {
            break;
        }
        const char* end = cursor;
        while (*end != '\0' && *end != ' ' && *end != '\t') {
            end++;
        }
        const char* token = cursor;
        cursor = end;
        // The move number in front of the move, if any.
        while (token < end && *token >= '0' && *token <= '9') {
            token++;
        }
        while (token < end && *token == '.') {
            token++;
        }
        if (token == end) {
            continue;
        }
        if (*token == '*') {
            break;
        }
        const std::string text(token, end);
        Move* move = decode_move(reinterpret_cast<const unsigned char*>(text.c_str()));
        if (move->class_ == UNKNOWN_MOVE) {
            fprintf(GlobalState.logfile, "Failed to identify %s\n", text.c_str());
            free_move_list(move);
            free_move_list(head);
            *dropped = true;
            return nullptr;
        }
        if (tail == nullptr) {
            head = move;
        } else {
            tail->next = move;
            move->prev = tail;
        }
        tail = move;
        moves++;
    }
    raise_positional_depth((moves + 1) / 2 + EXTRA_POSITIONAL_DEPTH);
    return head;
}

} // namespace

// Decodes one positions line into its moves, or null when it gives none (a line
// dropped for a token that is no move, a line starting with '*', a line of move
// numbers only). Raises the search depth to cover the line.
Move* compose_positional_variation(const char* line) {
    bool dropped = false;
    return compose_line(line, &dropped);
}

// Plays move_details (when any) from the position of fen (the standard start when
// null) and adds the position reached to the codes of interest. A move that cannot
// be played ends the run. A FEN whose placement, side to move or castling field
// cannot be read adds nothing: its message has been written.
void store_hash_value(Move* move_details, const char* fen) {
    Board* board = fen != nullptr ? new_fen_board(fen) : new_game_board(nullptr);
    if (board == nullptr) {
        return;
    }
    for (Move* move = move_details; move != nullptr; move = move->next) {
        if (move->move[0] == '\0') {
            continue;
        }
        if (!apply_move(board->to_move, move, board)) {
            print_error_context(GlobalState.logfile);
            fprintf(GlobalState.logfile, "Failed to make move %u%s %s\n", board->move_number,
                    board->to_move == WHITE ? "." : "...",
                    reinterpret_cast<const char*>(move->move));
            exit(1);
        }
        pass_turn(board);
    }
    const HashCode code = placement_hash(board);
    codes_of_interest.insert(code);
    placements_of_interest.emplace(code, placement_of(board));
    free_board(board);
}

namespace {

// One positions line, left with the caller.
void add_positions_line(const char* line) {
    if (blank_line(line)) {
        return;
    }
    bool dropped = false;
    Move* moves = compose_line(line, &dropped);
    if (moves != nullptr) {
        store_hash_value(moves, nullptr);
        free_move_list(moves);
        GlobalState.positional_variations = TRUE;
    } else if (dropped) {
        // The position asked for is unknown: games are still tested against the
        // others, and none is kept for the want of this one.
        GlobalState.positional_variations = TRUE;
    }
}

} // namespace

void add_positional_variation_from_line(char* line) {
    add_positions_line(line);
    std::free(line);
}

void add_positional_variations_from_file(FILE* fpin) {
    char* line;
    while ((line = read_line(fpin)) != nullptr) {
        add_positions_line(line);
        std::free(line);
    }
}

void clear_positions_of_interest(void) {
    codes_of_interest = CodeSet{};
    placements_of_interest.clear();
}

void add_fen_positional_match(const char* fen_string) {
    store_hash_value(nullptr, fen_string);
    GlobalState.positional_variations = TRUE;
}

void add_fen_pattern_match(const char* fen_pattern) {
    add_fen_pattern(fen_pattern);
    GlobalState.positional_variations = TRUE;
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
