// The line reader and line classification.
#include "frame/lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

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
        std::string line(length, 'x');
        line[length - 1] = 'y';
        const std::vector<std::string> lines = lines_of(line + "\nnext\n");
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], line);
        EXPECT_EQ(lines[1], "next");
    }
}

TEST(ReadLine, NulBytesAreCountedInTheLength) {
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

TEST(LineClassification, BlankCommentAndNonBlank) {
    struct Case {
        const char* line;
        Boolean non_blank;
        Boolean comment;
    };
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
