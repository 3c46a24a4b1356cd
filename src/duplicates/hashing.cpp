#include "duplicates/hashing.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "frame/log.h"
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

// The bucket of a code: the top bits of a multiplicative hash, so that every bit of the
// code counts.
uint32_t bucket_of_key(uint64_t key, uint32_t bucket_bits) {
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - bucket_bits));
}

uint32_t bucket_of(HashCode code, uint32_t bucket_bits) {
    return bucket_of_key(code, bucket_bits);
}

// The bucket of a pair of codes: every bit of both counts.
uint32_t bucket_of_both(HashCode final_code, HashCode cumulative_code, uint32_t bucket_bits) {
    return bucket_of_key((static_cast<uint64_t>(final_code) << 32) | cumulative_code, bucket_bits);
}

uint32_t* new_heads(uint32_t bucket_bits) {
    const size_t count = size_t{1} << bucket_bits;
    auto* heads = static_cast<uint32_t*>(MallocOrDie(count * sizeof(uint32_t)));
    std::memset(heads, 0xFF, count * sizeof(uint32_t)); // every bucket NO_ENTRY
    return heads;
}

// The name under which an entry's game is reported: its input file, or "stdin" for a
// game read from standard input, which has no place in the input file list.
const char* entry_file_name(int file_number) {
    const char* const name = input_file_name(file_number);
    return name != nullptr ? name : "stdin";
}

// File-backed table

int64_t* new_virtual_heads(uint32_t bucket_bits) {
    const size_t count = size_t{1} << bucket_bits;
    auto* heads = static_cast<int64_t*>(MallocOrDie(count * sizeof(int64_t)));
    for (size_t i = 0; i < count; i++) {
        heads[i] = NO_RECORD;
    }
    return heads;
}

// The directory of the scratch file: TMPDIR when it is set, else the working directory.
std::string scratch_directory(void) {
    const char* const tmpdir = std::getenv("TMPDIR");
    return tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : ".";
}

// Makes the scratch file in directory: a file no other process can name or reach through a
// link, as it has no name (or a unique one, made exclusively and removed at once). Nothing
// is left behind however the run ends. A descriptor, or -1 with errno set.
int make_scratch_file(const std::string& directory) {
    const int unnamed =
        open(directory.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (unnamed >= 0) {
        return unnamed;
    }
    std::string name = directory + "/tarnwick-scratch-XXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0 && unlink(name.c_str()) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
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

// Two codes, a file index and the index of the next entry of the bucket: 16 bytes.
struct DuplicateTable::MemoryEntry {
    HashCode final_hash_value;
    HashCode cumulative_hash_value;
    int file_number;
    uint32_t next;
};

DuplicateTable::~DuplicateTable() {
    release_memory_table();
    std::free(virtual_table.heads);
    if (scratch_fd >= 0) {
        close(scratch_fd);
    }
}

DuplicateTable::MemoryEntry& DuplicateTable::entry_at(uint32_t index) const {
    static_assert(sizeof(MemoryEntry) == 16);
    return memory_table.blocks[index >> BLOCK_BITS][index & (BLOCK_ENTRIES - 1)];
}

uint32_t DuplicateTable::bucket_of(HashCode code) const {
    return ::bucket_of(code, memory_table.bucket_bits);
}

// The bucket of the in-memory table that holds an entry of these codes.
uint32_t DuplicateTable::memory_bucket(HashCode final_code, HashCode cumulative_code) const {
    return memory_table.by_both_codes
               ? bucket_of_both(final_code, cumulative_code, memory_table.bucket_bits)
               : bucket_of(final_code);
}

void DuplicateTable::release_memory_table() {
    for (uint32_t i = 0; i < memory_table.num_blocks; i++) {
        std::free(memory_table.blocks[i]);
    }
    std::free(memory_table.blocks);
    std::free(memory_table.heads);
    memory_table = MemoryTable{};
}

// Starts an empty table, releasing any earlier one.
void DuplicateTable::init_memory_table() {
    release_memory_table();
    memory_table.by_both_codes = !GlobalState.fuzzy_match_duplicates;
    memory_table.bucket_bits = INITIAL_BUCKET_BITS;
    memory_table.heads = new_heads(INITIAL_BUCKET_BITS);
}

// Doubles the bucket count and chains every entry again, oldest first, so each bucket
// again holds its entries newest first.
void DuplicateTable::grow_memory_table() {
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
void DuplicateTable::add_memory_entry(HashCode final_hash_value, HashCode cumulative_hash_value,
                                      int file_number) {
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

// Ends the use of the scratch file after a failure that may have broken its chains: from
// then on no game is found to be a copy, rather than one being found wrongly.
void DuplicateTable::abandon_scratch_file() {
    if (scratch_fd >= 0) {
        close(scratch_fd);
        scratch_fd = -1;
    }
}

// A scratch file that cannot be read or written ends the run: the games after it would be
// written without their copies being found. The file is given up at once.
void DuplicateTable::scratch_file_failure(FILE* log, const char* doing, int error) {
    diagnose(log, nullptr, "Error %s the scratch file of -Z: %s.\n", doing, std::strerror(error));
    fault = true;
    abandon_scratch_file();
}

bool DuplicateTable::init(FILE* log) {
    // The in-memory table is made when the first game needs it.
    if (!GlobalState.use_virtual_hash_table) {
        return true;
    }
    clear();
    std::free(virtual_table.heads);
    virtual_table = VirtualTable{};
    virtual_table.bucket_bits = VIRTUAL_BUCKET_BITS;
    virtual_table.heads = new_virtual_heads(VIRTUAL_BUCKET_BITS);
    next_free_entry = 0;
    fault = false;
    // Without it no copy would be found: the run cannot go on.
    const std::string directory = scratch_directory();
    scratch_fd = make_scratch_file(directory);
    if (scratch_fd < 0) {
        diagnose(log, nullptr, "Unable to create a scratch file in %s: %s.\n", directory.c_str(),
                 std::strerror(errno));
        return false;
    }
    return true;
}

void DuplicateTable::clear() {
    abandon_scratch_file();
}

const char* DuplicateTable::previous_occurance(const Game& game_details, FILE* log) {
    if (GlobalState.use_virtual_hash_table) {
        return previous_virtual_occurance(game_details, log);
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

// Doubles the bucket count of the file-backed table, walking every chain and linking
// each record into its new bucket.
void DuplicateTable::grow_virtual_table(FILE* log) {
    const uint32_t old_bits = virtual_table.bucket_bits;
    int64_t* const old_heads = virtual_table.heads;
    virtual_table.bucket_bits++;
    virtual_table.heads = new_virtual_heads(virtual_table.bucket_bits);
    bool failed = false;
    for (size_t b = 0; b < (size_t{1} << old_bits) && !failed; b++) {
        VirtualHashLog entry;
        for (int64_t ix = old_heads[b]; ix != NO_RECORD; ix = entry.next) {
            if (!retrieve_virtual_entry(ix, &entry, log)) {
                failed = true;
                break;
            }
            const int64_t following = entry.next;
            int64_t& head = virtual_table.heads[bucket_of_both(
                entry.final_hash_value, entry.cumulative_hash_value, virtual_table.bucket_bits)];
            entry.next = head;
            if (!write_virtual_entry(ix, &entry, log)) {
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

const char* DuplicateTable::previous_virtual_occurance(const Game& game_details, FILE* log) {
    if (!duplicates_wanted() || scratch_fd < 0) {
        return nullptr;
    }
    int64_t& head =
        virtual_table
            .heads[bucket_of_both(game_details.final_hash_value, game_details.cumulative_hash_value,
                                  virtual_table.bucket_bits)];
    VirtualHashLog entry;
    for (int64_t ix = head; ix != NO_RECORD && retrieve_virtual_entry(ix, &entry, log);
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
    if (!write_virtual_entry(where_written, &record, log)) {
        return nullptr;
    }
    next_free_entry += VIRTUAL_RECORD_SIZE;
    head = where_written;
    virtual_table.num_records++;
    if (virtual_table.num_records > VIRTUAL_LOAD << virtual_table.bucket_bits) {
        grow_virtual_table(log);
    }
    return nullptr;
}

// Records are read and written with one positioned system call each, bypassing the
// stream's buffer: a lookup visits records all over the file. A negative offset is a
// failure to position.
Boolean DuplicateTable::retrieve_virtual_entry(int64_t ix, VirtualHashLog* entry, FILE* log) {
    if (scratch_fd < 0) {
        return FALSE;
    }
    if (ix < 0) {
        diagnose(log, nullptr, "Fseek error to %ld in retrieve_virtual_entry\n",
                 static_cast<long>(ix));
        return FALSE;
    }
    unsigned char bytes[VIRTUAL_RECORD_SIZE];
    const ssize_t got = pread(scratch_fd, bytes, sizeof(bytes), static_cast<off_t>(ix));
    if (got < 0) {
        scratch_file_failure(log, "reading", errno);
        return FALSE;
    }
    if (got != static_cast<ssize_t>(sizeof(bytes))) {
        diagnose(log, nullptr, "Fread error from %ld in retrieve_virtual_entry\n",
                 static_cast<long>(ix));
        return FALSE;
    }
    decode_record(bytes, entry);
    return TRUE;
}

Boolean DuplicateTable::write_virtual_entry(int64_t where, const VirtualHashLog* entry, FILE* log) {
    if (scratch_fd < 0) {
        return FALSE;
    }
    if (where < 0) {
        diagnose(log, nullptr, "Fseek error to %ld in write_virtual_entry\n",
                 static_cast<long>(where));
        return FALSE;
    }
    unsigned char bytes[VIRTUAL_RECORD_SIZE];
    encode_record(entry, bytes);
    const ssize_t written = pwrite(scratch_fd, bytes, sizeof(bytes), static_cast<off_t>(where));
    if (written != static_cast<ssize_t>(sizeof(bytes))) {
        // A short write is a full disk that has not said so yet.
        scratch_file_failure(log, "writing", written < 0 ? errno : ENOSPC);
        return FALSE;
    }
    return TRUE;
}
