// The PGN grammar: a recursive-descent parser over the lexer's tokens that builds each
// game's header and move list and hands the game to its handler; the routines that
// release game records; and the per-game handling that tests, writes and counts games.
#include "reading/grammar.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "duplicates/hashing.h"
#include "eco/eco.h"
#include "frame/mymalloc.h"
#include "output/output.h"
#include "reading/lex.h"
#include "reading/taglist.h"
#include "replay/apply.h"
#include "selection/end.h"
#include "selection/lists.h"
#include "selection/moves.h"

Game_Header GameHeader = {nullptr, 0, nullptr};

namespace {

// The look-ahead token: the first token that no rule has consumed yet.
TokenType Symbol = NO_TOKEN;
// Variations open in the grammar (the lexer counts parentheses on its own).
unsigned int RAV_level = 0;

// Variations nested deeper than this are dropped, so that neither this parser nor the
// replay and the writers, which follow variations recursively, can exhaust the stack.
constexpr unsigned int MAX_VARIATION_DEPTH = 500;

// Size of the buffer in which numbered output file names are built.
constexpr size_t OUTPUT_FILENAME_SIZE = 50;

// Room in GameHeader.Tags, which may exceed the tags in use.
int header_tags_capacity = 0;
// The tags past the standard ones that the game being read has set.
std::vector<int> header_extra_tags;

// The input file named in the last "{ From: " line of the duplicates file.
const char* last_input_file = nullptr;

Variation* ParseVariantList(void);
Move* parse_move_list(Move** last);
void check_result(const char* result);
bool SkimMoveList(void);

// Releases the value of a token that no rule takes.
void release_symbol_value(TokenType token) {
    switch (token) {
    case STRING:
    case NAG:
    case TERMINATING_RESULT:
        std::free(yylval.token_string);
        yylval.token_string = nullptr;
        break;
    case COMMENT:
        free_comment_list(yylval.comment);
        yylval.comment = nullptr;
        break;
    case MOVE:
        free_move_list(yylval.move_details);
        yylval.move_details = nullptr;
        break;
    default:
        break;
    }
}

// True when the move holds anything to release besides itself.
bool carries_more_than_text(const Move* move) {
    const auto held = [](const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); };
    return (held(move->Nags) | held(move->Comment) | held(move->epd) |
            held(move->terminating_result) | held(move->Variants)) != 0;
}

// Releases a chain of variations with everything they hold.
void free_variation(Variation* variation) {
    while (variation != nullptr) {
        Variation* const next = variation->next;
        free_comment_list(variation->prefix_comment);
        free_move_list(variation->moves);
        free_comment_list(variation->suffix_comment);
        ReleaseBlock(variation, sizeof(Variation));
        variation = next;
    }
}

// Takes every consecutive COMMENT token, chaining the comments in order.
CommentList* ParseOptCommentList(void) {
    CommentList* head = nullptr;
    CommentList* tail = nullptr;
    while (Symbol == COMMENT) {
        CommentList* const comment = yylval.comment;
        if (tail == nullptr) {
            head = comment;
        } else {
            tail->next = comment;
        }
        tail = comment;
        while (tail->next != nullptr) {
            tail = tail->next;
        }
        Symbol = next_token();
    }
    return head;
}

void append_comment_list(CommentList** list, CommentList* comments) {
    if (comments == nullptr) {
        return;
    }
    while (*list != nullptr) {
        list = &(*list)->next;
    }
    *list = comments;
}

// A result token's text, or null. At the outer level nothing more is read, so that the
// game is handled before the input after its result.
char* ParseResult(void) {
    if (Symbol != TERMINATING_RESULT) {
        return nullptr;
    }
    char* const result = yylval.token_string;
    yylval.token_string = nullptr;
    if (RAV_level > 0) {
        Symbol = next_token();
    } else {
        Symbol = NO_TOKEN;
    }
    return result;
}

// Drops a variation nested too deeply to keep, from its '(' to the matching ')', and
// says so. Scanning stops early at a tag or the end of the input.
void skip_deep_variation(void) {
    print_error_context(GlobalState.logfile);
    std::fprintf(GlobalState.logfile, "Variation nested more than %u deep: dropped.\n",
                 MAX_VARIATION_DEPTH);
    unsigned long depth = 0;
    do {
        if (Symbol == RAV_START) {
            depth++;
        } else if (Symbol == RAV_END) {
            depth--;
        } else {
            release_symbol_value(Symbol);
        }
        Symbol = next_token();
    } while (depth > 0 && Symbol != EOF_TOKEN && Symbol != TAG);
}

// The variations following a move, in order.
Variation* ParseVariantList(void) {
    Variation* head = nullptr;
    Variation* tail = nullptr;
    while (Symbol == RAV_START) {
        if (RAV_level >= MAX_VARIATION_DEPTH) {
            skip_deep_variation();
            continue;
        }
        Variation* const variation = ParseVariant();
        if (tail == nullptr) {
            head = variation;
        } else {
            tail->next = variation;
        }
        tail = variation;
    }
    return head;
}

// Skimming: the rules of ParseMoveList, ParseMove and ParseVariant for a game whose moves
// nothing will use. They consume the same tokens, release their values and write the same
// messages, but build nothing; the lexer meanwhile checks move text without decoding it.

// Releases the comments at the look-ahead.
void SkimOptCommentList(void) {
    while (Symbol == COMMENT) {
        free_comment_list(yylval.comment);
        yylval.comment = nullptr;
        Symbol = next_token();
    }
}

// ParseMove: true when there was a move.
bool SkimMove(void) {
    ParseOptMoveNumber();
    if (Symbol != MOVE) {
        return false;
    }
    // A move read before skimming began carries its record; one read since has its text
    // in yytext.
    const bool null_move = yylval.move_details != nullptr
                               ? yylval.move_details->class_ == NULL_MOVE
                               : std::strcmp(reinterpret_cast<const char*>(yytext), "--") == 0;
    if (yylval.move_details != nullptr) {
        free_move_list(yylval.move_details);
        yylval.move_details = nullptr;
    }
    if (null_move && RAV_level == 0) {
        print_error_context(GlobalState.logfile);
        std::fprintf(GlobalState.logfile, "Null moves (--) only allowed in variations.\n");
    }
    skim_plain_moves();
    Symbol = next_token();
    if (Symbol == CHECK_SYMBOL) {
        Symbol = next_token();
        if (Symbol == CHECK_SYMBOL) {
            Symbol = next_token();
        }
    }
    SkimOptCommentList();
    if (Symbol == NAG) {
        while (Symbol == NAG) {
            std::free(yylval.token_string);
            yylval.token_string = nullptr;
            Symbol = next_token();
        }
        SkimOptCommentList();
    }
    return true;
}

// ParseVariant, at a RAV_START.
void SkimVariant(void) {
    RAV_level++;
    Symbol = next_token();
    SkimOptCommentList();
    if (!SkimMoveList()) {
        print_error_context(GlobalState.logfile);
        std::fprintf(GlobalState.logfile, "Missing move list in variation.\n");
    }
    char* const result = ParseResult();
    if (result != nullptr) {
        std::free(result);
        SkimOptCommentList();
    }
    if (Symbol == RAV_END) {
        RAV_level--;
        Symbol = next_token();
    } else {
        std::fprintf(GlobalState.logfile, "Missing ')' to close variation.\n");
    }
    SkimOptCommentList();
}

// ParseVariantList.
void SkimVariantList(void) {
    while (Symbol == RAV_START) {
        if (RAV_level >= MAX_VARIATION_DEPTH) {
            skip_deep_variation();
            continue;
        }
        SkimVariant();
    }
}

// ParseMoveList: true when the list has a move.
bool SkimMoveList(void) {
    if (!SkimMove()) {
        return false;
    }
    do {
        SkimVariantList();
        SkimOptCommentList();
    } while (SkimMove());
    return true;
}

// True when the game whose tags have just been read fails the tag criteria and nothing
// will need its moves: no non-matching file wants it and it is not an opening line. The
// tags are final, except a Result tag that is missing, empty or "?", which the result
// after the moves fills in; such a game is read in full.
bool moves_unneeded(void) {
    if (!GlobalState.check_tags || GlobalState.non_matching_file != nullptr ||
        GlobalState.parsing_ECO_file) {
        return false;
    }
    const char* const result = GameHeader.Tags[RESULT_TAG];
    if (result == nullptr || result[0] == '\0' || std::strcmp(result, "?") == 0) {
        return false;
    }
    return !CheckTagDetailsNotECO(GameHeader.Tags, GameHeader.header_tags_length);
}

// The moves, comments and result of a game that nothing will use, read as ParseGame reads
// them and with the same messages.
void SkimGameMoves(void) {
    start_skimming_moves();
    const bool has_moves = SkimMoveList();
    SkimOptCommentList();
    char* const result = ParseResult();
    stop_skimming_moves(Symbol);
    if (result != nullptr) {
        check_result(result);
        std::free(result);
    } else if (has_moves) {
        std::fprintf(GlobalState.logfile, "Missing result.\n");
        report_details(GlobalState.logfile);
    }
}

// Compares the result after the moves with the Result tag, filling a missing tag.
void check_result(const char* result) {
    char*& tag = GameHeader.Tags[RESULT_TAG];
    if (tag == nullptr || tag[0] == '\0' || std::strcmp(tag, "?") == 0) {
        std::free(tag);
        tag = StringCopy(result);
    } else if (std::strcmp(result, "*") != 0 && std::strcmp(tag, result) != 0) {
        print_error_context(GlobalState.logfile);
        std::fprintf(GlobalState.logfile, "Inconsistent result strings in the following game.\n");
        report_details(GlobalState.logfile);
    }
}

// Releases the game in the header and its moves without handling them.
void release_game(Move* moves) {
    free_comment_list(GameHeader.prefix_comment);
    GameHeader.prefix_comment = nullptr;
    free_tags();
    free_move_list(moves);
}

void handle_game(SourceFileType file_type, Move* moves) {
    switch (file_type) {
    case NORMALFILE:
    case CHECKFILE:
        DealWithGame(moves);
        break;
    case ECOFILE:
        DealWithEcoLine(moves);
        break;
    default:
        release_game(moves);
        break;
    }
}

// Writes the marker lines that precede a duplicate in the duplicates file.
void write_duplicate_markers(FILE* outfp, const char* first_found_in) {
    const char* const input_file = GlobalState.current_input_file;
    if (input_file != nullptr &&
        (last_input_file == nullptr || std::strcmp(input_file, last_input_file) != 0)) {
        print_str(outfp, "{ From: ");
        print_str(outfp, input_file);
        print_str(outfp, " }");
        terminate_line(outfp);
        last_input_file = input_file;
    }
    print_str(outfp, "{ First found in: ");
    print_str(outfp, first_found_in);
    print_str(outfp, " }");
    terminate_line(outfp);
}

// The game's FEN tag, or null.
const char* starting_fen(const Game* game) {
    return game->tags != nullptr && FEN_TAG < game->tags_length ? game->tags[FEN_TAG] : nullptr;
}

// Runs the selection tests in their fixed order, stopping at the first that fails.
Boolean game_passes_tests(ReplayContext& replay, Game* game, unsigned int* plycount) {
    return (CheckTagDetailsNotECO(game->tags, game->tags_length) &&
            apply_move_list(replay, game, plycount) && check_move_bounds(*plycount) &&
            check_textual_variations(*game) && check_for_ending(game->moves, starting_fen(game)) &&
            check_for_only_checkmate(game->moves) && CheckECOTag(game->tags))
               ? TRUE
               : FALSE;
}

// ParseMove, inlined into the loop over a move list, which calls it for every move.
[[gnu::always_inline]] inline Move* parse_move(void) {
    ParseOptMoveNumber();
    if (Symbol != MOVE) {
        return nullptr;
    }
    Move* const move = yylval.move_details;
    yylval.move_details = nullptr;
    if (move->class_ == NULL_MOVE && RAV_level == 0) {
        print_error_context(GlobalState.logfile);
        std::fprintf(GlobalState.logfile, "Null moves (--) only allowed in variations.\n");
    }
    Symbol = next_token();
    if (Symbol == CHECK_SYMBOL) {
        // Check and mate marks alike become "+"; the text never grows past its field.
        const size_t length = strnlen(reinterpret_cast<const char*>(move->move), MAX_MOVE_LEN);
        if (length + 1 < MAX_MOVE_LEN) {
            move->move[length] = '+';
            move->move[length + 1] = '\0';
        }
        Symbol = next_token();
        if (Symbol == CHECK_SYMBOL) {
            Symbol = next_token();
        }
    }
    append_comments_to_move(move, ParseOptCommentList());
    if (Symbol == NAG) {
        // NAGs are appended at a tail kept here, so that any number of them costs time in
        // proportion to their count.
        StringList** nag_tail = &move->Nags;
        while (*nag_tail != nullptr) {
            nag_tail = &(*nag_tail)->next;
        }
        while (Symbol == NAG) {
            if (GlobalState.keep_NAGs && yylval.token_string != nullptr) {
                *nag_tail = SaveStringListItem(nullptr, yylval.token_string);
                nag_tail = &(*nag_tail)->next;
            } else {
                std::free(yylval.token_string);
            }
            yylval.token_string = nullptr;
            Symbol = next_token();
        }
        append_comments_to_move(move, ParseOptCommentList());
    }
    return move;
}

} // namespace

// Parsing

int yyparse(SourceFileType file_type) {
    begin_parse();
    for (;;) {
        Move* const moves = ParseGame();
        if (parse_ended()) {
            // Input ended before this game was complete.
            release_game(moves);
            break;
        }
        handle_game(file_type, moves);
        setup_for_new_game();
    }
    return 0;
}

void begin_parse(void) {
    setup_for_new_game();
    Symbol = skip_to_next_game(NO_TOKEN);
}

// One game: its header goes to GameHeader; the move list is returned, null when the game
// is to be handled without moves.
Move* ParseGame(void) {
    Symbol = skip_to_next_game(Symbol);
    ParseOptTagList();
    if (moves_unneeded()) {
        SkimGameMoves();
        return nullptr;
    }
    Move* last = nullptr;
    Move* moves = parse_move_list(&last);
    CommentList* const comments = ParseOptCommentList();
    char* const result = ParseResult();
    if (moves != nullptr) {
        append_comments_to_move(last, comments);
        if (result != nullptr) {
            last->terminating_result = result;
            check_result(result);
        } else {
            std::fprintf(GlobalState.logfile, "Missing result.\n");
            report_details(GlobalState.logfile);
            free_move_list(moves);
            moves = nullptr;
        }
    } else {
        free_comment_list(comments);
        if (result != nullptr) {
            check_result(result);
            std::free(result);
        }
    }
    return moves;
}

Boolean parse_ended(void) {
    return Symbol == EOF_TOKEN ? TRUE : FALSE;
}

void setup_for_new_game(void) {
    restart_lex_for_new_game();
    RAV_level = 0;
}

void init_game_header(void) {
    GameHeader.header_tags_length = ORIGINAL_NUMBER_OF_TAGS;
    header_tags_capacity = ORIGINAL_NUMBER_OF_TAGS;
    GameHeader.Tags = static_cast<char**>(
        MallocOrDie(static_cast<size_t>(GameHeader.header_tags_length) * sizeof(char*)));
    for (int tag = 0; tag < GameHeader.header_tags_length; tag++) {
        GameHeader.Tags[tag] = nullptr;
    }
    GameHeader.prefix_comment = nullptr;
    header_extra_tags.clear();
}

void increase_game_header_tags_length(int new_length) {
    if (new_length < 0 || new_length <= GameHeader.header_tags_length) {
        std::fprintf(GlobalState.logfile, "Internal error: inappropriate length %d ", new_length);
        std::fprintf(GlobalState.logfile, " passed to increase_game_header_tags().\n");
        std::exit(1);
    }
    // The array grows by doubling, so that a run meeting many tag names copies it
    // only a few times.
    if (new_length > header_tags_capacity) {
        const int capacity = std::max(new_length, 2 * header_tags_capacity);
        GameHeader.Tags = static_cast<char**>(
            ReallocOrDie(GameHeader.Tags, static_cast<size_t>(capacity) * sizeof(char*)));
        header_tags_capacity = capacity;
    }
    for (int tag = GameHeader.header_tags_length; tag < new_length; tag++) {
        GameHeader.Tags[tag] = nullptr;
    }
    GameHeader.header_tags_length = new_length;
}

Boolean ParseTag(void) {
    if (Symbol == TAG) {
        const unsigned int tag_index = yylval.tag_index;
        Symbol = next_token();
        if (Symbol == STRING) {
            char* const value = yylval.token_string;
            yylval.token_string = nullptr;
            if (tag_index >= static_cast<unsigned int>(GameHeader.header_tags_length)) {
                print_error_context(GlobalState.logfile);
                std::fprintf(GlobalState.logfile, "Internal error: Illegal tag index %d for %s\n",
                             static_cast<int>(tag_index), value);
                std::exit(1);
            }
            if (tag_index >= ORIGINAL_NUMBER_OF_TAGS && GameHeader.Tags[tag_index] == nullptr) {
                header_extra_tags.push_back(static_cast<int>(tag_index));
            }
            // A later value for the same tag replaces the earlier one.
            ReleaseString(GameHeader.Tags[tag_index]);
            GameHeader.Tags[tag_index] = value;
            Symbol = next_token();
        } else {
            print_error_context(GlobalState.logfile);
            std::fprintf(GlobalState.logfile, "Missing tag string.\n");
        }
        return TRUE;
    }
    if (Symbol == STRING) {
        print_error_context(GlobalState.logfile);
        std::fprintf(GlobalState.logfile, "Missing tag for %s.\n", yylval.token_string);
        std::free(yylval.token_string);
        yylval.token_string = nullptr;
        Symbol = next_token();
        return TRUE;
    }
    return FALSE;
}

void ParseOptTagList(void) {
    Boolean something_found = FALSE;
    while (ParseTag()) {
        something_found = TRUE;
    }
    if (something_found) {
        const char* const setup = GameHeader.Tags[SETUP_TAG];
        if (setup != nullptr && std::strcmp(setup, "1") == 0 &&
            GameHeader.Tags[FEN_TAG] == nullptr) {
            std::fprintf(GlobalState.logfile, "Missing %s Tag to accompany %s Tag.\n",
                         tag_header_string(FEN_TAG), tag_header_string(SETUP_TAG));
        }
    }
    append_comment_list(&GameHeader.prefix_comment, ParseOptCommentList());
}

void ParseOptMoveNumber(void) {
    if (Symbol == MOVE_NUMBER) {
        Symbol = next_token();
    }
}

Move* ParseMove(void) {
    return parse_move();
}

Move* ParseMoveList(void) {
    Move* last = nullptr;
    return parse_move_list(&last);
}

namespace {

// ParseMoveList, also giving the last move of the list, so that nothing walks the list
// again to find it.
Move* parse_move_list(Move** last) {
    Move* const head = parse_move();
    if (head == nullptr) {
        return nullptr;
    }
    head->prev = nullptr;
    Move* tail = head;
    for (;;) {
        Variation* const variations = ParseVariantList();
        if (variations != nullptr) {
            Variation** end = &tail->Variants;
            while (*end != nullptr) {
                end = &(*end)->next;
            }
            *end = variations;
        }
        append_comments_to_move(tail, ParseOptCommentList());
        Move* const next = parse_move();
        if (next == nullptr) {
            break;
        }
        next->prev = tail;
        tail->next = next;
        tail = next;
    }
    *last = tail;
    return head;
}

} // namespace

Variation* ParseVariant(void) {
    if (Symbol != RAV_START) {
        return nullptr;
    }
    RAV_level++;
    auto* const variation = static_cast<Variation*>(MallocOrDie(sizeof(Variation)));
    variation->prefix_comment = nullptr;
    variation->moves = nullptr;
    variation->suffix_comment = nullptr;
    variation->next = nullptr;
    Symbol = next_token();
    variation->prefix_comment = ParseOptCommentList();
    Move* last = nullptr;
    variation->moves = parse_move_list(&last);
    if (variation->moves == nullptr) {
        print_error_context(GlobalState.logfile);
        std::fprintf(GlobalState.logfile, "Missing move list in variation.\n");
    }
    char* const result = ParseResult();
    if (result != nullptr) {
        CommentList* const comments = ParseOptCommentList();
        if (variation->moves != nullptr) {
            last->terminating_result = result;
            append_comments_to_move(last, comments);
        } else {
            std::free(result);
            free_comment_list(comments);
        }
    }
    if (Symbol == RAV_END) {
        RAV_level--;
        Symbol = next_token();
    } else {
        std::fprintf(GlobalState.logfile, "Missing ')' to close variation.\n");
    }
    variation->suffix_comment = ParseOptCommentList();
    return variation;
}

// Records

void free_move_list(Move* move_list) {
    // Along the line iteratively; only variations recurse, and their depth is bounded.
    while (move_list != nullptr) {
        Move* const next = move_list->next;
        // Most moves carry nothing but their text, which one test tells.
        if (carries_more_than_text(move_list)) {
            free_string_list(move_list->Nags);
            free_comment_list(move_list->Comment);
            std::free(move_list->epd);
            ReleaseString(move_list->terminating_result);
            free_variation(move_list->Variants);
        }
        ReleaseBlock(move_list, sizeof(Move));
        move_list = next;
    }
}

void free_string_list(StringList* list) {
    while (list != nullptr) {
        StringList* const next = list->next;
        ReleaseString(list->str);
        ReleaseBlock(list, sizeof(StringList));
        list = next;
    }
}

void free_comment_list(CommentList* comment_list) {
    while (comment_list != nullptr) {
        CommentList* const next = comment_list->next;
        free_string_list(comment_list->Comment);
        ReleaseBlock(comment_list, sizeof(CommentList));
        comment_list = next;
    }
}

void free_tags(void) {
    // Past the standard tags, only the parser sets values, and it lists the ones it set.
    const int standard = std::min<int>(GameHeader.header_tags_length, ORIGINAL_NUMBER_OF_TAGS);
    for (int tag = 0; tag < standard; tag++) {
        // Most of them are absent.
        if (GameHeader.Tags[tag] != nullptr) {
            ReleaseString(GameHeader.Tags[tag]);
            GameHeader.Tags[tag] = nullptr;
        }
    }
    for (const int tag : header_extra_tags) {
        ReleaseString(GameHeader.Tags[tag]);
        GameHeader.Tags[tag] = nullptr;
    }
    header_extra_tags.clear();
}

StringList* SaveStringListItem(StringList* list, const char* str) {
    if (str == nullptr) {
        return list;
    }
    auto* const node = static_cast<StringList*>(MallocOrDie(sizeof(StringList)));
    node->str = str;
    node->next = nullptr;
    if (list == nullptr) {
        return node;
    }
    StringList* tail = list;
    while (tail->next != nullptr) {
        tail = tail->next;
    }
    tail->next = node;
    return list;
}

void append_comments_to_move(Move* move, CommentList* Comment) {
    if (Comment == nullptr) {
        return;
    }
    append_comment_list(&move->Comment, Comment);
}

// Per-game handling

void report_details(FILE* outfp) {
    char** const tags = GameHeader.Tags;
    if (tags[WHITE_TAG] != nullptr) {
        std::fprintf(outfp, "%s - ", tags[WHITE_TAG]);
    }
    constexpr TagName following_tags[] = {BLACK_TAG, EVENT_TAG, SITE_TAG, DATE_TAG};
    for (const TagName tag : following_tags) {
        if (tags[tag] != nullptr) {
            std::fprintf(outfp, "%s ", tags[tag]);
        }
    }
    std::fprintf(outfp, "\n");
    std::fflush(outfp);
}

void DealWithGame(Move* move_list) {
    GlobalState.num_games_processed++;
    Game current_game;
    current_game.tags = GameHeader.Tags;
    current_game.tags_length = GameHeader.header_tags_length;
    current_game.prefix_comment = GameHeader.prefix_comment;
    current_game.final_hash_value = 0;
    current_game.cumulative_hash_value = 0;
    current_game.fuzzy_duplicate_hash = 0;
    current_game.has_fuzzy_duplicate_hash = FALSE;
    current_game.moves = move_list;
    current_game.moves_checked = FALSE;
    current_game.moves_ok = FALSE;
    std::sort(header_extra_tags.begin(), header_extra_tags.end());
    current_game.extra_tags = header_extra_tags.data();
    current_game.extra_tags_length = static_cast<int>(header_extra_tags.size());
    unsigned int plycount = 0;
    // Interim: the game's replay context lives here until a per-worker context owns it.
    ReplayContext replay;

    const bool from_check_file = GlobalState.current_file_type == CHECKFILE;
    bool selected = game_passes_tests(replay, &current_game, &plycount) != FALSE;
    bool written = false;
    if (selected) {
        const char* const first_found_in =
            previous_occurance(current_game, static_cast<int>(plycount));
        if ((first_found_in == nullptr && GlobalState.suppress_originals) ||
            (first_found_in != nullptr && GlobalState.suppress_duplicates)) {
            selected = false;
        } else if (!GlobalState.check_only && !from_check_file) {
            GlobalState.outputfile = select_output_file(&GlobalState, current_game.tags[ECO_TAG]);
            FILE* outfp = GlobalState.outputfile;
            if (first_found_in != nullptr && GlobalState.duplicate_file != nullptr) {
                outfp = GlobalState.duplicate_file;
                write_duplicate_markers(outfp, first_found_in);
            }
            output_game(current_game, outfp);
            written = true;
        }
    }
    if (selected && !from_check_file) {
        GlobalState.num_games_matched++;
        if (GlobalState.verbose) {
            report_details(GlobalState.logfile);
        }
    }
    const bool to_non_matching = !from_check_file ? !written : !selected;
    if (to_non_matching && GlobalState.non_matching_file != nullptr) {
        // Only games whose moves replay without error go there.
        if (!current_game.moves_checked) {
            apply_move_list(replay, &current_game, &plycount);
        }
        if (current_game.moves_ok) {
            output_game(current_game, GlobalState.non_matching_file);
        }
    }

    // A failed write ends the run before another game is lost.
    check_output_stream(GlobalState.outputfile);
    check_output_stream(GlobalState.duplicate_file);
    check_output_stream(GlobalState.non_matching_file);
    check_output_stream(GlobalState.logfile);

    // The replay may have put a comment in front of the game's own, so the game's list
    // is the one released.
    free_comment_list(current_game.prefix_comment);
    GameHeader.prefix_comment = nullptr;
    free_tags();
    free_move_list(current_game.moves);

    constexpr unsigned long PROGRESS_INTERVAL = 10;
    if (GlobalState.num_games_processed % PROGRESS_INTERVAL == 0) {
        std::fprintf(stderr, "Games: %lu\r", GlobalState.num_games_processed);
    }
}

FILE* select_output_file(StateInfo* GameState, const char* eco) {
    if (GameState->games_per_file > 0) {
        if (GameState->num_games_matched % GameState->games_per_file == 0) {
            forget_output_streams();
            if (GameState->outputfile != nullptr && GameState->outputfile != stdout) {
                close_output_file(GameState->outputfile);
            }
            GameState->outputfile = nullptr;
            char filename[OUTPUT_FILENAME_SIZE];
            std::snprintf(filename, sizeof(filename), "%u%s", GameState->next_file_number,
                          output_file_suffix(GameState->output_format));
            GameState->outputfile = MustOpen(filename, "w");
            GameState->next_file_number++;
        }
    } else if (GameState->ECO_level > 0 && GameState->outputfile != nullptr) {
        forget_output_streams();
        if (GameState->outputfile != stdout) {
            close_output_file(GameState->outputfile);
        }
        GameState->outputfile = open_eco_output_file(GameState->ECO_level, eco);
    }
    return GameState->outputfile;
}
