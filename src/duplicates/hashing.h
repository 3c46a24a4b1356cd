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

// The table of the games seen in a run. Whoever runs games owns one and asks it about
// each selected game in input order; two tables share nothing. The settings (which
// duplicate options are given, -Z, the fuzzy depth) are read from GlobalState, which the
// command line has filled before the table is used. Messages go to the log stream each
// call is given.
class DuplicateTable {
  public:
    DuplicateTable() = default;
    // Releases the table's memory and closes the scratch file, if still open.
    ~DuplicateTable();
    DuplicateTable(const DuplicateTable&) = delete;
    DuplicateTable& operator=(const DuplicateTable&) = delete;

    // Table lifetime
    // Prepares the table after all options are read: with -Z the scratch file is made. It
    // has no name (it is made in TMPDIR, or the working directory when TMPDIR is not set),
    // so nothing is left behind however the run ends. False after a message on log when
    // it cannot be made: the run must end with status 1.
    bool init(FILE* log);
    // Ends the use of the table at the end of the run: the scratch file is closed.
    void clear();

    // Duplicate test
    // The name of the input file holding an earlier copy of the game ("stdin" for a game
    // read from standard input), or null when this is its first occurrence (the game is
    // then remembered). Nothing is compared or remembered unless an option asks for it. A
    // fault of the scratch file is reported on log.
    const char* previous_occurance(const Game& game_details, FILE* log);
    // The file-backed form of the test (-Z): exact matches only.
    const char* previous_virtual_occurance(const Game& game_details, FILE* log);
    // True once the scratch file could not be read or written (reported): the games after
    // it would be written without their copies being found, so the run must end with
    // status 1.
    bool failed() const { return fault; }

    // Scratch file records
    // Read or write the record at byte offset ix or where; FALSE after a message on log
    // (none when there is no scratch file) for an offset outside the file. A failure of the
    // file itself (a full disk, a read error) is reported on log, gives FALSE and makes
    // failed() true.
    Boolean retrieve_virtual_entry(int64_t ix, VirtualHashLog* entry, FILE* log);
    Boolean write_virtual_entry(int64_t where, const VirtualHashLog* entry, FILE* log);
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
    void grow_virtual_table(FILE* log);
    void abandon_scratch_file();
    void scratch_file_failure(FILE* log, const char* doing, int error);

    MemoryTable memory_table;
    VirtualTable virtual_table;
    // The scratch file's descriptor: a file without a name, private to the run.
    int scratch_fd = -1;
    int64_t next_free_entry = 0;
    bool fault = false;
};

#endif
