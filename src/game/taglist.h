// The tag names known in advance; names met later take the numbers from
// ORIGINAL_NUMBER_OF_TAGS upwards, so the type is based on int to hold them all.
#ifndef TARNWICK_TAGLIST_H
#define TARNWICK_TAGLIST_H

typedef enum : int {
    ANNOTATOR_TAG = 0,
    BLACK_TAG,
    BLACK_ELO_TAG,
    BLACK_NA_TAG,
    BLACK_TITLE_TAG,
    BLACK_TYPE_TAG,
    BLACK_USCF_TAG,
    BOARD_TAG,
    DATE_TAG,
    ECO_TAG,
    PSEUDO_ELO_TAG,
    EVENT_TAG,
    EVENT_DATE_TAG,
    EVENT_SPONSOR_TAG,
    FEN_TAG,
    PSEUDO_FEN_PATTERN_TAG,
    LONG_ECO_TAG,
    MODE_TAG,
    NIC_TAG,
    OPENING_TAG,
    PSEUDO_PLAYER_TAG,
    PLY_COUNT_TAG,
    RESULT_TAG,
    ROUND_TAG,
    SECTION_TAG,
    SETUP_TAG,
    SITE_TAG,
    STAGE_TAG,
    SUB_VARIATION_TAG,
    TERMINATION_TAG,
    TIME_TAG,
    TIME_CONTROL_TAG,
    UTC_DATE_TAG,
    UTC_TIME_TAG,
    VARIATION_TAG,
    WHITE_TAG,
    WHITE_ELO_TAG,
    WHITE_NA_TAG,
    WHITE_TITLE_TAG,
    WHITE_TYPE_TAG,
    WHITE_USCF_TAG,
    ORIGINAL_NUMBER_OF_TAGS
} TagName;

static_assert(PLY_COUNT_TAG == 21 && WHITE_TAG == 35 && ORIGINAL_NUMBER_OF_TAGS == 41,
              "tag numbers are fixed");

#endif
