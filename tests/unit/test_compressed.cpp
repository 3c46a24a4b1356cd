// Compressed input: format detection, and the lines of gzip, bzip2, xz and zstd data read
// through the block line reader, whole, in several members, truncated and corrupt.
#include "frame/compressed.h"

#include <gtest/gtest.h>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "frame/lines.h"

namespace {

// Compressors, each giving one complete stream of its format as its command-line tool
// would write it (zstd with the content checksum that the tool adds).
std::string gzip_of(const std::string& text) {
    z_stream stream = {};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, text.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string bzip2_of(const std::string& text) {
    std::string out(text.size() + text.size() / 100 + 700, '\0');
    unsigned int length = static_cast<unsigned int>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(text.data()),
                                       static_cast<unsigned int>(text.size()), 9, 0, 0),
              BZ_OK);
    out.resize(length);
    return out;
}

std::string xz_of(const std::string& text) {
    std::string out(lzma_stream_buffer_bound(text.size()), '\0');
    size_t length = 0;
    EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                                      reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                      reinterpret_cast<uint8_t*>(out.data()), &length, out.size()),
              LZMA_OK);
    out.resize(length);
    return out;
}

std::string zstd_of(const std::string& text) {
    ZSTD_CCtx* const context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    std::string out(ZSTD_compressBound(text.size()), '\0');
    const size_t length = ZSTD_compress2(context, out.data(), out.size(), text.data(), text.size());
    EXPECT_FALSE(ZSTD_isError(length));
    out.resize(length);
    ZSTD_freeCCtx(context);
    return out;
}

struct Format {
    const char* name;
    InputCompression compression;
    std::string (*compress)(const std::string&);
};

const Format FORMATS[] = {
    {"gzip", GZIP_INPUT, gzip_of},
    {"bzip2", BZIP2_INPUT, bzip2_of},
    {"xz", XZ_INPUT, xz_of},
    {"zstd", ZSTD_INPUT, zstd_of},
};

// Text of many games' worth of varied lines, every kind of line end among them.
std::string sample_text() {
    std::string text;
    const char* const ends[] = {"\n", "\r\n", "\r"};
    for (int i = 0; i < 30000; i++) {
        text += "[Event \"game " + std::to_string(i) + "\"]";
        text += ends[i % 3];
        text += std::string(static_cast<size_t>(i * 7919 % 131), static_cast<char>('a' + i % 26));
        text += ends[(i / 3) % 3];
    }
    return text;
}

struct Reading {
    std::vector<std::string> lines;
    InputCompression compression;
    std::string error; // empty when none
};

// Every line the block reader gives for the bytes.
Reading read_lines(const std::string& bytes, size_t block_size = 0) {
    FILE* const fp = tmpfile();
    EXPECT_NE(fp, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), fp);
    rewind(fp);
    LineSource source = {};
    line_source_open(&source, fp, block_size);
    Reading reading;
    size_t length = 0;
    char* line;
    while ((line = line_source_next(&source, &length)) != nullptr) {
        reading.lines.emplace_back(line, length);
    }
    EXPECT_EQ(line_source_next(&source, &length), nullptr);
    reading.compression = input_decoder_compression(source.decoder);
    const char* const error = line_source_error(&source);
    reading.error = error == nullptr ? "" : error;
    line_source_release(&source);
    fclose(fp);
    return reading;
}

bool is_prefix(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST(Compression, RecognisedByMagicBytesOnly) {
    struct Case {
        const char* name;
        std::string bytes;
        InputCompression expected;
        bool undecided;
    };
    const std::vector<Case> cases = {
        {"gzip", "\x1f\x8b\x08\x00", GZIP_INPUT, false},
        {"xz",
         std::string("\xfd"
                     "7zXZ\0\0",
                     7),
         XZ_INPUT, false},
        {"zstd frame", "\x28\xb5\x2f\xfd\x24", ZSTD_INPUT, false},
        {"zstd skippable frame", "\x5a\x2a\x4d\x18\x04", ZSTD_INPUT, false},
        {"bzip2 first block", "BZh91AY&SY", BZIP2_INPUT, false},
        {"bzip2 empty stream", "BZh9\x17\x72\x45\x38\x50\x90", BZIP2_INPUT, false},
        {"PGN text", "[Event \"x\"]\n", PLAIN_INPUT, false},
        {"text that starts like bzip2", "BZh9 is not a level\n", PLAIN_INPUT, false},
        {"bzip2 level 0 does not exist", "BZh01AY&SY", PLAIN_INPUT, false},
        {"gzip magic with another method", "\x1f\x8b\x07", PLAIN_INPUT, false},
        {"empty: any format could follow", "", PLAIN_INPUT, true},
        {"too short to tell", "\x1f\x8b", PLAIN_INPUT, true},
        {"bzip2 still possible", "BZh9", PLAIN_INPUT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool undecided = false;
        EXPECT_EQ(compression_of(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                 c.bytes.size(), &undecided),
                  c.expected);
        EXPECT_EQ(undecided, c.undecided);
    }
}

TEST(CompressedInput, SameLinesAsThePlainText) {
    const std::string text = sample_text();
    const Reading plain = read_lines(text);
    ASSERT_GT(plain.lines.size(), 50000u);
    EXPECT_EQ(plain.compression, PLAIN_INPUT);
    for (const Format& format : FORMATS) {
        const std::string packed = format.compress(text);
        // Small blocks make the decoder stop and resume at every kind of place.
        for (const size_t block_size : {0u, 7u}) {
            SCOPED_TRACE(testing::Message() << format.name << " block " << block_size);
            const Reading reading = read_lines(packed, block_size);
            EXPECT_EQ(reading.compression, format.compression);
            EXPECT_EQ(reading.error, "");
            EXPECT_TRUE(reading.lines == plain.lines);
        }
    }
}

TEST(CompressedInput, ConcatenatedStreamsReadToTheirEnd) {
    // Parallel compressors and appending to a compressed file give several members or
    // frames; the text is all of them in turn, a line split across two included.
    const std::string first = "first a\nfirst b\nsplit ";
    const std::string second = "line\nsecond\n";
    const std::vector<std::string> expected = {"first a", "first b", "split line", "second"};
    for (const Format& format : FORMATS) {
        SCOPED_TRACE(format.name);
        const Reading reading =
            read_lines(format.compress(first) + format.compress("") + format.compress(second));
        EXPECT_EQ(reading.error, "");
        EXPECT_EQ(reading.lines, expected);
    }
}

TEST(CompressedInput, EmptyStreamHasNoLines) {
    for (const Format& format : FORMATS) {
        SCOPED_TRACE(format.name);
        const Reading reading = read_lines(format.compress(""));
        EXPECT_EQ(reading.compression, format.compression);
        EXPECT_EQ(reading.error, "");
        EXPECT_TRUE(reading.lines.empty());
    }
}

TEST(CompressedInput, DamageGivesTheWholeLinesBeforeItAndAnError) {
    const std::string text = sample_text();
    const std::vector<std::string> expected = read_lines(text).lines;
    for (const Format& format : FORMATS) {
        const std::string packed = format.compress(text);
        std::string corrupt = packed;
        for (size_t i = packed.size() / 2; i < packed.size() / 2 + 64; i++) {
            corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
        }
        SCOPED_TRACE(format.name);
        // A cut file gives a prefix of the lines; one cut in its last byte (a checksum or
        // end marker) may give them all.
        for (const size_t kept : {packed.size() / 2, packed.size() - 1}) {
            SCOPED_TRACE(testing::Message() << "cut after " << kept << " bytes");
            const Reading reading = read_lines(packed.substr(0, kept));
            EXPECT_EQ(reading.error, "the file ends in the middle of the compressed data");
            EXPECT_TRUE(is_prefix(reading.lines, expected));
            if (kept == packed.size() / 2) {
                EXPECT_LT(reading.lines.size(), expected.size());
            }
        }
        // Changed bytes are found at the latest by the checksum of their block or stream.
        EXPECT_NE(read_lines(corrupt).error, "");
    }
}

TEST(CompressedInput, DataAfterTheLastMemberIsReported) {
    for (const Format& format : FORMATS) {
        SCOPED_TRACE(format.name);
        const Reading reading = read_lines(format.compress("a\nb\n") + "[Event \"x\"]\n");
        EXPECT_EQ(reading.lines, (std::vector<std::string>{"a", "b"}));
        EXPECT_NE(reading.error, "");
    }
}

// Zero bytes after the last member, as tar pads an archive to whole blocks, end the data
// as gzip itself reads them; anything after the zeros is still damage.
TEST(CompressedInput, ZeroPaddingAfterTheLastMemberIsTheEnd) {
    for (const Format& format : {FORMATS[0], FORMATS[1]}) {
        SCOPED_TRACE(format.name);
        const std::string packed = format.compress("a\nb\n");
        for (const size_t zeros : {1u, 512u, 10240u, 300000u}) {
            SCOPED_TRACE(zeros);
            const Reading reading = read_lines(packed + std::string(zeros, '\0'));
            EXPECT_EQ(reading.lines, (std::vector<std::string>{"a", "b"}));
            EXPECT_EQ(reading.error, "");
        }
        const Reading damaged = read_lines(packed + std::string(600, '\0') + "x");
        EXPECT_EQ(damaged.lines, (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(damaged.error, "unexpected data after the end of the compressed stream");
    }
}

// A UTF-8 byte-order mark at the start of the text is not part of its first line, in
// every format and whatever the reads deliver; elsewhere it is text like any other.
TEST(CompressedInput, ByteOrderMarkAtTheStartIsSkipped) {
    const std::string mark = "\xEF\xBB\xBF";
    const std::vector<std::string> expected = {"[Event \"x\"]", mark + "y"};
    const std::string text = mark + "[Event \"x\"]\n" + mark + "y\n";
    for (const size_t block_size : {0u, 1u, 2u}) {
        SCOPED_TRACE(block_size);
        EXPECT_EQ(read_lines(text, block_size).lines, expected);
        EXPECT_EQ(read_lines(mark, block_size).lines, std::vector<std::string>{});
        EXPECT_EQ(read_lines("\xEF\xBBx\n", block_size).lines,
                  std::vector<std::string>{"\xEF\xBBx"});
    }
    for (const Format& format : FORMATS) {
        SCOPED_TRACE(format.name);
        EXPECT_EQ(read_lines(format.compress(text)).lines, expected);
    }
}

TEST(CompressedInput, PlainTextPassesUnchangedWhateverItStartsWith) {
    // Text that begins like a magic number, and lines shorter than any magic.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"BZh9\nx\n", {"BZh9", "x"}}, {"\x1f\n\x8b", {"\x1f", "\x8b"}},
        {"(\xb5/\n", {"(\xb5/"}},     {"P*M\r\n\n", {"P*M", ""}},
        {"\xfd", {"\xfd"}},           {"\n", {""}},
    };
    for (const auto& [text, expected] : cases) {
        for (const size_t block_size : {0u, 1u}) {
            SCOPED_TRACE(testing::Message()
                         << testing::PrintToString(text) << " block " << block_size);
            const Reading reading = read_lines(text, block_size);
            EXPECT_EQ(reading.compression, PLAIN_INPUT);
            EXPECT_EQ(reading.error, "");
            EXPECT_EQ(reading.lines, expected);
        }
    }
}

TEST(CompressedInput, DataArrivingInDribsThroughAPipe) {
    // A pipe hands out what has been written so far: the decoder meets its input in
    // pieces of a few bytes, cut anywhere, and must wait for the rest.
    std::string text;
    for (int i = 0; i < 400; i++) {
        text += "1. e4 e5 2. Nf3 Nc6 {game " + std::to_string(i) + "}\n";
    }
    const std::vector<std::string> expected = read_lines(text).lines;
    for (const Format& format : FORMATS) {
        SCOPED_TRACE(format.name);
        const std::string packed = format.compress(text);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        std::thread writer([&] {
            for (size_t at = 0; at < packed.size(); at += 3) {
                const size_t count = std::min<size_t>(3, packed.size() - at);
                EXPECT_EQ(write(ends[1], packed.data() + at, count), static_cast<ssize_t>(count));
                std::this_thread::yield();
            }
            close(ends[1]);
        });
        FILE* const fp = fdopen(ends[0], "r");
        ASSERT_NE(fp, nullptr);
        LineSource source = {};
        line_source_open(&source, fp, 0);
        std::vector<std::string> lines;
        size_t length = 0;
        char* line;
        while ((line = line_source_next(&source, &length)) != nullptr) {
            lines.emplace_back(line, length);
        }
        writer.join();
        EXPECT_EQ(line_source_error(&source), nullptr);
        EXPECT_TRUE(lines == expected);
        line_source_release(&source);
        fclose(fp);
    }
}

TEST(CompressedInput, ReadErrorEndsTheLinesWithAnError) {
    // A directory opens as a stream, but reading it fails: that is an error, not an end.
    FILE* const fp = fopen(".", "r");
    ASSERT_NE(fp, nullptr);
    LineSource source = {};
    line_source_open(&source, fp, 0);
    size_t length = 0;
    EXPECT_EQ(line_source_next(&source, &length), nullptr);
    ASSERT_NE(line_source_error(&source), nullptr);
    EXPECT_STREQ(line_source_error(&source), "read error: Is a directory");
    line_source_release(&source);
    fclose(fp);
}

} // namespace
