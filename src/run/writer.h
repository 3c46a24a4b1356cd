// Where selected games go: the rotation of numbered and per-ECO output files, and the
// marker lines written in front of a duplicate.
#ifndef TARNWICK_WRITER_H
#define TARNWICK_WRITER_H

#include <cstdio>

#include "frame/typedef.h"
#include "output/output.h"

// Interim home of the game writer's renderer and of what is known of the output streams,
// until a run object owns the streams and each worker its own renderer.
struct InterimOutput {
    Renderer renderer;
    OutputStreams streams;
};
InterimOutput& interim_output();

// The stream for a selected game, after rotating numbered or per-ECO output files.
FILE* select_output_file(StateInfo* GameState, const char* eco);
// Writes the marker lines that precede a duplicate in the duplicates file: the input it
// comes from (when that changed since the last one) and where its original was found.
// out renders them for outfp and hands them over.
void write_duplicate_markers(Renderer& out, FILE* outfp, const char* first_found_in);

#endif
