// Where selected games go: the run's output streams, the rotation of numbered and per-ECO
// output files, and the marker lines written in front of a duplicate.
#ifndef TARNWICK_WRITER_H
#define TARNWICK_WRITER_H

#include <cstdio>

#include "frame/typedef.h"
#include "output/output.h"

// The output side of a run. It starts with the streams the command line opened (the
// games' output, the duplicates and the non-matching file, the log) and owns from then on
// the games' output stream as it is rotated, the number of the next numbered file, the
// duplicates file's marker of the last input named, and what is known of the streams.
// Used by one thread, in input order.
class Writer {
  public:
    explicit Writer(const StateInfo& settings);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The stream for a selected game, the matched-th selected game of the run (counted
    // from 0), after rotating numbered (-#) or per-ECO (-E) output files; eco is the
    // game's ECO tag. Null when a file could not be opened or closed (reported): the run
    // then ends with status 1.
    FILE* select_output_file(unsigned long matched, const char* eco);
    // Writes the marker lines that precede a duplicate in the duplicates file: the input
    // it comes from (when that changed since the last one) and where its original was
    // found. out renders them and hands them over.
    void write_duplicate_markers(Renderer& out, const char* input_file, const char* first_found_in);

    // The games' output as it stands, the duplicates file (null with no -d) and the
    // non-matching file (null with no -n).
    FILE* output() const { return output_; }
    FILE* duplicates() const { return duplicates_; }
    FILE* non_matching() const { return non_matching_; }
    OutputStreams& streams() { return streams_; }

  private:
    // Closes the games' output unless it is standard output, leaving none; false when
    // the closing failed (reported).
    bool close_output();
    // Makes fp the games' output.
    void set_output(FILE* fp);

    const StateInfo& settings_;
    FILE* output_;
    FILE* const duplicates_;
    FILE* const non_matching_;
    FILE* const log_;
    unsigned int next_file_number_ = 1;
    // The input file named in the last "{ From: " line of the duplicates file.
    const char* last_input_file_ = nullptr;
    OutputStreams streams_;
};

#endif
