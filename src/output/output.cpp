// Game output: the line-filling text layer, tag sections and the tag order, the PGN
// game writer with its format names, and the EPD and CM writers.
#include "output/output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "frame/lines.h"
#include "frame/mymalloc.h"
#include "game/record.h"
#include "game/tagnames.h"
#include "replay/apply.h"

int* TagOrder = nullptr;
int tag_order_space = 0;

namespace {

// The writer's text: whole lines waiting for their stream, followed by the line being
// filled. One line serves every stream: a writer ends its text with terminate_line
// before anything is written for another stream. Within output_game the lines wait and
// the game leaves in one write; elsewhere each line leaves as soon as it is complete.
struct WriterText {
    char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    // Where the line being filled starts: the text before it is whole lines for fp.
    size_t line_start = 0;
    FILE* fp = nullptr;
    bool in_game = false;
    // The tags of the game being handled, which a report about its text describes; null
    // between games.
    char* const* game_tags = nullptr;
};
WriterText writer;

// The column after the last character written by the CM writer.
size_t cm_column = 0;

// The number of characters on the line being filled.
inline size_t line_length() {
    return writer.size - writer.line_start;
}

// Writes the whole lines waiting for their stream, keeping the line being filled.
void hand_over() {
    if (writer.line_start == 0) {
        return;
    }
    fwrite(writer.data, 1, writer.line_start, writer.fp);
    const size_t tail = writer.size - writer.line_start;
    memmove(writer.data, writer.data + writer.line_start, tail);
    writer.size = tail;
    writer.line_start = 0;
}

[[gnu::noinline]] void grow_text(size_t more) {
    if (writer.data == nullptr) {
        // A run ended inside a game (by a fault report) still writes the lines before it.
        std::atexit(hand_over);
    }
    const size_t capacity =
        std::max(writer.size + more, std::max<size_t>(2 * writer.capacity, 4096));
    char* const grown = static_cast<char*>(MallocOrDie(capacity));
    if (writer.data != nullptr) {
        memcpy(grown, writer.data, writer.size);
        free(writer.data);
    }
    writer.data = grown;
    writer.capacity = capacity;
}

// Makes room for more characters after the text.
inline void reserve_text(size_t more) {
    if (more > writer.capacity - writer.size) {
        grow_text(more);
    }
}

inline void append_text(const char* item, size_t len) {
    reserve_text(len);
    memcpy(writer.data + writer.size, item, len);
    writer.size += len;
}

// Whole lines from here on go to fp: those waiting for another stream leave first.
inline void lines_for(FILE* fp) {
    if (fp != writer.fp) {
        hand_over();
        writer.fp = fp;
    }
}

// The whole lines are complete: outside a game they leave at once.
inline void lines_done() {
    if (!writer.in_game) {
        hand_over();
    }
}

// Writes len characters of whole lines to fp, ahead of the line being filled.
void put_lines(FILE* fp, const char* lines, size_t len) {
    lines_for(fp);
    reserve_text(len);
    char* const at = writer.data + writer.line_start;
    memmove(at + len, at, line_length());
    memcpy(at, lines, len);
    writer.size += len;
    writer.line_start += len;
    lines_done();
}

inline void put_newline(FILE* fp) {
    put_lines(fp, "\n", 1);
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
// The FEN comment: the longest FEN string within '{ "' and '" }'.
constexpr size_t FEN_COMMENT_SIZE = FEN_BUFFER_SIZE + 8;

// CM columns
constexpr int CM_MOVE_WIDTH = 15;
constexpr int CM_NUMBER_WIDTH = 3;
constexpr unsigned int CM_COMMENT_COLUMN = 35;

// True when len more characters fit on the current line.
inline bool fits_on_line(size_t len) {
    return line_length() + len <= GlobalState.max_line_length;
}

// put_item for an item that does not fit on the current line.
[[gnu::noinline]] void put_item_on_new_line(FILE* fp, const char* item, size_t len) {
    check_line_length(fp, len);
    const size_t width = GlobalState.max_line_length;
    if (len > width) {
        // It can never fit: report it and give it a line of its own.
        hand_over();
        fprintf(GlobalState.logfile, "String length %lu is too long for the line length of %lu:\n",
                static_cast<unsigned long>(len), static_cast<unsigned long>(width));
        fprintf(GlobalState.logfile, "%.*s\n", static_cast<int>(len), item);
        report_details(GlobalState.logfile, writer.game_tags);
        lines_for(fp);
        append_text(item, len);
        append_text("\n", 1);
        writer.line_start = writer.size;
        lines_done();
        return;
    }
    append_text(item, len);
}

// Appends an item of len characters, which need not be NUL-terminated.
inline void put_item(FILE* fp, const char* item, size_t len) {
    if (fits_on_line(len)) {
        append_text(item, len);
        return;
    }
    put_item_on_new_line(fp, item, len);
}

// put_item for an item of at most SHORT_ITEM characters held in SHORT_ITEM readable
// bytes: a move's text or a move number, copied without a call.
constexpr size_t SHORT_ITEM = 16;
inline void put_short_item(FILE* fp, const void* item, size_t len) {
    if (!fits_on_line(len)) {
        put_item_on_new_line(fp, static_cast<const char*>(item), len);
        return;
    }
    reserve_text(SHORT_ITEM);
    memcpy(writer.data + writer.size, item, SHORT_ITEM);
    writer.size += len;
}

// print_separator, for the writers of this file.
inline void put_separator(FILE* fp) {
    if (!fits_on_line(2)) {
        check_line_length(fp, 2);
    }
    if (line_length() != 0) {
        reserve_text(1);
        writer.data[writer.size++] = ' ';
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

// show_tags in the default order for a game that lists its tags past the standard ones:
// only those are looked at, however many tag names the run has met.
void show_game_tags(FILE* outfp, const Game& game) {
    char** const Tags = game.tags;
    for (const int* tag = DefaultTagOrder; *tag != -1; ++tag) {
        if (Tags[*tag] != nullptr || is_STR(static_cast<TagName>(*tag))) {
            output_tag(static_cast<TagName>(*tag), Tags, outfp);
        }
    }
    const int standard = std::min<int>(game.tags_length, ORIGINAL_NUMBER_OF_TAGS);
    for (int tag = 0; tag < standard; ++tag) {
        if (!in_default_order[tag] && Tags[tag] != nullptr) {
            output_tag(static_cast<TagName>(tag), Tags, outfp);
        }
    }
    for (int index = 0; index < game.extra_tags_length; ++index) {
        const int tag = game.extra_tags[index];
        if (tag < game.tags_length && Tags[tag] != nullptr) {
            output_tag(static_cast<TagName>(tag), Tags, outfp);
        }
    }
}

// The tag section at the head of a PGN game, by the chosen tag output form.
void output_tag_section(const Game& game, FILE* outputfile) {
    switch (GlobalState.tag_output_format) {
    case ALL_TAGS:
        if (game.extra_tags != nullptr && TagOrder == nullptr) {
            show_game_tags(outputfile, game);
        } else {
            show_tags(outputfile, game.tags, game.tags_length);
        }
        put_newline(outputfile);
        break;
    case SEVEN_TAG_ROSTER:
        output_STR(outputfile, game.tags);
        if (GlobalState.add_ECO && !GlobalState.parsing_ECO_file) {
            for (const TagName tag : {ECO_TAG, OPENING_TAG, VARIATION_TAG, SUB_VARIATION_TAG}) {
                output_tag(tag, game.tags, outputfile);
            }
        }
        output_tag(FEN_TAG, game.tags, outputfile);
        put_newline(outputfile);
        break;
    case NO_TAGS:
        break;
    default:
        hand_over();
        fprintf(GlobalState.logfile, "Unknown output form for tags: %d\n",
                static_cast<int>(GlobalState.tag_output_format));
        exit(1);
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

// The move in HALG, LALG or ELALG notation. Castling moves hold the king's squares.
std::string long_move_text(const Move* move, OutputFormat format) {
    std::string text;
    switch (move->class_) {
    case NULL_MOVE:
        text = "--";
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
        text += move->to_col;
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

// Whether output_game flushes each game, found once per stream.
struct StreamFlushing {
    FILE* fp;
    bool each_game;
};
constexpr size_t KNOWN_STREAMS = 8;
std::array<StreamFlushing, KNOWN_STREAMS> known_streams;
size_t known_stream_count = 0;

// True when other is open on the file that status describes.
bool same_file(const struct stat& status, FILE* other) {
    struct stat other_status;
    return other != nullptr && fstat(fileno(other), &other_status) == 0 &&
           other_status.st_dev == status.st_dev && other_status.st_ino == status.st_ino;
}

// Looks at fp the first time: see output_game.
bool must_flush_each_game(FILE* fp) {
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
    for (FILE* const other : {GlobalState.logfile, stderr, GlobalState.outputfile,
                              GlobalState.duplicate_file, GlobalState.non_matching_file}) {
        if (other != fp && same_file(status, other)) {
            return true;
        }
    }
    return false;
}

bool flushes_each_game(FILE* fp) {
    for (size_t known = 0; known < known_stream_count; known++) {
        if (known_streams[known].fp == fp) {
            return known_streams[known].each_game;
        }
    }
    const bool each_game = must_flush_each_game(fp);
    if (known_stream_count < KNOWN_STREAMS) {
        known_streams[known_stream_count++] = {fp, each_game};
    }
    return each_game;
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

} // namespace

// Line filling

void set_output_line_length(unsigned int length) {
    // The text keeps any line still being filled and grows as lines need it.
    GlobalState.max_line_length = length;
}

void check_line_length(FILE* fp, size_t len) {
    if (line_length() + len > GlobalState.max_line_length) {
        terminate_line(fp);
    }
}

void single_char(FILE* fp, char ch) {
    check_line_length(fp, 1);
    reserve_text(1);
    writer.data[writer.size++] = ch;
}

void print_separator(FILE* fp) {
    put_separator(fp);
}

void print_str(FILE* fp, const char* str) {
    put_item(fp, str, strlen(str));
}

void terminate_line(FILE* fp) {
    size_t end = writer.size;
    while (end > writer.line_start && writer.data[end - 1] == ' ') {
        --end;
    }
    writer.size = end;
    if (end == writer.line_start) {
        return;
    }
    lines_for(fp);
    reserve_text(1);
    writer.data[writer.size++] = '\n';
    writer.line_start = writer.size;
    lines_done();
}

void print_comment_list(FILE* fp, CommentList* comment_list) {
    for (const CommentList* node = comment_list; node != nullptr; node = node->next) {
        if (node->Comment == nullptr) {
            continue;
        }
        single_char(fp, '{');
        for (const StringList* text = node->Comment; text != nullptr; text = text->next) {
            if (text->str == nullptr) {
                continue;
            }
            for_each_word(text->str, [fp](std::string_view word) {
                print_separator(fp);
                put_item(fp, word.data(), word.size());
            });
        }
        print_separator(fp);
        single_char(fp, '}');
        if (node->next != nullptr) {
            print_separator(fp);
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

void output_tag(TagName tag, char** Tags, FILE* outfp) {
    const char* value = Tags[tag];
    if (!is_STR(tag) && value == nullptr) {
        return;
    }
    const char* const name = select_tag_string(tag);
    if (name == nullptr) {
        return;
    }
    if (value == nullptr) {
        value = tag == DATE_TAG ? "????.??.??" : "?";
    }
    // The value ends at its first NUL, if it holds one.
    const size_t name_length = strlen(name);
    const size_t value_length = strlen(value);
    const size_t length = name_length + value_length + 6;
    lines_for(outfp);
    reserve_text(length);
    // Whole lines go ahead of any line being filled (there is seldom one).
    char* const at = writer.data + writer.line_start;
    if (line_length() != 0) {
        memmove(at + length, at, line_length());
    }
    char* out = at;
    *out++ = '[';
    out = static_cast<char*>(mempcpy(out, name, name_length));
    *out++ = ' ';
    *out++ = '"';
    out = static_cast<char*>(mempcpy(out, value, value_length));
    memcpy(out, "\"]\n", 3);
    writer.size += length;
    writer.line_start += length;
    lines_done();
}

void output_STR(FILE* outfp, char** Tags) {
    for (const TagName tag :
         {EVENT_TAG, SITE_TAG, DATE_TAG, ROUND_TAG, WHITE_TAG, BLACK_TAG, RESULT_TAG}) {
        output_tag(tag, Tags, outfp);
    }
}

void show_tags(FILE* outfp, char** Tags, int tags_length) {
    // Each tag of either order is listed once, so the tags need no marking as written.
    if (TagOrder == nullptr) {
        for (const int* tag = DefaultTagOrder; *tag != -1; ++tag) {
            // Most of the default tags are absent, and only the roster's are written then.
            if (Tags[*tag] != nullptr || is_STR(static_cast<TagName>(*tag))) {
                output_tag(static_cast<TagName>(*tag), Tags, outfp);
            }
        }
        for (int tag = 0; tag < tags_length; ++tag) {
            const bool written = tag < ORIGINAL_NUMBER_OF_TAGS && in_default_order[tag];
            if (!written && Tags[tag] != nullptr) {
                output_tag(static_cast<TagName>(tag), Tags, outfp);
            }
        }
    } else {
        for (const int* tag = TagOrder; *tag != -1; ++tag) {
            // The game's array covers every tag of the table; the test guards against
            // an array that does not.
            if (*tag < tags_length) {
                output_tag(static_cast<TagName>(*tag), Tags, outfp);
            }
        }
    }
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
        fprintf(GlobalState.logfile, "Duplicate position for tag: %s\n",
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
        {"elalg", ELALG}, {"uci", UCI}, {"cm", CM},     {"", SOURCE},
    };
    const std::string_view text(arg != nullptr ? arg : "");
    for (const FormatName& entry : names) {
        const std::string_view name(entry.name);
        if (!text.starts_with(name)) {
            continue;
        }
        if (name.empty() && !text.empty()) {
            fprintf(GlobalState.logfile, "Unknown output format %s.\n", arg);
            exit(1);
        }
        if ((entry.format == SAN || entry.format == ELALG) && text.size() > name.size()) {
            set_output_piece_characters(arg + name.size());
        }
        return entry.format;
    }
    return SOURCE;
}

const char* output_file_suffix(OutputFormat format) {
    static const char* const PGN_suffix = ".pgn";
    static const char* const EPD_suffix = ".epd";
    static const char* const CM_suffix = ".cm";
    switch (format) {
    case EPD:
        return EPD_suffix;
    case CM:
        return CM_suffix;
    default:
        return PGN_suffix;
    }
}

// The game writer

void output_game(Game current_game, FILE* outputfile) {
    // The starting move number and side come from the FEN tag when it can be read.
    unsigned int move_number = 1;
    Boolean white_to_move = TRUE;
    const char* const fen = tag_value(current_game.tags, current_game.tags_length, FEN_TAG);
    if (fen != nullptr) {
        Board* const start = new_fen_board(fen);
        if (start != nullptr) {
            move_number = start->move_number;
            white_to_move = start->to_move == WHITE ? TRUE : FALSE;
            free_board(start);
        }
    }
    // A line left unfinished by an earlier writer is dropped; the game's lines wait
    // until it is written in full, then leave in one write.
    writer.size = writer.line_start;
    writer.in_game = true;

    Board* final_board = nullptr;
    if (GlobalState.output_format == SOURCE) {
        print_algebraic_game(current_game, outputfile, move_number, white_to_move, nullptr);
    } else {
        final_board =
            rewrite_game(current_game.moves, fen, current_game.tags, current_game.main_line);
        switch (GlobalState.output_format) {
        case SAN:
        case LALG:
        case HALG:
        case ELALG:
            print_algebraic_game(current_game, outputfile, move_number, white_to_move, final_board);
            break;
        case EPD:
            print_epd_game(current_game, outputfile, move_number, white_to_move, final_board);
            break;
        case CM:
            output_cm_game(outputfile, move_number, white_to_move, current_game);
            break;
        default:
            fprintf(GlobalState.logfile,
                    "Internal error: unknown output type %d in output_game().\n",
                    static_cast<int>(GlobalState.output_format));
            break;
        }
    }
    writer.in_game = false;
    hand_over();
    if (flushes_each_game(outputfile)) {
        fflush(outputfile);
    }
    if (final_board != nullptr) {
        free_board(final_board);
    }
}

void forget_output_streams(void) {
    known_stream_count = 0;
}

void set_game_for_reports(char* const* tags) {
    writer.game_tags = tags;
}

void print_algebraic_game(Game current_game, FILE* outputfile, unsigned int move_number,
                          Boolean white_to_move, Board* final_board) {
    // A game handed over with neither moves nor a result is a fragment left by a
    // fault in the input. It gets the unknown result "*", in its Result tag and
    // after its empty move text, so that the output stays valid PGN and reads back
    // as this same game instead of merging into the header of the next one.
    if (current_game.moves == nullptr &&
        tag_value(current_game.tags, current_game.tags_length, RESULT_TAG) == nullptr) {
        hand_over();
        fprintf(GlobalState.logfile, "Internal error: Zero move game with no result\n");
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
    output_tag_section(current_game, outputfile);
    if (GlobalState.keep_comments && current_game.prefix_comment != nullptr) {
        print_comment_list(outputfile, current_game.prefix_comment);
        terminate_line(outputfile);
        put_newline(outputfile);
    }
    print_move_list(outputfile, move_number, white_to_move, current_game.moves, final_board);
    if (current_game.moves == nullptr) {
        // The move text of a game without moves is its terminator alone: a Result value
        // that is no result would not end the game when it is read again.
        const char* const result =
            tag_value(current_game.tags, current_game.tags_length, RESULT_TAG);
        if (result != nullptr) {
            print_str(outputfile, is_game_result(result) ? result : "*");
        }
    }
    terminate_line(outputfile);
    put_newline(outputfile);
}

namespace {

// print_move, built into print_move_list, which calls it for every move.
[[gnu::always_inline]] inline Boolean write_move(FILE* outputfile, unsigned int move_number,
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
            put_short_item(outputfile, small_number, length);
            put_separator(outputfile);
        }
        switch (GlobalState.output_format) {
        case SOURCE:
        case SAN: {
            static_assert(sizeof move_details->move == SHORT_ITEM, "copied whole");
            put_short_item(outputfile, move_details->move,
                           san_move_length(move_details->move, GlobalState.keep_checks));
            break;
        }
        case HALG:
        case LALG:
        case ELALG: {
            // Written as a C string: a square never filled in ends the text there.
            const std::string algebraic = long_move_text(move_details, GlobalState.output_format);
            print_str(outputfile, algebraic.c_str());
            break;
        }
        default:
            hand_over();
            fprintf(GlobalState.logfile, "Unknown output format %d in print_move()\n",
                    static_cast<int>(GlobalState.output_format));
            exit(1);
        }
    } else {
        hand_over();
        fprintf(GlobalState.logfile, "Internal error: Empty move in print_move.\n");
        report_details(GlobalState.logfile, writer.game_tags);
    }

    if (GlobalState.keep_NAGs) {
        for (const StringList* nag = move_details->Nags; nag != nullptr; nag = nag->next) {
            put_separator(outputfile);
            print_str(outputfile, nag->str);
        }
    }
    if (GlobalState.keep_comments && move_details->Comment != nullptr) {
        put_separator(outputfile);
        print_comment_list(outputfile, move_details->Comment);
        something_printed = TRUE;
    }
    if (GlobalState.keep_variations && move_details->Variants != nullptr) {
        for (Variation* variant = move_details->Variants; variant != nullptr;
             variant = variant->next) {
            put_separator(outputfile);
            single_char(outputfile, '(');
            if (GlobalState.keep_comments && variant->prefix_comment != nullptr) {
                print_comment_list(outputfile, variant->prefix_comment);
                put_separator(outputfile);
            }
            // The variation replaces the move, so it starts with that move's number and side.
            print_move_list(outputfile, move_number, white_to_move, variant->moves, nullptr);
            single_char(outputfile, ')');
            if (GlobalState.keep_comments && variant->suffix_comment != nullptr) {
                put_separator(outputfile);
                print_comment_list(outputfile, variant->suffix_comment);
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
inline bool put_plain_move(const PlainLayout& layout, unsigned int move_number,
                           bool print_move_number, bool white_to_move, const Move* move_details) {
    if (move_details->move[0] == '\0' || (layout.nags && move_details->Nags != nullptr) ||
        (layout.comments && move_details->Comment != nullptr) ||
        (layout.variations && move_details->Variants != nullptr)) {
        return false;
    }
    const size_t size = writer.size;
    const size_t used = size - writer.line_start;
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
        reserve_text(2 * SHORT_ITEM + 1);
        char* const out = writer.data + size;
        memcpy(out, number, SHORT_ITEM);
        out[number_length] = ' ';
        memcpy(out + number_length + 1, move_details->move, SHORT_ITEM);
        writer.size = size + number_length + 1 + text_length;
        return true;
    }
    if (used + text_length > layout.width) {
        return false;
    }
    reserve_text(SHORT_ITEM);
    memcpy(writer.data + size, move_details->move, SHORT_ITEM);
    writer.size = size + text_length;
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
Move* put_plain_run(FILE* fp, const PlainLayout& layout, Move* move, LineState& state) {
    // The most one move writes: its number with a space, its text and a space.
    constexpr size_t MOST = MOVE_NUMBER_BUFFER_SIZE + 1 + SHORT_ITEM + 1;
    static_assert(sizeof move->move == SHORT_ITEM, "copied whole");
    // The text is kept in locals while moves are added to it.
    size_t line_start = writer.line_start;
    size_t size = writer.size;
    char* data = writer.data;
    size_t capacity = writer.capacity;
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
            writer.size = size;
            grow_text(MOST);
            data = writer.data;
            capacity = writer.capacity;
        }
        char* out = data + size;
        size_t number_length = 0;
        if (layout.numbers && (white_to_move || print_move_number)) {
            if (move_number < SMALL_MOVE_NUMBERS) {
                const NumberText& number = white_to_move ? number_texts.white[move_number]
                                                         : number_texts.black[move_number];
                memcpy(out, number.text, sizeof number.text);
                number_length = number.length;
            } else {
                char number[MOVE_NUMBER_BUFFER_SIZE];
                static_assert(sizeof number == SHORT_ITEM, "copied whole");
                number_length = format_move_number(number, move_number, white_to_move);
                memcpy(out, number, SHORT_ITEM);
                out[number_length++] = ' ';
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
            writer.size = size;
            terminate_line(fp);
            size = writer.size;
            line_start = writer.line_start;
            data = writer.data;
            capacity = writer.capacity;
            continue;
        }
        out += number_length;
        memcpy(out, move->move, SHORT_ITEM);
        out[text_length] = ' ';
        size = static_cast<size_t>(out - data) + text_length + 1;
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
    writer.size = size;
    state = {move_number, white_to_move, print_move_number, plies};
    return move;
}

} // namespace

void print_move_list(FILE* outputfile, unsigned int move_number, Boolean white_to_move,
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
            move = put_plain_run(outputfile, layout, move, state);
            move_number = state.move_number;
            white_to_move = state.white_to_move ? TRUE : FALSE;
            print_move_number = state.print_move_number ? TRUE : FALSE;
            plies = state.plies;
        }
        const Boolean something_printed =
            layout.plain_text &&
                    put_plain_move(layout, move_number, print_move_number, white_to_move, move)
                ? FALSE
                : write_move(outputfile, move_number, print_move_number, white_to_move, move);
        if (!GlobalState.check_only && move->terminating_result != nullptr) {
            if (GlobalState.output_FEN_string && final_board != nullptr) {
                put_separator(outputfile);
                print_str(outputfile, build_FEN_comment(final_board));
            }
            if (GlobalState.keep_results) {
                put_separator(outputfile);
                print_str(outputfile, move->terminating_result);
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
            put_separator(outputfile);
        }
        print_move_number = something_printed;
    }
    // Cut short by the ply limit: a result would be wrong, so "*" stands in for it.
    // Like the other results it is not written when only checking.
    if (GlobalState.keep_results && !GlobalState.check_only &&
        last_move(move_details)->terminating_result != nullptr) {
        put_separator(outputfile);
        print_str(outputfile, "*");
    }
}

Boolean print_move(FILE* outputfile, unsigned int move_number, Boolean print_move_number,
                   Boolean white_to_move, Move* move_details) {
    return write_move(outputfile, move_number, print_move_number, white_to_move, move_details);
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

const char* build_FEN_comment(const Board* board) {
    // Both buffers hold the longest FEN string, whatever its two numbers are.
    static char fen_comment[FEN_COMMENT_SIZE];
    char fen[FEN_BUFFER_SIZE];
    build_FEN_string(board, fen);
    const int written = snprintf(fen_comment, sizeof fen_comment, "{ \"%s\" }", fen);
    if (written < 0 || static_cast<size_t>(written) >= sizeof fen_comment) {
        hand_over();
        fprintf(GlobalState.logfile, "Internal error: string overflow in build_FEN_comment.\n");
    }
    return fen_comment;
}

// EPD writer

void print_epd_game(Game current_game, FILE* outputfile, unsigned int move_number,
                    Boolean white_to_move, Board* final_board) {
    if (!GlobalState.check_only) {
        print_epd_move_list(current_game, outputfile, move_number, white_to_move, final_board);
    }
}

void print_epd_move_list(Game current_game, FILE* outputfile, unsigned int /*move_number*/,
                         Boolean /*white_to_move*/, Board* final_board) {
    char* const comment = format_epd_game_comment(current_game.tags);
    for (const Move* move = current_game.moves; move != nullptr; move = move->next) {
        if (move->epd != nullptr) {
            fputs(move->epd, outputfile);
        } else {
            fprintf(GlobalState.logfile, "Internal error: Missing EPD\n");
        }
        fprintf(outputfile, " %s\n", comment);
    }
    if (final_board != nullptr) {
        char epd[EPD_BUFFER_SIZE];
        build_basic_EPD_string(final_board, epd);
        fprintf(outputfile, "%s %s\n", epd, comment);
    }
    free(comment);
}

char* format_epd_game_comment(char** Tags) {
    // The tag array always covers the original tags, which are all that are read here.
    std::string comment = "c0 ";
    if (Tags[WHITE_TAG] != nullptr) {
        comment += Tags[WHITE_TAG];
    }
    comment += '-';
    if (Tags[BLACK_TAG] != nullptr) {
        comment += Tags[BLACK_TAG];
    }
    for (const TagName tag : {EVENT_TAG, SITE_TAG, DATE_TAG}) {
        if (Tags[tag] != nullptr) {
            comment += ' ';
            comment += Tags[tag];
        }
    }
    comment += ';';
    return StringCopy(comment.c_str());
}

// CM writer

void output_cm_game(FILE* outputfile, unsigned int move_number, Boolean white_to_move,
                    Game current_game) {
    if (move_number != 1 || !white_to_move) {
        fprintf(GlobalState.logfile,
                "Unable to output CM games other than from the starting position.\n");
        report_details(GlobalState.logfile, current_game.tags);
    }
    const char* const white = tag_value(current_game.tags, current_game.tags_length, WHITE_TAG);
    const char* const black = tag_value(current_game.tags, current_game.tags_length, BLACK_TAG);
    fprintf(outputfile, "WHITE: %s\n", white != nullptr ? white : "");
    fprintf(outputfile, "BLACK: %s\n", black != nullptr ? black : "");
    putc('\n', outputfile);

    // The opening comment is written whatever keep_comments says.
    if (current_game.prefix_comment != nullptr) {
        cm_column = 0;
        output_cm_comment(current_game.prefix_comment, outputfile, 0);
    }

    for (const Move* move = current_game.moves; move != nullptr; move = move->next) {
        if (move->move[0] != '\0') {
            if (white_to_move) {
                fprintf(outputfile, "%*u. ", CM_NUMBER_WIDTH, move_number);
                fprintf(outputfile, "%*s", -CM_MOVE_WIDTH,
                        reinterpret_cast<const char*>(move->move));
                white_to_move = FALSE;
            } else {
                fprintf(outputfile, "%*s", -CM_MOVE_WIDTH,
                        reinterpret_cast<const char*>(move->move));
                ++move_number;
                white_to_move = TRUE;
            }
        }
        const bool shows_result =
            move->terminating_result != nullptr && move->check_status != CHECKMATE;
        if (move->Comment != nullptr && GlobalState.keep_comments) {
            // The comment goes in its column after the move pair, "..." filling the gap.
            if (!white_to_move) {
                fprintf(outputfile, "%*s", -CM_MOVE_WIDTH, "...");
            }
            cm_column = CM_COMMENT_COLUMN;
            output_cm_comment(move->Comment, outputfile, CM_COMMENT_COLUMN);
            if (shows_result) {
                if (white_to_move) {
                    fprintf(outputfile, "%*s", static_cast<int>(CM_COMMENT_COLUMN), "");
                } else {
                    fprintf(outputfile, "%*s %*s%*s", 4, "", -CM_MOVE_WIDTH, "...", CM_MOVE_WIDTH,
                            "");
                }
                output_cm_result(move->terminating_result, outputfile);
                putc('\n', outputfile);
            } else if (!white_to_move) {
                fprintf(outputfile, "%*s %*s", 4, "", -CM_MOVE_WIDTH, "...");
            }
        } else if (shows_result) {
            if (white_to_move) {
                output_cm_result(move->terminating_result, outputfile);
                putc('\n', outputfile);
            } else {
                fprintf(outputfile, "%*s", -CM_MOVE_WIDTH, "...");
                output_cm_result(move->terminating_result, outputfile);
                putc('\n', outputfile);
                fprintf(outputfile, "%*s %*s", 4, "", -CM_MOVE_WIDTH, "...");
                putc('\n', outputfile);
            }
        } else if (white_to_move) {
            putc('\n', outputfile);
        }
    }
    putc('\n', outputfile);
}

void output_cm_comment(CommentList* comment, FILE* outputfile, unsigned int indent) {
    putc(';', outputfile);
    ++cm_column;
    for (const CommentList* node = comment; node != nullptr; node = node->next) {
        for (const StringList* text = node->Comment; text != nullptr; text = text->next) {
            if (text->str == nullptr) {
                continue;
            }
            for_each_word(text->str, [outputfile, indent](std::string_view word) {
                if (cm_column + 1 + word.size() > GlobalState.max_line_length) {
                    fprintf(outputfile, "\n%*s%c ", static_cast<int>(indent), "", ';');
                    cm_column = indent + 2;
                } else {
                    putc(' ', outputfile);
                    ++cm_column;
                }
                fwrite(word.data(), 1, word.size(), outputfile);
                cm_column += word.size();
            });
        }
    }
    putc('\n', outputfile);
    cm_column = 0;
}

void output_cm_result(const char* result, FILE* outputfile) {
    fprintf(outputfile, "%c ", ';');
    if (strcmp(result, "1-0") == 0) {
        fputs("and black resigns", outputfile);
    } else if (strcmp(result, "0-1") == 0) {
        fputs("and white resigns", outputfile);
    } else if (strncmp(result, "1/2", 3) == 0) {
        fputs("draw", outputfile);
    } else {
        fputs("incomplete result", outputfile);
    }
}
