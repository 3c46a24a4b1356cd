// Game output: the line-filling text layer, tag sections and the tag order, the PGN
// game writer with its format names, and the EPD and CM writers.
#include "output/output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "frame/lines.h"
#include "frame/log.h"
#include "frame/mymalloc.h"
#include "game/record.h"
#include "game/tagnames.h"
// The JSON writer is one of the formats this file dispatches to, in a file of its own; it
// uses this file's renderer and tag order, so the two call each other.
#include "output/json.h"
#include "replay/apply.h"

int* TagOrder = nullptr;
int tag_order_space = 0;

namespace {

// The number of characters on the line being filled.
inline size_t line_length(const Renderer& out) {
    return out.size - out.line_start;
}

[[gnu::noinline]] void grow_text(Renderer& out, size_t more) {
    const size_t capacity = std::max(out.size + more, std::max<size_t>(2 * out.capacity, 4096));
    char* const grown = static_cast<char*>(MallocOrDie(capacity));
    if (out.data != nullptr) {
        memcpy(grown, out.data, out.size);
        free(out.data);
    }
    out.data = grown;
    out.capacity = capacity;
}

// Makes room for more characters after the text.
inline void reserve_text(Renderer& out, size_t more) {
    if (more > out.capacity - out.size) {
        grow_text(out, more);
    }
}

inline void append_text(Renderer& out, const char* item, size_t len) {
    reserve_text(out, len);
    memcpy(out.data + out.size, item, len);
    out.size += len;
}

// Makes len characters ready text, ahead of the line being filled.
void put_ready(Renderer& out, const char* text, size_t len) {
    reserve_text(out, len);
    char* const at = out.data + out.line_start;
    if (line_length(out) != 0) {
        memmove(at + len, at, line_length(out));
    }
    memcpy(at, text, len);
    out.size += len;
    out.line_start += len;
}

inline void put_ready(Renderer& out, std::string_view text) {
    put_ready(out, text.data(), text.size());
}

inline void put_newline(Renderer& out) {
    put_ready(out, "\n", 1);
}

// Makes count spaces ready text.
void put_spaces(Renderer& out, size_t count) {
    constexpr std::string_view spaces = "                                        ";
    while (count > 0) {
        const size_t part = std::min(count, spaces.size());
        put_ready(out, spaces.substr(0, part));
        count -= part;
    }
}

// Makes text ready text, followed by the spaces that fill it to width columns.
void put_left_aligned(Renderer& out, std::string_view text, size_t width) {
    put_ready(out, text);
    if (text.size() < width) {
        put_spaces(out, width - text.size());
    }
}

// Tag order
constexpr int INITIAL_TAG_ORDER_SPACE = 39;
constexpr int TAG_ORDER_GROWTH = 10;

// The tags written first, in this order, when no roster file gave an order.
constexpr int DefaultTagOrder[] = {EVENT_TAG,         SITE_TAG,        DATE_TAG,
                                   ROUND_TAG,         WHITE_TAG,       BLACK_TAG,
                                   RESULT_TAG,        WHITE_TITLE_TAG, BLACK_TITLE_TAG,
                                   WHITE_ELO_TAG,     BLACK_ELO_TAG,   WHITE_USCF_TAG,
                                   BLACK_USCF_TAG,    WHITE_TYPE_TAG,  BLACK_TYPE_TAG,
                                   WHITE_NA_TAG,      BLACK_NA_TAG,    ECO_TAG,
                                   NIC_TAG,           OPENING_TAG,     VARIATION_TAG,
                                   SUB_VARIATION_TAG, LONG_ECO_TAG,    TIME_CONTROL_TAG,
                                   ANNOTATOR_TAG,     EVENT_DATE_TAG,  EVENT_SPONSOR_TAG,
                                   SECTION_TAG,       STAGE_TAG,       BOARD_TAG,
                                   TIME_TAG,          UTC_DATE_TAG,    UTC_TIME_TAG,
                                   SETUP_TAG,         FEN_TAG,         TERMINATION_TAG,
                                   MODE_TAG,          PLY_COUNT_TAG,   -1};
static_assert(sizeof(DefaultTagOrder) / sizeof(DefaultTagOrder[0]) == 39,
              "38 tags and the terminator");

// Which of the original tags appear in DefaultTagOrder.
constexpr std::array<bool, ORIGINAL_NUMBER_OF_TAGS> in_default_order = [] {
    std::array<bool, ORIGINAL_NUMBER_OF_TAGS> flags{};
    for (const int tag : DefaultTagOrder) {
        if (tag >= 0) {
            flags[tag] = true;
        }
    }
    return flags;
}();

// Game writer buffers
// A move number with a Black move's "...": ten digits, three dots and the NUL.
constexpr size_t MOVE_NUMBER_BUFFER_SIZE = 16;

// CM columns
constexpr size_t CM_MOVE_WIDTH = 15;
constexpr size_t CM_NUMBER_WIDTH = 3;
constexpr unsigned int CM_COMMENT_COLUMN = 35;
// Where a continued move pair's "..." starts: under the move of the line above.
constexpr size_t CM_CONTINUATION_INDENT = 5;

// True when len more characters fit on the current line.
inline bool fits_on_line(const Renderer& out, size_t len) {
    return line_length(out) + len <= GlobalState.max_line_length;
}

// put_item for an item that does not fit on the current line.
[[gnu::noinline]] void put_item_on_new_line(Renderer& out, const char* item, size_t len) {
    check_line_length(out, len);
    const size_t width = GlobalState.max_line_length;
    if (len > width) {
        // It can never fit: report it and give it a line of its own.
        out.hand_over();
        diagnose(out.log, nullptr, "String length %lu is too long for the line length of %lu:\n",
                 static_cast<unsigned long>(len), static_cast<unsigned long>(width));
        diagnose(out.log, nullptr, "%.*s\n", static_cast<int>(len), item);
        report_details(out.log, out.game_tags);
        append_text(out, item, len);
        append_text(out, "\n", 1);
        out.line_start = out.size;
        return;
    }
    append_text(out, item, len);
}

// Appends an item of len characters, which need not be NUL-terminated.
inline void put_item(Renderer& out, const char* item, size_t len) {
    if (fits_on_line(out, len)) {
        append_text(out, item, len);
        return;
    }
    put_item_on_new_line(out, item, len);
}

// put_item for an item of at most SHORT_ITEM characters held in SHORT_ITEM readable
// bytes: a move's text or a move number, copied without a call.
constexpr size_t SHORT_ITEM = 16;
inline void put_short_item(Renderer& out, const void* item, size_t len) {
    if (!fits_on_line(out, len)) {
        put_item_on_new_line(out, static_cast<const char*>(item), len);
        return;
    }
    reserve_text(out, SHORT_ITEM);
    memcpy(out.data + out.size, item, SHORT_ITEM);
    out.size += len;
}

// print_separator, for the writers of this file.
inline void put_separator(Renderer& out) {
    if (!fits_on_line(out, 2)) {
        check_line_length(out, 2);
    }
    if (line_length(out) != 0) {
        reserve_text(out, 1);
        out.data[out.size++] = ' ';
    }
}

// Calls visit with every word of text: the runs of characters between spaces.
template <typename Visit> void for_each_word(std::string_view text, Visit visit) {
    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        const size_t end = std::min(text.find(' ', pos), text.size());
        visit(text.substr(pos, end - pos));
        pos = end;
    }
}

// The value of tag in Tags, or null when the game lacks it.
const char* tag_value(char** Tags, int tags_length, int tag) {
    return (Tags != nullptr && tag >= 0 && tag < tags_length) ? Tags[tag] : nullptr;
}

// The tags of show_tags, each handed to emit, which output_tag then writes or skips.
template <typename Emit> void for_each_listed_tag(char** Tags, int tags_length, Emit emit) {
    // Each tag of either order is listed once, so the tags need no marking as written.
    if (TagOrder == nullptr) {
        for (const int* tag = DefaultTagOrder; *tag != -1; ++tag) {
            // Most of the default tags are absent, and only the roster's are written then.
            if (Tags[*tag] != nullptr || is_STR(static_cast<TagName>(*tag))) {
                emit(static_cast<TagName>(*tag));
            }
        }
        for (int tag = 0; tag < tags_length; ++tag) {
            const bool written = tag < ORIGINAL_NUMBER_OF_TAGS && in_default_order[tag];
            if (!written && Tags[tag] != nullptr) {
                emit(static_cast<TagName>(tag));
            }
        }
    } else {
        for (const int* tag = TagOrder; *tag != -1; ++tag) {
            // The game's array covers every tag of the table; the test guards against
            // an array that does not.
            if (*tag < tags_length) {
                emit(static_cast<TagName>(*tag));
            }
        }
    }
}

// for_each_listed_tag in the default order for a game that lists its tags past the
// standard ones: only those are looked at, however many tag names the run has met.
template <typename Emit> void for_each_game_tag(const Game& game, Emit emit) {
    char** const Tags = game.tags;
    for (const int* tag = DefaultTagOrder; *tag != -1; ++tag) {
        if (Tags[*tag] != nullptr || is_STR(static_cast<TagName>(*tag))) {
            emit(static_cast<TagName>(*tag));
        }
    }
    const int standard = std::min<int>(game.tags_length, ORIGINAL_NUMBER_OF_TAGS);
    for (int tag = 0; tag < standard; ++tag) {
        if (!in_default_order[tag] && Tags[tag] != nullptr) {
            emit(static_cast<TagName>(tag));
        }
    }
    for (int index = 0; index < game.extra_tags_length; ++index) {
        const int tag = game.extra_tags[index];
        if (tag < game.tags_length && Tags[tag] != nullptr) {
            emit(static_cast<TagName>(tag));
        }
    }
}

// The tags of the game's tag section by the chosen tag output form, in their order, each
// handed to emit, which output_tag then writes or skips.
template <typename Emit> void for_each_section_tag(const Game& game, Emit emit) {
    switch (GlobalState.tag_output_format) {
    case ALL_TAGS:
        if (game.extra_tags != nullptr && TagOrder == nullptr) {
            for_each_game_tag(game, emit);
        } else {
            for_each_listed_tag(game.tags, game.tags_length, emit);
        }
        break;
    case SEVEN_TAG_ROSTER:
        for (const TagName tag :
             {EVENT_TAG, SITE_TAG, DATE_TAG, ROUND_TAG, WHITE_TAG, BLACK_TAG, RESULT_TAG}) {
            emit(tag);
        }
        if (GlobalState.add_ECO && !GlobalState.parsing_ECO_file) {
            for (const TagName tag : {ECO_TAG, OPENING_TAG, VARIATION_TAG, SUB_VARIATION_TAG}) {
                emit(tag);
            }
        }
        emit(FEN_TAG);
        break;
    default:
        break;
    }
}

// The tag section at the head of a PGN game, by the chosen tag output form.
void output_tag_section(Renderer& out, const Game& game) {
    switch (GlobalState.tag_output_format) {
    case ALL_TAGS:
    case SEVEN_TAG_ROSTER:
        for_each_section_tag(game, [&out, &game](TagName tag) { output_tag(out, tag, game.tags); });
        put_newline(out);
        break;
    case NO_TAGS:
        break;
    default:
        // The options set only the three forms above.
        assert(!"unknown output form for tags");
        break;
    }
}

// The position of the first NUL among the eight bytes of word, in memory order, or 8.
// The lowest flagged byte is always a true NUL: a borrow reaches only the bytes above it.
inline size_t first_nul(uint64_t word) {
    constexpr uint64_t ones = 0x0101010101010101ULL;
    constexpr uint64_t highs = 0x8080808080808080ULL;
    const uint64_t flags = (word - ones) & ~word & highs;
    return flags == 0 ? 8 : static_cast<size_t>(std::countr_zero(flags)) / 8;
}

// The length of the text of a SOURCE or SAN move, cut before its check mark when check
// marks are not kept. The text ends at its NUL, or else fills the move's MAX_MOVE_LEN bytes.
inline size_t san_move_length(const unsigned char* move, bool keep_checks) {
    static_assert(MAX_MOVE_LEN == 16, "two words");
    size_t length = 0;
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t words[2];
        memcpy(words, move, sizeof words);
        length = first_nul(words[0]);
        if (length == 8) {
            length += first_nul(words[1]);
        }
    } else {
        while (length < MAX_MOVE_LEN && move[length] != '\0') {
            ++length;
        }
    }
    if (!keep_checks) {
        const std::string_view text(reinterpret_cast<const char*>(move), length);
        size_t cut = text.find('+');
        if (cut == std::string_view::npos) {
            cut = text.find('#');
        }
        length = std::min(cut, length);
    }
    return length;
}

// The move in HALG, LALG, ELALG or UCI notation (UCI is LALG but for its null move).
// Castling moves hold the king's squares; a castling is written from the king's square to
// rook_col (when not 0) on the same rank.
std::string long_move_text(const Move* move, OutputFormat format, Col rook_col) {
    std::string text;
    switch (move->class_) {
    case NULL_MOVE:
        text = format == UCI ? "0000" : "--";
        break;
    case UNKNOWN_MOVE:
        text = "???";
        break;
    default:
        if (move->class_ == PIECE_MOVE && format == ELALG) {
            text = piece_str(move->piece_to_move);
        }
        text += move->from_col;
        text += move->from_rank;
        if (format == HALG) {
            text += '-';
        }
        text +=
            rook_col != 0 && (move->class_ == KINGSIDE_CASTLE || move->class_ == QUEENSIDE_CASTLE)
                ? rook_col
                : move->to_col;
        text += move->to_rank;
        if (move->class_ == PAWN_MOVE_WITH_PROMOTION) {
            if (format == HALG) {
                text += promoted_piece_letter(move->promoted_piece);
            } else {
                text += piece_str(move->promoted_piece);
            }
        } else if (move->class_ == ENPASSANT_PAWN_MOVE && format == ELALG) {
            text += "ep";
        }
        break;
    }
    if (GlobalState.keep_checks) {
        if (move->check_status == CHECK) {
            text += '+';
        } else if (move->check_status == CHECKMATE) {
            text += '#';
        }
    }
    return text;
}

// The digits of the move numbers below SMALL_MOVE_NUMBERS.
constexpr unsigned int SMALL_MOVE_NUMBERS = 1000;
struct SmallNumber {
    char digits[3];
    unsigned char length;
};
constexpr std::array<SmallNumber, SMALL_MOVE_NUMBERS> small_numbers = [] {
    std::array<SmallNumber, SMALL_MOVE_NUMBERS> numbers{};
    for (unsigned int number = 0; number < SMALL_MOVE_NUMBERS; ++number) {
        SmallNumber& entry = numbers[number];
        const unsigned int hundreds = number / 100;
        const unsigned int tens = number / 10 % 10;
        if (hundreds != 0) {
            entry.digits[entry.length++] = static_cast<char>('0' + hundreds);
        }
        if (hundreds != 0 || tens != 0) {
            entry.digits[entry.length++] = static_cast<char>('0' + tens);
        }
        entry.digits[entry.length++] = static_cast<char>('0' + number % 10);
    }
    return numbers;
}();

// Writes "N." for a White move or "N..." for a Black one into buffer, which holds
// MOVE_NUMBER_BUFFER_SIZE bytes: ten digits at most, the dots and the NUL. Returns the
// length of the text.
size_t format_move_number(char* buffer, unsigned int move_number, bool white_to_move) {
    char* out = buffer;
    if (move_number < SMALL_MOVE_NUMBERS) {
        // Nearly every move number: its digits come from the table.
        const SmallNumber& number = small_numbers[move_number];
        memcpy(out, number.digits, sizeof number.digits);
        out += number.length;
    } else {
        char digits[10];
        size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + move_number % 10);
            move_number /= 10;
        } while (move_number != 0);
        while (count > 0) {
            *out++ = digits[--count];
        }
    }
    // Three dots and the NUL are copied; the NUL goes after the one dot of White's number.
    const size_t dots = white_to_move ? 1 : 3;
    memcpy(out, "...", 4);
    out[dots] = '\0';
    return static_cast<size_t>(out - buffer) + dots;
}

// True when other is open on the file that status describes.
bool same_file(const struct stat& status, FILE* other) {
    struct stat other_status;
    return other != nullptr && fstat(fileno(other), &other_status) == 0 &&
           other_status.st_dev == status.st_dev && other_status.st_ino == status.st_ino;
}

// Looks at fp the first time: see output_game. others are the run's other streams.
bool must_flush_each_game(FILE* fp, const std::array<FILE*, 5>& others) {
    const int fd = fileno(fp);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0) {
        return true;
    }
    if (S_ISCHR(status.st_mode)) {
        return isatty(fd) != 0;
    }
    if (!S_ISREG(status.st_mode)) {
        return true;
    }
    // Standard output is looked at only as the output file: -o closes it otherwise.
    for (FILE* const other : others) {
        if (other != fp && same_file(status, other)) {
            return true;
        }
    }
    return false;
}

// True for the four texts that end a game's move text.
bool is_game_result(const char* text) {
    return strcmp(text, "1-0") == 0 || strcmp(text, "0-1") == 0 || strcmp(text, "1/2-1/2") == 0 ||
           strcmp(text, "*") == 0;
}

// The last move of a line of moves.
const Move* last_move(const Move* move) {
    while (move->next != nullptr) {
        move = move->next;
    }
    return move;
}

// True when letters name the six pieces (pawn to king) so that moves written with them
// can be read back: six names of one character or of two joined by '+', each its own,
// made of letters, none starting like a pawn move (a file letter) or a capture ('x').
bool usable_piece_letters(std::string_view letters) {
    std::string_view names[KING - PAWN + 1];
    size_t count = 0;
    size_t pos = 0;
    while (pos < letters.size()) {
        const size_t length = pos + 2 < letters.size() && letters[pos + 1] == '+' ? 3 : 1;
        if (count == std::size(names)) {
            return false;
        }
        names[count++] = letters.substr(pos, length);
        pos += length;
    }
    if (count != std::size(names)) {
        return false;
    }
    for (size_t index = 0; index < count; ++index) {
        const std::string_view name = names[index];
        if (std::string_view("abcdefghx").find(name[0]) != std::string_view::npos) {
            return false;
        }
        for (size_t at = 0; at < name.size(); at += 2) {
            const auto byte = static_cast<unsigned char>(name[at]);
            if (std::isalpha(byte) == 0 && byte < 0x80) {
                return false;
            }
        }
        for (size_t other = 0; other < index; ++other) {
            if (names[other] == name) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

// Rendering

Renderer::~Renderer() {
    free(data);
}

void Renderer::set_stream(FILE* fp) {
    if (fp != stream) {
        hand_over();
        stream = fp;
    }
}

void Renderer::hand_over() {
    if (line_start == 0 || stream == nullptr) {
        return;
    }
    fwrite(data, 1, line_start, stream);
    const size_t tail = size - line_start;
    memmove(data, data + line_start, tail);
    size = tail;
    line_start = 0;
}

bool OutputStreams::flushes_each_game(FILE* fp) {
    for (size_t index = 0; index < known_count; index++) {
        if (known[index].fp == fp) {
            return known[index].each_game;
        }
    }
    const bool each_game = must_flush_each_game(
        fp, {run_streams[0], stderr, run_streams[1], run_streams[2], run_streams[3]});
    if (known_count < KNOWN_STREAMS) {
        known[known_count++] = {fp, each_game};
    }
    return each_game;
}

void grow_text_room(Renderer& out, size_t more) {
    grow_text(out, more);
}

// Line filling

void set_output_line_length(unsigned int length) {
    // The text keeps any line still being filled and grows as lines need it.
    GlobalState.max_line_length = length;
}

void check_line_length(Renderer& out, size_t len) {
    if (line_length(out) + len > GlobalState.max_line_length) {
        terminate_line(out);
    }
}

void single_char(Renderer& out, char ch) {
    check_line_length(out, 1);
    reserve_text(out, 1);
    out.data[out.size++] = ch;
}

void print_separator(Renderer& out) {
    put_separator(out);
}

void print_str(Renderer& out, const char* str) {
    put_item(out, str, strlen(str));
}

void terminate_line(Renderer& out) {
    size_t end = out.size;
    while (end > out.line_start && out.data[end - 1] == ' ') {
        --end;
    }
    out.size = end;
    if (end == out.line_start) {
        return;
    }
    reserve_text(out, 1);
    out.data[out.size++] = '\n';
    out.line_start = out.size;
}

void print_comment_list(Renderer& out, CommentList* comment_list) {
    for (const CommentList* node = comment_list; node != nullptr; node = node->next) {
        if (node->Comment == nullptr) {
            continue;
        }
        single_char(out, '{');
        for (const StringList* text = node->Comment; text != nullptr; text = text->next) {
            if (text->str == nullptr) {
                continue;
            }
            for_each_word(text->str, [&out](std::string_view word) {
                print_separator(out);
                put_item(out, word.data(), word.size());
            });
        }
        print_separator(out);
        single_char(out, '}');
        if (node->next != nullptr) {
            print_separator(out);
        }
    }
}

// Tag sections

Boolean is_STR(TagName tag) {
    switch (tag) {
    case EVENT_TAG:
    case SITE_TAG:
    case DATE_TAG:
    case ROUND_TAG:
    case WHITE_TAG:
    case BLACK_TAG:
    case RESULT_TAG:
        return TRUE;
    default:
        return FALSE;
    }
}

const char* select_tag_string(TagName tag) {
    if (tag == PSEUDO_ELO_TAG || tag == PSEUDO_FEN_PATTERN_TAG || tag == PSEUDO_PLAYER_TAG) {
        return nullptr;
    }
    return tag_header_string(tag);
}

namespace {

// The name and value a tag is written with: false for a tag left out (absent and not of
// the roster, or a pseudo-tag); an absent roster tag is written with its unknown value.
inline bool tag_as_written(TagName tag, char* const* Tags, const char** name,
                           const char** value) {
    *value = Tags[tag];
    if (!is_STR(tag) && *value == nullptr) {
        return false;
    }
    *name = select_tag_string(tag);
    if (*name == nullptr) {
        return false;
    }
    if (*value == nullptr) {
        *value = tag == DATE_TAG ? "????.??.??" : "?";
    }
    return true;
}

} // namespace

void output_tag(Renderer& out, TagName tag, char** Tags) {
    const char* name = nullptr;
    const char* value = nullptr;
    if (!tag_as_written(tag, Tags, &name, &value)) {
        return;
    }
    // The value ends at its first NUL, if it holds one.
    const size_t name_length = strlen(name);
    const size_t value_length = strlen(value);
    const size_t length = name_length + value_length + 6;
    reserve_text(out, length);
    // Whole lines go ahead of any line being filled (there is seldom one).
    char* const at = out.data + out.line_start;
    if (line_length(out) != 0) {
        memmove(at + length, at, line_length(out));
    }
    char* to = at;
    *to++ = '[';
    to = static_cast<char*>(mempcpy(to, name, name_length));
    *to++ = ' ';
    *to++ = '"';
    to = static_cast<char*>(mempcpy(to, value, value_length));
    memcpy(to, "\"]\n", 3);
    out.size += length;
    out.line_start += length;
}

void output_STR(Renderer& out, char** Tags) {
    for (const TagName tag :
         {EVENT_TAG, SITE_TAG, DATE_TAG, ROUND_TAG, WHITE_TAG, BLACK_TAG, RESULT_TAG}) {
        output_tag(out, tag, Tags);
    }
}

void show_tags(Renderer& out, char** Tags, int tags_length) {
    for_each_listed_tag(Tags, tags_length, [&out, Tags](TagName tag) { output_tag(out, tag, Tags); });
}

void written_tags(const Game& game, std::vector<std::pair<const char*, const char*>>& tags) {
    tags.clear();
    if (GlobalState.tag_output_format == NO_TAGS) {
        return;
    }
    // The choices of output_tag.
    for_each_section_tag(game, [&tags, &game](TagName tag) {
        const char* name = nullptr;
        const char* value = nullptr;
        if (tag_as_written(tag, game.tags, &name, &value)) {
            tags.emplace_back(name, value);
        }
    });
}

// Tag order

void add_to_output_tag_order(TagName tag) {
    if (TagOrder == nullptr) {
        tag_order_space = INITIAL_TAG_ORDER_SPACE;
        TagOrder = static_cast<int*>(MallocOrDie(tag_order_space * sizeof(int)));
        TagOrder[0] = -1;
    }
    // Which tags are listed already, and how many: a long roster costs time in
    // proportion to its length.
    static std::vector<bool> listed;
    static int entries = 0;
    if (TagOrder[0] == -1) {
        listed.clear();
        entries = 0;
    }
    const auto index = static_cast<size_t>(tag);
    if (index < listed.size() && listed[index]) {
        // Pseudo-tags have no name for output, but the message names them all the same.
        const char* const name = tag_header_string(tag);
        diagnose(GlobalState.logfile, nullptr, "Duplicate position for tag: %s\n",
                 name != nullptr ? name : "?");
        return;
    }
    if (index >= listed.size()) {
        listed.resize(std::max(index + 1, 2 * listed.size()), false);
    }
    listed[index] = true;
    if (entries + 2 > tag_order_space) {
        // Ten more entries at first, then a quarter more, so that a long roster is not
        // copied again for every ten names.
        tag_order_space += std::max(TAG_ORDER_GROWTH, tag_order_space / 4);
        TagOrder = static_cast<int*>(ReallocOrDie(TagOrder, tag_order_space * sizeof(int)));
    }
    TagOrder[entries] = tag;
    TagOrder[entries + 1] = -1;
    entries++;
}

Boolean process_roster_line(char* line) {
    Boolean named = TRUE;
    if (non_blank_line(line)) {
        // The name is read like a tag name in a game, so unknown names join the table.
        const char* end = nullptr;
        const int tag = take_tag_name(line, &end);
        if (tag >= 0) {
            add_to_output_tag_order(static_cast<TagName>(tag));
        } else {
            named = FALSE;
        }
    }
    free(line);
    return named;
}

void read_tag_roster_file(const char* RosterFile) {
    FILE* const fp = MustOpen(RosterFile, "r");
    char* line;
    while ((line = read_line(fp)) != nullptr && process_roster_line(line)) {
    }
    fclose(fp);
}

// Format names and file suffixes

OutputFormat which_output_format(const char* arg) {
    struct FormatName {
        const char* name;
        OutputFormat format;
    };
    static constexpr FormatName names[] = {
        {"san", SAN},     {"SAN", SAN}, {"epd", EPD},   {"EPD", EPD},   {"lalg", LALG},
        {"halg", HALG},   {"CM", CM},   {"LALG", LALG}, {"HALG", HALG}, {"ELALG", ELALG},
        {"elalg", ELALG}, {"uci", UCI}, {"cm", CM},     {"json", JSON}, {"JSON", JSON},
        {"", SOURCE},
    };
    const std::string_view text(arg != nullptr ? arg : "");
    for (const FormatName& entry : names) {
        const std::string_view name(entry.name);
        if (text == name) {
            return entry.format;
        }
        if (name.empty() || !text.starts_with(name)) {
            continue;
        }
        // A name may be followed by piece letters, which the formats that write piece
        // names take; the others ignore them.
        const std::string_view letters = text.substr(name.size());
        if (entry.format == SAN || entry.format == ELALG || entry.format == JSON) {
            if (!set_output_piece_characters(arg + name.size(), GlobalState.logfile)) {
                exit(1);
            }
            if (!usable_piece_letters(letters)) {
                diagnose(GlobalState.logfile, nullptr,
                         "Unusable piece letters in -W%s: the six pieces need names of their "
                         "own, made of letters, none starting with a to h or x.\n",
                         arg);
                diagnose(GlobalState.logfile, nullptr,
                         "The argument should be of the form -WsanPNBRQK.\n");
                exit(1);
            }
            return entry.format;
        }
        if (usable_piece_letters(letters)) {
            return entry.format;
        }
    }
    diagnose(GlobalState.logfile, nullptr, "Unknown output format %s.\n", arg);
    exit(1);
}

const char* output_file_suffix(OutputFormat format) {
    static const char* const PGN_suffix = ".pgn";
    static const char* const EPD_suffix = ".epd";
    static const char* const CM_suffix = ".cm";
    static const char* const JSON_suffix = ".jsonl";
    switch (format) {
    case EPD:
        return EPD_suffix;
    case CM:
        return CM_suffix;
    case JSON:
        return JSON_suffix;
    default:
        return PGN_suffix;
    }
}

// The game writer

void output_game(Renderer& out, OutputStreams& streams, Game current_game, FILE* outputfile) {
    out.set_stream(outputfile);
    render_game(out, current_game);
    out.hand_over();
    if (streams.flushes_each_game(outputfile)) {
        fflush(outputfile);
    }
}

void render_game(Renderer& out, Game current_game) {
    // The starting move number and side come from the FEN tag when it can be read.
    unsigned int move_number = 1;
    Boolean white_to_move = TRUE;
    const char* const fen = tag_value(current_game.tags, current_game.tags_length, FEN_TAG);
    if (fen != nullptr) {
        Board* const start = new_fen_board(fen, out.log);
        if (start != nullptr) {
            move_number = start->move_number;
            white_to_move = start->to_move == WHITE ? TRUE : FALSE;
            free_board(start);
        }
    }
    // A line left unfinished by an earlier writer is dropped.
    out.size = out.line_start;

    Board* final_board = nullptr;
    if (GlobalState.output_format == SOURCE) {
        print_algebraic_game(out, current_game, move_number, white_to_move, nullptr);
    } else {
        const VariantTag variant = game_variant(&current_game);
        // A Chess960 castling is written in LALG (and so for UCI) as the king taking its own
        // rook, the form engines read: the rooks of the game's starting position.
        std::memset(out.castling_rook, 0, sizeof out.castling_rook);
        if (GlobalState.output_format == LALG || GlobalState.output_format == UCI) {
            Board start;
            set_up_quiet_game_board(fen, &start, variant);
            if (start.castling_style != STANDARD_CASTLING) {
                static_assert(sizeof out.castling_rook == sizeof start.castling_rook);
                std::memcpy(out.castling_rook, start.castling_rook, sizeof start.castling_rook);
            }
        }
        final_board = rewrite_game(current_game.moves, fen, current_game.tags,
                                   current_game.main_line, out.log, variant);
        switch (GlobalState.output_format) {
        case SAN:
        case LALG:
        case HALG:
        case ELALG:
        case UCI:
            print_algebraic_game(out, current_game, move_number, white_to_move, final_board);
            break;
        case EPD:
            print_epd_game(out, current_game, move_number, white_to_move, final_board);
            break;
        case CM:
            output_cm_game(out, move_number, white_to_move, current_game);
            break;
        case JSON:
            if (!GlobalState.check_only) {
                print_json_game(out, current_game, final_board);
            }
            break;
        default:
            out.hand_over();
            diagnose(out.log, nullptr, "Internal error: unknown output type %d in output_game().\n",
                     static_cast<int>(GlobalState.output_format));
            break;
        }
    }
    if (final_board != nullptr) {
        free_board(final_board);
    }
}

void set_game_for_reports(Renderer& out, char* const* tags) {
    out.game_tags = tags;
}

void print_algebraic_game(Renderer& out, Game current_game, unsigned int move_number,
                          Boolean white_to_move, Board* final_board) {
    // A game handed over with neither moves nor a result is a fragment left by a
    // fault in the input. It gets the unknown result "*", in its Result tag and
    // after its empty move text, so that the output stays valid PGN and reads back
    // as this same game instead of merging into the header of the next one.
    if (current_game.moves == nullptr &&
        tag_value(current_game.tags, current_game.tags_length, RESULT_TAG) == nullptr) {
        out.hand_over();
        diagnose(out.log, nullptr, "Internal error: Zero move game with no result\n");
        if (RESULT_TAG < current_game.tags_length) {
            current_game.tags[RESULT_TAG] = StringCopy("*");
        }
    }
    // An empty Result tag would leave such a game with no terminator at all; it gets the
    // unknown result too, as the reader gives it when the game ends in "*".
    if (current_game.moves == nullptr && RESULT_TAG < current_game.tags_length &&
        current_game.tags[RESULT_TAG] != nullptr && current_game.tags[RESULT_TAG][0] == '\0') {
        ReleaseString(current_game.tags[RESULT_TAG]);
        current_game.tags[RESULT_TAG] = StringCopy("*");
    }
    output_tag_section(out, current_game);
    if (GlobalState.keep_comments && current_game.prefix_comment != nullptr) {
        print_comment_list(out, current_game.prefix_comment);
        terminate_line(out);
        put_newline(out);
    }
    print_move_list(out, move_number, white_to_move, current_game.moves, final_board);
    if (current_game.moves == nullptr) {
        // The move text of a game without moves is its terminator alone: a Result value
        // that is no result would not end the game when it is read again.
        const char* const result =
            tag_value(current_game.tags, current_game.tags_length, RESULT_TAG);
        if (result != nullptr) {
            print_str(out, is_game_result(result) ? result : "*");
        }
    }
    terminate_line(out);
    put_newline(out);
}

namespace {

// print_move, built into print_move_list, which calls it for every move.
[[gnu::always_inline]] inline Boolean write_move(Renderer& out, unsigned int move_number,
                                                 Boolean print_move_number, Boolean white_to_move,
                                                 Move* move_details) {
    Boolean something_printed = FALSE;
    if (GlobalState.check_only) {
        return FALSE;
    }
    const char* const text = reinterpret_cast<const char*>(move_details->move);
    if (text[0] != '\0') {
        if (GlobalState.keep_move_numbers && (white_to_move || print_move_number)) {
            // Sized for every unsigned move number, so none is ever cut short.
            char small_number[MOVE_NUMBER_BUFFER_SIZE];
            static_assert(sizeof small_number >= 10 + 3 + 1, "every move number fits");
            static_assert(sizeof small_number == SHORT_ITEM, "copied whole");
            const size_t length = format_move_number(small_number, move_number, white_to_move);
            put_short_item(out, small_number, length);
            put_separator(out);
        }
        switch (GlobalState.output_format) {
        case SOURCE:
        case SAN: {
            static_assert(sizeof move_details->move == SHORT_ITEM, "copied whole");
            put_short_item(out, move_details->move,
                           san_move_length(move_details->move, GlobalState.keep_checks));
            break;
        }
        case HALG:
        case LALG:
        case ELALG:
        case UCI: {
            // Written as a C string: a square never filled in ends the text there.
            const int side =
                move_details->class_ == QUEENSIDE_CASTLE ? CASTLING_QUEENSIDE : CASTLING_KINGSIDE;
            const Col rook_col = out.castling_rook[white_to_move ? WHITE : BLACK][side];
            const std::string algebraic =
                long_move_text(move_details, GlobalState.output_format, rook_col);
            print_str(out, algebraic.c_str());
            break;
        }
        default:
            // Moves are written one by one only in the PGN formats above.
            assert(!"unknown output format in print_move");
            break;
        }
    } else {
        out.hand_over();
        diagnose(out.log, nullptr, "Internal error: Empty move in print_move.\n");
        report_details(out.log, out.game_tags);
    }

    if (GlobalState.keep_NAGs) {
        for (const StringList* nag = move_details->Nags; nag != nullptr; nag = nag->next) {
            put_separator(out);
            print_str(out, nag->str);
        }
    }
    if (GlobalState.keep_comments && move_details->Comment != nullptr) {
        put_separator(out);
        print_comment_list(out, move_details->Comment);
        something_printed = TRUE;
    }
    if (GlobalState.keep_variations && move_details->Variants != nullptr) {
        for (Variation* variant = move_details->Variants; variant != nullptr;
             variant = variant->next) {
            put_separator(out);
            single_char(out, '(');
            if (GlobalState.keep_comments && variant->prefix_comment != nullptr) {
                print_comment_list(out, variant->prefix_comment);
                put_separator(out);
            }
            // The variation replaces the move, so it starts with that move's number and side.
            print_move_list(out, move_number, white_to_move, variant->moves, nullptr);
            single_char(out, ')');
            if (GlobalState.keep_comments && variant->suffix_comment != nullptr) {
                put_separator(out);
                print_comment_list(out, variant->suffix_comment);
            }
        }
        something_printed = TRUE;
    }
    return something_printed;
}

// What the short way of writing a move needs of the run's settings, read once per line of
// moves.
struct PlainLayout {
    // Moves are written as their text (SOURCE or SAN), and not only checked.
    bool plain_text;
    bool numbers;
    bool checks;
    bool nags;
    bool comments;
    bool variations;
    size_t width;
};

PlainLayout plain_layout() {
    return {!GlobalState.check_only &&
                (GlobalState.output_format == SOURCE || GlobalState.output_format == SAN),
            GlobalState.keep_move_numbers != FALSE,
            GlobalState.keep_checks != FALSE,
            GlobalState.keep_NAGs != FALSE,
            GlobalState.keep_comments != FALSE,
            GlobalState.keep_variations != FALSE,
            GlobalState.max_line_length};
}

// write_move for a SOURCE or SAN move that has nothing but its number and text to write
// (no NAGs, comments or variations kept) and that fits on the current line, number and
// all: writes the same text in one step and returns TRUE. Returns FALSE having written
// nothing for any other move.
inline bool put_plain_move(Renderer& out, const PlainLayout& layout, unsigned int move_number,
                           bool print_move_number, bool white_to_move, const Move* move_details) {
    if (move_details->move[0] == '\0' || (layout.nags && move_details->Nags != nullptr) ||
        (layout.comments && move_details->Comment != nullptr) ||
        (layout.variations && move_details->Variants != nullptr)) {
        return false;
    }
    const size_t size = out.size;
    const size_t used = size - out.line_start;
    const size_t text_length = san_move_length(move_details->move, layout.checks);
    static_assert(sizeof move_details->move == SHORT_ITEM, "copied whole");
    if (layout.numbers && (white_to_move || print_move_number)) {
        char number[MOVE_NUMBER_BUFFER_SIZE];
        static_assert(sizeof number == SHORT_ITEM, "copied whole");
        const size_t number_length = format_move_number(number, move_number, white_to_move);
        // The number, a separator that ends no line, then the text, all on this line.
        if (used + number_length + 2 > layout.width ||
            used + number_length + 1 + text_length > layout.width) {
            return false;
        }
        reserve_text(out, 2 * SHORT_ITEM + 1);
        char* const to = out.data + size;
        memcpy(to, number, SHORT_ITEM);
        to[number_length] = ' ';
        memcpy(to + number_length + 1, move_details->move, SHORT_ITEM);
        out.size = size + number_length + 1 + text_length;
        return true;
    }
    if (used + text_length > layout.width) {
        return false;
    }
    reserve_text(out, SHORT_ITEM);
    memcpy(out.data + size, move_details->move, SHORT_ITEM);
    out.size = size + text_length;
    return true;
}

// Where a line of moves stands before its next move: that move's number and side, whether
// its number is written even for Black, and the plies counted.
struct LineState {
    unsigned int move_number;
    bool white_to_move;
    bool print_move_number;
    long long plies;
};

// The text "N. " of White's and "N... " of Black's move number N below SMALL_MOVE_NUMBERS,
// with the separator after it.
struct NumberText {
    char text[8];
    unsigned char length;
};
struct NumberTexts {
    std::array<NumberText, SMALL_MOVE_NUMBERS> white;
    std::array<NumberText, SMALL_MOVE_NUMBERS> black;
};
constexpr NumberTexts number_texts = [] {
    NumberTexts texts{};
    for (unsigned int number = 0; number < SMALL_MOVE_NUMBERS; ++number) {
        const SmallNumber& digits = small_numbers[number];
        for (const bool white : {true, false}) {
            NumberText& entry = white ? texts.white[number] : texts.black[number];
            for (unsigned char i = 0; i < digits.length; ++i) {
                entry.text[entry.length++] = digits.digits[i];
            }
            for (int dot = 0; dot < (white ? 1 : 3); ++dot) {
                entry.text[entry.length++] = '.';
            }
            entry.text[entry.length++] = ' ';
        }
    }
    return texts;
}();

// put_plain_move and the separator after the move, for each move from move on that is
// plain, is no last move, carries no result and fits on the current line together with that
// separator, or else on the next line when the current one is ended before it; returns the
// first move not written. The moves are written as the whole loop of print_move_list would
// write them to fp, for a line without a ply limit.
Move* put_plain_run(Renderer& out, const PlainLayout& layout, Move* move, LineState& state) {
    // The most one move writes: its number with a space, its text and a space.
    constexpr size_t MOST = MOVE_NUMBER_BUFFER_SIZE + 1 + SHORT_ITEM + 1;
    static_assert(sizeof move->move == SHORT_ITEM, "copied whole");
    // The text is kept in locals while moves are added to it.
    size_t line_start = out.line_start;
    size_t size = out.size;
    char* data = out.data;
    size_t capacity = out.capacity;
    // What is written of a move besides its number and text stops the run: a result, and
    // the NAGs, comments and variations kept.
    const auto kept = [](bool keep, const void* item) {
        return keep ? reinterpret_cast<uintptr_t>(item) : uintptr_t{0};
    };
    unsigned int move_number = state.move_number;
    bool white_to_move = state.white_to_move;
    bool print_move_number = state.print_move_number;
    long long plies = state.plies;
    while (move->next != nullptr) {
        if ((reinterpret_cast<uintptr_t>(move->terminating_result) | kept(layout.nags, move->Nags) |
             kept(layout.comments, move->Comment) | kept(layout.variations, move->Variants)) != 0) {
            break;
        }
        const size_t text_length = san_move_length(move->move, layout.checks);
        if (text_length == 0) {
            break;
        }
        const size_t used = size - line_start;
        if (capacity - size < MOST) {
            out.size = size;
            grow_text(out, MOST);
            data = out.data;
            capacity = out.capacity;
        }
        char* to = data + size;
        size_t number_length = 0;
        if (layout.numbers && (white_to_move || print_move_number)) {
            if (move_number < SMALL_MOVE_NUMBERS) {
                const NumberText& number = white_to_move ? number_texts.white[move_number]
                                                         : number_texts.black[move_number];
                memcpy(to, number.text, sizeof number.text);
                number_length = number.length;
            } else {
                char number[MOVE_NUMBER_BUFFER_SIZE];
                static_assert(sizeof number == SHORT_ITEM, "copied whole");
                number_length = format_move_number(number, move_number, white_to_move);
                memcpy(to, number, SHORT_ITEM);
                to[number_length++] = ' ';
            }
        }
        if (used + number_length + text_length + 2 > layout.width) {
            // When the move's first item, its number or else its text, does not fit on this
            // line, the line ends before the move; the move is tried again on the next line
            // if it fits there whole.
            const size_t first_length = number_length != 0 ? number_length - 1 : text_length;
            if (used + first_length <= layout.width ||
                number_length + text_length + 2 > layout.width) {
                break;
            }
            out.size = size;
            terminate_line(out);
            size = out.size;
            line_start = out.line_start;
            data = out.data;
            capacity = out.capacity;
            continue;
        }
        to += number_length;
        memcpy(to, move->move, SHORT_ITEM);
        to[text_length] = ' ';
        size = static_cast<size_t>(to - data) + text_length + 1;
        print_move_number = false;
        if (white_to_move) {
            white_to_move = false;
        } else {
            ++move_number;
            white_to_move = true;
        }
        ++plies;
        move = move->next;
    }
    out.size = size;
    state = {move_number, white_to_move, print_move_number, plies};
    return move;
}

} // namespace

void print_move_list(Renderer& out, unsigned int move_number, Boolean white_to_move,
                     Move* move_details, Board* final_board) {
    Boolean print_move_number = TRUE;
    // Plies are counted wide enough for any move number.
    long long plies = 2LL * move_number - (white_to_move ? 1 : 0);
    if (move_details == nullptr) {
        return;
    }
    // The largest limit means no limit, however many plies a game has.
    const long long limit = GlobalState.output_ply_limit;
    const bool unlimited = GlobalState.output_ply_limit == UINT_MAX;
    bool keep_printing = unlimited || plies <= limit;
    // Moves written as their text alone may take the short way.
    const PlainLayout layout = plain_layout();
    Move* move = move_details;
    while (move != nullptr && keep_printing) {
        if (layout.plain_text && unlimited) {
            // A run of plain moves in the middle of a line goes the shortest way; it never
            // takes the last move.
            LineState state{move_number, white_to_move != FALSE, print_move_number != FALSE, plies};
            move = put_plain_run(out, layout, move, state);
            move_number = state.move_number;
            white_to_move = state.white_to_move ? TRUE : FALSE;
            print_move_number = state.print_move_number ? TRUE : FALSE;
            plies = state.plies;
        }
        const Boolean something_printed =
            layout.plain_text &&
                    put_plain_move(out, layout, move_number, print_move_number, white_to_move, move)
                ? FALSE
                : write_move(out, move_number, print_move_number, white_to_move, move);
        if (!GlobalState.check_only && move->terminating_result != nullptr) {
            if (GlobalState.output_FEN_string && final_board != nullptr) {
                put_separator(out);
                print_str(out, build_FEN_comment(out, final_board));
            }
            if (GlobalState.keep_results) {
                put_separator(out);
                print_str(out, move->terminating_result);
            }
        }
        if (move->move[0] != '\0') {
            if (white_to_move) {
                white_to_move = FALSE;
            } else {
                ++move_number;
                white_to_move = TRUE;
            }
            ++plies;
            keep_printing = unlimited || plies <= limit;
        }
        move = move->next;
        if (move == nullptr) {
            return;
        }
        if (keep_printing) {
            put_separator(out);
        }
        print_move_number = something_printed;
    }
    // Cut short by the ply limit: a result would be wrong, so "*" stands in for it.
    // Like the other results it is not written when only checking.
    if (GlobalState.keep_results && !GlobalState.check_only &&
        last_move(move_details)->terminating_result != nullptr) {
        put_separator(out);
        print_str(out, "*");
    }
}

Boolean print_move(Renderer& out, unsigned int move_number, Boolean print_move_number,
                   Boolean white_to_move, Move* move_details) {
    return write_move(out, move_number, print_move_number, white_to_move, move_details);
}

char promoted_piece_letter(Piece piece) {
    switch (piece) {
    case KNIGHT:
        return 'N';
    case BISHOP:
        return 'B';
    case ROOK:
        return 'R';
    case QUEEN:
        return 'Q';
    default:
        return '?';
    }
}

const char* build_FEN_comment(Renderer& out, const Board* board) {
    // Both buffers hold the longest FEN string, whatever its two numbers are.
    char fen[FEN_BUFFER_SIZE];
    build_FEN_string(board, fen);
    const int written = snprintf(out.fen_comment, sizeof out.fen_comment, "{ \"%s\" }", fen);
    if (written < 0 || static_cast<size_t>(written) >= sizeof out.fen_comment) {
        out.hand_over();
        diagnose(out.log, nullptr, "Internal error: string overflow in build_FEN_comment.\n");
    }
    return out.fen_comment;
}

// EPD writer

void print_epd_game(Renderer& out, Game current_game, unsigned int move_number,
                    Boolean white_to_move, Board* final_board) {
    if (!GlobalState.check_only) {
        print_epd_move_list(out, current_game, move_number, white_to_move, final_board);
    }
}

void print_epd_move_list(Renderer& out, Game current_game, unsigned int /*move_number*/,
                         Boolean /*white_to_move*/, Board* final_board) {
    char* const comment = format_epd_game_comment(current_game.tags);
    const std::string_view comment_text(comment);
    for (const Move* move = current_game.moves; move != nullptr; move = move->next) {
        if (move->epd != nullptr) {
            put_ready(out, move->epd);
        } else {
            out.hand_over();
            diagnose(out.log, nullptr, "Internal error: Missing EPD\n");
        }
        put_ready(out, " ");
        put_ready(out, comment_text);
        put_newline(out);
    }
    if (final_board != nullptr) {
        char epd[EPD_BUFFER_SIZE];
        build_basic_EPD_string(final_board, epd);
        put_ready(out, epd);
        put_ready(out, " ");
        put_ready(out, comment_text);
        put_newline(out);
    }
    free(comment);
}

char* format_epd_game_comment(char** Tags) {
    // The operand is an EPD string: in double quotes, with a '"' or '\\' inside escaped by
    // a backslash. The tag array always covers the original tags, which are all that are
    // read here.
    std::string comment = "c0 \"";
    const auto add = [&comment](const char* value) {
        for (; *value != '\0'; ++value) {
            if (*value == '"' || *value == '\\') {
                comment += '\\';
            }
            comment += *value;
        }
    };
    if (Tags[WHITE_TAG] != nullptr) {
        add(Tags[WHITE_TAG]);
    }
    comment += '-';
    if (Tags[BLACK_TAG] != nullptr) {
        add(Tags[BLACK_TAG]);
    }
    for (const TagName tag : {EVENT_TAG, SITE_TAG, DATE_TAG}) {
        if (Tags[tag] != nullptr) {
            comment += ' ';
            add(Tags[tag]);
        }
    }
    comment += "\";";
    return StringCopy(comment.c_str());
}

// CM writer

void output_cm_game(Renderer& out, unsigned int move_number, Boolean white_to_move,
                    Game current_game) {
    if (move_number != 1 || !white_to_move) {
        out.hand_over();
        diagnose(out.log, nullptr,
                 "Unable to output CM games other than from the starting position.\n");
        report_details(out.log, current_game.tags);
    }
    const char* const white = tag_value(current_game.tags, current_game.tags_length, WHITE_TAG);
    const char* const black = tag_value(current_game.tags, current_game.tags_length, BLACK_TAG);
    put_ready(out, "WHITE: ");
    put_ready(out, white != nullptr ? white : "");
    put_ready(out, "\nBLACK: ");
    put_ready(out, black != nullptr ? black : "");
    put_ready(out, "\n\n");

    // The opening comment is written whatever keep_comments says.
    if (current_game.prefix_comment != nullptr) {
        out.cm_column = 0;
        output_cm_comment(out, current_game.prefix_comment, 0);
    }

    for (const Move* move = current_game.moves; move != nullptr; move = move->next) {
        if (move->move[0] != '\0') {
            const std::string_view text(
                reinterpret_cast<const char*>(move->move),
                strnlen(reinterpret_cast<const char*>(move->move), sizeof move->move));
            if (white_to_move) {
                // The number right-aligned in its columns, then a dot and a space.
                char number[MOVE_NUMBER_BUFFER_SIZE];
                const auto end = std::to_chars(number, number + sizeof number, move_number).ptr;
                const std::string_view digits(number, static_cast<size_t>(end - number));
                if (digits.size() < CM_NUMBER_WIDTH) {
                    put_spaces(out, CM_NUMBER_WIDTH - digits.size());
                }
                put_ready(out, digits);
                put_ready(out, ". ");
                put_left_aligned(out, text, CM_MOVE_WIDTH);
                white_to_move = FALSE;
            } else {
                put_left_aligned(out, text, CM_MOVE_WIDTH);
                ++move_number;
                white_to_move = TRUE;
            }
        }
        const bool shows_result =
            move->terminating_result != nullptr && move->check_status != CHECKMATE;
        if (move->Comment != nullptr && GlobalState.keep_comments) {
            // The comment goes in its column after the move pair, "..." filling the gap.
            if (!white_to_move) {
                put_left_aligned(out, "...", CM_MOVE_WIDTH);
            }
            out.cm_column = CM_COMMENT_COLUMN;
            output_cm_comment(out, move->Comment, CM_COMMENT_COLUMN);
            if (shows_result) {
                if (white_to_move) {
                    put_spaces(out, CM_COMMENT_COLUMN);
                } else {
                    put_spaces(out, CM_CONTINUATION_INDENT);
                    put_left_aligned(out, "...", CM_MOVE_WIDTH);
                    put_spaces(out, CM_MOVE_WIDTH);
                }
                output_cm_result(out, move->terminating_result);
                put_newline(out);
            } else if (!white_to_move) {
                put_spaces(out, CM_CONTINUATION_INDENT);
                put_left_aligned(out, "...", CM_MOVE_WIDTH);
            }
        } else if (shows_result) {
            if (white_to_move) {
                output_cm_result(out, move->terminating_result);
                put_newline(out);
            } else {
                put_left_aligned(out, "...", CM_MOVE_WIDTH);
                output_cm_result(out, move->terminating_result);
                put_newline(out);
                put_spaces(out, CM_CONTINUATION_INDENT);
                put_left_aligned(out, "...", CM_MOVE_WIDTH);
                put_newline(out);
            }
        } else if (white_to_move) {
            put_newline(out);
        }
    }
    put_newline(out);
}

void output_cm_comment(Renderer& out, CommentList* comment, unsigned int indent) {
    put_ready(out, ";");
    ++out.cm_column;
    for (const CommentList* node = comment; node != nullptr; node = node->next) {
        for (const StringList* text = node->Comment; text != nullptr; text = text->next) {
            if (text->str == nullptr) {
                continue;
            }
            for_each_word(text->str, [&out, indent](std::string_view word) {
                if (out.cm_column + 1 + word.size() > GlobalState.max_line_length) {
                    put_newline(out);
                    put_spaces(out, indent);
                    put_ready(out, "; ");
                    out.cm_column = indent + 2;
                } else {
                    put_ready(out, " ");
                    ++out.cm_column;
                }
                put_ready(out, word);
                out.cm_column += word.size();
            });
        }
    }
    put_newline(out);
    out.cm_column = 0;
}

void output_cm_result(Renderer& out, const char* result) {
    put_ready(out, "; ");
    if (strcmp(result, "1-0") == 0) {
        put_ready(out, "and black resigns");
    } else if (strcmp(result, "0-1") == 0) {
        put_ready(out, "and white resigns");
    } else if (strncmp(result, "1/2", 3) == 0) {
        put_ready(out, "draw");
    } else {
        put_ready(out, "incomplete result");
    }
}
