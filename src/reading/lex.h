// The lexer: turns the lines of its input into the tokens of PGN.
#ifndef TARNWICK_LEX_H
#define TARNWICK_LEX_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "frame/log.h"
#include "frame/typedef.h"
#include "game/taglist.h"
#include "reading/input.h"
#include "reading/tokens.h"

// Readies what every lexer shares: the tag names known in advance.
void init_lex_tables(void);
// True for a text of move characters (NUL-terminated) of one of the commonest move shapes (e4,
// exd5, e8=Q, exd8=Q, Nf3, Nxf3, Nbd2, N1d2, Nbxd2, N1xd2, O-O, O-O-O), all of which
// move_seems_valid accepts: a quick verdict where no move record is wanted. False says nothing.
Boolean common_move_shape(const unsigned char* text);

// A tag string read from start, just after its opening quote in line: a copy of its text
// (backslashes kept) and where reading resumes, past its closing quote. A string still open
// at the end of its line is reported to log (unless log is null) and loses its last
// character when it has two or more.
struct StringValue {
    char* text;
    unsigned char* resume;
};
StringValue read_string_value(const char* line, unsigned char* start, FILE* log);

// Capacity of the token text: a symbol holds at most YYTEXT_SIZE - 2 characters.
constexpr unsigned YYTEXT_SIZE = 101;

// The tokens of one input after another, read from its own input reader. Its messages go
// to its log stream and name the place the reader stands at. Lexers share nothing mutable.
class Lexer {
  public:
    explicit Lexer(FILE* log);
    Lexer(const Lexer&) = delete;
    Lexer& operator=(const Lexer&) = delete;

    // The reader of the input, to be opened before the first token is read.
    InputReader& input(void) { return input_; }
    const InputReader& input(void) const { return input_; }
    FILE* log(void) const { return log_; }

    // Tokens
    // The next token of the current input, EOF_TOKEN at its end.
    TokenType get_next_symbol(void);
    // The next token of the whole input, moving on to further files.
    TokenType next_token(void);
    // Skips tokens until one that can start or end a game, and returns it.
    TokenType skip_to_next_game(TokenType token);
    // Forgets the parentheses counted in the game before.
    void restart_for_new_game(void) { RAV_level = 0; }
    // The value and the text of the token read last. A token's value belongs to whoever
    // takes it: one that nobody takes is released by release_token_value.
    YYSTYPE& value(void) { return yylval; }
    const unsigned char* text(void) const { return yytext; }
    // Releases the value that token carries, when it carries one.
    void release_token_value(TokenType token);

    // Skimming
    // Between these two calls the moves read are checked but not decoded: MOVE tokens carry
    // a null record (the token text holds theirs) and comments carry no text. Used for a
    // game whose moves nothing will replay or write. stop_skimming_moves is given the
    // look-ahead token; when it is a move, its record is made then.
    void start_skimming_moves(void) { skimming_moves = TRUE; }
    void stop_skimming_moves(TokenType lookahead);
    // While skimming, called just after a MOVE token has been taken: passes over what
    // follows on the current line as long as it is plain move after plain move, each an
    // optional move number and a move text of a common shape with its check marks, followed
    // by a space or the end of the line and then not by a check mark. The grammar would
    // take each as one more move of the same list with nothing attached, and nothing is
    // written about them; the next token is the one after the last move passed over.
    void skim_plain_moves(void);

    // Where the reader stands
    // The current input's name and the number of its line read last, which messages about
    // what was just read name.
    SourcePlace place(void) const { return input_.place(); }
    // Where the token read last began in the current input as read (at the end of the
    // input: its length).
    uint64_t token_offset(void) const;
    // Where scanning resumes in the current input: just past what has been read.
    uint64_t scan_offset(void) const;

  protected:
    YYSTYPE yylval = {};
    unsigned char yytext[YYTEXT_SIZE] = {};
    FILE* log_;

  private:
    // Result of the gathering routines: the current line (possibly a later one than the
    // line passed in), where scanning resumes, and the token found or NO_TOKEN.
    struct LinePair {
        char* line;
        unsigned char* linep;
        TokenType token;
    };

    bool read_next_line(void);
    void forget_line(void);
    TokenType class_at(const unsigned char* p) const;
    void skip_class_run(TokenType cls);
    bool take_symbol(const unsigned char* start, const unsigned char* end);
    template <typename InRun> size_t take_run(const unsigned char* start, InRun in_run);
    void set_yytext(const char* text);
    TokenType gather_comment(void);
    TokenType gather_nag(const unsigned char* start);
    TokenType gather_annotation(const unsigned char* start);
    TokenType decoded_move(const char* text);
    TokenType result_token(const char* text);
    TokenType gather_digits(const unsigned char* start);
    TokenType skimmed_move_text(size_t length);
    TokenType gather_move_text(const unsigned char* start);
    LinePair gather_tag(char* line, unsigned char* linep);
    LinePair gather_string(char* line, unsigned char* linep);
    TokenType scan_symbol(void);
    TokenType scan_common_token(void);
    TokenType next_general_token(TokenType token);
    void report_unknown_character(unsigned char ch);
    void report_unknown_move_text(void);
    void report_unmatched_comment_end(void);
    void report_unmatched_rav_end(void);
    void report_single_dash(void);
    void report_operator(unsigned char ch);
    void report_missing_case(TokenType cls, unsigned char ch);

    InputReader input_;
    // The line being scanned, where scanning resumes, and the NUL that really ends the line
    // (bytes before it may be NUL too in broken input).
    char* current_line = nullptr;
    unsigned char* current_linep = nullptr;
    const unsigned char* current_line_end = nullptr;
    // What turns the address of a byte of the current line into its offset in the input.
    uint64_t line_bias = 0;
    // Where the token read last began: in the current line (token_start), or, once the
    // scanner has left that line or met the end of the input, as an offset.
    const unsigned char* token_start = nullptr;
    uint64_t token_offset_ = 0;
    Boolean skipping_game = FALSE;
    unsigned int RAV_level = 0;
    // Set while the moves of a game that nothing will replay or write are read: move text
    // is checked as usual but not decoded, and comment text is not kept. Whether the last
    // move so read was spelled by the lexer (castling with zeros, the null move) rather
    // than gathered from the input tells how to decode it, should it be wanted after all.
    Boolean skimming_moves = FALSE;
    bool skimmed_move_spelled = false;
};

#endif
