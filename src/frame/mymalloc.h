// Memory and file helpers, and the run-wide settings record. Exhausted memory ends the
// process; a file fault is reported and handed back, for the run to end with status 1.
#ifndef TARNWICK_MYMALLOC_H
#define TARNWICK_MYMALLOC_H

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "frame/typedef.h"

// Memory
// Both abort the process after a system error message when memory is exhausted;
// neither ever returns null. Every block they give holds at least kept_blocks::MIN_SIZE
// bytes, whatever is asked for, so that even the block of a one-letter string can be kept
// for reuse.
inline void* MallocOrDie(size_t nbytes);
void* ReallocOrDie(void* space, size_t nbytes);
// Releases a block that holds at least nbytes, such as a record of that size. Blocks of
// the small record sizes are kept for the next MallocOrDie of the same size instead of
// going back to the allocator, so a game's records cost the next game no allocation.
inline void ReleaseBlock(void* block, size_t nbytes);
// Releases a string allocated on the heap (null is ignored); short strings are kept for
// reuse like small records.
void ReleaseString(const char* str);

// Strings
// A new copy of str, allocated with MallocOrDie.
char* StringCopy(const char* str);

// Text files
// The UTF-8 byte-order mark that editors put at the start of a text file.
inline constexpr unsigned char BYTE_ORDER_MARK[] = {0xEF, 0xBB, 0xBF};
inline constexpr size_t BYTE_ORDER_MARK_LENGTH = sizeof(BYTE_ORDER_MARK);
// Opens a text file for reading and skips a UTF-8 byte-order mark at its start. Null, with
// errno set, when it cannot be opened or is a directory (EISDIR).
FILE* open_text_file(const char* filename);
// Skips a UTF-8 byte-order mark at the start of fp, where editors put one; anything else
// is left to be read.
void skip_byte_order_mark(FILE* fp);


// Files
// Opens filename in mode, or returns null after a message (the log's "Unable to open the
// file" with the system's reason, or the refusal of open_output_file): the run then ends
// with status 1. A file opened for reading is a text file (see open_text_file: a directory
// is refused, a byte-order mark skipped) and is remembered as an input of the run; one
// opened for writing ("w", "a" or a "+" mode) goes through open_output_file, so that no
// input is ever overwritten. A file opened to append ("a") gathers what is written to it
// and appends it with one write when check_output_stream is called, once each game is
// complete.
FILE* OpenOrReport(const char* filename, const char* mode);
// OpenOrReport, exiting with status 1 on failure: for the reading of the command line,
// which ends the run where it stands.
FILE* MustOpen(const char* filename, const char* mode);

// Opens filename in "w" mode as MustOpen does, but as a replacement: a regular file (or a
// name that does not exist yet) is written under a temporary name in its directory and put
// in place of its target by put_replaced_outputs_in_place, so that a run that fails or is
// killed leaves the target as it was. Special files (devices, FIFOs) are written directly;
// a symbolic link is followed to the file it names. Like MustOpen, it is for the reading
// of the command line and exits with status 1 on failure.
FILE* MustReplace(const char* filename);

// Output files
// Every stream the program writes is opened here, so that an output that is the same
// file as an input (same device and inode, whatever the spelling of its name) is
// refused before a byte of it changes, and so that a failed write ends the run.
//
// Until settle_output_files is called (after the command line has been read), a file
// opened for writing keeps its contents: "w" truncates it only once every input is
// known and none of them is the same file. After that, each newly opened output is
// checked and truncated at once. Returns null when the file cannot be opened (refused is
// false, no message, errno set), or when it may not be written (refused is true, after a
// message on standard error: it is an input or another output, or could not be emptied),
// which ends the run with status 1.
FILE* open_output_file(const char* filename, const char* mode, bool& refused);
// Remembers a file that the run reads (an input, a check file or a file of options or
// criteria). Names that do not exist are ignored.
void note_input_file(const char* filename);
// Remembers standard input as an input of the run.
void note_standard_input(void);
// Checks every output opened so far, standard output when it receives the games and
// standard error when it is the log, against every input noted so far, and the outputs
// against each other; refuses a clash with a message naming both (false: the run ends
// with status 1), and otherwise truncates the "w" files and opens the held log. An output
// opened afterwards is checked in the same way when it is opened.
[[nodiscard]] bool settle_output_files(void);
// Puts every output opened by MustReplace in place of its target: called once, when the
// run has read all its input. False after a message when that failed (the run ends with
// status 1).
[[nodiscard]] bool put_replaced_outputs_in_place(void);
// Opens the log file: until the outputs are settled, diagnostics are held in memory and
// only written to the file once it is known not to be an input. Null when the file
// cannot be opened.
FILE* open_log_file(const char* filename, const char* mode);

// Write errors
// A failed write ends the run with status 1: the functions below report it and return
// false, and their caller ends the run without writing more.
//
// Puts a descriptor that refuses writes (and reads as empty) in the place of a closed
// standard stream, so that output meant for a closed standard output fails and is
// reported instead of landing in the next file opened.
void guard_standard_streams(void);
// Called when a game is complete: appends the text an appending file of MustOpen has
// gathered; false after reporting on standard error, once in the run, the file name and
// the system's reason when a write to fp has failed. A reader that has gone away (a
// broken pipe) is not reported: the run ends quietly.
[[nodiscard]] bool check_output_stream(FILE* fp);
// Flushes and closes an output opened by open_output_file (or the log), checking both.
// An output of MustReplace closed before the end of the run is dropped: its target is
// left as it was.
[[nodiscard]] bool close_output_file(FILE* fp);
// Flushes every open output and standard output and checks them; called before the run
// reports success.
[[nodiscard]] bool check_all_output_streams(void);

// The released blocks kept for reuse, chained through their first bytes, one list per
// size asked for, so that a block handed out again is always large enough. A list stops
// growing at MAX_COUNT; the blocks past it go back to the allocator. Taking and giving a
// kept block is done inline, as the records of every move pass through here.
namespace kept_blocks {

struct Block {
    Block* next;
};
constexpr size_t MIN_SIZE = sizeof(Block);
constexpr size_t MAX_SIZE = 128;
constexpr unsigned MAX_COUNT = 4096;

struct Cache {
    Block* lists[MAX_SIZE + 1];
    unsigned counts[MAX_SIZE + 1];
};
// The kept blocks are per thread, so that each thread that works on games (one per
// worker context) has its own and none waits for another. The cache is thread_local
// rather than handed down to every allocation: passing it through each record's
// allocation would touch most signatures of the program and cost the hot path a
// register. Constant initialisation (constinit) lets every use reach it directly, with
// no check for a first use. A block is plain memory: one released by another thread than
// the one that took it is simply kept by the releasing thread. The blocks a thread keeps
// when it ends are not given back.
extern thread_local constinit Cache cache;

// Builds with AddressSanitizer keep nothing, so that a use after release is caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool ENABLED = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ENABLED = false;
#else
constexpr bool ENABLED = true;
#endif
#else
constexpr bool ENABLED = true;
#endif

// A new block of nbytes (at least MIN_SIZE) from the allocator, or the end of the run.
void* allocate(size_t nbytes);

} // namespace kept_blocks

inline void* MallocOrDie(size_t nbytes) {
    nbytes = std::max(nbytes, kept_blocks::MIN_SIZE);
    kept_blocks::Cache& cache = kept_blocks::cache;
    if (nbytes <= kept_blocks::MAX_SIZE && cache.lists[nbytes] != nullptr) {
        kept_blocks::Block* const block = cache.lists[nbytes];
        cache.lists[nbytes] = block->next;
        cache.counts[nbytes]--;
        return block;
    }
    return kept_blocks::allocate(nbytes);
}

inline void ReleaseBlock(void* block, size_t nbytes) {
    if (block == nullptr) {
        return;
    }
    // A block holds at least MIN_SIZE bytes, however few it was released with.
    nbytes = std::max(nbytes, kept_blocks::MIN_SIZE);
    kept_blocks::Cache& cache = kept_blocks::cache;
    if (kept_blocks::ENABLED && nbytes <= kept_blocks::MAX_SIZE &&
        cache.counts[nbytes] < kept_blocks::MAX_COUNT) {
        cache.lists[nbytes] = new (block) kept_blocks::Block{cache.lists[nbytes]};
        cache.counts[nbytes]++;
        return;
    }
    std::free(block);
}

#endif
