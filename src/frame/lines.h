// The line reader shared by every file reader, and line classification.
#ifndef TARNWICK_LINES_H
#define TARNWICK_LINES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "frame/bool.h"
#include "frame/compressed.h"

// Reading
// The next line of fpin without its terminator, in a buffer the caller releases with free;
// null at end of file. A line feed, a carriage return, and a carriage return followed by a
// line feed each end one line.
char* read_line(FILE* fpin);
// As read_line, also giving the number of bytes in the line (it may hold NUL bytes).
char* read_line_with_length(FILE* fpin, size_t* length);

// Block reading
// The lines of one stream, read in large blocks and handed out in place: each line is
// NUL-terminated inside the reader's buffer and stays valid until the next call. Line ends
// are those of read_line. Reads take what the stream has ready, so lines typed at a
// terminal or written slowly to a pipe are handed out as they arrive. A stream of gzip,
// bzip2, xz or zstd data gives the lines of its decompressed text. A UTF-8 byte-order mark
// at the start of the text is skipped.
typedef struct {
    FILE* fp;
    InputDecoder* decoder; // gives the stream's bytes, decompressed when they need it
    char* buffer;          // capacity bytes and one for the NUL after a last unended line
    size_t capacity;
    size_t block_size; // bytes asked for per read
    size_t start;      // first byte not yet handed out
    size_t end;        // end of the bytes read
    size_t next_lf;    // where the next LF at or after start is (end when there is none)
    size_t next_cr;    // the same for CR
    Boolean skip_lf;   // the last line ended with a CR: an LF right after it belongs to it
    Boolean at_end;    // the stream has nothing more
    uint64_t base;     // where buffer[0] stands in the stream's (decompressed) bytes
    Boolean at_start;  // nothing handed out yet: a byte-order mark may come first
} LineSource;

// Makes fp the stream of source, dropping anything read from an earlier stream; fp may be
// null. The buffer is kept for the new stream. A block_size of 0 chooses the default.
void line_source_open(LineSource* source, FILE* fp, size_t block_size);
// The next line and its length in bytes (it may hold NUL bytes); null at the end.
char* line_source_next(LineSource* source, size_t* length);
// Where the byte at p, in the line last handed out, stands in the stream's (decompressed)
// bytes: the offset of its line start plus its place in the line.
inline uint64_t line_source_offset(const LineSource* source, const char* p) {
    return source->base + static_cast<uint64_t>(p - source->buffer);
}
// The offset of the first byte not yet handed out: at the end, the length of the stream.
inline uint64_t line_source_position(const LineSource* source) {
    return source->base + source->start;
}
// Why the stream's lines stopped before the end of its data (damaged compressed data, a
// truncated file, a read error); null when they did not.
const char* line_source_error(const LineSource* source);
// Releases the buffer; the source may be opened again afterwards.
void line_source_release(LineSource* source);

// Classification
// A line is blank when it is null, starts with '%' or holds only white space.
Boolean blank_line(const char* line);
Boolean non_blank_line(const char* line);
// The line starts with '%'.
Boolean comment_line(const char* line);

#endif
