// The handling of every game read: the loop that takes the games of the input from the
// parser, and for each the selection tests, the replay, the duplicate test, the writing
// and the counting; the opening lines of the ECO file go to the ECO table instead.
#ifndef TARNWICK_GAME_H
#define TARNWICK_GAME_H

#include "frame/typedef.h"
#include "reading/grammar.h"

// The run (run.cpp) and this handling call each other on purpose: the run drives the loop
// over the games, and the handling of each game changes the run's state (counters, writer,
// duplicates) through the run's members, in input order. They are the top floor's two
// halves; nothing below them calls either.
class Run;
struct GameContext;

// Reading
// Reads every game of the parser's input and handles each as a game of its input's kind,
// with context, for run; stops after a game whose handling ended the run (run.failed()).
void game_loop(Run& run, GameContext& context, Parser& parser);

// Handling
// Runs the tests on a game of an ordinary or check file, writes it where it belongs,
// counts it in run, and releases it. False when a fault ended the run (reported; the game
// is then left unreleased, as the run ends).
bool DealWithGame(Run& run, GameContext& context, Game& game);
// Replays an opening line of the ECO file and stores it in the ECO table. The game stays
// its caller's to release.
void DealWithEcoLine(GameContext& context, Game& game);
// The parser's question after a game's tags: false when the game fails the tag criteria
// and nothing will need its moves (no non-matching file wants it and it is not an opening
// line). A game whose Result tag is missing, empty or "?" is read in full, as the result
// after its moves fills that tag in.
bool game_moves_wanted(char** tags, int tags_length);

#endif
