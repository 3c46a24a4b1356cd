// Move text as the lexer hands it over (at most the length of a symbol): the decoder
// reads any bytes without reading or writing past them, and its shape test is silent.
#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/mymalloc.h"
#include "reading/grammar.h"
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
    Move* const move = decode_move(move_text);
    if (move != nullptr) {
        free_move_list(move);
    }
    return 0;
}
