// The PGN grammar: the parser that reads the games of its input one at a time and hands
// each back as a game record of its own. What is done with a game is its caller's business.
#ifndef TARNWICK_GRAMMAR_H
#define TARNWICK_GRAMMAR_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "frame/typedef.h"
#include "reading/lex.h"
#include "reading/tokens.h"

// Asked once a game's tags are read, with the tags as the game will have them (but for a
// Result tag that the result after the moves may still fill in): false when nothing will
// use the game's moves, which are then read and checked but neither decoded nor kept.
using MovesWanted = std::function<bool(char** tags, int tags_length)>;

// What Parser::next_game found.
enum class GameRead {
    GAME, // a game, to be handled
    CUT,  // the input ended inside a game: the part read, not to be handled
    END,  // the input ended before another game began: an empty record
};

// Reads games from its own input, with its own lexer. Parsers share nothing mutable but
// the run's table of tag names, where the names they meet are entered in the order met.
class Parser : private Lexer {
  public:
    // Messages go to log; moves_wanted, when given, is asked after each game's tags.
    explicit Parser(FILE* log, MovesWanted moves_wanted = {});
    // Releases whatever a game left unfinished holds.
    ~Parser();

    // The reader of the input, to be opened before the first game is read.
    using Lexer::input;
    using Lexer::log;

    // Reads the next game into game, which becomes the caller's to release with
    // release_game (whatever is returned). Its place is where the reader stands when it is
    // handed over, just past its result: the token after that is not read yet.
    GameRead next_game(Game& game);

  private:
    // The header of the game being parsed: tag values indexed by TagName, the comments
    // between the tags and the first move, and the line the game's first token was read
    // from. The tag array passes to the game handed over.
    struct GameHeader {
        char** Tags = nullptr;
        int header_tags_length = 0;
        int header_tags_capacity = 0;
        CommentList* prefix_comment = nullptr;
        unsigned long first_line = 0;
        // The tags past the standard ones that the game has set.
        std::vector<int> extra_tags;
    };

    Move* ParseGame(void);
    Game hand_over(Move* moves);
    void new_header(void);
    void release_header(void);
    void fit_header_to_tag_table(void);
    void release_symbol_value(TokenType token);
    CommentList* ParseOptCommentList(void);
    char* ParseResult(void);
    void skip_deep_variation(void);
    Variation* ParseVariantList(void);
    Variation* ParseVariant(void);
    Move* parse_move(void);
    Move* parse_move_list(Move** last);
    Boolean ParseTag(void);
    void ParseOptTagList(void);
    void ParseOptMoveNumber(void);
    void check_result(const char* result);
    void SkimOptCommentList(void);
    bool SkimMove(void);
    void SkimVariant(void);
    void SkimVariantList(void);
    bool SkimMoveList(void);
    void SkimGameMoves(void);

    MovesWanted moves_wanted_;
    // The look-ahead token: the first token that no rule has consumed yet.
    TokenType Symbol = NO_TOKEN;
    // Variations open in the grammar (the lexer counts parentheses on its own).
    unsigned int variation_depth = 0;
    GameHeader header;
    // Where the game being parsed began, and in which input.
    uint64_t game_begin = 0;
    unsigned long game_input = 0;
};

#endif
