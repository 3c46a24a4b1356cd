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

// The scratch file of the file-backed table (-Z), in the current directory.
#define VIRTUAL_FILE "virtual.tmp"
// Bytes one VirtualHashLog takes in the scratch file.
constexpr int64_t VIRTUAL_RECORD_SIZE = 20;

// The table of the games seen in a run. Whoever runs games owns one and asks it about
// each selected game in input order; two tables share nothing. The settings (which
// duplicate options are given, -Z, the fuzzy depth) are read from GlobalState, which the
// command line has filled before the table is used.
class DuplicateTable {
  public:
    DuplicateTable() = default;
    // Releases the table's memory and closes the scratch file, if still open, without
    // deleting it (clear deletes it).
    ~DuplicateTable();
    DuplicateTable(const DuplicateTable&) = delete;
    DuplicateTable& operator=(const DuplicateTable&) = delete;

    // Table lifetime
    // Prepares the table after all options are read: with -Z the scratch file is opened
    // (a file that cannot be opened is reported and the test is then off). False after a
    // message when the run must end: the scratch file may not be written.
    bool init();
    // Ends the use of the table at the end of the run: the scratch file is closed and
    // deleted. False after a message when the closing failed (the run ends with status 1).
    bool clear();

    // Duplicate test
    // The name of the input file holding an earlier copy of the game ("stdin" for a game
    // read from standard input), or null when this is its first occurrence (the game is
    // then remembered). Nothing is compared or remembered unless an option asks for it.
    const char* previous_occurance(const Game& game_details);
    // The file-backed form of the test (-Z): exact matches only.
    const char* previous_virtual_occurance(const Game& game_details);
    // True once closing the scratch file after a failure has failed in turn (reported):
    // the run must end with status 1.
    bool failed() const { return fault; }

    // Scratch file records
    // Read or write the record at byte offset ix or where; FALSE after a message on the
    // log (none when there is no scratch file).
    Boolean retrieve_virtual_entry(int64_t ix, VirtualHashLog* entry) const;
    Boolean write_virtual_entry(int64_t where, const VirtualHashLog* entry);
    // Moves the offset at which the next record is written. Lets a test place records
    // past 2 GiB without writing what lies before them (the file stays sparse).
    void set_next_free_entry(int64_t offset) { next_free_entry = offset; }

  private:
    // The in-memory table: entries in fixed blocks, chained per bucket by index.
    struct MemoryEntry;
    struct MemoryTable {
        MemoryEntry** blocks = nullptr;
        uint32_t num_blocks = 0;
        uint32_t block_capacity = 0;
        uint32_t num_entries = 0;
        uint32_t* heads = nullptr;
        uint32_t bucket_bits = 0;
        // Buckets chosen by both codes (exact matching) rather than the final code alone.
        bool by_both_codes = false;
    };
    // The file-backed table: the offset of the newest record of each bucket. A record's
    // next is the offset of the bucket's record before it.
    struct VirtualTable {
        int64_t* heads = nullptr;
        uint32_t bucket_bits = 0;
        int64_t num_records = 0;
    };

    void init_memory_table();
    void release_memory_table();
    void grow_memory_table();
    void add_memory_entry(HashCode final_hash_value, HashCode cumulative_hash_value,
                          int file_number);
    MemoryEntry& entry_at(uint32_t index) const;
    uint32_t bucket_of(HashCode code) const;
    uint32_t memory_bucket(HashCode final_code, HashCode cumulative_code) const;
    void grow_virtual_table();
    void abandon_scratch_file();

    MemoryTable memory_table;
    VirtualTable virtual_table;
    FILE* hash_file = nullptr;
    int64_t next_free_entry = 0;
    bool fault = false;
};

#endif
