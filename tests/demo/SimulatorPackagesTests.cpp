/*
 * Checks how the simulator serves package files: ranges and validators, refused paths, and the
 * faults that switches bring in, such as cuts, short answers, pauses and a rate limit. The fixture
 * writes one file of 100000 known bytes, and the tests compare response bodies with slices of it.
 * Tests of counted faults also read the switches back, since a used-up count turns its fault off,
 * and read the request log for what was really sent. Switches add up within a test, so a later
 * step still runs under the earlier ones unless it resets them.
 */
#include "tests/demo/SimulatorFixture.h"

#include <chrono>

namespace {

using namespace std::chrono_literals;

// Bytes that differ at every offset within a few hundred, so a wrong range shows.
std::string packageBytes(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // The product alone would repeat every 256 bytes; the quotient shifts the pattern by one
        // after each 251. Offset 0 gives 0 and offset 256 gives 1792 + 1, which is 1 in the low
        // byte, so a range that is off by 256 is noticed too.
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    }
    return bytes;
}

class SimulatorPackages : public SimulatorTest {
protected:
    void SetUp() override
    {
        // The base class has to start the simulator first, because the packages folder is asked of
        // it.
        SimulatorTest::SetUp();
        contents = packageBytes(100000);
        writeFile(simulator->packagesFolder() / "Demo.zip", contents);
    }

    std::string contents;
};

// One request for a range and the answer it must get. With status 416 the first and length fields
// are not looked at.
struct RangedGet {
    const char* name;
    const char* range;
    long status;
    size_t first; // of the body within the file (200 and 206)
    size_t length;
    const char* contentRange; // expected header; "" when there is none
};

// GoogleTest finds this by argument-dependent lookup and names the row in its messages instead of
// dumping the bytes of the struct.
void PrintTo(const RangedGet& get, std::ostream* stream)
{
    *stream << get.name;
}

class SimulatorPackageRanges : public SimulatorPackages, public ::testing::WithParamInterface<RangedGet> {};

TEST_P(SimulatorPackageRanges, AnswerWithTheirBytes)
{
    const auto& get = GetParam();
    auto response = answer("GET", "packages/Demo.zip", {{"Range", get.range}});
    EXPECT_EQ(response.statusCode, get.status);
    EXPECT_EQ(response.headers["accept-ranges"], "bytes");
    // An unsatisfiable range is answered with the file's size alone, so the checks of body and log
    // below do not apply.
    if (get.status == 416) {
        EXPECT_EQ(response.headers["content-range"], get.contentRange);
        return;
    }
    EXPECT_EQ(response.body, contents.substr(get.first, get.length));
    EXPECT_EQ(response.headers["content-length"], std::to_string(get.length));
    if (*get.contentRange) {
        EXPECT_EQ(response.headers["content-range"], get.contentRange);
    } else {
        // Counted rather than read with the index operator, which would insert the missing header.
        EXPECT_EQ(response.headers.count("content-range"), 0u);
    }
    auto entries = logged("/packages/Demo.zip");
    ASSERT_EQ(entries.size(), 1u);
    // The log keeps the header as the client wrote it, so the row with the capital unit expects
    // its capital letter here.
    EXPECT_EQ(entries[0]["headers"]["Range"], get.range);
    EXPECT_EQ(entries[0]["status"], get.status);
    EXPECT_EQ(entries[0]["body_sent"], get.length);
}

// Both ends of a range are included: 5242-99999 is 99999 - 5242 + 1 = 94758 bytes. A suffix of 5
// starts at 100000 - 5 = 99995, and an end past the file is pulled back to 99999. A start at
// 100000 is already outside and gives 416. Several ranges, a malformed one or another unit are
// ignored, so those rows expect the whole file with 200.
INSTANTIATE_TEST_SUITE_P(
    Ranges, SimulatorPackageRanges,
    ::testing::Values(RangedGet{"First", "bytes=0-9", 206, 0, 10, "bytes 0-9/100000"},
                      RangedGet{"CapitalUnit", "Bytes=5242-99999", 206, 5242, 94758, "bytes 5242-99999/100000"},
                      RangedGet{"OpenEnd", "bytes=99990-", 206, 99990, 10, "bytes 99990-99999/100000"},
                      RangedGet{"Suffix", "bytes=-5", 206, 99995, 5, "bytes 99995-99999/100000"},
                      RangedGet{"PastTheEnd", "bytes=99999-200000", 206, 99999, 1, "bytes 99999-99999/100000"},
                      RangedGet{"Outside", "bytes=100000-", 416, 0, 0, "bytes */100000"},
                      RangedGet{"SeveralRanges", "bytes=0-1,4-5", 200, 0, 100000, ""},
                      RangedGet{"Malformed", "bytes=ten-twenty", 200, 0, 100000, ""},
                      RangedGet{"OtherUnit", "pages=0-1", 200, 0, 100000, ""}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(SimulatorPackages, HeadGivesTheLengthAndTheValidatorsWithoutABody)
{
    auto head = answer("HEAD", "packages/Demo.zip");
    EXPECT_EQ(head.statusCode, 200);
    EXPECT_EQ(head.headers["content-length"], "100000");
    EXPECT_EQ(head.headers["accept-ranges"], "bytes");
    EXPECT_EQ(head.headers["content-type"], "application/zip");
    EXPECT_FALSE(head.headers["etag"].empty());
    EXPECT_TRUE(head.headers["last-modified"].ends_with(" GMT"));
    EXPECT_TRUE(head.body.empty());

    auto arm = answer("HEAD", "packages/arm/Demo.zip");
    EXPECT_EQ(arm.statusCode, 200);
    EXPECT_EQ(arm.headers["etag"], head.headers["etag"]) << "the Arm address serves the same file";
}

// A validator that does not match is no error: the range is dropped and the whole file comes with
// 200. The weak form of the current tag counts as no match, since If-Range needs a strong
// comparison.
TEST_F(SimulatorPackages, IfRangeKeepsTheRangeOnlyForTheCurrentFile)
{
    auto head = answer("HEAD", "packages/Demo.zip");
    const std::string tag = head.headers["etag"];
    const std::string date = head.headers["last-modified"];
    struct Case {
        std::string ifRange;
        long status;
    };
    for (const auto& [ifRange, status] : {Case{tag, 206}, Case{date, 206}, Case{"\"stale\"", 200},
                                          Case{"W/" + tag, 200}, Case{"Mon, 01 Jan 1990 00:00:00 GMT", 200}}) {
        auto response = answer("GET", "packages/Demo.zip", {{"Range", "bytes=10-19"}, {"If-Range", ifRange}});
        EXPECT_EQ(response.statusCode, status) << ifRange;
        EXPECT_EQ(response.body.size(), status == 206 ? 10u : contents.size()) << ifRange;
    }

    // Once the file has changed, the old tag no longer keeps a range.
    std::this_thread::sleep_for(10ms);
    // The new file is four bytes longer and written later than the one the tag was made for, so
    // the answer must hold 100004 bytes.
    writeFile(simulator->packagesFolder() / "Demo.zip", contents + "more");
    auto changed = answer("GET", "packages/Demo.zip", {{"Range", "bytes=10-19"}, {"If-Range", tag}});
    EXPECT_EQ(changed.statusCode, 200);
    EXPECT_EQ(changed.body.size(), contents.size() + 4);
}

// With ranges off even bytes=200000-, which lies outside the file and would otherwise give 416,
// gets the whole file.
TEST_F(SimulatorPackages, WithoutRangeSupportEveryRequestGetsTheWholeFile)
{
    setSwitches({{"package_ranges", false}});
    auto head = answer("HEAD", "packages/Demo.zip");
    EXPECT_EQ(head.statusCode, 200);
    EXPECT_EQ(head.headers["accept-ranges"], "none");
    EXPECT_EQ(head.headers["content-length"], "100000");
    for (const char* range : {"bytes=0-9", "Bytes=50-83", "bytes=-5", "bytes=200000-"}) {
        auto response = answer("GET", "packages/Demo.zip", {{"Range", range}});
        EXPECT_EQ(response.statusCode, 200) << range;
        EXPECT_EQ(response.body, contents) << range;
        EXPECT_EQ(response.headers.count("content-range"), 0u) << range;
    }
}

TEST_F(SimulatorPackages, NotFoundAndRefusedHeadSwitches)
{
    setSwitches({{"package_refuse_head", true}});
    EXPECT_EQ(answer("HEAD", "packages/Demo.zip").statusCode, 405);
    EXPECT_EQ(answer("GET", "packages/Demo.zip").body, contents) << "GET still works";

    // The first switch is turned off again in the same call; otherwise the HEAD below would run
    // with both set, and 404 would not be the plain result of one.
    setSwitches({{"package_refuse_head", false}, {"package_not_found", true}});
    EXPECT_EQ(answer("HEAD", "packages/Demo.zip").statusCode, 404);
    EXPECT_EQ(answer("GET", "packages/Demo.zip").statusCode, 404);
    EXPECT_EQ(answer("GET", "packages/Demo.zip", {{"Range", "Bytes=0-9"}}).statusCode, 404);
}

// The escaped slash keeps the dots inside one path segment, so the client does not resolve them
// itself as it would a plain parent path, and the simulator gets to decide.
TEST_F(SimulatorPackages, OnlyFilesOfThePackagesFolderAreServed)
{
    writeFile(simulator->folder() / "secret", "not a package");
    writeFile(simulator->packagesFolder() / ".hidden", "hidden");
    for (const char* path : {"packages/missing.zip", "packages/..%2Fsecret", "packages/%2E%2E", "packages/.hidden",
                             "packages/arm/..%2F..%2Fsecret", "packages/", "packages/sub/Demo.zip"}) {
        auto response = answer("GET", path);
        EXPECT_EQ(response.statusCode, 404) << path;
        // A 404 is not enough: its body must not carry the file's text either.
        EXPECT_EQ(response.body.find("not a package"), std::string::npos) << path;
    }
}

TEST_F(SimulatorPackages, CutsTheConnectionAfterTheGivenBytesForTheGivenResponses)
{
    setSwitches({{"package_cut_after", 1000}, {"package_cut_count", 2}});
    // An empty string stands for a request without a Range header. The second request asks for
    // 95000 bytes and is also cut after 1000, so the cut counts bytes of the body sent and not
    // offsets in the file.
    for (const char* range : {"", "bytes=5000-"}) {
        std::vector<std::pair<std::string, std::string>> headers;
        if (*range) {
            headers.emplace_back("Range", range);
        }
        // Sent with send because answer would report the expected failure as an error.
        auto result = send("GET", "packages/Demo.zip", headers);
        EXPECT_TRUE(result.failure) << "the transfer ends before its length";
    }
    // When the count runs out the switch goes back to -1, which means no cut, and the third
    // request gets everything.
    EXPECT_EQ(simulator->switches().packageCutAfter, -1) << "both cuts used";
    auto whole = answer("GET", "packages/Demo.zip");
    EXPECT_EQ(whole.body, contents);

    auto entries = logged("/packages/Demo.zip");
    ASSERT_EQ(entries.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(entries[i]["body_sent"], 1000) << entries[i].dump();
        EXPECT_EQ(entries[i]["cut"], true) << entries[i].dump();
    }
    EXPECT_FALSE(entries[2].contains("cut"));
    EXPECT_EQ(entries[2]["body_sent"], contents.size());
}

TEST_F(SimulatorPackages, AResponseNoLongerThanTheCutIsSentWholeAndUsesNoCut)
{
    // The first range is exactly 1000 bytes long, which still counts as no longer than the cut.
    // Neither of the two short answers may use up the single cut.
    setSwitches({{"package_cut_after", 1000}, {"package_cut_count", 1}});
    struct Case {
        const char* range;
        size_t first;
        size_t length;
    };
    for (const Case& c : {Case{"bytes=0-999", 0, 1000}, Case{"bytes=5000-5099", 5000, 100}}) {
        auto response = answer("GET", "packages/Demo.zip", {{"Range", c.range}});
        EXPECT_EQ(response.statusCode, 206) << c.range;
        EXPECT_EQ(response.body, contents.substr(c.first, c.length)) << c.range;
    }
    EXPECT_EQ(simulator->switches().packageCutCount, 1) << "nothing was cut yet";
    EXPECT_TRUE(send("GET", "packages/Demo.zip").failure) << "the first longer response is cut";
    EXPECT_EQ(simulator->switches().packageCutAfter, -1) << "the one cut is used";

    auto entries = logged("/packages/Demo.zip");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_FALSE(entries[0].contains("cut"));
    EXPECT_FALSE(entries[1].contains("cut"));
    EXPECT_EQ(entries[2]["cut"], true);
    EXPECT_EQ(entries[2]["body_sent"], 1000);
}

// Without a count the cut stays in force for each response. A value of 0 is a cut before the first
// byte of the body, unlike -1, which is none, so it must still read 0 after three requests.
TEST_F(SimulatorPackages, CutsEveryResponseWhenNoCountIsGiven)
{
    setSwitches({{"package_cut_after", 0}});
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(send("GET", "packages/Demo.zip").failure);
    }
    EXPECT_EQ(simulator->switches().packageCutAfter, 0);
    EXPECT_EQ(answer("HEAD", "packages/Demo.zip").statusCode, 200) << "a HEAD answer has no body to cut";
}

TEST_F(SimulatorPackages, ShortensRangeAnswersForTheGivenResponses)
{
    // The count covers only answers that are really shortened, so the whole file and the single
    // byte leave it untouched for the third request.
    setSwitches({{"package_short_by", 100}, {"package_short_count", 1}});
    auto whole = answer("GET", "packages/Demo.zip");
    EXPECT_EQ(whole.body, contents) << "an answer without a range is never shortened";
    auto tiny = answer("GET", "packages/Demo.zip", {{"Range", "bytes=7-7"}});
    EXPECT_EQ(tiny.body, contents.substr(7, 1)) << "nor is a range of one byte";
    EXPECT_EQ(simulator->switches().packageShortBy, 100) << "nothing was shortened yet";

    auto shortened = answer("GET", "packages/Demo.zip", {{"Range", "bytes=1000-1999"}});
    EXPECT_EQ(shortened.statusCode, 206);
    // The request is for 1000 bytes; 100 fewer leaves 900, from 1000 to 1899. The header names the
    // range that is sent, so the client can tell that less came than it asked for.
    EXPECT_EQ(shortened.headers["content-range"], "bytes 1000-1899/100000");
    EXPECT_EQ(shortened.body, contents.substr(1000, 900));
    EXPECT_EQ(simulator->switches().packageShortBy, 0) << "the one shortening is used";
    EXPECT_EQ(answer("GET", "packages/Demo.zip", {{"Range", "bytes=1000-1999"}}).body, contents.substr(1000, 1000));
}

TEST_F(SimulatorPackages, SuggestsTheFileNameItIsGiven)
{
    EXPECT_EQ(answer("HEAD", "packages/Demo.zip").headers.count("content-disposition"), 0u);
    // The value goes out exactly as set, with its path parts, for HEAD and GET alike.
    setSwitches({{"package_disposition", "attachment; filename=\"../../Demo.zip\""}});
    for (const char* method : {"HEAD", "GET"}) {
        EXPECT_EQ(answer(method, "packages/Demo.zip").headers["content-disposition"],
                  "attachment; filename=\"../../Demo.zip\"")
            << method;
    }
}

TEST_F(SimulatorPackages, PausesTheGivenResponsesOnceAfterTheGivenBytes)
{
    setSwitches({{"package_stall_after", 1000}, {"package_stall_ms", 300}, {"package_stall_count", 1}});
    auto started = std::chrono::steady_clock::now();
    auto paused = answer("GET", "packages/Demo.zip", {{"Range", "bytes=0-29999"}});
    // Slightly under the 300 ms pause, to leave room for timer rounding. The later upper bound of
    // 250 ms lies below the pause, so a second pause would be caught.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 280ms);
    EXPECT_EQ(paused.body, contents.substr(0, 30000));
    EXPECT_EQ(simulator->switches().packageStallAfter, -1) << "the one pause is used";
    started = std::chrono::steady_clock::now();
    EXPECT_EQ(answer("GET", "packages/Demo.zip").body, contents);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 250ms);
}

TEST_F(SimulatorPackages, TheRateLimitPacesEachResponse)
{
    // 30,000 bytes at 100,000 bytes per second take at least 0.3 s.
    setSwitches({{"package_rate_limit", 100000}});
    const auto started = std::chrono::steady_clock::now();
    auto response = answer("GET", "packages/Demo.zip", {{"Range", "bytes=0-29999"}});
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(response.body, contents.substr(0, 30000));
    EXPECT_GE(elapsed, 280ms);
}

// The whole file would take 100000 / 1000 = 100 seconds. The join returns only when the client's
// request has ended, so the test finishes early only if stop breaks off the transfer. It also
// keeps the thread from outliving the fixture it uses.
TEST_F(SimulatorPackages, StoppingEndsAPacedTransfer)
{
    setSwitches({{"package_rate_limit", 1000}});
    std::thread client([this] { EXPECT_TRUE(send("GET", "packages/Demo.zip").failure); });
    // Gives the client time to get into the transfer before the simulator stops.
    std::this_thread::sleep_for(200ms);
    simulator->stop(); // 100 s of transfer left
    client.join();
}

} // namespace
