// A run of the program: what carries over from one game to the next, owned in one place,
// and the context a worker handles games with.
#ifndef TARNWICK_RUN_H
#define TARNWICK_RUN_H

#include <cstdio>

#include "duplicates/hashing.h"
#include "frame/typedef.h"
#include "output/output.h"
#include "reading/grammar.h"
#include "replay/apply.h"
#include "run/writer.h"

// Readies the process for runs: fills the tables that every run reads and none changes
// (the position keys, the lexer's character classes and tag-name table, the tag criteria
// lists). The program, the tests, the fuzz targets and the tools
// call it before anything else; only the first call does anything.
void prepare_tables();

// What a worker owns to handle games one at a time: the replay's scratch, the renderer
// that turns a game into text, and the log stream for messages about a game. Nothing in it
// carries from one game to the next but reused memory, so games handled through two
// contexts do not disturb each other.
struct GameContext {
    explicit GameContext(FILE* log_stream)
        : replay(log_stream), renderer(log_stream), log(log_stream) {}
    GameContext(const GameContext&) = delete;
    GameContext& operator=(const GameContext&) = delete;

    ReplayContext replay;
    Renderer renderer;
    FILE* log;
};

// One run over the input: everything that carries from one game to the next (the
// counters, the output side with its file rotation and markers, the duplicate table) and
// whether a fault has ended the run. The handling of each game is given the run and
// changes it in input order; the settings are only read. Two runs share nothing of their
// own (the input list and the tables of prepare_tables are the process's).
class Run {
  public:
    // Starts a run with settings as the command line left them, once the outputs are
    // settled: the games go to the streams it opened, and with -Z the duplicate table's
    // scratch file is made here (failed() after a message on the log when it cannot be).
    // settings must outlive the run.
    explicit Run(const StateInfo& settings);
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // The steps of the run, in order; each is false when a fault has ended the run (it
    // has been reported and the exit status is 1), and nothing more may be done then.
    // -e: reads the ECO file into the table of opening lines. When none was named (named
    // is false: neither -e nor ECO_FILE gave one) and there is none of the default name in
    // the working directory, the opening data shipped with the program is read instead.
    bool read_eco_file(GameContext& context, bool named);
    // Reads every input file of the list, or standard input when there is none.
    bool read_input(GameContext& context);
    // Reads the games of parser's input, which has been opened, handling each as a game of
    // its input's kind, and counts the inputs it found damaged.
    bool read_games(GameContext& context, Parser& parser);
    // Ends the run: the scratch file is closed, every output is flushed and checked and
    // the replaced outputs are put in place, and with -s absent the count of matched games
    // goes to log.
    bool finish(FILE* log);
    // The exit status of a run that got this far: 1 after a fault or when an input was
    // damaged, 0 otherwise.
    int exit_status() const;

    // For the handling of each game
    const StateInfo& settings() const { return settings_; }
    Writer& writer() { return writer_; }
    DuplicateTable& duplicates() { return duplicates_; }
    // Counts a game handled and returns how many have been.
    unsigned long count_processed() { return ++games_processed_; }
    // Counts a game selected.
    void count_matched() { ++games_matched_; }
    unsigned long games_processed() const { return games_processed_; }
    unsigned long games_matched() const { return games_matched_; }
    // Records that a fault, already reported, ends the run.
    void fail() { failed_ = true; }
    bool failed() const { return failed_; }

  private:
    const StateInfo& settings_;
    Writer writer_;
    DuplicateTable duplicates_;
    unsigned long games_processed_ = 0;
    unsigned long games_matched_ = 0;
    // Inputs whose data broke off before its end, in every pass.
    unsigned long damaged_inputs_ = 0;
    bool failed_ = false;
};

#endif
