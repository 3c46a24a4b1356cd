// Positional criteria as read: lines of moves and FEN strings, each played out from its
// starting position to the position of interest it names, which selection/moves keeps.
#include "selection/positions.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/lines.h"
#include "frame/log.h"
#include "game/record.h"
#include "replay/apply.h"
#include "rules/decode.h"
#include "rules/map.h"
#include "selection/fenmatcher.h"
#include "selection/moves.h"

namespace {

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
        Move* move = decode_move(GlobalState.logfile,
                                 reinterpret_cast<const unsigned char*>(text.c_str()), NO_PLACE);
        if (move->class_ == UNKNOWN_MOVE) {
            diagnose(GlobalState.logfile, nullptr, "Failed to identify %s\n", text.c_str());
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
// be played is reported and adds nothing: FALSE. A FEN whose placement, side to move or
// castling field cannot be read adds nothing either: its message has been written.
Boolean store_position(Move* move_details, const char* fen) {
    Board* board = fen != nullptr ? new_fen_board(fen, GlobalState.logfile)
                                  : new_game_board(nullptr, GlobalState.logfile);
    if (board == nullptr) {
        return TRUE;
    }
    for (Move* move = move_details; move != nullptr; move = move->next) {
        if (move->move[0] == '\0') {
            continue;
        }
        if (!apply_move(board->to_move, move, board, GlobalState.logfile)) {
            diagnose(GlobalState.logfile, &NO_PLACE, "Failed to make move %u%s %s\n",
                     board->move_number, board->to_move == WHITE ? "." : "...",
                     reinterpret_cast<const char*>(move->move));
            free_board(board);
            return FALSE;
        }
        pass_turn(board);
    }
    add_position_of_interest(board, placement_hash(board));
    free_board(board);
    return TRUE;
}

void store_hash_value(Move* move_details, const char* fen) {
    if (!store_position(move_details, fen)) {
        exit(1);
    }
}

Boolean add_positions_line(const char* line) {
    if (blank_line(line)) {
        return TRUE;
    }
    bool dropped = false;
    Move* moves = compose_line(line, &dropped);
    if (moves != nullptr) {
        const Boolean stored = store_position(moves, nullptr);
        free_move_list(moves);
        if (!stored) {
            return FALSE;
        }
        GlobalState.positional_variations = TRUE;
    } else if (dropped) {
        // The position asked for is unknown: games are still tested against the
        // others, and none is kept for the want of this one.
        GlobalState.positional_variations = TRUE;
    }
    return TRUE;
}

void add_positional_variation_from_line(char* line) {
    const Boolean added = add_positions_line(line);
    std::free(line);
    if (!added) {
        exit(1);
    }
}

void add_positional_variations_from_file(FILE* fpin) {
    char* line;
    while ((line = read_line(fpin)) != nullptr) {
        const Boolean added = add_positions_line(line);
        std::free(line);
        if (!added) {
            exit(1);
        }
    }
}

void add_fen_positional_match(const char* fen_string) {
    store_hash_value(nullptr, fen_string);
    GlobalState.positional_variations = TRUE;
}

void add_fen_pattern_match(const char* fen_pattern) {
    add_fen_pattern(fen_pattern);
    GlobalState.positional_variations = TRUE;
}
