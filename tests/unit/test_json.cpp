// The JSON Lines writer's strings: escapes, and UTF-8 kept or made from Latin-1.
#include "output/json.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Starts from an empty string, so the result is just what append_json_string adds for text, both
// enclosing quotes included. The length travels with text, so a NUL inside it counts as data.
std::string json_string(std::string_view text) {
    std::string json;
    append_json_string(json, text);
    return json;
}

TEST(JsonString, EscapesQuotesBackslashesAndControlCharacters) {
    const struct {
        std::string_view text;
        const char* expected;
    } rows[] = {
        {"", "\"\""},
        {"plain text", "\"plain text\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::string_view("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
        {std::string_view("nul\0inside", 10), "\"nul\\u0000inside\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(json_string(row.text), row.expected);
    }
}

// Valid UTF-8 sequences stay as they are; every byte of anything else is read as Latin-1,
// so that the string is valid UTF-8 whatever the input held.
TEST(JsonString, KeepsUtf8AndReadsOtherBytesAsLatin1) {
    // A byte read as Latin-1 from 0x80 up becomes two bytes: 0xfc has top bits 3 and low six bits
    // 0x3c, giving c3 bc. A broken sequence is converted byte by byte, so e2 82 before an x gives
    // c3 a2 c2 82, and the x is kept.
    const struct {
        const char* name;
        std::string_view text;
        std::string_view expected;
    } rows[] = {
        {"two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"Latin-1 letters", "M\xfcller \xe9t\xe9", "\"M\xc3\xbcller \xc3\xa9t\xc3\xa9\""},
        {"a lead byte at the end", "x\xc3", "\"x\xc3\x83\""},
        {"a lead byte before ASCII", "\xe2\x82x", "\"\xc3\xa2\xc2\x82x\""},
        {"a lone continuation byte", "\x80", "\"\xc2\x80\""},
        {"an overlong form", "\xc0\xaf", "\"\xc3\x80\xc2\xaf\""},
        {"an overlong three-byte form", "\xe0\x80\xaf", "\"\xc3\xa0\xc2\x80\xc2\xaf\""},
        {"a surrogate", "\xed\xa0\x80", "\"\xc3\xad\xc2\xa0\xc2\x80\""},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\"\xc3\xb4\xc2\x90\xc2\x80\xc2\x80\""},
        {"the last code point", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
        {"0xFF", "\xff", "\"\xc3\xbf\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(json_string(row.text), row.expected);
    }
}

TEST(JsonString, AppendsToWhatIsThere) {
    std::string json = "[";
    append_json_string(json, "a");
    json += ',';
    append_json_string(json, "b\"");
    EXPECT_EQ(json, "[\"a\",\"b\\\"\"");
}

} // namespace
