// Move text as the lexer hands it over (at most the length of a symbol): the decoder
// reads any bytes without reading or writing past them, and its shape test is silent. The
// same bytes read in place, as part of a line, give what the decoder gives the run of
// move characters they start with.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/mymalloc.h"
#include "game/record.h"
#include "reading/lex.h"
#include "rules/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        GlobalState.logfile = std::fopen("/dev/null", "w");
        return true;
    }();
    (void)ready;
    if (size > YYTEXT_SIZE - 2) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto* const move_text = reinterpret_cast<const unsigned char*>(text.c_str());
    move_seems_valid(move_text);
    Move* const move = decode_move(GlobalState.logfile, move_text, NO_PLACE);
    if (move != nullptr) {
        free_move_list(move);
    }
    size_t length = 0;
    if (Move* const in_place = decode_common_move(move_text, &length); in_place != nullptr) {
        const std::string run = text.substr(0, text.find_first_not_of(MOVE_CHARACTERS));
        Move* const once = decode_valid_move(reinterpret_cast<const unsigned char*>(run.c_str()));
        if (once == nullptr || length != run.size() ||
            std::memcmp(once->move, in_place->move, MAX_MOVE_LEN) != 0 ||
            once->class_ != in_place->class_ || once->piece_to_move != in_place->piece_to_move ||
            once->from_col != in_place->from_col || once->from_rank != in_place->from_rank ||
            once->to_col != in_place->to_col || once->to_rank != in_place->to_rank) {
            std::abort();
        }
        free_move_list(once);
        free_move_list(in_place);
    }
    return 0;
}
