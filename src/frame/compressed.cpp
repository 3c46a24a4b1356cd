#include "frame/compressed.h"

#include <bzlib.h>
#include <lzma.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "frame/mymalloc.h"

namespace {

// A magic number: the bytes a format's data starts with, each compared under its mask.
struct Magic {
    InputCompression compression;
    size_t length;
    unsigned char bytes[10];
    unsigned char masks[10];
};

// bzip2 data is "BZh", a block size digit, then the magic of a first block (the digits of
// pi) or of the end of an empty stream; two entries cover the two.
constexpr Magic MAGICS[] = {
    {GZIP_INPUT, 3, {0x1F, 0x8B, 0x08}, {0xFF, 0xFF, 0xFF}},
    {XZ_INPUT, 6, {0xFD, '7', 'z', 'X', 'Z', 0x00}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {ZSTD_INPUT, 4, {0x28, 0xB5, 0x2F, 0xFD}, {0xFF, 0xFF, 0xFF, 0xFF}},
    // A skippable frame, with which parallel compressors start a zstd file.
    {ZSTD_INPUT, 4, {0x50, 0x2A, 0x4D, 0x18}, {0xF0, 0xFF, 0xFF, 0xFF}},
    {BZIP2_INPUT,
     10,
     {'B', 'Z', 'h', '0', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59},
     {0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {BZIP2_INPUT,
     10,
     {'B', 'Z', 'h', '0', 0x17, 0x72, 0x45, 0x38, 0x50, 0x90},
     {0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
};
constexpr size_t LONGEST_MAGIC = 10;

// The block size digit of bzip2 data is 1 to 9; the mask above lets '0' to '?' through.
bool bzip2_level_ok(const unsigned char* bytes, size_t count) {
    return count < 4 || (bytes[3] >= '1' && bytes[3] <= '9');
}

// Compressed bytes read ahead per read of the stream.
constexpr size_t COMPRESSED_BLOCK_SIZE = 128 * 1024;

// Up to count bytes of fp; 0 at the end of the stream, and -1 with errno on a read error. A
// stream with a descriptor is read with one system call, which returns what is ready instead
// of waiting for a whole block.
ssize_t read_raw(FILE* fp, unsigned char* to, size_t count) {
    const int fd = fileno(fp);
    if (fd < 0) {
        const size_t got = std::fread(to, 1, count, fp);
        if (got == 0 && std::ferror(fp)) {
            return -1;
        }
        return static_cast<ssize_t>(got);
    }
    for (;;) {
        const ssize_t got = read(fd, to, count);
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

// What one call of a format's decoding step did.
enum class Step { PROGRESS, STREAM_END, FAILED };

} // namespace

struct InputDecoder {
    FILE* fp = nullptr;
    InputCompression compression = PLAIN_INPUT;
    bool detected = false;
    bool finished = false; // nothing more will be handed out
    std::string error;     // why reading stopped early; empty when it did not

    // Raw bytes read ahead and not yet decoded (or, for plain input, not yet handed out).
    std::vector<unsigned char> in;
    size_t in_start = 0;
    size_t in_end = 0;
    bool raw_at_end = false;

    z_stream gzip = {};
    bool gzip_ready = false;
    bz_stream bzip2 = {};
    bool bzip2_ready = false;
    lzma_stream xz = LZMA_STREAM_INIT;
    bool xz_ready = false;
    ZSTD_DStream* zstd = nullptr;
    bool zstd_frame_done = false; // the last zstd call ended a frame

    ~InputDecoder() {
        if (gzip_ready) {
            inflateEnd(&gzip);
        }
        if (bzip2_ready) {
            BZ2_bzDecompressEnd(&bzip2);
        }
        if (xz_ready) {
            lzma_end(&xz);
        }
        ZSTD_freeDStream(zstd);
    }

    size_t buffered() const { return in_end - in_start; }

    void fail(const std::string& why) {
        if (error.empty()) {
            error = why;
        }
        finished = true;
    }

    // Reads more raw bytes after those buffered, moving these to the front first; returns
    // false at the end of the stream or on a read error (which is recorded).
    bool refill() {
        if (raw_at_end) {
            return false;
        }
        if (in_start > 0) {
            std::memmove(in.data(), in.data() + in_start, buffered());
            in_end -= in_start;
            in_start = 0;
        }
        if (in_end == in.size()) {
            in.resize(in.size() + COMPRESSED_BLOCK_SIZE);
        }
        const ssize_t got = read_raw(fp, in.data() + in_end, in.size() - in_end);
        if (got < 0) {
            raw_at_end = true;
            fail(std::string("read error: ") + std::strerror(errno));
            return false;
        }
        if (got == 0) {
            raw_at_end = true;
            return false;
        }
        in_end += static_cast<size_t>(got);
        return true;
    }

    // Reads until the start of the stream shows its format.
    void detect() {
        detected = true;
        in.resize(LONGEST_MAGIC);
        bool undecided = true;
        while (undecided) {
            compression = compression_of(in.data(), in_end, &undecided);
            if (!undecided || in_end == LONGEST_MAGIC) {
                break;
            }
            // Only the bytes still needed are asked for, so that nothing after a short
            // plain first line waits for more input.
            const ssize_t got = read_raw(fp, in.data() + in_end, LONGEST_MAGIC - in_end);
            if (got <= 0) {
                if (got < 0) {
                    // The bytes already read are still handed out.
                    error = std::string("read error: ") + std::strerror(errno);
                }
                raw_at_end = true;
                compression = compression_of(in.data(), in_end, &undecided);
                break;
            }
            in_end += static_cast<size_t>(got);
        }
        if (undecided) {
            compression = PLAIN_INPUT;
        }
        if (compression != PLAIN_INPUT) {
            in.resize(COMPRESSED_BLOCK_SIZE);
            start_stream();
        }
    }

    // Prepares the library of the format for a stream (or the next member of one).
    void start_stream() {
        switch (compression) {
        case GZIP_INPUT:
            if (gzip_ready) {
                inflateReset(&gzip);
            } else if (inflateInit2(&gzip, 15 + 16) == Z_OK) {
                gzip_ready = true;
            } else {
                fail("cannot start the gzip decoder");
            }
            break;
        case BZIP2_INPUT:
            if (bzip2_ready) {
                BZ2_bzDecompressEnd(&bzip2);
                bzip2_ready = false;
            }
            bzip2 = {};
            if (BZ2_bzDecompressInit(&bzip2, 0, 0) == BZ_OK) {
                bzip2_ready = true;
            } else {
                fail("cannot start the bzip2 decoder");
            }
            break;
        case XZ_INPUT:
            // Concatenated xz streams are decoded as one by the library.
            if (lzma_stream_decoder(&xz, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK) {
                xz_ready = true;
            } else {
                fail("cannot start the xz decoder");
            }
            break;
        case ZSTD_INPUT:
            zstd = ZSTD_createDStream();
            if (zstd == nullptr) {
                fail("cannot start the zstd decoder");
            }
            break;
        case PLAIN_INPUT:
            break;
        }
    }

    // One step of the format's decoder from the buffered bytes into to; *produced is set to
    // the bytes written. at_end says that no more raw bytes will come.
    Step step(unsigned char* to, size_t count, size_t* produced, bool at_end) {
        const size_t available = buffered();
        unsigned char* const from = in.data() + in_start;
        switch (compression) {
        case GZIP_INPUT: {
            gzip.next_in = from;
            gzip.avail_in = static_cast<uInt>(std::min<size_t>(available, UINT_MAX));
            gzip.next_out = to;
            gzip.avail_out = static_cast<uInt>(std::min<size_t>(count, UINT_MAX));
            const uInt in_before = gzip.avail_in;
            const uInt out_before = gzip.avail_out;
            const int status = inflate(&gzip, Z_NO_FLUSH);
            in_start += in_before - gzip.avail_in;
            *produced = out_before - gzip.avail_out;
            if (status == Z_STREAM_END) {
                return Step::STREAM_END;
            }
            if (status == Z_OK || status == Z_BUF_ERROR) {
                return Step::PROGRESS;
            }
            fail(std::string("corrupt data: ") + (gzip.msg != nullptr ? gzip.msg : "error"));
            return Step::FAILED;
        }
        case BZIP2_INPUT: {
            bzip2.next_in = reinterpret_cast<char*>(from);
            bzip2.avail_in = static_cast<unsigned>(std::min<size_t>(available, UINT_MAX));
            bzip2.next_out = reinterpret_cast<char*>(to);
            bzip2.avail_out = static_cast<unsigned>(std::min<size_t>(count, UINT_MAX));
            const unsigned in_before = bzip2.avail_in;
            const unsigned out_before = bzip2.avail_out;
            const int status = BZ2_bzDecompress(&bzip2);
            in_start += in_before - bzip2.avail_in;
            *produced = out_before - bzip2.avail_out;
            if (status == BZ_STREAM_END) {
                return Step::STREAM_END;
            }
            if (status == BZ_OK) {
                return Step::PROGRESS;
            }
            fail(status == BZ_MEM_ERROR ? "out of memory" : "corrupt data");
            return Step::FAILED;
        }
        case XZ_INPUT: {
            xz.next_in = from;
            xz.avail_in = available;
            xz.next_out = to;
            xz.avail_out = count;
            const lzma_ret status = lzma_code(&xz, at_end ? LZMA_FINISH : LZMA_RUN);
            in_start += available - xz.avail_in;
            *produced = count - xz.avail_out;
            if (status == LZMA_STREAM_END) {
                return Step::STREAM_END;
            }
            if (status == LZMA_OK || (status == LZMA_BUF_ERROR && !at_end)) {
                return Step::PROGRESS;
            }
            if (status == LZMA_BUF_ERROR) {
                fail("the file ends in the middle of the compressed data");
            } else if (status == LZMA_MEM_ERROR || status == LZMA_MEMLIMIT_ERROR) {
                fail("out of memory");
            } else if (status == LZMA_OPTIONS_ERROR) {
                fail("unsupported options");
            } else {
                fail("corrupt data");
            }
            return Step::FAILED;
        }
        case ZSTD_INPUT: {
            if (at_end && zstd_frame_done) {
                // A frame ended with the input: asking the library again would only
                // start waiting for another frame's header.
                *produced = 0;
                return Step::STREAM_END;
            }
            ZSTD_inBuffer input = {from, available, 0};
            ZSTD_outBuffer output = {to, count, 0};
            const size_t status = ZSTD_decompressStream(zstd, &output, &input);
            in_start += input.pos;
            *produced = output.pos;
            if (ZSTD_isError(status)) {
                fail(std::string("corrupt data: ") + ZSTD_getErrorName(status));
                return Step::FAILED;
            }
            // A frame is done when the call returns 0; more frames may follow, so the
            // stream ends only with the input.
            zstd_frame_done = status == 0;
            return Step::PROGRESS;
        }
        case PLAIN_INPUT:
            break;
        }
        return Step::FAILED;
    }

    // Zero bytes to the end of the stream, as tar pads an archive to whole blocks: gzip
    // reads them as the end. Consumes them; false (with the rest unread) at another byte.
    bool only_zeros_follow() {
        for (;;) {
            const unsigned char* const from = in.data() + in_start;
            const unsigned char* const nonzero = static_cast<const unsigned char*>(
                std::find_if(from, from + buffered(), [](unsigned char byte) { return byte != 0; }));
            in_start += static_cast<size_t>(nonzero - from);
            if (buffered() > 0) {
                return false;
            }
            if (!refill()) {
                return error.empty();
            }
        }
    }

    // After the end of a gzip or bzip2 stream: another member may follow (as parallel
    // compressors write them), or zero padding to the end; anything else is damage.
    void next_member() {
        if (buffered() == 0) {
            refill();
        }
        if (buffered() == 0) {
            finished = true;
            return;
        }
        if (in[in_start] == 0 && only_zeros_follow()) {
            finished = true;
            return;
        }
        if (finished) {
            return;
        }
        const unsigned char* const next = in.data() + in_start;
        const bool same_format = compression == GZIP_INPUT
                                     ? next[0] == 0x1F
                                     : (compression == BZIP2_INPUT && next[0] == 'B');
        if (!same_format) {
            fail("unexpected data after the end of the compressed stream");
            return;
        }
        start_stream();
    }

    size_t read_plain(char* to, size_t count) {
        if (buffered() > 0) {
            const size_t taken = std::min(count, buffered());
            std::memcpy(to, in.data() + in_start, taken);
            in_start += taken;
            return taken;
        }
        if (raw_at_end) {
            finished = true;
            return 0;
        }
        const ssize_t got = read_raw(fp, reinterpret_cast<unsigned char*>(to), count);
        if (got < 0) {
            fail(std::string("read error: ") + std::strerror(errno));
            return 0;
        }
        if (got == 0) {
            raw_at_end = true;
            finished = true;
        }
        return static_cast<size_t>(got);
    }

    size_t read_decoded(char* to, size_t count) {
        unsigned char* const out = reinterpret_cast<unsigned char*>(to);
        while (!finished) {
            if (buffered() == 0) {
                refill();
                if (finished) {
                    break;
                }
            }
            const bool at_end = raw_at_end && buffered() == 0;
            const size_t in_before = buffered();
            size_t produced = 0;
            const Step result = step(out, count, &produced, at_end);
            if (result == Step::STREAM_END) {
                if (compression == XZ_INPUT || compression == ZSTD_INPUT) {
                    finished = true;
                } else {
                    next_member();
                }
            }
            if (produced > 0) {
                return produced;
            }
            if (result != Step::PROGRESS) {
                continue;
            }
            if (at_end) {
                // All input is used and the decoder has nothing more to give, yet the
                // stream did not end.
                fail("the file ends in the middle of the compressed data");
            } else if (buffered() == in_before) {
                // Nothing was used: the decoder needs more bytes than are buffered.
                if (buffered() >= 4 * COMPRESSED_BLOCK_SIZE) {
                    fail("corrupt data");
                } else {
                    refill();
                }
            }
        }
        return 0;
    }
};

InputCompression compression_of(const unsigned char* bytes, size_t count, bool* undecided) {
    *undecided = false;
    for (const Magic& magic : MAGICS) {
        const size_t compared = std::min(count, magic.length);
        bool matches = true;
        for (size_t i = 0; i < compared && matches; i++) {
            matches = (bytes[i] & magic.masks[i]) == magic.bytes[i];
        }
        if (magic.compression == BZIP2_INPUT) {
            matches = matches && bzip2_level_ok(bytes, compared);
        }
        if (!matches) {
            continue;
        }
        if (compared == magic.length) {
            return magic.compression;
        }
        *undecided = true;
    }
    return PLAIN_INPUT;
}

const char* compression_name(InputCompression compression) {
    switch (compression) {
    case GZIP_INPUT:
        return "gzip";
    case BZIP2_INPUT:
        return "bzip2";
    case XZ_INPUT:
        return "xz";
    case ZSTD_INPUT:
        return "zstd";
    case PLAIN_INPUT:
        break;
    }
    return "plain";
}

InputDecoder* input_decoder_new(FILE* fp) {
    auto* const decoder = new InputDecoder;
    decoder->fp = fp;
    return decoder;
}

size_t input_decoder_read(InputDecoder* decoder, char* to, size_t count) {
    if (decoder == nullptr || count == 0) {
        return 0;
    }
    if (!decoder->detected) {
        decoder->detect();
    }
    if (decoder->finished) {
        return 0;
    }
    if (decoder->compression == PLAIN_INPUT) {
        return decoder->read_plain(to, count);
    }
    return decoder->read_decoded(to, count);
}

InputCompression input_decoder_compression(const InputDecoder* decoder) {
    return decoder == nullptr ? PLAIN_INPUT : decoder->compression;
}

const char* input_decoder_error(const InputDecoder* decoder) {
    return decoder == nullptr || decoder->error.empty() ? nullptr : decoder->error.c_str();
}

void input_decoder_free(InputDecoder* decoder) {
    delete decoder;
}
