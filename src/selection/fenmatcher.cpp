#include "selection/fenmatcher.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/log.h"
#include "frame/mymalloc.h"
#include "frame/typedef.h"
#include "rules/decode.h"
#include "rules/map.h"

// A board is matched as text: ranks 8 to 1, files a to h, separated by '/', a piece
// letter (upper case for White) or '_' for each square: 8 * 8 + 7 characters.
//
// The matcher runs the pattern over the text as a set of reachable text positions, one
// bit each, so '*' never backtracks and a pattern of any length costs one step per
// element. Before a board's text is built, each pattern's squares whose place is fixed
// (those before the first '*' of their rank or after its last) are tested on the board
// itself, each against the set of square values its element accepts; most positions
// fail there.

namespace {

constexpr int BOARD_TEXT_LENGTH = 71;

__extension__ typedef unsigned __int128 Positions;

constexpr Positions bit(int position) {
    return static_cast<Positions>(1) << position;
}

// Every position that holds a character of the text (the end, 71, excluded).
constexpr Positions ALL_CHARACTERS = bit(BOARD_TEXT_LENGTH) - 1;

// A test of one square, made on the board before its text is built: the square values
// (EMPTY or piece * 8 + colour, all below 64) that the pattern accepts there.
struct SquareTest {
    int row;
    int column;
    uint64_t values;
};

// A kept pattern: its text and what can be tested without the board text.
struct Pattern {
    std::string text;
    bool can_match;                // false when no board text can fit it
    std::vector<SquareTest> tests; // each must hold for the pattern to match
};

// Filled while the options are read, then only read.
std::vector<Pattern> fen_patterns;

constexpr uint64_t value_bit(int value) {
    return uint64_t{1} << value;
}

constexpr uint64_t pieces_of(Colour colour) {
    uint64_t values = 0;
    for (int piece = PAWN; piece <= KING; piece++) {
        values |= value_bit(piece * 8 + colour);
    }
    return values;
}

constexpr uint64_t WHITE_PIECES = pieces_of(WHITE);
constexpr uint64_t BLACK_PIECES = pieces_of(BLACK);
constexpr uint64_t ANY_SQUARE = WHITE_PIECES | BLACK_PIECES | value_bit(EMPTY);

// The square values a one-square element (outside or inside brackets) accepts: the
// board-text characters matchone lets it match, as square values.
uint64_t values_of(char c) {
    switch (c) {
    case '?':
        return ANY_SQUARE;
    case '!':
        return WHITE_PIECES | BLACK_PIECES;
    case 'A':
        return WHITE_PIECES;
    case 'a':
        return BLACK_PIECES;
    case '_':
        return value_bit(EMPTY);
    default:
        break;
    }
    const char* const letters = "PNBRQK";
    for (int index = 0; letters[index] != '\0'; index++) {
        if (c == letters[index]) {
            return value_bit((PAWN + index) * 8 + WHITE);
        }
        if (c == letters[index] + ('a' - 'A')) {
            return value_bit((PAWN + index) * 8 + BLACK);
        }
    }
    return 0;
}

// One element of a rank part of a pattern: how many squares it covers and the values
// each of them may hold.
struct RankElement {
    bool star;
    int width; // squares covered (0 for '*')
    uint64_t values;
};

RankElement rank_element(const char*& cursor, const char* end) {
    const char c = *cursor++;
    if (c == '*') {
        return {true, 0, ANY_SQUARE};
    }
    if (c >= '1' && c <= '8') {
        return {false, c - '0', value_bit(EMPTY)};
    }
    if (c != '[') {
        return {false, 1, values_of(c)};
    }
    const bool negated = cursor < end && *cursor == '^';
    if (negated) {
        cursor++;
    }
    uint64_t values = 0;
    for (; cursor < end && *cursor != ']'; cursor++) {
        values |= values_of(*cursor);
    }
    if (cursor < end) {
        cursor++;
    }
    return {false, 1, negated ? ANY_SQUARE & ~values : values};
}

void add_tests(const RankElement& element, int rank_index, int first_file,
               std::vector<SquareTest>& tests) {
    if (element.values == ANY_SQUARE) {
        return;
    }
    for (int file = first_file; file < first_file + element.width; file++) {
        tests.push_back({HEDGE + 7 - rank_index, HEDGE + file, element.values});
    }
}

// Works out the square tests of a well-formed pattern. They are derived only when every
// '/' stands outside brackets and every bracket is closed: then each of the 7 '/' of the
// pattern must meet one of the 7 of the text, and each rank part covers exactly one rank.
Pattern compile_pattern(const char* text) {
    Pattern pattern{text, true, {}};
    const size_t length = strlen(text);
    const char* const end = text + length;
    bool in_bracket = false;
    for (const char* p = text; p < end; p++) {
        if (*p == '[') {
            in_bracket = true;
        } else if (*p == ']') {
            in_bracket = false;
        } else if (*p == '/' && in_bracket) {
            return pattern;
        }
    }
    if (in_bracket) {
        // A bracket left open matches nothing.
        pattern.can_match = false;
        return pattern;
    }
    const char* cursor = text;
    for (int rank_index = 0; rank_index < 8; rank_index++) {
        std::vector<RankElement> elements;
        while (cursor < end && *cursor != '/') {
            elements.push_back(rank_element(cursor, end));
        }
        if (cursor < end) {
            cursor++;
        }
        int fixed_width = 0;
        bool has_star = false;
        for (const RankElement& element : elements) {
            fixed_width += element.width;
            has_star = has_star || element.star;
            if (element.values == 0 || fixed_width > 8) {
                pattern.can_match = false;
                return pattern;
            }
        }
        if (!has_star && fixed_width != 8) {
            pattern.can_match = false;
            return pattern;
        }
        // Elements before the first '*' from the start of the rank, and those after
        // the last '*' from its end.
        size_t first_star = 0;
        int file = 0;
        for (; first_star < elements.size() && !elements[first_star].star; first_star++) {
            add_tests(elements[first_star], rank_index, file, pattern.tests);
            file += elements[first_star].width;
        }
        if (has_star) {
            file = 8;
            for (size_t index = elements.size(); index-- > 0 && !elements[index].star;) {
                file -= elements[index].width;
                add_tests(elements[index], rank_index, file, pattern.tests);
            }
        }
    }
    return pattern;
}

bool passes_square_tests(const Pattern& pattern, const Board* board) {
    for (const SquareTest& test : pattern.tests) {
        const int value = board->board[test.row][test.column];
        if (value < 0 || value >= 64 || (test.values & value_bit(value)) == 0) {
            return false;
        }
    }
    return true;
}

void fill_board_text(const Board* board, char* text) {
    int position = 0;
    for (Rank rank = '8'; rank >= '1'; rank--) {
        for (Col col = 'a'; col <= 'h'; col++) {
            const int value = board->board[RankConvert(rank)][ColConvert(col)];
            text[position++] = value > EMPTY ? coloured_piece_to_SAN_letter(value) : '_';
        }
        if (rank > '1') {
            text[position++] = '/';
        }
    }
    text[position] = '\0';
}

// The positions of text holding a character that matchone accepts for element c.
Positions positions_matching(char c, const char* text) {
    Positions positions = 0;
    for (int position = 0; position < BOARD_TEXT_LENGTH && text[position] != '\0'; position++) {
        if (matchone(c, text[position])) {
            positions |= bit(position);
        }
    }
    return positions;
}

// The length of text, at most the board text's.
int text_length(const char* text) {
    int length = 0;
    while (length < BOARD_TEXT_LENGTH && text[length] != '\0') {
        length++;
    }
    return length;
}

// From each reachable position, every position up to the next '/' of text (or its end).
Positions matchstar(Positions reachable, const char* text) {
    Positions not_slash = 0;
    const int length = text_length(text);
    for (int position = 0; position < length; position++) {
        if (text[position] != '/') {
            not_slash |= bit(position);
        }
    }
    Positions result = reachable;
    for (Positions step = reachable; step != 0;) {
        step = ((step & not_slash) << 1) & ~result;
        result |= step;
    }
    return result;
}

} // namespace

void add_fen_pattern(const char* fen_pattern) {
    bool well_formed = *fen_pattern != '\0';
    int rank_characters = 0;
    int ranks_ended = 0;
    bool in_bracket = false;
    for (const char* p = fen_pattern; well_formed && *p != '\0'; p++) {
        switch (*p) {
        case '/':
            well_formed = rank_characters > 0;
            ranks_ended++;
            rank_characters = 0;
            break;
        case '[':
            if (in_bracket) {
                diagnose(GlobalState.logfile, nullptr, "Nested closures not allowed: %s\n",
                         fen_pattern);
                well_formed = false;
            }
            in_bracket = true;
            break;
        case ']':
            if (!in_bracket) {
                diagnose(GlobalState.logfile, nullptr, "Missing %c to match %c: %s\n", '[', ']',
                         fen_pattern);
                well_formed = false;
            }
            in_bracket = false;
            break;
        case '^':
            if (!in_bracket) {
                diagnose(GlobalState.logfile, nullptr, "%c not allowed outside %c...%c: %s\n", '^',
                         '[', ']', fen_pattern);
                well_formed = false;
            } else {
                rank_characters++;
            }
            break;
        default:
            rank_characters++;
            break;
        }
    }
    if (!well_formed || ranks_ended != 7 || rank_characters == 0) {
        diagnose(GlobalState.logfile, nullptr, "FEN Pattern: %s badly formed.\n", fen_pattern);
        return;
    }
    fen_patterns.push_back(compile_pattern(fen_pattern));
}

void clear_fen_patterns(void) {
    fen_patterns.clear();
}

char* convert_board_to_text(const Board* board) {
    char* text = static_cast<char*>(MallocOrDie(BOARD_TEXT_LENGTH + 1));
    fill_board_text(board, text);
    return text;
}

const char* matchBoard(const Board* board) {
    if (fen_patterns.empty()) {
        return nullptr;
    }
    char text[BOARD_TEXT_LENGTH + 1];
    bool text_built = false;
    for (const Pattern& pattern : fen_patterns) {
        if (!pattern.can_match || !passes_square_tests(pattern, board)) {
            continue;
        }
        if (!text_built) {
            fill_board_text(board, text);
            text_built = true;
        }
        if (matchhere(pattern.text.c_str(), text)) {
            return pattern.text.c_str();
        }
    }
    return nullptr;
}

// Element c against one text character: itself, or '?' any, '!' any but '_', 'A' a
// White piece, 'a' a Black piece.
Boolean matchone(char c, char text_character) {
    switch (c) {
    case '?':
        return TRUE;
    case '!':
        return text_character != '_' ? TRUE : FALSE;
    case 'A':
        return strchr("BKNPQR", text_character) != nullptr && text_character != '\0' ? TRUE : FALSE;
    case 'a':
        return strchr("bknpqr", text_character) != nullptr && text_character != '\0' ? TRUE : FALSE;
    default:
        return c == text_character ? TRUE : FALSE;
    }
}

// The members of a bracket, from members up to closing, against one character.
Boolean matchccl(const char* members, const char* closing, char text_character) {
    for (const char* member = members; member < closing; member++) {
        if (matchone(*member, text_character)) {
            return TRUE;
        }
    }
    return FALSE;
}

Boolean matchnccl(const char* members, const char* closing, char text_character) {
    return matchccl(members, closing, text_character) ? FALSE : TRUE;
}

// Whether the whole of regexp matches the whole of text.
Boolean matchhere(const char* regexp, const char* text) {
    const int length = text_length(text);
    const Positions in_text = length == BOARD_TEXT_LENGTH ? ALL_CHARACTERS : bit(length) - 1;
    const Positions empty_squares = positions_matching('_', text) & in_text;
    Positions reachable = bit(0);
    const char* element = regexp;
    while (*element != '\0' && reachable != 0) {
        const char c = *element;
        if (c == '*') {
            reachable = matchstar(reachable, text);
            element++;
        } else if (c >= '1' && c <= '8') {
            for (int square = 0; square < c - '0'; square++) {
                reachable = (reachable & empty_squares) << 1;
            }
            element++;
        } else if (c == '[') {
            const bool negated = element[1] == '^';
            const char* members = element + (negated ? 2 : 1);
            const char* closing = strchr(members, ']');
            if (closing == nullptr) {
                return FALSE;
            }
            Positions accepted = 0;
            for (int position = 0; position < length; position++) {
                const Boolean member_matches = negated ? matchnccl(members, closing, text[position])
                                                       : matchccl(members, closing, text[position]);
                if (member_matches) {
                    accepted |= bit(position);
                }
            }
            reachable = (reachable & accepted) << 1;
            element = closing + 1;
        } else {
            reachable = (reachable & positions_matching(c, text) & in_text) << 1;
            element++;
        }
    }
    return (*element == '\0' && (reachable & bit(length)) != 0) ? TRUE : FALSE;
}
