// Token types of the lexer and the token value the grammar receives.
#ifndef TARNWICK_TOKENS_H
#define TARNWICK_TOKENS_H

#include "frame/typedef.h"

// Values 0 to 10 are the tokens the grammar expects; the rest are character classes.
typedef enum {
    EOF_TOKEN = 0,
    TAG = 1,
    STRING = 2,
    COMMENT = 3,
    NAG = 4,
    CHECK_SYMBOL = 5,
    MOVE_NUMBER = 6,
    RAV_START = 7,
    RAV_END = 8,
    MOVE = 9,
    TERMINATING_RESULT = 10,
    WHITESPACE = 11,
    TAG_START = 12,
    TAG_END = 13,
    DOUBLE_QUOTE = 14,
    COMMENT_START = 15,
    COMMENT_END = 16,
    ANNOTATE = 17,
    DOT = 18,
    PERCENT = 19,
    ESCAPE = 20,
    ALPHA = 21,
    DIGIT = 22,
    STAR = 23,
    DASH = 24,
    EOS = 25,
    OPERATOR = 26,
    NO_TOKEN = 27,
    ERROR_TOKEN = 28
} TokenType;

typedef union {
    char* token_string;
    Move* move_details;
    unsigned int move_number;
    StringList* nags;
    Variation* variation_details;
    CommentList* comment;
    unsigned int tag_index;
} YYSTYPE;

#endif
