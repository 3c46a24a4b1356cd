// Game output: the line-filling text layer, tag sections and the tag order,
// the PGN game writer with its format names, and the EPD and CM writers.
#ifndef TARNWICK_OUTPUT_H
#define TARNWICK_OUTPUT_H

#include <cstddef>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/bool.h"
#include "frame/typedef.h"
#include "game/taglist.h"
#include "replay/apply.h"
#include "rules/defs.h"

// Rendering

// The longest FEN comment: a FEN string within '{ "' and '" }', and the NUL.
constexpr size_t FEN_COMMENT_SIZE = FEN_BUFFER_SIZE + 8;

// A renderer turns games and items into text in its own memory, for one stream at a
// time: the text ready for the stream (whole lines, or what the EPD and CM writers have
// written), then the line being filled. Writing the ready text to the stream is a step
// of its own, hand_over; a renderer writes nothing to a stream otherwise, except when a
// message for the log is due while it renders: the text before the message is handed over
// first, so that the two keep their order when they share a file. Each renderer is
// independent of every other; one serves one thread at a time.
// The fields are the writers' working state, used by the functions of this module.
struct Renderer {
    // log is where messages about the games rendered go (see the field).
    explicit Renderer(FILE* log_stream = nullptr) : log(log_stream) {}
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Makes fp the stream of the text from now on; text ready for another stream is
    // handed over to that stream first.
    void set_stream(FILE* fp);
    // Writes the ready text to the stream in one write and forgets it; keeps the line
    // being filled. Without a stream the text stays ready.
    void hand_over();
    // The text ready for the stream and not yet handed over.
    std::string_view ready_text() const { return {data, line_start}; }

    // The text: ready text in [0, line_start), the line being filled in [line_start, size).
    char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    size_t line_start = 0;
    // The stream of the text, or null.
    FILE* stream = nullptr;
    // The column after the last character written by the CM writer.
    size_t cm_column = 0;
    // The text of the last build_FEN_comment.
    char fen_comment[FEN_COMMENT_SIZE] = {};
    // The tags of the game being handled, which a report about its text describes; null
    // between games.
    char* const* game_tags = nullptr;
    // For a Chess960 game written in LALG, the file of the rook each castling right of
    // its start castles with, by [colour][side]; zeros otherwise.
    Col castling_rook[2][2] = {};
    // Where messages about the games rendered go, given by the owner before it renders: the
    // run's log, or a stream of the worker's own that is copied to the log in input order.
    FILE* log = nullptr;
};

// What is known of the output streams: whether a game written to a stream leaves at once.
// Owned by whoever opens and closes the output streams, and told which they are whenever
// one is opened, closed or replaced.
class OutputStreams {
  public:
    // TRUE when a game written to fp must be flushed at once: see output_game. Each
    // stream is looked at the first time only.
    bool flushes_each_game(FILE* fp);
    // The streams of the run a written file may share with another (the log, the games'
    // output, the duplicates and the non-matching file; null for none), besides standard
    // error. Forgets what was found out.
    void set_run_streams(FILE* log, FILE* output, FILE* duplicates, FILE* non_matching) {
        run_streams[0] = log;
        run_streams[1] = output;
        run_streams[2] = duplicates;
        run_streams[3] = non_matching;
        known_count = 0;
    }
    // Forgets what was found out, keeping the run's streams.
    void forget() { known_count = 0; }

  private:
    static constexpr size_t RUN_STREAMS = 4;
    FILE* run_streams[RUN_STREAMS] = {};
    struct Known {
        FILE* fp;
        bool each_game;
    };
    static constexpr size_t KNOWN_STREAMS = 8;
    Known known[KNOWN_STREAMS] = {};
    size_t known_count = 0;
};

// reserve_text_room when out's text must grow.
void grow_text_room(Renderer& out, size_t more);
// Makes room for more characters after out's text, for a writer that builds whole lines
// in place: it writes them at data + size, adds their length to size, and makes them ready
// text by moving line_start to the new size. The line being filled must be empty.
inline void reserve_text_room(Renderer& out, size_t more) {
    if (more > out.capacity - out.size) {
        grow_text_room(out, more);
    }
}

// Line filling
// The items of a line go to the renderer's line being filled; a full line becomes ready
// text.

// Makes length the output width of every renderer.
void set_output_line_length(unsigned int length);
// Appends one unbreakable item to the current line, ending the line first if the
// item does not fit. An item wider than the line is reported and written alone.
void print_str(Renderer& out, const char* str);
// Ends the current line without its trailing spaces, if anything but spaces is in it.
void terminate_line(Renderer& out);
// Ends the current line if len more characters would not fit on it.
void check_line_length(Renderer& out, size_t len);
// Appends one character, such as a brace or a parenthesis.
void single_char(Renderer& out, char ch);
// Appends a space unless the line is empty; never leaves a space in the last column.
void print_separator(Renderer& out);
// Writes every comment of the list in braces, its words re-flowed to the width.
void print_comment_list(Renderer& out, CommentList* comment_list);

// Tag sections

// Writes one tag pair line; the seven roster tags are written even when absent.
void output_tag(Renderer& out, TagName tag, char** Tags);
// TRUE for the seven roster tags.
Boolean is_STR(TagName tag);
// The tag's name, or NULL for the pseudo-tags that are never written.
const char* select_tag_string(TagName tag);
// The seven roster tags in roster order.
void output_STR(Renderer& out, char** Tags);
// The game's tags in the roster-file order, or in the default order followed by the rest.
void show_tags(Renderer& out, char** Tags, int tags_length);
// The tags that the PGN tag section of game writes, by the chosen tag output form and in
// its order, as (name, value) pairs in tags: a roster tag the game lacks with the value
// written for it ("?", or "????.??.??" for the Date). The texts belong to the game and the
// tag table.
void written_tags(const Game& game, std::vector<std::pair<const char*, const char*>>& tags);

// Tag order

// The order read from roster files, ended by -1; NULL until the first entry.
extern int* TagOrder;
// Capacity of TagOrder in entries.
extern int tag_order_space;
// Appends one tag to the tag order; a tag already there is reported and left in place.
void add_to_output_tag_order(TagName tag);
// Reads a tag order file, stopping quietly at the first line that names no tag.
void read_tag_roster_file(const char* RosterFile);
// Handles one tag order line; FALSE when the line names no tag. Takes ownership of
// line (a MallocOrDie buffer) and releases it.
Boolean process_roster_line(char* line);

// Format names and file suffixes

// The output format named at the start of arg; an unknown name ends the program.
OutputFormat which_output_format(const char* arg);
// ".epd", ".cm" or ".pgn": the suffix of numbered output files in this format.
const char* output_file_suffix(OutputFormat format);

// The game writer

// Writes one game to outputfile in the current output format: renders it with out, for
// outputfile, and hands it over in one write. The game is flushed at once when someone
// may be waiting for it or reading the same file: a terminal, a pipe or socket, or a file
// that the log, standard error or another output stream also writes to. Games for any
// other file or device leave as the stream's buffer fills.
void output_game(Renderer& out, OutputStreams& streams, Game current_game, FILE* outputfile);
// Renders one game in the current output format as ready text of out, for out's stream;
// a line left unfinished before it is dropped. The moves are replayed first unless the
// format is the input's own.
void render_game(Renderer& out, Game current_game);
// Names the tags of the game being handled (null between games), which a report about the
// text out renders for it (an item too wide for its line) describes.
void set_game_for_reports(Renderer& out, char* const* tags);
// The PGN layout of one game: tags, opening comment, moves, result, empty line.
void print_algebraic_game(Renderer& out, Game current_game, unsigned int move_number,
                          Boolean white_to_move, Board* final_board);
// Writes one line of moves (the main line or a variation).
void print_move_list(Renderer& out, unsigned int move_number, Boolean white_to_move,
                     Move* move_details, Board* final_board);
// Writes one move with its number, NAGs, comments and variations; TRUE when a
// comment or a variation followed the move.
Boolean print_move(Renderer& out, unsigned int move_number, Boolean print_move_number,
                   Boolean white_to_move, Move* move_details);
// 'N', 'B', 'R' or 'Q' for a promotion piece, '?' for any other.
char promoted_piece_letter(Piece piece);
// The comment item holding the FEN of board, in out's buffer: valid until the next call.
const char* build_FEN_comment(Renderer& out, const Board* board);

// EPD and CM writers

// One EPD line per main-line position, each followed by the game's c0 operation.
void print_epd_game(Renderer& out, Game current_game, unsigned int move_number,
                    Boolean white_to_move, Board* final_board);
void print_epd_move_list(Renderer& out, Game current_game, unsigned int move_number,
                         Boolean white_to_move, Board* final_board);
// The 'c0 "White-Black Event Site Date";' operation, its operand an EPD string; the
// caller releases it.
char* format_epd_game_comment(char** Tags);
// The fixed-column move listing with ';' remarks.
void output_cm_game(Renderer& out, unsigned int move_number, Boolean white_to_move,
                    Game current_game);
void output_cm_comment(Renderer& out, CommentList* comment, unsigned int indent);
void output_cm_result(Renderer& out, const char* result);

#endif
