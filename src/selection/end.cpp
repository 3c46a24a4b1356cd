#include "selection/end.h"

#include <cassert>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "frame/lines.h"
#include "frame/log.h"
#include "frame/mymalloc.h"
#include "game/record.h"
#include "replay/apply.h"
#include "rules/map.h"

// Material descriptions, one per endings line, and the walk along a game's main line
// that counts the material from the captures and promotions the replay recorded.

namespace {

// Descriptions in front-first order, built while the options are read.
Ending_details* endings_to_match = nullptr;
// A description was asked for but rejected (from an argument file, where the run goes
// on): the material test then stays in force even with no description left. Like the
// descriptions, set only while the options are read.
bool ending_rejected = false;

constexpr unsigned int DEFAULT_MOVE_DEPTH = 2;

Colour other_colour(Colour colour) {
    return colour == WHITE ? BLACK : WHITE;
}

Ending_details* new_ending_details() {
    auto* details = static_cast<Ending_details*>(MallocOrDie(sizeof(Ending_details)));
    for (int colour = BLACK; colour <= WHITE; colour++) {
        for (int piece = 0; piece < NUM_PIECE_VALUES; piece++) {
            details->num_pieces[colour][piece] = 0;
            details->occurs[colour][piece] = EXACTLY;
        }
        details->num_pieces[colour][KING] = 1;
        details->num_minor_pieces[colour] = 0;
        details->minor_occurs[colour] = EXACTLY;
    }
    details->move_depth = DEFAULT_MOVE_DEPTH;
    details->next = nullptr;
    return details;
}

bool is_space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The material of the standard starting position.
void standard_material(int num_pieces[2][NUM_PIECE_VALUES]) {
    for (int colour = BLACK; colour <= WHITE; colour++) {
        for (int piece = 0; piece < NUM_PIECE_VALUES; piece++) {
            num_pieces[colour][piece] = 0;
        }
        num_pieces[colour][PAWN] = 8;
        num_pieces[colour][KNIGHT] = 2;
        num_pieces[colour][BISHOP] = 2;
        num_pieces[colour][ROOK] = 2;
        num_pieces[colour][QUEEN] = 1;
        num_pieces[colour][KING] = 1;
    }
}

// The material on board, and its side to move.
void board_material(const Board* board, int num_pieces[2][NUM_PIECE_VALUES]) {
    for (int colour = BLACK; colour <= WHITE; colour++) {
        for (int piece = 0; piece < NUM_PIECE_VALUES; piece++) {
            num_pieces[colour][piece] = 0;
        }
    }
    for (int row = HEDGE; row < HEDGE + 8; row++) {
        for (int column = HEDGE; column < HEDGE + 8; column++) {
            const int value = board->board[row][column];
            const int piece = extract_piece(value);
            if (value > EMPTY && piece >= PAWN && piece <= KING) {
                num_pieces[extract_colour(value)][piece]++;
            }
        }
    }
}

bool is_real_piece(Piece piece) {
    return piece >= PAWN && piece <= KING;
}

// Whether an entry asks for something: a count above 0 or a relation.
bool entry_given(int count, Occurs occurs) {
    return count > 0 || occurs != EXACTLY;
}

} // namespace

// Reading descriptions

Piece is_English_piece(char c) {
    switch (std::toupper(static_cast<unsigned char>(c))) {
    case 'K':
        return KING;
    case 'Q':
        return QUEEN;
    case 'R':
        return ROOK;
    case 'B':
        return BISHOP;
    case 'N':
        return KNIGHT;
    case 'P':
        return PAWN;
    default:
        return EMPTY;
    }
}

// Reads the optional count digit and relation at p, after a piece letter of the set
// that starts at line. Returns the text after them, or null after a message when two
// digits follow each other.
const char* extract_combination(const char* p, Occurs* p_occurs, int* p_number, const char* line) {
    int number = 1;
    if (std::isdigit(static_cast<unsigned char>(*p))) {
        number = *p - '0';
        p++;
        if (std::isdigit(static_cast<unsigned char>(*p))) {
            diagnose(GlobalState.logfile, nullptr, "Number > 9 is too big in %s.\n", line);
            return nullptr;
        }
    }
    Occurs occurs = EXACTLY;
    switch (*p) {
    case '+':
        occurs = NUM_OR_MORE;
        p++;
        break;
    case '*':
        occurs = NUM_OR_MORE;
        number = 0;
        p++;
        break;
    case '-':
        occurs = NUM_OR_LESS;
        p++;
        break;
    case '?':
        occurs = NUM_OR_LESS;
        number = 1;
        p++;
        break;
    case '=':
        occurs = SAME_AS_OPPONENT;
        p++;
        break;
    case '#':
        occurs = NOT_SAME_AS_OPPONENT;
        p++;
        break;
    case '<':
        p++;
        if (*p == '=') {
            occurs = LESS_EQ_THAN_OPPONENT;
            p++;
        } else {
            occurs = LESS_THAN_OPPONENT;
        }
        break;
    case '>':
        p++;
        if (*p == '=') {
            occurs = MORE_EQ_THAN_OPPONENT;
            p++;
        } else {
            occurs = MORE_THAN_OPPONENT;
        }
        break;
    default:
        break;
    }
    *p_occurs = occurs;
    *p_number = number;
    return p;
}

// Reads the set of pieces at line into the entries of colour. Returns the text after
// the set, or null after a message when the set is rejected.
const char* extract_piece_information(const char* line, Ending_details* details, Colour colour) {
    const char* p = line;
    bool minor_given = false;
    bool bishop_or_knight_given = false;
    while (*p != '\0' && !is_space(*p)) {
        const char letter = *p;
        const Piece piece = is_English_piece(letter);
        const bool minor = std::toupper(static_cast<unsigned char>(letter)) == 'L';
        if (piece == EMPTY && !minor) {
            diagnose(GlobalState.logfile, nullptr, "Unknown symbol at %s\n", p);
            return nullptr;
        }
        Occurs occurs = EXACTLY;
        int number = 0;
        p = extract_combination(p + 1, &occurs, &number, line);
        if (p == nullptr) {
            return nullptr;
        }
        if (minor) {
            details->num_minor_pieces[colour] = number;
            details->minor_occurs[colour] = occurs;
            minor_given = entry_given(number, occurs);
            continue;
        }
        if (piece == KING && number != 1) {
            diagnose(GlobalState.logfile, nullptr, "A king must occur exactly once.\n");
            number = 1;
        } else if (piece == PAWN && number > 8) {
            diagnose(GlobalState.logfile, nullptr, "No more than 8 pawns are allowed.\n");
            number = 8;
        }
        details->num_pieces[colour][piece] = number;
        details->occurs[colour][piece] = occurs;
        if (piece == BISHOP || piece == KNIGHT) {
            bishop_or_knight_given = bishop_or_knight_given || entry_given(number, occurs);
        }
    }
    if (minor_given && bishop_or_knight_given) {
        diagnose(GlobalState.logfile, nullptr,
                 "Warning: the mixture of minor pieces in %s is not guaranteed to work.\n", line);
        diagnose(GlobalState.logfile, nullptr,
                 "In a single set it is advisable to stick to either L or B and/or N.\n");
    }
    return p;
}

// Parses one endings line into details: an optional depth, the first set (for the
// White entries), and an optional second set (for the Black entries).
Boolean decompose_line(const char* line, Ending_details* details) {
    const char* p = line;
    while (is_space(*p)) {
        p++;
    }
    if (std::isdigit(static_cast<unsigned char>(*p))) {
        unsigned long long depth = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            depth = depth * 10 + static_cast<unsigned>(*p - '0');
            if (depth > UINT_MAX) {
                depth = UINT_MAX;
            }
            p++;
        }
        details->move_depth = depth == 0 ? 1 : static_cast<unsigned int>(depth);
        while (is_space(*p)) {
            p++;
        }
    }
    p = extract_piece_information(p, details, WHITE);
    if (p == nullptr) {
        return FALSE;
    }
    while (is_space(*p)) {
        p++;
    }
    if (*p == '\0') {
        // The other side may have anything besides its king.
        for (int piece = PAWN; piece < KING; piece++) {
            details->num_pieces[BLACK][piece] = 0;
            details->occurs[BLACK][piece] = NUM_OR_MORE;
        }
        return TRUE;
    }
    return extract_piece_information(p, details, BLACK) != nullptr ? TRUE : FALSE;
}

namespace {

// Parses line and puts the description at the front of the list; FALSE when rejected.
Boolean add_ending_line(const char* line) {
    Ending_details* details = new_ending_details();
    if (!decompose_line(line, details)) {
        std::free(details);
        return FALSE;
    }
    details->next = endings_to_match;
    endings_to_match = details;
    return TRUE;
}

} // namespace

Boolean build_endings(const char* infile) {
    FILE* fp = open_text_file(infile);
    if (fp == nullptr) {
        diagnose(GlobalState.logfile, nullptr, "Cannot open %s for reading: %s.\n", infile,
                 strerror(errno));
        exit(1);
    }
    // No output may be this file.
    note_input_file(infile);
    Boolean all_accepted = TRUE;
    char* line;
    while ((line = read_line(fp)) != nullptr) {
        if (!blank_line(line) && !add_ending_line(line)) {
            all_accepted = FALSE;
        }
        std::free(line);
    }
    fclose(fp);
    return all_accepted;
}

void clear_endings(void) {
    while (endings_to_match != nullptr) {
        Ending_details* next = endings_to_match->next;
        std::free(endings_to_match);
        endings_to_match = next;
    }
    ending_rejected = false;
}

Boolean process_ending_line(char* line) {
    if (blank_line(line)) {
        return TRUE;
    }
    if (!add_ending_line(line)) {
        ending_rejected = true;
        return FALSE;
    }
    return TRUE;
}

// Game test

Boolean piece_match(int num_available, int num_to_find, int num_opponents, Occurs occurs) {
    switch (occurs) {
    case EXACTLY:
        return num_available == num_to_find ? TRUE : FALSE;
    case NUM_OR_MORE:
        return num_available >= num_to_find ? TRUE : FALSE;
    case NUM_OR_LESS:
        return num_available <= num_to_find ? TRUE : FALSE;
    case SAME_AS_OPPONENT:
        return num_available == num_opponents ? TRUE : FALSE;
    case NOT_SAME_AS_OPPONENT:
        return num_available != num_opponents ? TRUE : FALSE;
    case LESS_THAN_OPPONENT:
        return num_available + num_to_find <= num_opponents ? TRUE : FALSE;
    case MORE_THAN_OPPONENT:
        return num_available - num_to_find >= num_opponents ? TRUE : FALSE;
    case LESS_EQ_THAN_OPPONENT:
        return num_available + num_to_find == num_opponents ? TRUE : FALSE;
    case MORE_EQ_THAN_OPPONENT:
        return num_available - num_to_find == num_opponents ? TRUE : FALSE;
    }
    // Every description's comparisons are among the cases above.
    assert(!"inconsistent comparison in piece_match");
    return FALSE;
}

Boolean piece_set_match(const Ending_details* details_to_find,
                        const int num_pieces[2][NUM_PIECE_VALUES], Colour game_colour,
                        Colour piece_set_colour) {
    const Colour opponent = other_colour(game_colour);
    const auto matches = [&](Piece piece) {
        return piece_match(
            num_pieces[game_colour][piece], details_to_find->num_pieces[piece_set_colour][piece],
            num_pieces[opponent][piece], details_to_find->occurs[piece_set_colour][piece]);
    };
    if (!matches(PAWN) || !matches(ROOK) || !matches(QUEEN)) {
        return FALSE;
    }
    const int minor_count = details_to_find->num_minor_pieces[piece_set_colour];
    const Occurs minor_occurs = details_to_find->minor_occurs[piece_set_colour];
    if (minor_count == 0 && minor_occurs == EXACTLY) {
        return matches(KNIGHT) && matches(BISHOP) ? TRUE : FALSE;
    }
    return piece_match(num_pieces[game_colour][BISHOP] + num_pieces[game_colour][KNIGHT],
                       minor_count, num_pieces[opponent][BISHOP] + num_pieces[opponent][KNIGHT],
                       minor_occurs);
}

// Tests one position in both orientations of the description, each keeping its own
// count of consecutive matching positions.
Boolean ending_match(const Ending_details* details, const int num_pieces[2][NUM_PIECE_VALUES],
                     unsigned int match_depth[2]) {
    Boolean matched = FALSE;
    // The first set (White entries) against White, then against Black.
    for (const Colour first_side : {WHITE, BLACK}) {
        unsigned int& depth = match_depth[first_side];
        if (piece_set_match(details, num_pieces, first_side, WHITE) &&
            piece_set_match(details, num_pieces, other_colour(first_side), BLACK)) {
            if (depth < UINT_MAX) {
                depth++;
            }
            if (depth >= details->move_depth) {
                matched = TRUE;
            }
        } else {
            depth = 0;
        }
    }
    return matched;
}

Boolean look_for_ending(Move* moves, const Ending_details* details,
                        const int start_pieces[2][NUM_PIECE_VALUES], Colour start_colour,
                        FILE* log) {
    int num_pieces[2][NUM_PIECE_VALUES];
    memcpy(num_pieces, start_pieces, sizeof(num_pieces));
    // The counts of consecutive matches belong to this walk, not to the description,
    // which every game shares.
    unsigned int match_depth[2] = {0, 0};
    Colour colour = start_colour;
    for (Move* move = moves; move != nullptr; move = move->next) {
        if (ending_match(details, num_pieces, match_depth)) {
            if (GlobalState.add_position_match_comments) {
                append_comments_to_move(move, create_match_comment(move));
            }
            return TRUE;
        }
        if (move->move[0] == '\0') {
            diagnose(log, nullptr, "Internal error: Empty move in look_for_ending.\n");
            return FALSE;
        }
        const Colour opponent = other_colour(colour);
        if (is_real_piece(move->captured_piece) && move->captured_piece != KING) {
            num_pieces[opponent][move->captured_piece]--;
        }
        if (move->class_ == PAWN_MOVE_WITH_PROMOTION && is_real_piece(move->promoted_piece)) {
            num_pieces[colour][move->promoted_piece]++;
            num_pieces[colour][PAWN]--;
        }
        colour = opponent;
    }
    return FALSE;
}

Boolean check_for_ending(Move* moves, const char* fen, FILE* log) {
    if (endings_to_match == nullptr) {
        return ending_rejected ? FALSE : TRUE;
    }
    int start_pieces[2][NUM_PIECE_VALUES];
    Colour start_colour = WHITE;
    if (fen == nullptr) {
        standard_material(start_pieces);
    } else {
        // The game's own starting position, as its replay set it up.
        Board board;
        set_up_quiet_game_board(fen, &board);
        board_material(&board, start_pieces);
        start_colour = board.to_move;
    }
    for (const Ending_details* details = endings_to_match; details != nullptr;
         details = details->next) {
        if (look_for_ending(moves, details, start_pieces, start_colour, log)) {
            return TRUE;
        }
    }
    return FALSE;
}
