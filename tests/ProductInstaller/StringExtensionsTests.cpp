/*
 * Checks how version texts are compared and how base64 texts are recognised, encoded and decoded.
 * The version and base64 rules are tables of cases, each run as a test of its own through a
 * parameterised fixture, while the conversions are checked directly. Missing versions and
 * undecodable texts are expressed as empty optionals, not as errors.
 */
#include "ProductInstaller/Configuration/StringExtensions.h"

#include <gtest/gtest.h>

namespace {

struct VersionCase {
    std::optional<std::string> a;
    std::optional<std::string> b;
    int expected; // 1: a is older than b; -1: a is newer; 0: equal
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the case in its
// output; value_or keeps a missing version printable.
void PrintTo(const VersionCase& c, std::ostream* out)
{
    *out << c.a.value_or("(none)") << " vs " << c.b.value_or("(none)");
}

class VersionComparison : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionComparison, ReversedSign)
{
    const auto& c = GetParam();
    EXPECT_EQ(compare(c.a, c.b), c.expected);
    EXPECT_EQ(compareVersion(c.a, c.b), c.expected);
    // The swapped call also covers the mirrored form of each row, so a row need not be listed in
    // both directions.
    EXPECT_EQ(compare(c.b, c.a), -c.expected) << "swapping the texts flips the sign";
}

// Parts compare as numbers, so "1.9" is older than "1.10" and gives 1. Absent parts count as zero:
// "1.2" equals "1.2.0", yet "2.0" is older than "2.0.0.0.1". A blank part is zero too, which makes
// "1..2" equal to "1.0.2", and "0b" counts as 0.
INSTANTIATE_TEST_SUITE_P(Versions, VersionComparison,
                         ::testing::Values(VersionCase{"1.2", "1.2.0", 0}, VersionCase{"10.15", "10.15.0", 0},
                                           VersionCase{"1.9", "1.10", 1}, VersionCase{"1.10", "1.9", -1},
                                           VersionCase{"10.13.6", "10.14", 1}, VersionCase{"10.14.0", "10.14", 0},
                                           VersionCase{"0b", "0", 0}, VersionCase{"1.0b", "1.1", 1},
                                           VersionCase{"", "", 0}, VersionCase{std::nullopt, std::nullopt, 0},
                                           VersionCase{"12.0.0", std::nullopt, -1}, VersionCase{"", "0.0.1", 1},
                                           VersionCase{"1..2", "1.0.2", 0}, VersionCase{" 2", "10", 1},
                                           VersionCase{"-1", "0", 1}, VersionCase{"2.0", "2.0.0.0.1", 1}));

struct Base64TextCase {
    std::string text;
    bool isBase64;
};

void PrintTo(const Base64TextCase& c, std::ostream* out)
{
    *out << '"' << c.text << '"';
}

class Base64Test : public ::testing::TestWithParam<Base64TextCase> {};

TEST_P(Base64Test, AllFourRulesMustHold)
{
    EXPECT_EQ(isBase64String(GetParam().text), GetParam().isBase64) << GetParam().text;
}

// The refused texts each break a rule: "Zm9vY" has five characters, not a multiple of four,
// "Zm9=YmFy" has padding in the middle, and the full-width letters are outside the ASCII alphabet.
INSTANTIATE_TEST_SUITE_P(Texts, Base64Test,
                         ::testing::Values(Base64TextCase{"aHR0cDovL2V4YW1wbGUuY29tL0RlbW8uemlw", true},
                                           Base64TextCase{"Zm9vYg==", true}, Base64TextCase{"Zm9vYmE=", true},
                                           Base64TextCase{"", false},
                                           Base64TextCase{"http://example.com/Demo.zip", false},
                                           Base64TextCase{"Zm9vY", false}, Base64TextCase{"Zm9v\nYmFy", false},
                                           Base64TextCase{"Zm9=YmFy", false}, Base64TextCase{"Zm9vYmF===", false},
                                           Base64TextCase{"ＡＢＣＤ", false}, Base64TextCase{"abcd", true}));

TEST(Base64Text, ConvertsUtf8TextBothWays)
{
    EXPECT_EQ(toBase64String("http://example.com/Demo.zip"), "aHR0cDovL2V4YW1wbGUuY29tL0RlbW8uemlw");
    // Two characters of three UTF-8 bytes each make six bytes, hence eight base64 characters
    // without padding.
    EXPECT_EQ(toBase64String("下载"), "5LiL6L29");
    EXPECT_EQ(fromBase64String("5LiL6L29"), "下载");
    EXPECT_EQ(fromBase64String(""), "");
    EXPECT_FALSE(fromBase64String("not base64"));
    // "/w==" is the single byte 0xFF: valid base64, but no UTF-8.
    EXPECT_TRUE(isBase64String("/w=="));
    EXPECT_FALSE(fromBase64String("/w=="));
}

} // namespace
