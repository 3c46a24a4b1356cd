// Memory and file helpers that end the run on failure, and the run-wide settings record.
#ifndef TARNWICK_MYMALLOC_H
#define TARNWICK_MYMALLOC_H

#include <cstddef>
#include <cstdio>

#include "frame/typedef.h"

// Memory
// Both abort the process after a system error message when memory is exhausted;
// neither ever returns null.
void* MallocOrDie(size_t nbytes);
void* ReallocOrDie(void* space, size_t nbytes);
// Releases a block that holds at least nbytes, such as a record of that size. Blocks of
// the small record sizes are kept for the next MallocOrDie of the same size instead of
// going back to the allocator, so a game's records cost the next game no allocation.
void ReleaseBlock(void* block, size_t nbytes);
// Releases a string allocated on the heap (null is ignored); short strings are kept for
// reuse like small records.
void ReleaseString(const char* str);

// Strings
// A new copy of str, allocated with MallocOrDie.
char* StringCopy(const char* str);

// Files
// Opens filename in mode; on failure writes a message to the log and exits with status 1.
// A file opened for reading is remembered as an input of the run; one opened for writing
// ("w", "a" or a "+" mode) goes through open_output_file, so that no input is ever
// overwritten.
FILE* MustOpen(const char* filename, const char* mode);

// Output files
// Every stream the program writes is opened here, so that an output that is the same
// file as an input (same device and inode, whatever the spelling of its name) is
// refused before a byte of it changes, and so that a failed write ends the run.
//
// Until settle_output_files is called (after the command line has been read), a file
// opened for writing keeps its contents: "w" truncates it only once every input is
// known and none of them is the same file. After that, each newly opened output is
// checked and truncated at once. Returns null when the file cannot be opened.
FILE* open_output_file(const char* filename, const char* mode);
// Remembers a file that the run reads (an input, a check file or a file of options or
// criteria). Names that do not exist are ignored.
void note_input_file(const char* filename);
// Remembers standard input as an input of the run.
void note_standard_input(void);
// Checks every output opened so far, and standard output when it receives the games,
// against every input noted so far; refuses a clash with a message naming both and exit
// status 1, and otherwise truncates the "w" files and opens the held log.
void settle_output_files(void);
// Opens the log file: until the outputs are settled, diagnostics are held in memory and
// only written to the file once it is known not to be an input. Null when the file
// cannot be opened.
FILE* open_log_file(const char* filename, const char* mode);

// Write errors
// Puts a descriptor that refuses writes (and reads as empty) in the place of a closed
// standard stream, so that output meant for a closed standard output fails and is
// reported instead of landing in the next file opened.
void guard_standard_streams(void);
// Ends the run with status 1 after reporting on standard error, once, the file name and
// the system's reason when a write to fp has failed. A reader that has gone away (a
// broken pipe) ends the run quietly.
void check_output_stream(FILE* fp);
// Flushes and closes an output opened by open_output_file (or the log), checking both.
void close_output_file(FILE* fp);
// Flushes every open output and standard output and checks them; called before the run
// reports success.
void check_all_output_streams(void);

#endif
