// The lexer that turns the lines of its input into tokens.
#include "reading/lex.h"

#include <array>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/mymalloc.h"
#include "game/record.h"
#include "game/tagnames.h"
#include "rules/decode.h"

namespace {

// The class of every byte, and the bytes of move text: tables every lexer reads.
constexpr std::array<TokenType, 256> make_character_classes() {
    std::array<TokenType, 256> classes{};
    for (TokenType& cls : classes) {
        cls = ERROR_TOKEN;
    }
    classes[' '] = WHITESPACE;
    classes['\t'] = WHITESPACE;
    classes['\r'] = WHITESPACE;
    classes['\0'] = EOS;
    classes['['] = TAG_START;
    classes[']'] = TAG_END;
    classes['"'] = DOUBLE_QUOTE;
    classes['{'] = COMMENT_START;
    classes['}'] = COMMENT_END;
    classes['$'] = NAG;
    classes['!'] = ANNOTATE;
    classes['?'] = ANNOTATE;
    classes['+'] = CHECK_SYMBOL;
    classes['#'] = CHECK_SYMBOL;
    classes['.'] = DOT;
    classes['('] = RAV_START;
    classes[')'] = RAV_END;
    classes['%'] = PERCENT;
    classes['\\'] = ESCAPE;
    classes['*'] = STAR;
    classes['-'] = DASH;
    classes['<'] = OPERATOR;
    classes['='] = OPERATOR;
    classes['>'] = OPERATOR;
    for (int ch = '0'; ch <= '9'; ch++) {
        classes[ch] = DIGIT;
    }
    for (int ch = 'A'; ch <= 'Z'; ch++) {
        classes[ch] = ALPHA;
    }
    for (int ch = 'a'; ch <= 'z'; ch++) {
        classes[ch] = ALPHA;
    }
    classes['_'] = ALPHA;
    // Code page 866 letters of the Russian piece names.
    constexpr unsigned char russian_letters[] = {0x8A, 0x8B, 0x91, 0x94, 0xE0};
    for (const unsigned char ch : russian_letters) {
        classes[ch] = ALPHA;
    }
    return classes;
}

constexpr std::array<short, 256> make_move_characters() {
    std::array<short, 256> move_chars{};
    for (const unsigned char ch : MOVE_CHARACTERS) {
        move_chars[ch] = 1;
    }
    return move_chars;
}

constexpr std::array<TokenType, 256> ChTab = make_character_classes();
constexpr std::array<short, 256> MoveChars = make_move_characters();

// The longest symbol (move text, move number, NAG, annotation) that is kept.
constexpr size_t MAX_SYMBOL_LENGTH = YYTEXT_SIZE - 2;
// How many characters of an over-long symbol its message shows, and the limit it names.
constexpr unsigned SYMBOL_REPORT_LENGTH = YYTEXT_SIZE - 1;

inline bool is_digit(unsigned char ch) {
    return ch >= '0' && ch <= '9';
}

char* copy_bytes(const unsigned char* start, size_t length) {
    char* const copy = static_cast<char*>(MallocOrDie(length + 1));
    std::memcpy(copy, start, length);
    copy[length] = '\0';
    return copy;
}

// Where a move text of a common shape that starts at p ends, when the run of move
// characters from p is exactly that text; null otherwise. Nothing past the first byte
// that is not a move character is read.
inline const unsigned char* common_move_end(const unsigned char* p) {
    const unsigned char* q;
    if (shape_is(p[0], SHAPE_FILE)) {
        if (shape_is(p[1], SHAPE_RANK)) {
            q = p + 2; // e4
        } else if (p[1] == 'x' && shape_is(p[2], SHAPE_FILE) && shape_is(p[3], SHAPE_RANK)) {
            q = p + 4; // exd5
        } else {
            return nullptr;
        }
        if (q[0] == '=' && shape_is(q[1], SHAPE_PROMOTE)) {
            q += 2; // e8=Q, exd8=Q
        }
    } else if (shape_is(p[0], SHAPE_PIECE)) {
        if (shape_is(p[1], SHAPE_FILE) && shape_is(p[2], SHAPE_RANK)) {
            q = p + 3; // Nf3
        } else if (p[1] == 'x') {
            if (!shape_is(p[2], SHAPE_FILE) || !shape_is(p[3], SHAPE_RANK)) {
                return nullptr;
            }
            q = p + 4; // Nxf3
        } else if (shape_is(p[1], SHAPE_FILE | SHAPE_RANK)) {
            const unsigned char* const to = p[2] == 'x' ? p + 3 : p + 2;
            if (!shape_is(to[0], SHAPE_FILE) || !shape_is(to[1], SHAPE_RANK)) {
                return nullptr;
            }
            q = to + 2; // Nbd2, N1d2, Nbxd2, N1xd2
        } else {
            return nullptr;
        }
    } else if (p[0] == 'O' && p[1] == '-' && p[2] == 'O') {
        q = p + 3; // O-O
        if (q[0] == '-' && q[1] == 'O') {
            q += 2; // O-O-O
        }
    } else {
        return nullptr;
    }
    return shape_is(*q, SHAPE_MOVE) ? nullptr : q;
}

// True for the tokens at which skipping to the next game stops.
bool ends_skipping(TokenType token) {
    return token == EOF_TOKEN || token == TAG || token == MOVE || token == TERMINATING_RESULT;
}

// The bytes at which the scan through a string stops: its end, a quote, a backslash.
struct StringStopTable {
    bool bytes[256];
};

constexpr StringStopTable make_string_stop_table() {
    StringStopTable table{};
    table.bytes[static_cast<unsigned char>('\0')] = true;
    table.bytes[static_cast<unsigned char>('"')] = true;
    table.bytes[static_cast<unsigned char>('\\')] = true;
    return table;
}

constexpr StringStopTable STRING_STOPS = make_string_stop_table();

inline bool is_string_stop(unsigned char ch) {
    return STRING_STOPS.bytes[ch];
}

} // namespace

Lexer::Lexer(FILE* log) : log_(log), input_(log) {}

// Forgets the line being scanned.
void Lexer::forget_line(void) {
    current_line = nullptr;
    current_linep = nullptr;
    current_line_end = nullptr;
}

// Reads the next line of the current input into the scanner; false at its end, where the
// token offset is the input's length.
bool Lexer::read_next_line(void) {
    if (token_start != nullptr) {
        // The last token's offset, while its line is still the current one.
        token_offset_ = line_bias + reinterpret_cast<uintptr_t>(token_start);
        token_start = nullptr;
    }
    size_t length = 0;
    char* const next = input_.next_line(&length);
    if (next == nullptr) {
        forget_line();
        token_offset_ = input_.position();
        return false;
    }
    current_line = next;
    current_linep = reinterpret_cast<unsigned char*>(next);
    current_line_end = current_linep + length;
    line_bias = input_.offset_of(next) - reinterpret_cast<uintptr_t>(next);
    return true;
}

uint64_t Lexer::token_offset(void) const {
    return token_start != nullptr ? line_bias + reinterpret_cast<uintptr_t>(token_start)
                                  : token_offset_;
}

uint64_t Lexer::scan_offset(void) const {
    return current_line == nullptr ? input_.position()
                                   : line_bias + reinterpret_cast<uintptr_t>(current_linep);
}

// The class of the byte at p in the current line: a NUL before the line's real end is
// a stray byte like any other.
TokenType Lexer::class_at(const unsigned char* p) const {
    const TokenType cls = ChTab[*p];
    return (cls == EOS && p < current_line_end) ? ERROR_TOKEN : cls;
}

// Skips the run of bytes of class cls at the scanning position. Only an ERROR_TOKEN run
// can take in a NUL byte, so the others need not look for the line's real end.
void Lexer::skip_class_run(TokenType cls) {
    if (cls == ERROR_TOKEN) {
        while (class_at(current_linep) == ERROR_TOKEN) {
            current_linep++;
        }
        return;
    }
    while (ChTab[*current_linep] == cls) {
        current_linep++;
    }
}

// Copies the symbol [start, end) into yytext. An over-long symbol is reported (unless a
// game is being skipped) and refused.
bool Lexer::take_symbol(const unsigned char* start, const unsigned char* end) {
    const size_t length = static_cast<size_t>(end - start);
    if (length > MAX_SYMBOL_LENGTH) {
        if (!skipping_game) {
            std::fprintf(log_, "Symbol %.*s exceeds length of %u.\n",
                         static_cast<int>(SYMBOL_REPORT_LENGTH),
                         reinterpret_cast<const char*>(start), SYMBOL_REPORT_LENGTH);
        }
        yytext[0] = '\0';
        return false;
    }
    std::memcpy(yytext, start, length);
    yytext[length] = '\0';
    return true;
}

// Scans the run of bytes that in_run accepts from start (a byte it accepts), copying it
// into yytext on the way, and leaves the scanning position after it: one pass instead of a
// scan and a copy. Returns the run's length; a run too long for a symbol is refused with
// take_symbol's message, and gives 0.
template <typename InRun>
[[gnu::always_inline]] inline size_t Lexer::take_run(const unsigned char* start, InRun in_run) {
    const unsigned char* p = start;
    size_t length = 0;
    while (in_run(*p)) {
        if (length == MAX_SYMBOL_LENGTH) {
            while (in_run(*p)) {
                p++;
            }
            current_linep = const_cast<unsigned char*>(p);
            take_symbol(start, p);
            return 0;
        }
        yytext[length++] = *p++;
    }
    yytext[length] = '\0';
    current_linep = const_cast<unsigned char*>(p);
    return length;
}

void Lexer::set_yytext(const char* text) {
    std::snprintf(reinterpret_cast<char*>(yytext), YYTEXT_SIZE, "%s", text);
}

void Lexer::report_unknown_character(unsigned char ch) {
    if (!skipping_game) {
        print_error_context(log_, place());
        std::fprintf(log_, "Unknown character %c (Hex: %x).\n", ch, static_cast<unsigned int>(ch));
    }
}

// Gathers a comment from just after its '{', over as many lines as it takes. A comment
// still open at the end of the input is reported, as everything after its '{' was taken.
TokenType Lexer::gather_comment(void) {
    const unsigned long first_line = place().line;
    StringList* head = nullptr;
    StringList* tail = nullptr;
    const auto keep_part = [&](const unsigned char* start, const unsigned char* end) {
        if (!GlobalState.keep_comments || skimming_moves) {
            return;
        }
        auto* const node = static_cast<StringList*>(MallocOrDie(sizeof(StringList)));
        node->str = copy_bytes(start, static_cast<size_t>(end - start));
        node->next = nullptr;
        if (tail == nullptr) {
            head = node;
        } else {
            tail->next = node;
        }
        tail = node;
    };
    for (;;) {
        const size_t remaining = static_cast<size_t>(current_line_end - current_linep);
        auto* const close = static_cast<unsigned char*>(std::memchr(current_linep, '}', remaining));
        if (close != nullptr) {
            keep_part(current_linep, close);
            current_linep = close + 1;
            break;
        }
        keep_part(current_linep, current_line_end);
        if (!read_next_line()) {
            print_error_context(log_, place());
            std::fprintf(log_, "Missing '}' to close the comment begun on line %lu.\n", first_line);
            break;
        }
    }
    auto* const comment = static_cast<CommentList*>(MallocOrDie(sizeof(CommentList)));
    comment->Comment = head;
    comment->next = nullptr;
    yylval.comment = comment;
    return COMMENT;
}

// '$' and its digits.
TokenType Lexer::gather_nag(const unsigned char* start) {
    while (*current_linep >= '0' && *current_linep <= '9') {
        current_linep++;
    }
    if (!take_symbol(start, current_linep)) {
        return NO_TOKEN;
    }
    yylval.token_string = StringCopy(reinterpret_cast<const char*>(yytext));
    return NAG;
}

// A run of '!' and '?', judged by its first two characters.
TokenType Lexer::gather_annotation(const unsigned char* start) {
    while (*current_linep == '!' || *current_linep == '?') {
        current_linep++;
    }
    if (!take_symbol(start, current_linep)) {
        return NO_TOKEN;
    }
    const char first = static_cast<char>(yytext[0]);
    const char second = static_cast<char>(yytext[1]);
    const char* nag;
    if (first == '!') {
        nag = second == '!' ? "$3" : second == '?' ? "$5" : "$1";
    } else {
        nag = second == '?' ? "$4" : second == '!' ? "$6" : "$2";
    }
    yylval.token_string = StringCopy(nag);
    return NAG;
}

// A move whose text the lexer spells itself: castling written with zeros, the null move.
TokenType Lexer::decoded_move(const char* text) {
    set_yytext(text);
    if (skimming_moves) {
        yylval.move_details = nullptr;
        skimmed_move_spelled = true;
        return MOVE;
    }
    yylval.move_details = decode_move(log(), yytext, place());
    return MOVE;
}

TokenType Lexer::result_token(const char* text) {
    set_yytext(text);
    yylval.token_string = StringCopy(text);
    return TERMINATING_RESULT;
}

// A result, castling written with zeros, or a move number; the first digit is taken.
// Inlined into the scanner, as every move number comes through here.
[[gnu::always_inline]] inline TokenType Lexer::gather_digits(const unsigned char* start) {
    const unsigned char first = *start;
    const unsigned char* const p = current_linep;
    if (first == '0' && p[0] == '-' && p[1] == '1') {
        current_linep += 2;
        return result_token("0-1");
    }
    if (first == '0' && p[0] == '-' && p[1] == '0' && p[2] == '-' && p[3] == '0') {
        current_linep += 4;
        return decoded_move("O-O-O");
    }
    if (first == '0' && p[0] == '-' && p[1] == '0') {
        current_linep += 2;
        return decoded_move("O-O");
    }
    if (first == '1' && p[0] == '-' && p[1] == '0') {
        current_linep += 2;
        return result_token("1-0");
    }
    if (first == '1' && p[0] == '/' && p[1] == '2') {
        current_linep += 2;
        if (p[2] == '-' && p[3] == '1' && p[4] == '/' && p[5] == '2') {
            current_linep += 4;
        }
        return result_token("1/2-1/2");
    }
    const size_t length = take_run(start, is_digit);
    if (length == 0) {
        return NO_TOKEN;
    }
    // The value is 0 when it does not fit.
    uint64_t value = 0;
    bool fits = true;
    for (size_t i = 0; i < length && fits; i++) {
        value = value * 10 + static_cast<uint64_t>(yytext[i] - '0');
        fits = value <= UINT32_MAX;
    }
    yylval.move_number = fits ? static_cast<unsigned int>(value) : 0;
    while (*current_linep == '.') {
        current_linep++;
    }
    return MOVE_NUMBER;
}

[[gnu::noinline]] void Lexer::report_unknown_move_text(void) {
    if (!skipping_game) {
        print_error_context(log_, place());
        std::fprintf(log_, "Unknown move text %s.\n", reinterpret_cast<const char*>(yytext));
    }
}

// The move text of length bytes in yytext, while skimming: checked, not decoded.
[[gnu::noinline]] TokenType Lexer::skimmed_move_text(size_t length) {
    if (common_move_end(yytext) == yytext + length || move_seems_valid(yytext)) {
        yylval.move_details = nullptr;
        skimmed_move_spelled = false;
        return MOVE;
    }
    report_unknown_move_text();
    return NO_TOKEN;
}

// Move text, or a letter that cannot start one.
[[gnu::always_inline]] inline TokenType Lexer::gather_move_text(const unsigned char* start) {
    if (MoveChars[*start] == 0) {
        report_unknown_character(*start);
        skip_class_run(ERROR_TOKEN);
        return ALPHA;
    }
    const size_t length = take_run(start, [](unsigned char ch) { return MoveChars[ch] != 0; });
    if (length == 0) {
        return NO_TOKEN;
    }
    if (skimming_moves) {
        return skimmed_move_text(length);
    }
    if (Move* move = decode_valid_move(yytext); move != nullptr) {
        yylval.move_details = move;
        return MOVE;
    }
    report_unknown_move_text();
    return NO_TOKEN;
}

// Releases the value carried by a token that is skipped.
void Lexer::release_token_value(TokenType token) {
    switch (token) {
    case COMMENT:
        free_comment_list(yylval.comment);
        yylval.comment = nullptr;
        break;
    case STRING:
    case NAG:
        std::free(yylval.token_string);
        yylval.token_string = nullptr;
        break;
    default:
        break;
    }
}

// The lexer's messages, kept out of line so that the scanning loop stays small.
[[gnu::noinline]] void Lexer::report_unmatched_comment_end(void) {
    if (!skipping_game) {
        std::fprintf(log_, "Unmatched comment end.\n");
    }
}

[[gnu::noinline]] void Lexer::report_unmatched_rav_end(void) {
    if (!skipping_game) {
        print_error_context(log_, place());
        std::fprintf(log_, "Too many ')' found.\n");
    }
}

[[gnu::noinline]] void Lexer::report_single_dash(void) {
    std::fprintf(log_, "Single '-' not allowed.\n");
    print_error_context(log_, place());
}

[[gnu::noinline]] void Lexer::report_operator(unsigned char ch) {
    print_error_context(log_, place());
    std::fprintf(log_, "Operator in illegal context: %c.\n", ch);
}

[[gnu::noinline]] void Lexer::report_missing_case(TokenType cls, unsigned char ch) {
    if (!skipping_game) {
        print_error_context(log_, place());
        std::fprintf(log_, "Internal error: Missing case for %d on char %x.\n",
                     static_cast<int>(cls), static_cast<unsigned int>(ch));
    }
}

// The next token of the current input: the body of get_next_symbol, inlined into
// next_token, which the grammar calls for every token.
[[gnu::always_inline]] inline TokenType Lexer::scan_symbol(void) {
    yytext[0] = '\0';
    for (;;) {
        if (current_line == nullptr && !read_next_line()) {
            return EOF_TOKEN;
        }
        // Most tokens follow a space: skip those before classifying, as the white space
        // case would.
        while (*current_linep == ' ') {
            current_linep++;
        }
        const unsigned char* const start = current_linep;
        token_start = start;
        const TokenType cls = class_at(start);
        current_linep++;
        TokenType token = NO_TOKEN;
        switch (cls) {
        case EOS:
        case PERCENT:
            // The rest of the line is dropped.
            forget_line();
            break;
        case WHITESPACE:
        case TAG_END:
        case DOT:
            skip_class_run(cls);
            break;
        case ESCAPE:
            if (current_linep < current_line_end) {
                current_linep++;
            }
            break;
        case TAG_START: {
            // A name may start on the line after a '[' that ends its line.
            if (current_linep == current_line_end && !read_next_line()) {
                return EOF_TOKEN;
            }
            const LinePair result = gather_tag(current_line, current_linep);
            current_linep = result.linep;
            token = result.token;
            break;
        }
        case DOUBLE_QUOTE: {
            const LinePair result = gather_string(current_line, current_linep);
            current_linep = result.linep;
            token = result.token;
            break;
        }
        case COMMENT_START:
            token = gather_comment();
            break;
        case COMMENT_END:
            report_unmatched_comment_end();
            break;
        case NAG:
            token = gather_nag(start);
            break;
        case ANNOTATE:
            token = gather_annotation(start);
            break;
        case CHECK_SYMBOL:
            skip_class_run(CHECK_SYMBOL);
            token = CHECK_SYMBOL;
            break;
        case RAV_START:
            RAV_level++;
            token = RAV_START;
            break;
        case RAV_END:
            if (RAV_level > 0) {
                RAV_level--;
                token = RAV_END;
            } else {
                report_unmatched_rav_end();
            }
            break;
        case STAR:
            token = result_token("*");
            break;
        case DASH:
            if (*current_linep == '-') {
                current_linep++;
                token = decoded_move("--");
            } else {
                report_single_dash();
            }
            break;
        case DIGIT:
            token = gather_digits(start);
            break;
        case ALPHA:
            token = gather_move_text(start);
            break;
        case OPERATOR:
            report_operator(*start);
            skip_class_run(OPERATOR);
            break;
        case ERROR_TOKEN:
            report_unknown_character(*start);
            skip_class_run(ERROR_TOKEN);
            token = ERROR_TOKEN;
            break;
        default:
            report_missing_case(cls, *start);
            break;
        }
        if (token != NO_TOKEN) {
            return token;
        }
    }
}

// The commonest tokens, read straight from the line after any spaces and tag ends (which
// scan_symbol passes over alike): a move number of at most four digits followed by a dot,
// check marks, (unless skimming) a move text of a common shape, and a tag's name and its
// string. Each comes with the token, value, yytext and scanning position that scan_symbol
// would give it; anything else gives NO_TOKEN, with only what scan_symbol would pass over
// consumed, and is left to scan_symbol. The line ends in a NUL, which no test below
// accepts.
[[gnu::always_inline]] inline TokenType Lexer::scan_common_token(void) {
    const unsigned char* p = current_linep;
    while (*p == ' ' || *p == ']') {
        p++;
    }
    token_start = p;
    if (!skimming_moves && shape_is(*p, SHAPE_START)) {
        size_t length;
        if (Move* const move = decode_common_move(p, &length); move != nullptr) {
            // The record holds the text padded with NULs to MAX_MOVE_LEN bytes, and a
            // common text is at most six bytes long: a fixed-size copy of eight gives
            // yytext the text and its NUL.
            constexpr size_t COPIED = 8;
            static_assert(COPIED <= MAX_MOVE_LEN && COPIED <= YYTEXT_SIZE, "the copy fits");
            std::memcpy(yytext, move->move, COPIED);
            current_linep = const_cast<unsigned char*>(p + length);
            yylval.move_details = move;
            return MOVE;
        }
    } else if (is_digit(*p)) {
        // A run of digits followed by anything but a dot may be a result or castling
        // written with zeros.
        constexpr size_t MAX_DIGITS = 4;
        unsigned int value = 0;
        size_t length = 0;
        while (length < MAX_DIGITS && is_digit(p[length])) {
            value = value * 10 + static_cast<unsigned int>(p[length] - '0');
            yytext[length] = p[length];
            length++;
        }
        if (p[length] == '.') {
            yytext[length] = '\0';
            p += length;
            while (*p == '.') {
                p++;
            }
            current_linep = const_cast<unsigned char*>(p);
            yylval.move_number = value;
            return MOVE_NUMBER;
        }
    } else if (*p == '+' || *p == '#') {
        do {
            p++;
        } while (*p == '+' || *p == '#');
        yytext[0] = '\0';
        current_linep = const_cast<unsigned char*>(p);
        return CHECK_SYMBOL;
    } else if ((*p == '[' && p + 1 != current_line_end) || *p == '"') {
        // A '[' that ends its line is left to scan_symbol, which looks on the next line.
        unsigned char* const after = const_cast<unsigned char*>(p + 1);
        const LinePair result =
            *p == '[' ? gather_tag(current_line, after) : gather_string(current_line, after);
        yytext[0] = '\0';
        current_linep = result.linep;
        return result.token;
    }
    current_linep = const_cast<unsigned char*>(p);
    return NO_TOKEN;
}

// next_token beyond its commonest tokens: from a scan of the current input, or (token
// EOF_TOKEN) from the end of the current input, just met.
[[gnu::noinline]] TokenType Lexer::next_general_token(TokenType token) {
    for (;;) {
        if (token == NO_TOKEN) {
            token = scan_symbol();
        }
        if (token != EOF_TOKEN) {
            return token;
        }
        if (!input_.next_file()) {
            return EOF_TOKEN;
        }
        // Whatever was being scanned and counted belonged to the previous input.
        forget_line();
        restart_for_new_game();
        token = NO_TOKEN;
    }
}

// Lexer

void init_lex_tables(void) {
    init_tag_names();
}

TokenType Lexer::get_next_symbol(void) {
    return scan_symbol();
}

TokenType Lexer::next_token(void) {
    while (current_line != nullptr) {
        if (const TokenType token = scan_common_token(); token != NO_TOKEN) {
            return token;
        }
        if (current_linep != current_line_end) {
            break;
        }
        // The line is used up: on to the next, as scan_symbol would go.
        if (!read_next_line()) {
            yytext[0] = '\0';
            return next_general_token(EOF_TOKEN);
        }
    }
    return next_general_token(NO_TOKEN);
}

TokenType Lexer::skip_to_next_game(TokenType token) {
    if (ends_skipping(token)) {
        return token;
    }
    skipping_game = TRUE;
    do {
        release_token_value(token);
        token = next_token();
    } while (!ends_skipping(token));
    skipping_game = FALSE;
    return token;
}

Boolean common_move_shape(const unsigned char* text) {
    return common_move_end(text) != nullptr ? TRUE : FALSE;
}

void Lexer::skim_plain_moves(void) {
    if (!skimming_moves || current_line == nullptr) {
        return;
    }
    // The line ends in a NUL at current_line_end, and no loop below passes a NUL.
    const unsigned char* taken = current_linep;
    for (;;) {
        const unsigned char* p = taken;
        while (*p == ' ') {
            p++;
        }
        if (*p >= '0' && *p <= '9') {
            // A move number; a run of digits followed by '-' or '/' may be a result or
            // castling written with zeros, and is left to the scanner.
            const unsigned char* const digits = p;
            while (*p >= '0' && *p <= '9') {
                p++;
            }
            if (*p == '-' || *p == '/' || static_cast<size_t>(p - digits) > MAX_SYMBOL_LENGTH) {
                break;
            }
            while (*p == '.') {
                p++;
            }
            while (*p == ' ') {
                p++;
            }
        }
        p = common_move_end(p);
        if (p == nullptr) {
            break;
        }
        while (*p == '+' || *p == '#') {
            p++;
        }
        // The move must be followed by a space or the end of the line, and the next
        // token must not be a check mark, which the grammar would give to this move.
        const unsigned char* next = p;
        while (*next == ' ') {
            next++;
        }
        if ((next == p && p != current_line_end) || *next == '+' || *next == '#') {
            break;
        }
        taken = p;
    }
    current_linep = const_cast<unsigned char*>(taken);
}

void Lexer::stop_skimming_moves(TokenType lookahead) {
    skimming_moves = FALSE;
    // A move read ahead while skimming belongs to what follows, which needs its record;
    // its text is still in yytext, as no token has been read since.
    if (lookahead == MOVE && yylval.move_details == nullptr) {
        yylval.move_details =
            skimmed_move_spelled ? decode_move(log(), yytext, place()) : decode_valid_move(yytext);
    }
}

Lexer::LinePair Lexer::gather_tag(char* line, unsigned char* linep) {
    const char* end = nullptr;
    const int tag_index = take_tag_name(reinterpret_cast<const char*>(linep), &end);
    linep += end - reinterpret_cast<const char*>(linep);
    if (tag_index < 0) {
        return {line, linep, NO_TOKEN};
    }
    // The table gives the numbers of the names it holds.
    assert(tag_index < tag_name_table_length());
    yylval.tag_index = static_cast<unsigned int>(tag_index);
    return {line, linep, TAG};
}

Lexer::LinePair Lexer::gather_string(char* line, unsigned char* linep) {
    const StringValue found = read_string_value(line, linep, skipping_game ? nullptr : log_);
    yylval.token_string = found.text;
    return {line, found.resume, STRING};
}

StringValue read_string_value(const char* line, unsigned char* start, FILE* log) {
    unsigned char* p = start;
    for (;;) {
        while (!is_string_stop(*p)) {
            p++;
        }
        if (*p != '\\') {
            break;
        }
        // A backslash takes the next character into the string, a quote included.
        p += p[1] != '\0' ? 2 : 1;
    }
    if (*p == '"') {
        return {copy_bytes(start, static_cast<size_t>(p - start)), p + 1};
    }
    if (log != nullptr) {
        std::fprintf(log, "Missing closing quote in %s\n", line);
    }
    size_t length = static_cast<size_t>(p - start);
    if (length >= 2) {
        length--;
    }
    return {copy_bytes(start, length), p};
}
