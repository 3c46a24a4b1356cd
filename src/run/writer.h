// Where selected games go: the rotation of numbered and per-ECO output files, and the
// marker lines written in front of a duplicate.
#ifndef TARNWICK_WRITER_H
#define TARNWICK_WRITER_H

#include <cstdio>

#include "frame/typedef.h"

// The stream for a selected game, after rotating numbered or per-ECO output files.
FILE* select_output_file(StateInfo* GameState, const char* eco);
// Writes the marker lines that precede a duplicate in the duplicates file: the input it
// comes from (input_file, when that changed since the last one) and where its original
// was found.
void write_duplicate_markers(FILE* outfp, const char* input_file, const char* first_found_in);

#endif
