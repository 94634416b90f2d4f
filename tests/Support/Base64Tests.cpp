/*
 * Encodes sample bytes and decodes the text back, then gives the decoder malformed texts it must
 * refuse.
 */
#include "Support/Base64.h"

#include <gtest/gtest.h>

namespace {

struct Base64Case {
    std::string bytes;
    std::string text;
};

// GoogleTest finds this by argument-dependent lookup and shows the text instead of the bytes,
// which may be unprintable.
void PrintTo(const Base64Case& c, std::ostream* out)
{
    *out << '"' << c.text << '"';
}

class Base64RoundTrip : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64RoundTrip, EncodesWithPaddingAndDecodesBack)
{
    EXPECT_EQ(base64Encode(GetParam().bytes), GetParam().text);
    EXPECT_EQ(base64Decode(GetParam().text), GetParam().bytes);
}

// The bytes 00 FF FE split into the six-bit values 0, 15, 63 and 62, hence AP/+; the explicit
// length keeps the leading zero byte.
INSTANTIATE_TEST_SUITE_P(Texts, Base64RoundTrip,
                         ::testing::Values(Base64Case{"", ""}, Base64Case{"f", "Zg=="}, Base64Case{"fo", "Zm8="},
                                           Base64Case{"foo", "Zm9v"}, Base64Case{"foobar", "Zm9vYmFy"},
                                           Base64Case{std::string("\0\xff\xfe", 3), "AP/+"},
                                           Base64Case{"http://a.b/c?d=e", "aHR0cDovL2EuYi9jP2Q9ZQ=="}));

TEST(Base64Decode, RejectsAnythingButStrictBase64)
{
    for (const char* text :
         {"Zg", "Zg=", "Zm9v\n", " Zm9v", "Zm 9v", "Z===", "Zg=a", "=Zg=", "Zm9v====", "Zm9-", "Zm9_", "é=="}) {
        EXPECT_FALSE(base64Decode(text).has_value()) << text;
    }
}

} // namespace
