// Input streams that may be compressed: the bytes of a stream, decompressed on the fly when
// they start with the magic bytes of gzip, bzip2, xz or zstd data, as they are otherwise.
#ifndef TARNWICK_COMPRESSED_H
#define TARNWICK_COMPRESSED_H

#include <cstddef>
#include <cstdio>

// Formats
typedef enum { PLAIN_INPUT, GZIP_INPUT, BZIP2_INPUT, XZ_INPUT, ZSTD_INPUT } InputCompression;

// The format whose magic bytes start the given bytes; PLAIN_INPUT when none does.
// *undecided is set when the bytes are too few to tell: a longer start could still match.
InputCompression compression_of(const unsigned char* bytes, size_t count, bool* undecided);
// "gzip", "bzip2", "xz", "zstd", or "plain".
const char* compression_name(InputCompression compression);

// Decoding
typedef struct InputDecoder InputDecoder;

// A decoder of fp's bytes; nothing is read until the first input_decoder_read. A stream with
// a descriptor is read through it and not through its stdio buffer.
InputDecoder* input_decoder_new(FILE* fp);
// Up to count bytes of the decoded stream; 0 at the end, after damaged compressed data or on
// a read error. Everything decoded before damage is handed out first. Reads take what the
// stream has ready, so plain lines typed at a terminal are handed out as they arrive.
size_t input_decoder_read(InputDecoder* decoder, char* to, size_t count);
// The format found; PLAIN_INPUT until the first read.
InputCompression input_decoder_compression(const InputDecoder* decoder);
// Why reading stopped before the end of the data (damaged compressed data, a truncated
// file, a read error); null when nothing went wrong.
const char* input_decoder_error(const InputDecoder* decoder);
// Releases the decoder (null is ignored); the stream stays open.
void input_decoder_free(InputDecoder* decoder);

#endif
