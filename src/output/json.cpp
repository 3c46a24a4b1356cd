// The JSON Lines writer. Each game is one object on one line:
//   {"tags":{...},"moves":[SAN...],"uci":[...],"result":"1-0","plies":n,
//    "fen":... (only for a game set up from a position),"final_fen":...,
//    "comments":[{"ply":n,"text":...}...],"nags":[{"ply":n,"nags":[...]}...],
//    "variations":[{"ply":n,"moves":[...],"comments":...,"nags":...,"variations":...}...]}
// A ply is a move's place in the game, counted from 1 for the first move played; a comment
// at ply 0 (or at a variation's first ply less one) comes before the moves. The last three
// fields are there when the run keeps comments, NAGs and variations.
#include "output/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <utility>
#include <vector>

#include "frame/mymalloc.h"
#include "replay/apply.h"

namespace {

// The length of a valid UTF-8 sequence at the start of text (at least two bytes, its first
// byte 0x80 or above), or 0 when the bytes there are not one.
size_t utf8_sequence_length(std::string_view text) {
    const auto byte = [&text](size_t index) { return static_cast<unsigned char>(text[index]); };
    const auto continuation = [&](size_t index, unsigned char low = 0x80,
                                  unsigned char high = 0xBF) {
        return index < text.size() && byte(index) >= low && byte(index) <= high;
    };
    const unsigned char first = byte(0);
    if (first >= 0xC2 && first <= 0xDF) {
        return continuation(1) ? 2 : 0;
    }
    if (first >= 0xE0 && first <= 0xEF) {
        // No overlong forms (E0 80..9F) and no surrogates (ED A0..BF).
        const unsigned char low = first == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = first == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    if (first >= 0xF0 && first <= 0xF4) {
        // No overlong forms (F0 80..8F) and nothing past U+10FFFF (F4 90..BF).
        const unsigned char low = first == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = first == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

// The bytes written as they are in a JSON string: printable ASCII but for '"' and '\\'.
constexpr std::array<bool, 256> plain_bytes = [] {
    std::array<bool, 256> plain{};
    for (int byte = 0x20; byte < 0x80; ++byte) {
        plain[byte] = byte != '"' && byte != '\\';
    }
    return plain;
}();

// The most characters the JSON string of a text of length characters takes: a control
// character becomes six, and the quotes are two more.
constexpr size_t most_json_length(size_t length) {
    return 6 * length + 2;
}

// Writes text as a JSON string at to, which has room for most_json_length(text.size())
// characters; returns the end of what was written. See append_json_string. With pgn, text
// is a PGN string as read, whose escapes ('\\"' and '\\\\') stand for the character after
// the backslash.
char* put_json_string(char* to, std::string_view text, bool pgn = false) {
    static constexpr char hex[] = "0123456789abcdef";
    *to++ = '"';
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        while (pos < text.size() && plain_bytes[static_cast<unsigned char>(text[pos])]) {
            ++pos;
        }
        memcpy(to, text.data() + start, pos - start);
        to += pos - start;
        if (pos == text.size()) {
            break;
        }
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte >= 0x80) {
            const size_t length = utf8_sequence_length(text.substr(pos));
            if (length != 0) {
                memcpy(to, text.data() + pos, length);
                to += length;
                pos += length;
            } else {
                // Not UTF-8: the byte is a Latin-1 character.
                *to++ = static_cast<char>(0xC0 | (byte >> 6));
                *to++ = static_cast<char>(0x80 | (byte & 0x3F));
                ++pos;
            }
            continue;
        }
        if (pgn && byte == '\\' && pos + 1 < text.size() &&
            (text[pos + 1] == '"' || text[pos + 1] == '\\')) {
            ++pos;
        }
        *to++ = '\\';
        switch (static_cast<unsigned char>(text[pos])) {
        case '"':
        case '\\':
            *to++ = text[pos];
            break;
        case '\b':
            *to++ = 'b';
            break;
        case '\f':
            *to++ = 'f';
            break;
        case '\n':
            *to++ = 'n';
            break;
        case '\r':
            *to++ = 'r';
            break;
        case '\t':
            *to++ = 't';
            break;
        default:
            memcpy(to, "u00", 3);
            to[3] = hex[byte >> 4];
            to[4] = hex[byte & 0xF];
            to += 5;
            break;
        }
        ++pos;
    }
    *to++ = '"';
    return to;
}

// The JSON text of one game, written in place as ready text of a renderer.
class GameWriter {
  public:
    explicit GameWriter(Renderer& renderer) : out(renderer) {}

    // Appends text as it is.
    void raw(std::string_view text) {
        reserve_text_room(out, text.size());
        memcpy(out.data + out.size, text.data(), text.size());
        out.size += text.size();
    }
    void raw(char ch) {
        reserve_text_room(out, 1);
        out.data[out.size++] = ch;
    }
    // The last character written.
    char last() const { return out.data[out.size - 1]; }
    // A ',' unless the last character opens an array or object.
    void comma() {
        if (last() != '[' && last() != '{') {
            raw(',');
        }
    }
    void key(std::string_view name) {
        reserve_text_room(out, name.size() + 4);
        char* to = out.data + out.size;
        *to++ = ',';
        *to++ = '"';
        memcpy(to, name.data(), name.size());
        to += name.size();
        *to++ = '"';
        *to++ = ':';
        out.size = static_cast<size_t>(to - out.data);
    }
    void string(std::string_view text) {
        reserve_text_room(out, most_json_length(text.size()));
        out.size = static_cast<size_t>(put_json_string(out.data + out.size, text) - out.data);
    }
    void number(unsigned long value) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        raw(std::string_view(digits, static_cast<size_t>(end - digits)));
    }
    // A PGN string's text as it was read, with its escapes ('\\"' and '\\\\') taken out.
    void pgn_string(std::string_view text) {
        reserve_text_room(out, most_json_length(text.size()));
        out.size =
            static_cast<size_t>(put_json_string(out.data + out.size, text, true) - out.data);
    }
    // A board's position as a FEN string.
    void fen(const Board* board) {
        char epd[EPD_BUFFER_SIZE];
        build_basic_EPD_string(board, epd);
        raw('"');
        raw(std::string_view(epd));
        raw(' ');
        number(board->halfmove_clock);
        raw(' ');
        number(board->move_number);
        raw('"');
    }
    // The end of the game's line, made ready text.
    void end_line() {
        raw("}\n");
        out.line_start = out.size;
    }

    // The text of a move as the SAN writer gives it.
    static std::string_view san(const Move* move) {
        const char* const text = reinterpret_cast<const char*>(move->move);
        // The text ends at its NUL, or else fills the field.
        size_t length = 0;
        while (length < sizeof move->move && text[length] != '\0') {
            ++length;
        }
        std::string_view san(text, length);
        if (!GlobalState.keep_checks) {
            san = san.substr(0, san.find_first_of("+#"));
        }
        return san;
    }

    // The move in UCI: the squares, then the promotion piece in lower case; 0000 for the
    // null move. Castling moves hold the king's squares.
    static std::string_view uci(const Move* move, char (&text)[8]) {
        switch (move->class_) {
        case NULL_MOVE:
            return "0000";
        case UNKNOWN_MOVE:
            return "";
        default:
            break;
        }
        size_t length = 0;
        text[length++] = move->from_col;
        text[length++] = move->from_rank;
        text[length++] = move->to_col;
        text[length++] = move->to_rank;
        if (move->class_ == PAWN_MOVE_WITH_PROMOTION) {
            const char letter = promoted_piece_letter(move->promoted_piece);
            text[length++] = static_cast<char>(letter == '?' ? '?' : letter - 'A' + 'a');
        }
        return {text, length};
    }

    // A comment list as one string per comment, its words joined by single spaces as the
    // PGN writer joins them.
    void comments(const CommentList* list, unsigned long ply) {
        for (const CommentList* node = list; node != nullptr; node = node->next) {
            if (node->Comment == nullptr) {
                continue;
            }
            words.clear();
            for (const StringList* line = node->Comment; line != nullptr; line = line->next) {
                if (line->str == nullptr) {
                    continue;
                }
                const std::string_view text(line->str);
                size_t pos = 0;
                while (pos < text.size()) {
                    if (text[pos] == ' ') {
                        ++pos;
                        continue;
                    }
                    const size_t end = std::min(text.find(' ', pos), text.size());
                    if (!words.empty()) {
                        words += ' ';
                    }
                    words.append(text.substr(pos, end - pos));
                    pos = end;
                }
            }
            comma();
            raw("{\"ply\":");
            number(ply);
            raw(",\"text\":");
            string(words);
            raw('}');
        }
    }

    // A ',' unless first, then text as a JSON string: the text of a move, short and nearly
    // always made of plain bytes, which are copied as they are.
    void move_string(std::string_view text, bool first) {
        constexpr size_t MOST = 1 + most_json_length(MAX_MOVE_LEN);
        if (text.size() > MAX_MOVE_LEN) {
            string(text);
            return;
        }
        reserve_text_room(out, MOST);
        char* to = out.data + out.size;
        if (!first) {
            *to++ = ',';
        }
        bool plain = true;
        for (const char ch : text) {
            plain = plain && plain_bytes[static_cast<unsigned char>(ch)];
        }
        if (plain) {
            *to++ = '"';
            memcpy(to, text.data(), text.size());
            to += text.size();
            *to++ = '"';
        } else {
            to = put_json_string(to, text);
        }
        out.size = static_cast<size_t>(to - out.data);
    }

    // What one pass over a line of moves found: the ply of its last move, and whether any
    // move has comments, NAGs or variations.
    struct LineFacts {
        unsigned long last_ply;
        bool comments;
        bool nags;
        bool variations;
    };

    // The moves of a line whose first move is at ply first_ply, and for the main line their
    // UCI form too.
    LineFacts moves(const Move* line, unsigned long first_ply, bool main_line) {
        raw("\"moves\":[");
        LineFacts facts{first_ply - 1, false, false, false};
        for (const Move* move = line; move != nullptr; move = move->next) {
            facts.comments = facts.comments || move->Comment != nullptr;
            facts.nags = facts.nags || move->Nags != nullptr;
            facts.variations = facts.variations || move->Variants != nullptr;
            if (move->move[0] != '\0') {
                move_string(san(move), facts.last_ply++ == first_ply - 1);
            }
        }
        raw(']');
        if (main_line) {
            raw(",\"uci\":[");
            char text[8];
            bool first = true;
            for (const Move* move = line; move != nullptr; move = move->next) {
                if (move->move[0] != '\0') {
                    move_string(uci(move, text), first);
                    first = false;
                }
            }
            raw(']');
        }
        return facts;
    }

    // The comments, NAGs and variations kept of a line of moves starting at first_ply, of
    // which moves found facts; before and after are the comments in front of the line and
    // after it.
    void annotations(const Move* line, unsigned long first_ply, const LineFacts& facts,
                     const CommentList* before, const CommentList* after) {
        if (GlobalState.keep_comments) {
            key("comments");
            raw('[');
            comments(before, first_ply - 1);
            unsigned long ply = first_ply;
            for (const Move* move = facts.comments ? line : nullptr; move != nullptr;
                 move = move->next) {
                comments(move->Comment, ply);
                ply += move->move[0] != '\0' ? 1 : 0;
            }
            comments(after, facts.last_ply);
            raw(']');
        }
        if (GlobalState.keep_NAGs) {
            key("nags");
            raw('[');
            unsigned long ply = first_ply;
            for (const Move* move = facts.nags ? line : nullptr; move != nullptr;
                 move = move->next) {
                if (move->Nags != nullptr) {
                    comma();
                    raw("{\"ply\":");
                    number(ply);
                    raw(",\"nags\":[");
                    for (const StringList* nag = move->Nags; nag != nullptr; nag = nag->next) {
                        comma();
                        string(nag->str != nullptr ? nag->str : "");
                    }
                    raw("]}");
                }
                ply += move->move[0] != '\0' ? 1 : 0;
            }
            raw(']');
        }
        if (GlobalState.keep_variations) {
            key("variations");
            raw('[');
            unsigned long ply = first_ply;
            for (const Move* move = facts.variations ? line : nullptr; move != nullptr;
                 move = move->next) {
                // A variation replaces its move, so it starts at that move's ply.
                for (const Variation* variation = move->Variants; variation != nullptr;
                     variation = variation->next) {
                    comma();
                    raw("{\"ply\":");
                    number(ply);
                    raw(',');
                    const LineFacts inner = moves(variation->moves, ply, false);
                    annotations(variation->moves, ply, inner, variation->prefix_comment,
                                variation->suffix_comment);
                    raw('}');
                }
                ply += move->move[0] != '\0' ? 1 : 0;
            }
            raw(']');
        }
    }

  private:
    Renderer& out;
    // Scratch text: a comment's words.
    std::string words;
};

// The result at the end of the game's move text, or else its Result tag when that is a
// result, or else "*".
const char* game_result(const Game& game) {
    const Move* last = game.moves;
    while (last != nullptr && last->next != nullptr) {
        last = last->next;
    }
    if (last != nullptr && last->terminating_result != nullptr) {
        return last->terminating_result;
    }
    const char* const tag = RESULT_TAG < game.tags_length ? game.tags[RESULT_TAG] : nullptr;
    if (tag != nullptr) {
        for (const char* result : {"1-0", "0-1", "1/2-1/2", "*"}) {
            if (std::strcmp(tag, result) == 0) {
                return result;
            }
        }
    }
    return "*";
}

} // namespace

void append_json_string(std::string& json, std::string_view text) {
    const size_t size = json.size();
    json.resize(size + most_json_length(text.size()));
    char* const end = put_json_string(json.data() + size, text);
    json.resize(static_cast<size_t>(end - json.data()));
}

void print_json_game(Renderer& out, Game& game, const Board* final_board) {
    // A game without moves whose Result tag is missing or empty has the unknown result,
    // as the PGN writer gives it.
    if (game.moves == nullptr && RESULT_TAG < game.tags_length &&
        (game.tags[RESULT_TAG] == nullptr || game.tags[RESULT_TAG][0] == '\0')) {
        ReleaseString(game.tags[RESULT_TAG]);
        game.tags[RESULT_TAG] = StringCopy("*");
    }
    // The game's line follows whatever is ready; a line being filled is dropped.
    out.size = out.line_start;
    GameWriter writer(out);

    writer.raw("{\"tags\":{");
    std::vector<std::pair<const char*, const char*>> tags;
    written_tags(game, tags);
    for (const auto& [name, value] : tags) {
        writer.comma();
        writer.string(name);
        writer.raw(':');
        writer.pgn_string(value);
    }
    writer.raw("},");
    const auto facts = writer.moves(game.moves, 1, true);
    const unsigned long plies = facts.last_ply;
    writer.key("result");
    writer.string(game_result(game));
    writer.key("plies");
    writer.number(plies);
    const char* const fen = FEN_TAG < game.tags_length ? game.tags[FEN_TAG] : nullptr;
    if (fen != nullptr) {
        writer.key("fen");
        writer.pgn_string(fen);
    }
    writer.key("final_fen");
    if (final_board != nullptr) {
        writer.fen(final_board);
    } else {
        writer.raw("null");
    }
    writer.annotations(game.moves, 1, facts, game.prefix_comment, nullptr);
    writer.end_line();
}
