#include "duplicates/hashing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "frame/mymalloc.h"
#include "reading/input.h"

// A game is a duplicate of an earlier one when both have the same final-position code and
// the same cumulative code (the sum of the codes along the main line). In fuzzy mode a
// game that passed half-move N is remembered by its position after N half-moves instead,
// and matches any later game that passed through that position at the same half-move.
//
// The in-memory table grows with what it holds, so a lookup stays constant-time at any
// size. Where a copy must share both codes, a bucket is chosen by both: games that end in
// one position by different paths (transpositions, a file of opening lines) then spread
// over the table instead of making one chain that every such game walks. Fuzzy matching
// looks for the final or fuzzy code alone, so its buckets go by that code. Its entries live in
// fixed blocks that never move, in the order they were made, so an entry's index is also its age;
// each bucket chains its entries newest first. Where several entries match a game, the newest is
// reported.
//
// The file-backed table (-Z) keeps only the bucket heads in memory, about one byte per
// game; its records go to the scratch file, each bucket (chosen by both codes) chained
// newest first. Its buckets
// too double as it fills, so a lookup reads a few records at any size. No two records
// hold the same codes (a copy is not entered), so the order of a chain never changes an
// answer.

namespace {

// Table sizes

// Buckets of the file-backed table at the start, and the mean chain length at which
// their number doubles: a chain walk costs one positioned read per record.
constexpr uint32_t VIRTUAL_BUCKET_BITS = 14;
constexpr int64_t VIRTUAL_LOAD = 8;
// Buckets of the in-memory table at the start; doubled whenever it holds more entries
// than buckets.
constexpr uint32_t INITIAL_BUCKET_BITS = 17;
// Entries per block of the in-memory table (a block is 1 MiB).
constexpr uint32_t BLOCK_BITS = 16;
constexpr uint32_t BLOCK_ENTRIES = 1u << BLOCK_BITS;
// The end of a chain of the in-memory table.
constexpr uint32_t NO_ENTRY = UINT32_MAX;
// The end of a chain of the file-backed table.
constexpr int64_t NO_RECORD = -1;

// In-memory table

// Two codes, a file index and the index of the next entry of the bucket: 16 bytes.
struct MemoryEntry {
    HashCode final_hash_value;
    HashCode cumulative_hash_value;
    int file_number;
    uint32_t next;
};
static_assert(sizeof(MemoryEntry) == 16);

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

MemoryTable memory_table;

MemoryEntry& entry_at(uint32_t index) {
    return memory_table.blocks[index >> BLOCK_BITS][index & (BLOCK_ENTRIES - 1)];
}

// The bucket of a code: the top bits of a multiplicative hash, so that every bit of the
// code counts.
uint32_t bucket_of_key(uint64_t key, uint32_t bucket_bits) {
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - bucket_bits));
}

uint32_t bucket_of(HashCode code, uint32_t bucket_bits) {
    return bucket_of_key(code, bucket_bits);
}

uint32_t bucket_of(HashCode code) {
    return bucket_of(code, memory_table.bucket_bits);
}

// The bucket of a pair of codes: every bit of both counts.
uint32_t bucket_of_both(HashCode final_code, HashCode cumulative_code, uint32_t bucket_bits) {
    return bucket_of_key((static_cast<uint64_t>(final_code) << 32) | cumulative_code, bucket_bits);
}

// The bucket of the in-memory table that holds an entry of these codes.
uint32_t memory_bucket(HashCode final_code, HashCode cumulative_code) {
    return memory_table.by_both_codes
               ? bucket_of_both(final_code, cumulative_code, memory_table.bucket_bits)
               : bucket_of(final_code);
}

uint32_t* new_heads(uint32_t bucket_bits) {
    const size_t count = size_t{1} << bucket_bits;
    auto* heads = static_cast<uint32_t*>(MallocOrDie(count * sizeof(uint32_t)));
    std::memset(heads, 0xFF, count * sizeof(uint32_t)); // every bucket NO_ENTRY
    return heads;
}

// Starts an empty table, releasing any earlier one.
void init_memory_table(void) {
    for (uint32_t i = 0; i < memory_table.num_blocks; i++) {
        std::free(memory_table.blocks[i]);
    }
    std::free(memory_table.blocks);
    std::free(memory_table.heads);
    memory_table = MemoryTable{};
    memory_table.by_both_codes = !GlobalState.fuzzy_match_duplicates;
    memory_table.bucket_bits = INITIAL_BUCKET_BITS;
    memory_table.heads = new_heads(INITIAL_BUCKET_BITS);
}

// Doubles the bucket count and chains every entry again, oldest first, so each bucket
// again holds its entries newest first.
void grow_memory_table(void) {
    std::free(memory_table.heads);
    memory_table.bucket_bits++;
    memory_table.heads = new_heads(memory_table.bucket_bits);
    for (uint32_t index = 0; index < memory_table.num_entries; index++) {
        MemoryEntry& entry = entry_at(index);
        uint32_t& head =
            memory_table.heads[memory_bucket(entry.final_hash_value, entry.cumulative_hash_value)];
        entry.next = head;
        head = index;
    }
}

// Adds an entry at the head of the bucket of its final code.
void add_memory_entry(HashCode final_hash_value, HashCode cumulative_hash_value, int file_number) {
    MemoryTable& table = memory_table;
    if (table.num_entries == NO_ENTRY) {
        // The indices are exhausted: more games than memory could hold in any case.
        std::fprintf(stderr, "Too many games for the duplicate table.\n");
        std::abort();
    }
    if (table.num_entries >> BLOCK_BITS == table.num_blocks) {
        if (table.num_blocks == table.block_capacity) {
            table.block_capacity = table.block_capacity == 0 ? 16 : 2 * table.block_capacity;
            table.blocks = static_cast<MemoryEntry**>(
                ReallocOrDie(table.blocks, table.block_capacity * sizeof(MemoryEntry*)));
        }
        table.blocks[table.num_blocks++] =
            static_cast<MemoryEntry*>(MallocOrDie(BLOCK_ENTRIES * sizeof(MemoryEntry)));
    }
    if (table.bucket_bits < 32 && table.num_entries >= (uint32_t{1} << table.bucket_bits)) {
        grow_memory_table();
    }
    const uint32_t index = table.num_entries++;
    uint32_t& head = table.heads[memory_bucket(final_hash_value, cumulative_hash_value)];
    entry_at(index) = {final_hash_value, cumulative_hash_value, file_number, head};
    head = index;
}

// The name under which an entry's game is reported: its input file, or "stdin" for a
// game read from standard input, which has no place in the input file list.
const char* entry_file_name(int file_number) {
    const char* const name = input_file_name(file_number);
    return name != nullptr ? name : "stdin";
}

// File-backed table

// The file-backed table: the offset of the newest record of each bucket. A record's
// next is the offset of the bucket's record before it.
struct VirtualTable {
    int64_t* heads = nullptr;
    uint32_t bucket_bits = 0;
    int64_t num_records = 0;
};

VirtualTable virtual_table;
FILE* hash_file = nullptr;
int64_t next_free_entry = 0;

int64_t* new_virtual_heads(uint32_t bucket_bits) {
    const size_t count = size_t{1} << bucket_bits;
    auto* heads = static_cast<int64_t*>(MallocOrDie(count * sizeof(int64_t)));
    for (size_t i = 0; i < count; i++) {
        heads[i] = NO_RECORD;
    }
    return heads;
}

// Ends the use of the scratch file after a failure that may have broken its chains: from
// then on no game is found to be a copy, rather than one being found wrongly.
void abandon_scratch_file(void) {
    close_output_file(hash_file);
    hash_file = nullptr;
    std::remove(VIRTUAL_FILE);
}

// The record's bytes in the scratch file: the codes, the file index, then the offset of
// the next record, in the machine's byte order.
void encode_record(const VirtualHashLog* entry, unsigned char* bytes) {
    std::memcpy(bytes, &entry->final_hash_value, 4);
    std::memcpy(bytes + 4, &entry->cumulative_hash_value, 4);
    std::memcpy(bytes + 8, &entry->file_number, 4);
    std::memcpy(bytes + 12, &entry->next, 8);
}

void decode_record(const unsigned char* bytes, VirtualHashLog* entry) {
    std::memcpy(&entry->final_hash_value, bytes, 4);
    std::memcpy(&entry->cumulative_hash_value, bytes + 4, 4);
    std::memcpy(&entry->file_number, bytes + 8, 4);
    std::memcpy(&entry->next, bytes + 12, 8);
}

static_assert(sizeof(long) == 8, "scratch file offsets are reported as long");

bool duplicates_wanted(void) {
    return GlobalState.suppress_duplicates || GlobalState.suppress_originals ||
           GlobalState.duplicate_file != nullptr;
}

} // namespace

void init_duplicate_hash_table(void) {
    if (GlobalState.use_virtual_hash_table) {
        clear_duplicate_hash_table();
        std::free(virtual_table.heads);
        virtual_table = VirtualTable{};
        virtual_table.bucket_bits = VIRTUAL_BUCKET_BITS;
        virtual_table.heads = new_virtual_heads(VIRTUAL_BUCKET_BITS);
        next_free_entry = 0;
        // Opened as any output is, so that an input of the same name is refused rather
        // than overwritten.
        hash_file = open_output_file(VIRTUAL_FILE, "w+b");
        if (hash_file == nullptr) {
            std::fprintf(GlobalState.logfile, "Unable to open %s\n", VIRTUAL_FILE);
        }
    } else {
        init_memory_table();
    }
}

void clear_duplicate_hash_table(void) {
    if (GlobalState.use_virtual_hash_table && hash_file != nullptr) {
        close_output_file(hash_file);
        hash_file = nullptr;
        std::remove(VIRTUAL_FILE);
    }
}

const char* previous_occurance(Game game_details, int /*plycount*/) {
    if (GlobalState.use_virtual_hash_table) {
        return previous_virtual_occurance(game_details);
    }
    if (!duplicates_wanted() && !GlobalState.fuzzy_match_duplicates) {
        return nullptr;
    }
    const bool fuzzy = GlobalState.fuzzy_match_duplicates;
    // The matching is settled before the first game; a table still empty follows a change.
    if (memory_table.heads == nullptr ||
        (memory_table.num_entries == 0 && memory_table.by_both_codes == fuzzy)) {
        init_memory_table();
    }
    const bool final_only = fuzzy && GlobalState.fuzzy_match_depth == 0;
    const bool by_fuzzy_code =
        fuzzy && GlobalState.fuzzy_match_depth > 0 && game_details.has_fuzzy_duplicate_hash;
    const HashCode final_code = game_details.final_hash_value;
    const HashCode fuzzy_code = game_details.fuzzy_duplicate_hash;

    // The newest matching entry of the bucket of the game's codes.
    uint32_t found = NO_ENTRY;
    for (uint32_t i =
             memory_table.heads[memory_bucket(final_code, game_details.cumulative_hash_value)];
         i != NO_ENTRY;) {
        const MemoryEntry& entry = entry_at(i);
        if ((entry.final_hash_value == final_code &&
             (final_only || entry.cumulative_hash_value == game_details.cumulative_hash_value)) ||
            (by_fuzzy_code && entry.final_hash_value == fuzzy_code)) {
            found = i;
            break;
        }
        i = entry.next;
    }
    // Entries holding the fuzzy code are in the bucket of that code; a newer match there
    // wins.
    if (by_fuzzy_code && bucket_of(fuzzy_code) != bucket_of(final_code)) {
        for (uint32_t i = memory_table.heads[bucket_of(fuzzy_code)];
             i != NO_ENTRY && (found == NO_ENTRY || i > found);) {
            const MemoryEntry& entry = entry_at(i);
            if (entry.final_hash_value == fuzzy_code) {
                found = i;
                break;
            }
            i = entry.next;
        }
    }
    if (found != NO_ENTRY) {
        return entry_file_name(entry_at(found).file_number);
    }

    if (by_fuzzy_code) {
        add_memory_entry(fuzzy_code, 0, game_details.file_number);
    } else {
        add_memory_entry(final_code, game_details.cumulative_hash_value, game_details.file_number);
    }
    return nullptr;
}

namespace {

// Doubles the bucket count of the file-backed table, walking every chain and linking
// each record into its new bucket.
void grow_virtual_table(void) {
    const uint32_t old_bits = virtual_table.bucket_bits;
    int64_t* const old_heads = virtual_table.heads;
    virtual_table.bucket_bits++;
    virtual_table.heads = new_virtual_heads(virtual_table.bucket_bits);
    bool failed = false;
    for (size_t b = 0; b < (size_t{1} << old_bits) && !failed; b++) {
        VirtualHashLog entry;
        for (int64_t ix = old_heads[b]; ix != NO_RECORD; ix = entry.next) {
            if (!retrieve_virtual_entry(ix, &entry)) {
                failed = true;
                break;
            }
            const int64_t following = entry.next;
            int64_t& head = virtual_table.heads[bucket_of_both(
                entry.final_hash_value, entry.cumulative_hash_value, virtual_table.bucket_bits)];
            entry.next = head;
            if (!write_virtual_entry(ix, &entry)) {
                failed = true;
                break;
            }
            head = ix;
            entry.next = following;
        }
    }
    std::free(old_heads);
    if (failed) {
        abandon_scratch_file();
    }
}

} // namespace

const char* previous_virtual_occurance(Game game_details) {
    if (!duplicates_wanted() || hash_file == nullptr) {
        return nullptr;
    }
    int64_t& head =
        virtual_table
            .heads[bucket_of_both(game_details.final_hash_value, game_details.cumulative_hash_value,
                                  virtual_table.bucket_bits)];
    VirtualHashLog entry;
    for (int64_t ix = head; ix != NO_RECORD && retrieve_virtual_entry(ix, &entry);
         ix = entry.next) {
        if (entry.final_hash_value == game_details.final_hash_value &&
            entry.cumulative_hash_value == game_details.cumulative_hash_value) {
            return entry_file_name(entry.file_number);
        }
    }

    const VirtualHashLog record = {game_details.final_hash_value,
                                   game_details.cumulative_hash_value, game_details.file_number,
                                   head};
    const int64_t where_written = next_free_entry;
    if (!write_virtual_entry(where_written, &record)) {
        return nullptr;
    }
    next_free_entry += VIRTUAL_RECORD_SIZE;
    head = where_written;
    virtual_table.num_records++;
    if (virtual_table.num_records > VIRTUAL_LOAD << virtual_table.bucket_bits) {
        grow_virtual_table();
    }
    return nullptr;
}

// Records are read and written with one positioned system call each, bypassing the
// stream's buffer: a lookup visits records all over the file. A negative offset is a
// failure to position.
Boolean retrieve_virtual_entry(int64_t ix, VirtualHashLog* entry) {
    if (hash_file == nullptr) {
        return FALSE;
    }
    if (ix < 0) {
        std::fprintf(GlobalState.logfile, "Fseek error to %ld in retrieve_virtual_entry\n",
                     static_cast<long>(ix));
        return FALSE;
    }
    unsigned char bytes[VIRTUAL_RECORD_SIZE];
    if (pread(fileno(hash_file), bytes, sizeof(bytes), static_cast<off_t>(ix)) !=
        static_cast<ssize_t>(sizeof(bytes))) {
        std::fprintf(GlobalState.logfile, "Fread error from %ld in retrieve_virtual_entry\n",
                     static_cast<long>(ix));
        return FALSE;
    }
    decode_record(bytes, entry);
    return TRUE;
}

Boolean write_virtual_entry(int64_t where, const VirtualHashLog* entry) {
    if (hash_file == nullptr) {
        return FALSE;
    }
    if (where < 0) {
        std::fprintf(GlobalState.logfile, "Fseek error to %ld in write_virtual_entry\n",
                     static_cast<long>(where));
        return FALSE;
    }
    unsigned char bytes[VIRTUAL_RECORD_SIZE];
    encode_record(entry, bytes);
    if (pwrite(fileno(hash_file), bytes, sizeof(bytes), static_cast<off_t>(where)) !=
        static_cast<ssize_t>(sizeof(bytes))) {
        std::fprintf(GlobalState.logfile, "Fwrite error from %ld in write_virtual_entry\n",
                     static_cast<long>(where));
        return FALSE;
    }
    return TRUE;
}

void set_next_free_entry(int64_t offset) {
    next_free_entry = offset;
}
