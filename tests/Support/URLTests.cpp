/*
 * Checks URL parsing, resolving and comparing, and percent encoding and decoding. Parsing gives an
 * empty optional for text that is no absolute address; a parsed URL keeps its text unchanged,
 * while its path and file name are read out decoded. The encoding test runs one text through four
 * character sets, so their differences can be read line by line.
 */
#include "Support/PercentEncoding.h"
#include "Support/URL.h"

#include <gtest/gtest.h>

namespace {

TEST(URL, AcceptsOnlyAbsoluteAddresses)
{
    for (const char* text : {"http://example.com", "https://example.com/a/b.zip?x=1", "file:///tmp/a",
                             "rxapplaunch://eyJ9", "http://127.0.0.1:8080/"}) {
        EXPECT_TRUE(URL::fromString(text).has_value()) << text;
    }
    // Most of these have no scheme; the one that does has a space in its host.
    for (const char* text : {"", "example.com/a", "/tmp/a", "http://exa mple.com/", "no url at all", "aHR0cDovL2E="}) {
        EXPECT_FALSE(URL::fromString(text).has_value()) << text;
    }
}

TEST(URL, KeepsItsTextAndReadsItsParts)
{
    auto url = URL::fromString("https://dl.example.com:8443/pkg/Demo%20App.zip?sig=a%26b&x=1");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "https://dl.example.com:8443/pkg/Demo%20App.zip?sig=a%26b&x=1");
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "dl.example.com");
    EXPECT_EQ(url->port(), 8443);
    // The path is decoded but the query is not: turning %26 into & would make the value a&b look
    // like two fields.
    EXPECT_EQ(url->path(), "/pkg/Demo App.zip");
    EXPECT_EQ(url->query(), "sig=a%26b&x=1");
    EXPECT_EQ(url->lastPathComponent(), "Demo App.zip");
    EXPECT_EQ(url->pathExtension(), "zip");
}

TEST(URL, AnAddressWithoutPathHasAnEmptyPath)
{
    struct Case {
        const char* text;
        const char* path;
        const char* last;
    };
    // A missing path stays empty and is not turned into "/". The last component of the root is "/"
    // itself, while a slash after a name is ignored, so /a/b/ gives b.
    for (const Case& c : {Case{"http://example.com", "", ""}, Case{"http://example.com?a=1", "", ""},
                          Case{"http://example.com/", "/", "/"}, Case{"http://example.com/a/b/", "/a/b/", "b"}}) {
        auto url = URL::fromString(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->path(), c.path) << c.text;
        EXPECT_EQ(url->lastPathComponent(), c.last) << c.text;
    }
}

TEST(URL, ResolvesRelativeReferences)
{
    auto base = URL::fromString("https://www.example.com/ga/");
    ASSERT_TRUE(base);
    // The base ends in a slash, so the reference lands below /ga/; one that starts with a slash
    // replaces the whole path.
    auto hit = base->resolve("collect?v=1&t=event");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->absoluteString(), "https://www.example.com/ga/collect?v=1&t=event");
    EXPECT_EQ(base->resolve("/root")->absoluteString(), "https://www.example.com/root");
}

TEST(URL, FileURLsRoundTripTheirPath)
{
    auto url = URL::fileURL("/tmp/a folder/setup (1).zip");
    EXPECT_TRUE(url.isFileURL());
    // Spaces are escaped and parentheses are not; filePath() undoes the escaping.
    EXPECT_EQ(url.absoluteString(), "file:///tmp/a%20folder/setup%20(1).zip");
    EXPECT_EQ(url.filePath(), "/tmp/a folder/setup (1).zip");
    EXPECT_EQ(url.lastPathComponent(), "setup (1).zip");
}

TEST(URL, EqualityIsTheAddressText)
{
    EXPECT_EQ(*URL::fromString("http://a/b"), *URL::fromString("http://a/b"));
    // An empty query still counts: the bare ? makes the two texts differ.
    EXPECT_FALSE(*URL::fromString("http://a/b") == *URL::fromString("http://a/b?"));
}

TEST(PercentEncoding, EachSetKeepsItsCharacters)
{
    const std::string text = "a b&c=d/e?f{g}h#i%j\"k+l;m中";
    // The path set escapes ? and ; while the query set keeps both. URLLegal also keeps #, and
    // Unreserved escapes & = / + as well. The last character is three bytes in UTF-8 and gives
    // three escapes.
    EXPECT_EQ(percentEncode(text, AllowedCharacters::URLPath), "a%20b&c=d/e%3Ff%7Bg%7Dh%23i%25j%22k+l%3Bm%E4%B8%AD");
    EXPECT_EQ(percentEncode(text, AllowedCharacters::URLQuery), "a%20b&c=d/e?f%7Bg%7Dh%23i%25j%22k+l;m%E4%B8%AD");
    EXPECT_EQ(percentEncode(text, AllowedCharacters::URLLegal), "a%20b&c=d/e?f%7Bg%7Dh#i%25j%22k+l;m%E4%B8%AD");
    EXPECT_EQ(percentEncode(text, AllowedCharacters::Unreserved),
              "a%20b%26c%3Dd%2Fe%3Ff%7Bg%7Dh%23i%25j%22k%2Bl%3Bm%E4%B8%AD");
    // Broken escapes, %zz and the cut-off %4, are left as they stand.
    EXPECT_EQ(percentDecode("a%20b%E4%B8%AD%zz%4"), "a b中%zz%4");
}

} // namespace
