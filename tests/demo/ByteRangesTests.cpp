/*
 * Checks how an HTTP Range header becomes a span of bytes, how a file's validators decide an
 * If-Range condition, and how a time is written for HTTP headers. The range cases form a table
 * whose rows all go through one parameterized test. The validator test works on a real file: it
 * takes the validators, rewrites the file and takes them again.
 */
#include "demo/services/ByteRanges.h"

#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

// `first` and `last` are inclusive offsets. They are compared only when the kind is Part, so the
// zeros in the other rows have no effect.
struct RangeCase {
    const char* header;
    std::uint64_t size;
    RangeRequest::Kind kind;
    std::uint64_t first;
    std::uint64_t last;
};

void PrintTo(const RangeCase& range, std::ostream* stream)
{
    *stream << "\"" << range.header << "\" of " << range.size;
}

class RangeHeader : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeHeader, AsksForItsBytes)
{
    const auto& expected = GetParam();
    auto range = parseRangeHeader(expected.header, expected.size);
    EXPECT_EQ(range.kind, expected.kind);
    if (expected.kind == RangeRequest::Kind::Part) {
        EXPECT_EQ(range.first, expected.first);
        EXPECT_EQ(range.last, expected.last);
    }
}

using Kind = RangeRequest::Kind;
// For "bytes=-10" of 100 the span is the last ten bytes, 100 - 10 = 90 up to 99; a suffix longer
// than the file starts at 0. An end beyond the file is cut to size - 1, but a start at or beyond
// the size is Unsatisfiable.
INSTANTIATE_TEST_SUITE_P(
    Headers, RangeHeader,
    ::testing::Values(
        RangeCase{"bytes=0-9", 100, Kind::Part, 0, 9}, RangeCase{"Bytes=50-83", 100, Kind::Part, 50, 83},
        RangeCase{"BYTES = 1-2", 3, Kind::Part, 1, 2}, RangeCase{"bytes=0-0", 1, Kind::Part, 0, 0},
        RangeCase{"bytes=90-", 100, Kind::Part, 90, 99}, RangeCase{"bytes=90-500", 100, Kind::Part, 90, 99},
        RangeCase{"bytes=-10", 100, Kind::Part, 90, 99}, RangeCase{"bytes=-500", 100, Kind::Part, 0, 99},
        RangeCase{"bytes=100-", 100, Kind::Unsatisfiable, 0, 0},
        RangeCase{"bytes=100-200", 100, Kind::Unsatisfiable, 0, 0},
        RangeCase{"bytes=-0", 100, Kind::Unsatisfiable, 0, 0}, RangeCase{"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},
        // Ignored: the whole file.
        RangeCase{"bytes=9-0", 100, Kind::Whole, 0, 0}, RangeCase{"bytes=0-1,5-6", 100, Kind::Whole, 0, 0},
        RangeCase{"bytes=a-b", 100, Kind::Whole, 0, 0}, RangeCase{"bytes=-", 100, Kind::Whole, 0, 0},
        RangeCase{"bytes=5", 100, Kind::Whole, 0, 0}, RangeCase{"items=0-1", 100, Kind::Whole, 0, 0},
        RangeCase{"bytes=99999999999999999999-", 100, Kind::Whole, 0, 0}, RangeCase{"", 100, Kind::Whole, 0, 0}));

TEST(FileValidators, ChangeWithTheFileAndDecideIfRange)
{
    TemporaryDirectory folder;
    const auto file = folder / "package";
    writeFile(file, "first contents");
    auto before = fileValidators(file);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->size, 14u);
    EXPECT_TRUE(before->entityTag.starts_with('"') && before->entityTag.ends_with('"')) << before->entityTag;
    EXPECT_TRUE(ifRangeMatches(before->entityTag, *before));
    EXPECT_TRUE(ifRangeMatches(before->lastModified, *before));
    EXPECT_FALSE(ifRangeMatches("W/" + before->entityTag, *before)) << "a weak tag never matches";
    EXPECT_FALSE(ifRangeMatches("\"other\"", *before));
    EXPECT_FALSE(ifRangeMatches("Thu, 01 Jan 1970 00:00:00 GMT", *before));

    // The length changes too (14 bytes, then 23), so the versions differ in more than a
    // modification time, which two quick writes can share.
    writeFile(file, "second, longer contents");
    auto after = fileValidators(file);
    ASSERT_TRUE(after);
    EXPECT_NE(after->entityTag, before->entityTag);
    EXPECT_FALSE(ifRangeMatches(before->entityTag, *after));

    EXPECT_FALSE(fileValidators(folder / "missing"));
    EXPECT_FALSE(fileValidators(folder.path())) << "a folder is no package file";
}

TEST(HttpDate, IsTheFixedFormatInGmt)
{
    EXPECT_EQ(httpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(httpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

} // namespace
