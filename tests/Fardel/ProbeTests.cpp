// Whether a server serves byte ranges: the HEAD verdicts and the small ranged test, seen
// through a handle's slice verdict before any transfer exists.

#include "tests/Fardel/DownloadTestSupport.h"

#include <gtest/gtest.h>

namespace fardel {

namespace {

// Runs a table of server behaviours through isSliceDownloadEnabled on a handle that is never
// resumed. Each case feeds both sides of the test: the server's handler builds its HEAD and GET
// answers from it, and the checks take the expected verdict and the expected Range header from it.
// The verdict arrives on a library thread and is collected under a mutex; once it is there, the
// test looks at the requests the server received and, after a short pause, confirms that no second
// verdict followed.
struct ProbeCase {
    const char* name;
    int headStatus;
    // Without a value the HEAD answer carries no Accept-Ranges header at all, which differs from
    // sending "none".
    std::optional<std::string> acceptRanges;
    std::optional<std::uint64_t> contentLength; // none: the HEAD answer has no length
    // Makes the server close the connection instead of answering HEAD, whatever status and headers
    // the case names.
    bool headFailsInTransport;
    // The ranged test: what GET answers.
    bool getSendsData;
    // Has an effect only together with getSendsData: the range is disregarded and the whole
    // content is sent without status 206.
    bool getIgnoresRange;
    bool expectedVerdict;
    std::optional<std::string> expectedTestRange; // none: no GET may be sent
    // What the HEAD answer says of the entity (a strong entity tag unless the case says otherwise).
    std::vector<std::pair<std::string, std::string>> validators = {{"ETag", "\"p1\""}};
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// ProbeCase. Without it, failure messages would show the raw bytes of the parameter.
void PrintTo(const ProbeCase& probe, std::ostream* out)
{
    *out << probe.name;
}

class Probe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, GivesTheVerdictOfItsCase)
{
    const ProbeCase& probe = GetParam();
    // As long as the announced length, so that a range computed from that length lies inside the
    // content. Cases without a length get 100 bytes.
    const std::string content = patternedContent(probe.contentLength.value_or(100), 5);
    FaultServer server;
    server.setHandler([&](const FaultServer::Request& request) {
        FaultServer::Reply reply;
        if (request.method == "HEAD") {
            reply.closeWithoutAnswer = probe.headFailsInTransport;
            reply.status = probe.headStatus;
            if (probe.acceptRanges) {
                reply.headers.emplace_back("Accept-Ranges", *probe.acceptRanges);
            }
            reply.headers.emplace_back("Content-Type", "application/octet-stream");
            reply.headers.insert(reply.headers.end(), probe.validators.begin(), probe.validators.end());
            // A HEAD reply has no body to take a length from, so the length is announced
            // separately, or left out when the case has none.
            reply.sendContentLength = probe.contentLength.has_value();
            reply.announcedLength = probe.contentLength;
            return reply;
        }
        if (!probe.getSendsData) {
            reply.status = 416;
            return reply;
        }
        auto range = requestedRange(request);
        if (range && !probe.getIgnoresRange) {
            reply.status = 206;
            // Both ends of a range are inclusive, hence the + 1: 50-83 takes 34 bytes from offset
            // 50. Reading last requires a range with an explicit end.
            reply.body = content.substr(range->first, *range->last - range->first + 1);
        } else {
            reply.body = content;
        }
        return reply;
    });
    server.start();

    auto task = Fardel::download(server.url("/probe/file.bin"));
    std::mutex mutex;
    std::vector<bool> verdicts;
    task->isSliceDownloadEnabled([&](bool enabled, std::optional<NEError> error) {
        EXPECT_FALSE(error) << "the probe never reports an error";
        EXPECT_EQ(FardelTesting::currentQueueLabel().empty(), false) << "answered on a library thread";
        std::lock_guard lock(mutex);
        verdicts.push_back(enabled);
    });
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return !verdicts.empty();
    }));
    {
        // The lock ends with this block, so a late second verdict can still be recorded while the
        // test sleeps below.
        std::lock_guard lock(mutex);
        EXPECT_EQ(verdicts.front(), probe.expectedVerdict);
    }
    auto ranges = rangeHeaders(server, "/probe/file.bin");
    if (probe.expectedTestRange) {
        // Stops the test unless there is exactly one header, which makes front() valid on the next
        // line.
        ASSERT_EQ(ranges.size(), 1u);
        EXPECT_EQ(ranges.front(), *probe.expectedTestRange);
    } else {
        EXPECT_TRUE(ranges.empty()) << "no ranged test was due, yet one was sent: " << ranges.front();
    }
    // Later events of the test request change nothing: the verdict was given once.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Taken after the pause; holding it during the sleep would block a second call of the handler
    // and hide it from the count.
    std::lock_guard lock(mutex);
    EXPECT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(task->task(), nullptr);
}

// The expected test range starts at half the length and ends a third of the length further on,
// both rounded down: 100 gives 50 and 50 + 33 = 83, 3 gives 1 and 1 + 1 = 2, and 1 gives 0-0.
// Values are matched to the fields by position, so a new field in the middle of ProbeCase shifts
// every row. Rows that stop before the validators get the strong default tag, while {} sends none.
const ProbeCase probeCases[] = {
    {"RangesAndLengthPromised", 200, "bytes", 12345, false, true, false, true, std::nullopt},
    {"LengthWithoutRangesRunsTheRangedTest", 200, std::nullopt, 100, false, true, false, true, "Bytes=50-83"},
    {"RangedTestWithoutDataSaysNo", 200, std::nullopt, 100, false, false, false, false, "Bytes=50-83"},
    {"LengthOneTestsTheFirstByte", 200, std::nullopt, 1, false, true, false, true, "Bytes=0-0"},
    {"LengthThreeTestsBytesOneToTwo", 200, std::nullopt, 3, false, true, false, true, "Bytes=1-2"},
    {"RangesWithoutLengthSaysNo", 200, "bytes", std::nullopt, false, true, false, false, std::nullopt},
    {"RangesWithLengthZeroSaysNo", 200, "bytes", 0, false, true, false, false, std::nullopt},
    {"BytesAnywhereInTheFieldCounts", 200, "none, bytes", 500, false, true, false, true, std::nullopt},
    {"NoneIsNoPromiseSoTheTestDecides", 200, "none", 500, false, true, false, true, "Bytes=250-416"},
    {"HeadRefusedSaysNo", 405, "bytes", 500, false, true, false, false, std::nullopt},
    {"HeadNotFoundSaysNo", 404, "bytes", 500, false, true, false, false, std::nullopt},
    {"HeadWithoutContentSaysNo", 204, "bytes", 500, false, true, false, false, std::nullopt},
    {"HeadAnsweredPartiallySaysNo", 206, "bytes", 500, false, true, false, false, std::nullopt},
    {"TestAnsweredWithTheWholeBodySaysNo", 200, std::nullopt, 1000, false, true, true, false, "Bytes=500-833"},
    {"HeadTransportErrorSaysNo", 200, "bytes", 500, true, true, false, false, std::nullopt},
    // Ranges are joined only when If-Range can hold them to one entity: a strong validator.
    {"NoValidatorSaysNoWithoutTheRangedTest", 200, "bytes", 500, false, true, false, false, std::nullopt, {}},
    {"WeakEntityTagSaysNo", 200, "bytes", 500, false, true, false, false, std::nullopt, {{"ETag", "W/\"w1\""}}},
    {"DateOfTheSameSecondAsTheAnswerSaysNo",
     200,
     "bytes",
     500,
     false,
     true,
     false,
     false,
     std::nullopt,
     {{"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"}, {"Date", "Wed, 21 Oct 2015 07:28:00 GMT"}}},
    {"DateASecondOlderThanTheAnswerSaysYes",
     200,
     "bytes",
     500,
     false,
     true,
     false,
     true,
     std::nullopt,
     {{"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"}, {"Date", "Wed, 21 Oct 2015 07:28:01 GMT"}}},
    {"DateWithoutTheAnswersDateSaysNo",
     200,
     "bytes",
     500,
     false,
     true,
     false,
     false,
     std::nullopt,
     {{"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"}, {"Date", "garbage"}}},
    {"StrongEntityTagBesideAWeakDateSaysYes",
     200,
     "bytes",
     500,
     false,
     true,
     false,
     true,
     std::nullopt,
     {{"ETag", "\"p2\""},
      {"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"},
      {"Date", "Wed, 21 Oct 2015 07:28:00 GMT"}}},
};

// The case name becomes part of the test's name, so it must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Probe, ::testing::ValuesIn(probeCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace

} // namespace fardel
