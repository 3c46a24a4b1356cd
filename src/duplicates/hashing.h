// Detection of games already seen in the run.
#ifndef TARNWICK_HASHING_H
#define TARNWICK_HASHING_H

#include <cstdint>
#include <cstdio>

#include "frame/typedef.h"
#include "rules/defs.h"

// One entry of a table of position codes; also used for positions of interest.
typedef struct HashLog {
    HashCode final_hash_value;
    HashCode cumulative_hash_value;
    int file_number;
    struct HashLog* next;
} HashLog;

// One record of the scratch file of the file-backed table. Offsets in the file are 64
// bits wide, so the chains stay sound however many games the run holds; the file is
// private to the run.
typedef struct {
    HashCode final_hash_value;
    HashCode cumulative_hash_value;
    int file_number;
    int64_t next; // offset of the next record of the same bucket, -1 at the chain's end
} VirtualHashLog;

// Bytes one VirtualHashLog takes in the scratch file.
constexpr int64_t VIRTUAL_RECORD_SIZE = 20;

// Table lifetime
// Prepares the table after all options are read: the scratch file with -Z, the
// in-memory table otherwise. The scratch file has no name (it is made in TMPDIR, or the
// working directory when TMPDIR is not set); one that cannot be made ends the run.
void init_duplicate_hash_table(FILE* log);
// Releases the table's resources at the end of the run, closing the scratch file.
void clear_duplicate_hash_table(void);

// Duplicate test
// The name of the input file holding an earlier copy of the game ("stdin" for a game
// read from standard input), or null when this is its first occurrence (the game is
// then remembered). Nothing is compared or remembered unless an option asks for it. A
// fault of the scratch file is reported on log.
const char* previous_occurance(Game game_details, int plycount, FILE* log);
// The file-backed form of the test (-Z): exact matches only.
const char* previous_virtual_occurance(Game game_details, FILE* log);

// Scratch file records
// Read or write the record at byte offset ix or where; FALSE after a message on log
// (none when there is no scratch file) for an offset outside the file. A failure of the
// file itself (a full disk, a read error) ends the run with status 1 and a message.
Boolean retrieve_virtual_entry(int64_t ix, VirtualHashLog* entry, FILE* log);
Boolean write_virtual_entry(int64_t where, const VirtualHashLog* entry, FILE* log);
// Moves the offset at which the next record is written. Lets a test place records past
// 2 GiB without writing what lies before them (the file stays sparse).
void set_next_free_entry(int64_t offset);

#endif
