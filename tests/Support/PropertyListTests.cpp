/*
 * Checks reading and writing of property lists: a value goes to XML text and back, damaged input
 * gives an empty optional, and a file is accepted when its top value is a dictionary. The file
 * tests work in a temporary folder, where an empty string from the atomic write means success. Two
 * tables then fix how values of mixed types read as booleans and integers.
 */
#include "Support/PropertyList.h"

#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

TEST(PropertyList, EveryKindOfValueSurvivesAnXmlRoundTrip)
{
    // Several of these values would show a loss. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold, so a trip through floating point would fail the comparison. 0.25 is exact in
    // binary and compares equal. The data holds a zero byte, and one nested text is empty.
    PlistDictionary dictionary{
        {"URL", "http://127.0.0.1/Demo.zip"},
        {"WrittenLength", 10485760L},
        {"Negative", -5L},
        {"Large", 9007199254740993LL},
        {"Ratio", 0.25},
        {"Flag", true},
        {"FailureRanges", PlistArray{"{5242880, 5242880}", "{0, 1}"}},
        {"Data", PlistData{{0, 1, 2, 255}}},
        {"Nested", PlistDictionary{{"Chinese", "下载中止"}, {"Empty", ""}}},
    };
    auto xml = xmlPropertyList(PlistValue(dictionary));
    EXPECT_NE(xml.find("<!DOCTYPE plist"), std::string::npos);
    auto parsed = parsePropertyList(xml);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, PlistValue(dictionary));
}

TEST(PropertyList, DamagedInputReadsAsNone)
{
    // In order: nothing, plain text, XML that stops inside the dictionary, a string element closed
    // by the wrong tag, and a binary header followed by three stray bytes (8 + 3 = 11).
    for (const std::string& text :
         {std::string(), std::string("not a plist"), std::string("<?xml version=\"1.0\"?><plist><dict><key>a</key>"),
          std::string("<plist version=\"1.0\"><dict><key>a</key><string>x</dict></plist>"),
          std::string("bplist00\x01\x02\x03", 11)}) {
        EXPECT_FALSE(parsePropertyList(text).has_value()) << text;
    }
}

// A text or key holding a NUL character (only damage makes one) must not stop the process,
// as the list library does when such a text is read out: an XML list with a NUL byte is
// refused, and in a binary list the text ends at the NUL.
TEST(PropertyList, TextsWithANulCharacterNeverStopTheProcess)
{
    // The NUL bytes are joined on as separate pieces; inside one literal, the std::string
    // constructor would stop at the first of them.
    const std::string xmlText = std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>ClientIdentifier"
                                            "</key><string>5B0E2A7C") +
                                std::string(4, '\0') + "</string></dict></plist>";
    const std::string xmlKey = std::string("<plist version=\"1.0\"><dict><key>a") + '\0' +
                               "b</key><string>x</string>"
                               "</dict></plist>";
    for (const std::string& bytes : {xmlText, xmlKey}) {
        EXPECT_FALSE(parsePropertyList(bytes).has_value());
    }

    // {"a\0b": "x"} and {"k": "a\0b"} as binary lists.
    const unsigned char binaryKey[] = {0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd1, 0x01, 0x02, 0x53, 0x61,
                                       0x00, 0x62, 0x51, 0x78, 0x08, 0x0b, 0x0f, 0,    0,    0,    0,    0,    0,
                                       1,    1,    0,    0,    0,    0,    0,    0,    0,    3,    0,    0,    0,
                                       0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x11};
    const unsigned char binaryText[] = {0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd1, 0x01, 0x02, 0x51, 0x6b,
                                        0x53, 0x61, 0x00, 0x62, 0x08, 0x0b, 0x0d, 0,    0,    0,    0,    0,    0,
                                        1,    1,    0,    0,    0,    0,    0,    0,    0,    3,    0,    0,    0,
                                        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x11};
    // The explicit size keeps the zero bytes, which would otherwise end the string early.
    auto key = parsePropertyList(std::string(reinterpret_cast<const char*>(binaryKey), sizeof binaryKey));
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, PlistValue(PlistDictionary{{"a", "x"}}));
    auto text = parsePropertyList(std::string(reinterpret_cast<const char*>(binaryText), sizeof binaryText));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, PlistValue(PlistDictionary{{"k", "a"}}));
}

TEST(PropertyList, FilesReadOnlyAsDictionaries)
{
    // Three files get written below, array.plist, empty.plist and good.plist, which is the count
    // the last check expects; asking for missing.plist must not create it.
    TemporaryDirectory folder;
    EXPECT_FALSE(readPropertyListDictionary(folder / "missing.plist"));
    writeFile(folder / "array.plist", xmlPropertyList(PlistValue(PlistArray{"a"})));
    EXPECT_FALSE(readPropertyListDictionary(folder / "array.plist"));
    writeFile(folder / "empty.plist", "");
    EXPECT_FALSE(readPropertyListDictionary(folder / "empty.plist"));

    EXPECT_EQ(writePropertyListAtomically(folder / "good.plist", PlistValue(PlistDictionary{{"k", "v"}})), "");
    auto read = readPropertyListDictionary(folder / "good.plist");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->at("k"), PlistValue("v"));
    // Only the target is left: the side file was renamed over it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 3);
}

TEST(PropertyList, AFailedWriteSaysWhyAndLeavesNothing)
{
    TemporaryDirectory folder;
    // The parent folder does not exist and the write must not create it, so the test folder stays
    // empty.
    auto failure = writePropertyListAtomically(folder / "no such folder" / "x.plist", PlistValue(PlistDictionary{}));
    EXPECT_NE(failure, "");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(PropertyList, BooleanReadingFollowsThePlatform)
{
    struct Case {
        PlistValue value;
        bool expected;
    };
    // Numbers other than zero are true, 2.5 included. In texts, leading spaces, a sign and zeros
    // are passed over and the next character decides: "  +007" reaches 7 and is true, "0.5"
    // reaches the point and is false.
    const Case cases[] = {
        {true, true},     {false, false}, {1, true},        {0, false},       {2.5, true},
        {"YES", true},    {"yes", true},  {"true", true},   {"T", true},      {"1", true},
        {"  +007", true}, {"-1", true},   {"NO", false},    {"false", false}, {"0", false},
        {"000", false},   {"", false},    {"maybe", false}, {"0.5", false},   {PlistArray{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.boolValue(), c.expected) << describePropertyList(c.value);
    }
}

TEST(PropertyList, IntegerReadingFollowsThePlatform)
{
    struct Case {
        PlistValue value;
        // Empty for a value with no integer reading, such as an array; a text without digits gives
        // 0 instead.
        std::optional<std::int64_t> expected;
    };
    // Fractions are cut, so 3.9 gives 3. In " -12abc" the space is skipped and reading stops at
    // the a, giving -12. Twenty nines exceed INT64_MAX and are held at that limit.
    const Case cases[] = {
        {42, 42},   {-7, -7}, {3.9, 3},  {"15728640", 15728640},       {" -12abc", -12},
        {"abc", 0}, {"", 0},  {true, 1}, {PlistArray{}, std::nullopt}, {"99999999999999999999", INT64_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.integerValue(), c.expected) << describePropertyList(c.value);
    }
}

} // namespace
