// The JSON Lines writer: one JSON object per game, on one line, for data tools.
#ifndef TARNWICK_JSON_H
#define TARNWICK_JSON_H

#include <string>
#include <string_view>

#include "frame/typedef.h"
#include "output/output.h"

// Renders game as one line of JSON, ready text of out: its tags as the PGN tag section
// writes them, its main line in SAN and in UCI, its result and length, its start and final
// positions, and the comments, NAGs and variations that are kept. The moves must have been
// rewritten (rewrite_game); final_board is the board after the main line, or null when it
// is not known.
void print_json_game(Renderer& out, Game& game, const Board* final_board);

// Appends text to json as a JSON string, quotes included: '"', '\\' and the control
// characters escaped, and every byte that is not part of a valid UTF-8 sequence read as
// Latin-1 and written as its UTF-8 sequence, so that the result is always valid UTF-8.
void append_json_string(std::string& json, std::string_view text);

#endif
