// How the library tells failures apart (a disk error, a refusal no retry changes) and which of
// an answer's validators If-Range may carry, on their own.

#include "Fardel/Failures.h"
#include "Fardel/Http/Error.h"
#include "Fardel/Http/Response.h"
#include "Support/HttpStatus.h"

#include <cerrno>
#include <cstring>
#include <curl/curl.h>
#include <gtest/gtest.h>

namespace fardel {

namespace {

// The second list holds the neighbours that must not be taken for a disk error, among them 0,
// which means no error at all, and errors of files and connections such as ENOENT and ECONNRESET.
TEST(FailureKind, DiskErrorsAreThoseNoRetryMends)
{
    for (int error : {ENOSPC, EDQUOT, EROFS, EIO, EFBIG}) {
        EXPECT_TRUE(isDiskError(error)) << std::strerror(error);
    }
    for (int error : {0, EINTR, EAGAIN, ENOENT, EISDIR, ELOOP, EACCES, ECONNRESET}) {
        EXPECT_FALSE(isDiskError(error)) << std::strerror(error);
    }
    const NEError disk = diskFailure("setup.zip", ENOSPC);
    EXPECT_EQ(disk.domain, NEPOSIXErrorDomain);
    EXPECT_EQ(disk.code, ENOSPC);
    EXPECT_EQ(disk.message, std::string("setup.zip: 磁盘写入失败！") + std::strerror(ENOSPC));
    // An error with a message of its own describes itself by that message; the status error in the
    // next test has none and gets a sentence made from its domain and code.
    EXPECT_EQ(disk.description(), disk.message);
}

// Among the 4xx statuses tested, 408, 425 and 429 are the exceptions: they speak of the moment and
// not of the request. Server errors may pass too, and successes and redirects are no refusals.
TEST(FailureKind, StatusesThatSayLaterAreRetriedAndOtherClientErrorsAreNot)
{
    for (long status : {400L, 401L, 403L, 404L, 405L, 410L, 451L}) {
        EXPECT_TRUE(isPermanentHttpStatus(status)) << status;
    }
    for (long status : {200L, 206L, 302L, 408L, 425L, 429L, 500L, 502L, 503L, 504L}) {
        EXPECT_FALSE(isPermanentHttpStatus(status)) << status;
    }
    EXPECT_EQ(httpStatusError(404), (NEError{NEHTTPStatusErrorDomain, 404}));
    EXPECT_EQ(httpStatusError(404).description(),
              "The operation couldn\u2019t be completed. (NEHTTPStatusErrorDomain error 404.)");
}

// A failed handshake counts as passing, while a certificate that fails verification counts as
// lasting, although both come from TLS.
TEST(FailureKind, TransportFailuresNoRetryChanges)
{
    for (int code : {CURLE_URL_MALFORMAT, CURLE_UNSUPPORTED_PROTOCOL, CURLE_TOO_MANY_REDIRECTS,
                     CURLE_PEER_FAILED_VERIFICATION, CURLE_WEIRD_SERVER_REPLY}) {
        EXPECT_TRUE(Http::isPermanentCurlCode(code)) << curl_easy_strerror(static_cast<CURLcode>(code));
    }
    for (int code : {CURLE_COULDNT_CONNECT, CURLE_COULDNT_RESOLVE_HOST, CURLE_OPERATION_TIMEDOUT, CURLE_RECV_ERROR,
                     CURLE_PARTIAL_FILE, CURLE_GOT_NOTHING, CURLE_SSL_CONNECT_ERROR}) {
        EXPECT_FALSE(Http::isPermanentCurlCode(code)) << curl_easy_strerror(static_cast<CURLcode>(code));
    }
}

// The validator If-Range may carry (RFC 9110, 13.1.5): a strong entity tag, else a Last-Modified
// date at least a second older than the answer's Date, else none.
struct ValidatorCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string expected;
};

// GoogleTest finds this through the type's namespace and prints the name; otherwise it would dump
// the bytes of the struct.
void PrintTo(const ValidatorCase& value, std::ostream* out)
{
    *out << value.name;
}

class StrongValidator : public ::testing::TestWithParam<ValidatorCase> {};

TEST_P(StrongValidator, IsTheOneIfRangeMayCarry)
{
    Http::Response response;
    response.statusCode = 200;
    for (const auto& [name, value] : GetParam().headers) {
        // The names are written in lower case in the cases, and a repeated name would replace the
        // earlier value.
        response.headers[name] = value;
    }
    EXPECT_EQ(response.validator(), GetParam().expected);
}

constexpr char modified[] = "Wed, 21 Oct 2015 07:28:00 GMT";

// The dates turn on one second: modified is 07:28:00, so an answer dated 07:28:01 lets it through,
// while one dated 07:28:00 or 07:27:00 gives an empty validator. A weak tag, marked W/, is passed
// over and does not keep a good date from being used. A date that cannot be read, or that has no
// Date to be measured against, gives none.
const ValidatorCase validatorCases[] = {
    {"StrongTag", {{"etag", "\"a\""}}, "\"a\""},
    {"StrongTagBeforeADate",
     {{"etag", "\"a\""}, {"last-modified", modified}, {"date", "Thu, 22 Oct 2015 07:28:00 GMT"}},
     "\"a\""},
    {"WeakTagAlone", {{"etag", "W/\"a\""}}, ""},
    {"EmptyTag", {{"etag", ""}}, ""},
    {"DateASecondOlderThanTheAnswer",
     {{"last-modified", modified}, {"date", "Wed, 21 Oct 2015 07:28:01 GMT"}},
     modified},
    {"WeakTagGivesWayToAStrongDate",
     {{"etag", "W/\"a\""}, {"last-modified", modified}, {"date", "Wed, 21 Oct 2015 08:00:00 GMT"}},
     modified},
    {"DateOfTheAnswersOwnSecond", {{"last-modified", modified}, {"date", modified}}, ""},
    {"DateAfterTheAnswer", {{"last-modified", modified}, {"date", "Wed, 21 Oct 2015 07:27:00 GMT"}}, ""},
    {"DateWithoutTheAnswersDate", {{"last-modified", modified}}, ""},
    {"UnreadableDate", {{"last-modified", "yesterday"}, {"date", "Wed, 21 Oct 2015 07:28:01 GMT"}}, ""},
    {"Nothing", {}, ""},
};

// The suite takes each test's name from its case, so a failure names the case and not its index.
INSTANTIATE_TEST_SUITE_P(Cases, StrongValidator, ::testing::ValuesIn(validatorCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace

} // namespace fardel
