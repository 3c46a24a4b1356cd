// The PGN grammar: a recursive-descent parser over the lexer's tokens that builds each
// game's header and move list and hands the game back to its caller as a record it owns.
#include "reading/grammar.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "frame/log.h"
#include "frame/mymalloc.h"
#include "game/record.h"
#include "game/taglist.h"
#include "game/tagnames.h"
#include "reading/lex.h"

namespace {

// Variations nested deeper than this are dropped, so that neither this parser nor the
// replay and the writers, which follow variations recursively, can exhaust the stack.
constexpr unsigned int MAX_VARIATION_DEPTH = 500;

} // namespace

// Grows the header's tag array to an entry for every name in the tag table, the new
// entries empty. Names are entered as they are met (in games, criteria and roster files),
// so the header is brought up to date whenever a game's tags are looked at.
void Parser::fit_header_to_tag_table(void) {
    const int new_length = tag_name_table_length();
    if (new_length <= header.header_tags_length) {
        return;
    }
    // The array grows by doubling, so that a run meeting many tag names copies it
    // only a few times.
    if (new_length > header.header_tags_capacity) {
        const int capacity = std::max(new_length, 2 * header.header_tags_capacity);
        header.Tags = static_cast<char**>(
            ReallocOrDie(header.Tags, static_cast<size_t>(capacity) * sizeof(char*)));
        // Every entry past the length is empty, so that the array can be reused whole.
        std::fill(header.Tags + header.header_tags_length, header.Tags + capacity, nullptr);
        header.header_tags_capacity = capacity;
    }
    for (int tag = header.header_tags_length; tag < new_length; tag++) {
        header.Tags[tag] = nullptr;
    }
    header.header_tags_length = new_length;
}

// Releases the value of a token that no rule takes.
void Parser::release_symbol_value(TokenType token) {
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

// Takes every consecutive COMMENT token, chaining the comments in order.
CommentList* Parser::ParseOptCommentList(void) {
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

// A result token's text, or null. At the outer level nothing more is read, so that the
// game is handled before the input after its result.
char* Parser::ParseResult(void) {
    if (Symbol != TERMINATING_RESULT) {
        return nullptr;
    }
    char* const result = yylval.token_string;
    yylval.token_string = nullptr;
    if (variation_depth > 0) {
        Symbol = next_token();
    } else {
        Symbol = NO_TOKEN;
    }
    return result;
}

// Drops a variation nested too deeply to keep, from its '(' to the matching ')', and
// says so. Scanning stops early at a tag or the end of the input.
void Parser::skip_deep_variation(void) {
    print_error_context(log_, place());
    std::fprintf(log_, "Variation nested more than %u deep: dropped.\n", MAX_VARIATION_DEPTH);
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
Variation* Parser::ParseVariantList(void) {
    Variation* head = nullptr;
    Variation* tail = nullptr;
    while (Symbol == RAV_START) {
        if (variation_depth >= MAX_VARIATION_DEPTH) {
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
void Parser::SkimOptCommentList(void) {
    while (Symbol == COMMENT) {
        free_comment_list(yylval.comment);
        yylval.comment = nullptr;
        Symbol = next_token();
    }
}

// ParseMove: true when there was a move.
bool Parser::SkimMove(void) {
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
    if (null_move && variation_depth == 0) {
        print_error_context(log_, place());
        std::fprintf(log_, "Null moves (--) only allowed in variations.\n");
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
void Parser::SkimVariant(void) {
    variation_depth++;
    Symbol = next_token();
    SkimOptCommentList();
    if (!SkimMoveList()) {
        print_error_context(log_, place());
        std::fprintf(log_, "Missing move list in variation.\n");
    }
    char* const result = ParseResult();
    if (result != nullptr) {
        std::free(result);
        SkimOptCommentList();
    }
    if (Symbol == RAV_END) {
        variation_depth--;
        Symbol = next_token();
    } else {
        std::fprintf(log_, "Missing ')' to close variation.\n");
    }
    SkimOptCommentList();
}

// ParseVariantList.
void Parser::SkimVariantList(void) {
    while (Symbol == RAV_START) {
        if (variation_depth >= MAX_VARIATION_DEPTH) {
            skip_deep_variation();
            continue;
        }
        SkimVariant();
    }
}

// ParseMoveList: true when the list has a move.
bool Parser::SkimMoveList(void) {
    if (!SkimMove()) {
        return false;
    }
    do {
        SkimVariantList();
        SkimOptCommentList();
    } while (SkimMove());
    return true;
}

// The moves, comments and result of a game that nothing will use, read as ParseGame reads
// them and with the same messages.
void Parser::SkimGameMoves(void) {
    start_skimming_moves();
    const bool has_moves = SkimMoveList();
    SkimOptCommentList();
    char* const result = ParseResult();
    stop_skimming_moves(Symbol);
    if (result != nullptr) {
        check_result(result);
        std::free(result);
    } else if (has_moves) {
        std::fprintf(log_, "Missing result.\n");
        report_details(log_, header.Tags);
    }
}

// Compares the result after the moves with the Result tag, filling a missing tag.
void Parser::check_result(const char* result) {
    char*& tag = header.Tags[RESULT_TAG];
    if (tag == nullptr || tag[0] == '\0' || std::strcmp(tag, "?") == 0) {
        std::free(tag);
        tag = StringCopy(result);
    } else if (std::strcmp(result, "*") != 0 && std::strcmp(tag, result) != 0) {
        print_error_context(log_, place());
        std::fprintf(log_, "Inconsistent result strings in the following game.\n");
        report_details(log_, header.Tags);
    }
}

// ParseMove, inlined into the loop over a move list, which calls it for every move.
[[gnu::always_inline]] inline Move* Parser::parse_move(void) {
    ParseOptMoveNumber();
    if (Symbol != MOVE) {
        return nullptr;
    }
    Move* const move = yylval.move_details;
    yylval.move_details = nullptr;
    if (move->class_ == NULL_MOVE && variation_depth == 0) {
        print_error_context(log_, place());
        std::fprintf(log_, "Null moves (--) only allowed in variations.\n");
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

// Parsing

Parser::Parser(FILE* log, MovesWanted moves_wanted)
    : Lexer(log), moves_wanted_(std::move(moves_wanted)) {}

Parser::~Parser() {
    release_symbol_value(Symbol);
    release_header();
}

GameRead Parser::next_game(Game& game) {
    // Parentheses left open by the game before are forgotten.
    restart_for_new_game();
    variation_depth = 0;
    Symbol = skip_to_next_game(Symbol);
    if (Symbol == EOF_TOKEN) {
        game = Game{};
        game.place = place();
        game.file_type = input().file_type();
        game.file_number = input().file_number();
        game.text_begin = game.text_end = token_offset();
        return GameRead::END;
    }
    game_begin = token_offset();
    game_input = input().inputs_opened();
    Move* const moves = ParseGame();
    game = hand_over(moves);
    return Symbol == EOF_TOKEN ? GameRead::CUT : GameRead::GAME;
}

// One game, from its first token: its header goes to the parser's header; the move list
// is returned, null when the game is to be handled without moves.
Move* Parser::ParseGame(void) {
    new_header();
    header.first_line = place().line;
    ParseOptTagList();
    // Whoever handles the game is told its tags as the game will have them.
    fit_header_to_tag_table();
    if (moves_wanted_ && !moves_wanted_(header.Tags, header.header_tags_length)) {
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
            std::fprintf(log_, "Missing result.\n");
            report_details(log_, header.Tags);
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

// The header

// Gives the header an empty tag array, an entry for every name in the tag table.
void Parser::new_header(void) {
    release_header();
    const int length = std::max<int>(tag_name_table_length(), ORIGINAL_NUMBER_OF_TAGS);
    header.Tags = new_tag_array(length, &header.header_tags_capacity);
    header.header_tags_length = length;
}

// Releases what the header holds: nothing once its game has been handed over.
void Parser::release_header(void) {
    Game unfinished{};
    unfinished.tags = header.Tags;
    unfinished.tags_length = header.header_tags_length;
    unfinished.prefix_comment = header.prefix_comment;
    release_game(unfinished);
    header.Tags = nullptr;
    header.header_tags_length = 0;
    header.header_tags_capacity = 0;
    header.prefix_comment = nullptr;
    header.extra_tags.clear();
}

// The game just parsed, with the given moves: the header's tags and the comments before
// the moves pass to the record, with the list of the tags past the standard ones it has.
Game Parser::hand_over(Move* moves) {
    fit_header_to_tag_table();
    // Listed in ascending order; a game with none is given an empty list that is nobody's.
    static constexpr int NO_EXTRA_TAGS[1] = {0};
    std::sort(header.extra_tags.begin(), header.extra_tags.end());
    const size_t extra = header.extra_tags.size();
    const int* extra_tags = NO_EXTRA_TAGS;
    if (extra > 0) {
        int* const listed = static_cast<int*>(MallocOrDie(extra * sizeof(int)));
        std::copy(header.extra_tags.begin(), header.extra_tags.end(), listed);
        extra_tags = listed;
    }

    Game game;
    game.tags = header.Tags;
    game.tags_length = header.header_tags_length;
    game.prefix_comment = header.prefix_comment;
    game.final_hash_value = 0;
    game.cumulative_hash_value = 0;
    game.fuzzy_duplicate_hash = 0;
    game.has_fuzzy_duplicate_hash = FALSE;
    game.moves = moves;
    game.moves_checked = FALSE;
    game.moves_ok = FALSE;
    game.extra_tags = extra_tags;
    game.extra_tags_length = static_cast<int>(extra);
    game.tags_capacity = header.header_tags_capacity;
    game.place = place();
    game.first_line = header.first_line;
    game.file_type = input().file_type();
    game.file_number = input().file_number();
    game.text_begin = input().inputs_opened() == game_input ? game_begin : 0;
    // Past its result, or up to the token that ended it.
    game.text_end = Symbol == NO_TOKEN ? scan_offset() : token_offset();

    header.Tags = nullptr;
    header.header_tags_length = 0;
    header.header_tags_capacity = 0;
    header.prefix_comment = nullptr;
    header.extra_tags.clear();
    return game;
}

Boolean Parser::ParseTag(void) {
    if (Symbol == TAG) {
        const unsigned int tag_index = yylval.tag_index;
        Symbol = next_token();
        if (Symbol == STRING) {
            char* const value = yylval.token_string;
            yylval.token_string = nullptr;
            if (tag_index >= static_cast<unsigned int>(header.header_tags_length)) {
                // A name entered in the tag table since the header last grew.
                fit_header_to_tag_table();
            }
            if (tag_index >= ORIGINAL_NUMBER_OF_TAGS && header.Tags[tag_index] == nullptr) {
                header.extra_tags.push_back(static_cast<int>(tag_index));
            }
            // A later value for the same tag replaces the earlier one.
            ReleaseString(header.Tags[tag_index]);
            header.Tags[tag_index] = value;
            Symbol = next_token();
        } else {
            print_error_context(log_, place());
            std::fprintf(log_, "Missing tag string.\n");
        }
        return TRUE;
    }
    if (Symbol == STRING) {
        print_error_context(log_, place());
        std::fprintf(log_, "Missing tag for %s.\n", yylval.token_string);
        std::free(yylval.token_string);
        yylval.token_string = nullptr;
        Symbol = next_token();
        return TRUE;
    }
    return FALSE;
}

void Parser::ParseOptTagList(void) {
    Boolean something_found = FALSE;
    while (ParseTag()) {
        something_found = TRUE;
    }
    if (something_found) {
        const char* const setup = header.Tags[SETUP_TAG];
        if (setup != nullptr && std::strcmp(setup, "1") == 0 && header.Tags[FEN_TAG] == nullptr) {
            std::fprintf(log_, "Missing %s Tag to accompany %s Tag.\n", tag_header_string(FEN_TAG),
                         tag_header_string(SETUP_TAG));
        }
    }
    append_comment_list(&header.prefix_comment, ParseOptCommentList());
}

void Parser::ParseOptMoveNumber(void) {
    if (Symbol == MOVE_NUMBER) {
        Symbol = next_token();
    }
}

// ParseMoveList, also giving the last move of the list, so that nothing walks the list
// again to find it.
Move* Parser::parse_move_list(Move** last) {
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

Variation* Parser::ParseVariant(void) {
    if (Symbol != RAV_START) {
        return nullptr;
    }
    variation_depth++;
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
        print_error_context(log_, place());
        std::fprintf(log_, "Missing move list in variation.\n");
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
        variation_depth--;
        Symbol = next_token();
    } else {
        std::fprintf(log_, "Missing ')' to close variation.\n");
    }
    variation->suffix_comment = ParseOptCommentList();
    return variation;
}
