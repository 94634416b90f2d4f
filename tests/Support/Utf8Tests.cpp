/*
 * Checks that utf8Prefix cuts a text to a byte limit without splitting a UTF-8 character.
 */
#include "Support/Utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Prefix, CutsBeforeACharacterThatWouldNotFit)
{
    struct Case {
        const char* title;
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    // With limit 7 or 8 the third character would need 9 bytes, so the cut falls back to 6, two
    // characters.
    const std::string chinese = "下载中止"; // three bytes a character
    const Case cases[] = {
        {"short enough", "abc", 3, "abc"},
        {"plain text", "abcdef", 4, "abcd"},
        {"at a character's end", chinese, 6, "下载"},
        {"inside a character", chinese, 7, "下载"},
        {"just before a character's end", chinese, 8, "下载"},
        {"four-byte character", "a\xF0\x9F\x98\x80z", 4, "a"},
        // Stray continuation bytes are no UTF-8: the text is cut at the limit, never emptied.
        {"run of continuation bytes", "a" + std::string(300, '\x93'), 255, "a" + std::string(254, '\x93')},
        {"lead byte far before the limit", "\xC3" + std::string(10, '\x80'), 8, "\xC3" + std::string(7, '\x80')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8Prefix(c.text, c.limit), c.expected) << c.title;
        // Checked apart from the text, so that a wrong expectation in the table cannot hide a
        // result over the limit.
        EXPECT_LE(utf8Prefix(c.text, c.limit).size(), c.limit) << c.title;
    }
}

} // namespace
