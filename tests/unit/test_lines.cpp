// The line reader and line classification.
#include "frame/lines.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Puts the bytes in an anonymous temporary file and rewinds it, so a reader starts at the first
// byte. tmpfile opens in binary update mode, so CR and LF reach the reader unchanged. The caller
// owns the stream; fclose also deletes the file.
FILE* stream_of(const std::string& bytes) {
    FILE* const fp = tmpfile();
    EXPECT_NE(fp, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), fp);
    rewind(fp);
    return fp;
}

// Every line read_line gives for the bytes, until it returns null.
std::vector<std::string> lines_of(const std::string& bytes) {
    FILE* const fp = stream_of(bytes);
    std::vector<std::string> lines;
    char* line;
    // The caller owns each line, so it is copied and then freed. The copy stops at the first NUL,
    // so this helper suits only bytes without NULs.
    while ((line = read_line(fp)) != nullptr) {
        lines.emplace_back(line);
        free(line);
    }
    // Null stays null once the end is reached.
    EXPECT_EQ(read_line(fp), nullptr);
    fclose(fp);
    return lines;
}

TEST(ReadLine, LineEndsOfEveryKind) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // CR directly before LF is one line end, while LF before CR is two: "a\n\rb\n" gives "a", an
    // empty line and "b". An unterminated last line counts, but a final line end opens no further
    // line.
    const std::vector<Case> cases = {
        {"empty file", "", {}},
        {"line feeds", "a\nb\n", {"a", "b"}},
        {"carriage returns", "a\rb\r", {"a", "b"}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"mixed ends give the same lines", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"LF CR ends two lines, the second empty", "a\n\rb\n", {"a", "", "b"}},
        {"last line without terminator", "a\nlast", {"a", "last"}},
        {"a lone line end is one empty line", "\n", {""}},
        {"empty lines kept", "\n\n\r\n", {"", "", ""}},
        {"CR at end of file", "a\r", {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines_of(c.bytes), c.lines);
    }
}

TEST(ReadLine, LongLinesAreHeldWhole) {
    // Around the first growth of the buffer, and a line of several megabytes.
    for (const size_t length : {79u, 80u, 81u, 100u, 101u, 5u * 1024 * 1024}) {
        SCOPED_TRACE(length);
        // The differing last character shows up a cut or shifted end, which a run of equal letters
        // could hide. "next" then proves that reading resumes right after the terminator.
        std::string line(length, 'x');
        line[length - 1] = 'y';
        const std::vector<std::string> lines = lines_of(line + "\nnext\n");
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], line);
        EXPECT_EQ(lines[1], "next");
    }
}

TEST(ReadLine, NulBytesAreCountedInTheLength) {
    // The explicit length 4 is needed: built from the literal alone, the string would stop at the
    // NUL and hold just "a".
    FILE* const fp = stream_of(std::string("a\0b\n", 4));
    size_t length = 0;
    char* const line = read_line_with_length(fp, &length);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::string(line, length), std::string("a\0b", 3));
    free(line);
    EXPECT_EQ(read_line_with_length(fp, &length), nullptr);
    fclose(fp);
}

// Every line a block reader gives for the bytes, with its length, read in blocks of
// block_size bytes.
std::vector<std::string> block_lines_of(const std::string& bytes, size_t block_size) {
    FILE* const fp = stream_of(bytes);
    LineSource source = {};
    line_source_open(&source, fp, block_size);
    std::vector<std::string> lines;
    size_t length = 0;
    char* line;
    // Unlike the lines of read_line, these are copied but not freed here; line_source_release is
    // called once after the last. Copying by length keeps embedded NULs.
    while ((line = line_source_next(&source, &length)) != nullptr) {
        EXPECT_EQ(line[length], '\0');
        lines.emplace_back(line, length);
    }
    EXPECT_EQ(line_source_next(&source, &length), nullptr);
    line_source_release(&source);
    fclose(fp);
    return lines;
}

TEST(LineSource, SameLinesAsReadLineWhereverTheBlocksEnd) {
    // Tiny blocks put a block end at every position: between CR and LF, inside long lines.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\n\rb\n", {"a", "", "b"}},
        {"\r\n\r\n\n\r", {"", "", "", ""}},
        {"\r", {""}},
        {"a\r", {"a"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {std::string("a\0b\r\0\n", 6), {std::string("a\0b", 3), std::string("\0", 1)}},
        {std::string(300, 'x') + "\r" + std::string(200, 'y') + "\r\n\nz",
         {std::string(300, 'x'), std::string(200, 'y'), "", "z"}},
    };
    for (const auto& [bytes, expected] : cases) {
        // With blocks of 1 byte, CR and LF always arrive in different blocks. With 64, the line of
        // 300 characters fills four blocks and 44 bytes of a fifth. A size of 0 is accepted too
        // and must give the same lines.
        for (const size_t block_size : {1u, 2u, 3u, 7u, 64u, 0u}) {
            SCOPED_TRACE(testing::Message()
                         << "bytes " << testing::PrintToString(bytes) << " block " << block_size);
            EXPECT_EQ(block_lines_of(bytes, block_size), expected);
        }
    }
}

TEST(LineSource, ManyLinesOfEveryEndAgreeWithReadLine) {
    std::string bytes;
    const char* const ends[] = {"\n", "\r", "\r\n", "\n\r"};
    for (int i = 0; i < 20000; i++) {
        bytes += std::string(static_cast<size_t>(i % 97), static_cast<char>('a' + i % 26));
        bytes += ends[(i * 7) % 4];
    }
    const std::vector<std::string> expected = lines_of(bytes);
    EXPECT_EQ(block_lines_of(bytes, 0), expected);
    EXPECT_EQ(block_lines_of(bytes, 4093), expected);
}

TEST(LineSource, HandsOutALineBeforeTheWriterCloses) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::atomic<bool> first_line_seen = false;
    bool seen_before_close = false;
    std::thread writer([&] {
        // 12 bytes are "first", a line feed and "second". The wait lasts at most 500 times 10 ms,
        // so a reader that blocks until the pipe closes fails the test after about five seconds
        // instead of hanging it.
        EXPECT_EQ(write(ends[1], "first\nsecond", 12), 12);
        // A reader waiting for a whole block would only see the line once the pipe closes.
        for (int waited = 0; waited < 500 && !first_line_seen; waited++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        seen_before_close = first_line_seen;
        close(ends[1]);
    });
    FILE* const fp = fdopen(ends[0], "r");
    ASSERT_NE(fp, nullptr);
    LineSource source = {};
    line_source_open(&source, fp, 0);
    size_t length = 0;
    const char* line = line_source_next(&source, &length);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "first");
    first_line_seen = true;
    // Joining first makes the plain bool written by the thread readable without a race. It also
    // means the write end is closed, which is what ends the unterminated "second".
    writer.join();
    EXPECT_TRUE(seen_before_close);
    line = line_source_next(&source, &length);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "second");
    EXPECT_EQ(line_source_next(&source, &length), nullptr);
    line_source_release(&source);
    fclose(fp);
}

TEST(LineClassification, BlankCommentAndNonBlank) {
    struct Case {
        const char* line;
        Boolean non_blank;
        Boolean comment;
    };
    // Only a % in the first column makes a comment, so " %x" is non-blank text. Comment lines and
    // null count as blank, since blank_line must be the exact opposite of non_blank_line.
    const std::vector<Case> cases = {
        {nullptr, FALSE, FALSE}, {"", FALSE, FALSE},      {" \t\r\v\f", FALSE, FALSE},
        {"%", FALSE, TRUE},      {"% text", FALSE, TRUE}, {" %x", TRUE, FALSE},
        {"a", TRUE, FALSE},      {"  a  ", TRUE, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line == nullptr ? "(null)" : c.line);
        EXPECT_EQ(non_blank_line(c.line), c.non_blank);
        EXPECT_EQ(blank_line(c.line), c.non_blank ? FALSE : TRUE);
        EXPECT_EQ(comment_line(c.line), c.comment);
    }
}

} // namespace
