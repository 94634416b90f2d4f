// What a sliced transfer takes from an answer: only a 206 whose Content-Range is the asked
// range of the file it fetches. Other answers are failed attempts with a limit; an answer of a
// changed file starts the download over; If-Range carries the file's validator.

#include "tests/Fardel/DownloadTestSupport.h"

#include "Support/PropertyList.h"

#include <gtest/gtest.h>

namespace fardel {

namespace fs = std::filesystem;

namespace {

// The length of a full range. A file of 12,000,000 bytes is fetched as 0-5242879, 5242880-10485759
// and 10485760-11999999, the last one 1,514,240 bytes long, while a file of 300,000 bytes fits
// into one range.
constexpr std::int64_t slice = 5242880;

// A ranged file whose GET answers a test rewrites.
struct Served {
    ServedFile file;
    FaultServer server;
    // Guards `file` and `fault`, which the handler reads for each request while the test's thread
    // may change them.
    std::mutex mutex;
    std::function<void(const FaultServer::Request&, FaultServer::Reply&)> fault;

    explicit Served(std::size_t size, unsigned seed)
    {
        file.content = patternedContent(size, seed);
        server.setHandler([this](const FaultServer::Request& request) {
            std::lock_guard lock(mutex);
            auto reply = file.reply(request);
            // The fault runs on the finished reply and with the lock held. It must not call
            // setFault, change or content, which would lock the same non-recursive mutex again. In
            // return, counters that only the fault touches need no lock, since two requests cannot
            // run it at once.
            if (request.method == "GET" && fault) {
                fault(request, reply);
            }
            return reply;
        });
        // Starts only after the handler is in place, so the first request already finds the file.
        server.start();
    }
    void setFault(std::function<void(const FaultServer::Request&, FaultServer::Reply&)> rewrite)
    {
        std::lock_guard lock(mutex);
        fault = std::move(rewrite);
    }
    // The whole edit happens under one lock, so no answer can mix the new content with the old
    // entity tag.
    void change(const std::function<void(ServedFile&)>& edit)
    {
        std::lock_guard lock(mutex);
        edit(file);
    }
    std::string content()
    {
        std::lock_guard lock(mutex);
        return file.content;
    }
};

// `last` is inclusive, as in HTTP: the tail of a 300,000-byte file from byte 1000 on is "bytes
// 1000-299999/300000".
std::string contentRange(std::uint64_t first, std::uint64_t last, std::uint64_t total)
{
    return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(total);
}

// Answers that are not the asked range, given for every GET of a one-range file.
struct UnusableCase {
    const char* name;
    std::function<void(const std::string& content, FaultServer::Reply& reply)> answer;
    // The head is the asked range, so its bytes count (never beyond the range).
    bool headIsTheRange = false;
};

void PrintTo(const UnusableCase& value, std::ostream* out)
{
    *out << value.name;
}

class UnusableAnswer : public ::testing::TestWithParam<UnusableCase> {};

// The fault spoils every GET, so the single range uses up its attempts and the download ends with
// an error. The delay scale of zero spares the test the pauses between 80 retries.
TEST_P(UnusableAnswer, IsAFailedAttemptAndTheDownloadEndsWithTheNetworkLossError)
{
    RetryDelayScale quick(0.0);
    LibraryLog log;
    Served served(300000, 131);
    // Reads file.content directly, because content() would lock the mutex that is already held
    // while a fault runs.
    served.setFault(
        [&](const FaultServer::Request&, FaultServer::Reply& reply) { GetParam().answer(served.file.content, reply); });
    const std::string path = std::string("/answers/") + GetParam().name + ".bin";
    auto task = Fardel::download(served.server.url(path));
    DownloadObserver observer;
    observer.start(*task);
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(endedWith(completion, networkLossError()));
    EXPECT_EQ(served.server.requests("GET", path).size(), 81u) << "the first attempt and 80 retries";
    // One warning announces each retry. The 81st failure has no retry after it, so it adds no
    // warning and ends the download.
    EXPECT_EQ(log.countStartingWith("【警告】分片数据异常，准备重新下载! <NERange: "), 80u);
    for (const auto& step : observer.progress()) {
        // For the truncated answer the bound is the range itself, however many attempts bring its
        // head again; for the others not a single byte may show up in the progress.
        EXPECT_LE(step.done, GetParam().headIsTheRange ? 300000 : 0) << "bytes of an unusable answer were counted";
    }
    // Leaves time for a repeated completion to arrive before they are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(observer.completions().size(), 1u);
}

const UnusableCase unusableCases[] = {
    {"WholeFileInsteadOfTheRange",
     [](const std::string& content, FaultServer::Reply& reply) {
         // The body holds exactly the bytes of the asked range, yet it comes as a 200 without
         // Content-Range, so it is a failed attempt all the same.
         reply = FaultServer::Reply::with(200, content);
         reply.headers.emplace_back("Accept-Ranges", "bytes");
     }},
    {"ServerError",
     [](const std::string&, FaultServer::Reply& reply) { reply = FaultServer::Reply::with(500, "<html>oops</html>"); }},
    {"ErrorPageAsLongAsTheRange",
     [](const std::string& content, FaultServer::Reply& reply) {
         // As long as the range, so a check of the length alone would take the page for file
         // content.
         reply = FaultServer::Reply::with(200, std::string(content.size(), '!'));
     }},
    {"PartialAnswerOfAnotherRange",
     [](const std::string& content, FaultServer::Reply& reply) {
         // Sends 299,000 bytes labelled 1000-299999/300000: a well-formed 206, but not of the
         // range that starts at 0.
         reply = FaultServer::Reply::with(206, content.substr(1000));
         reply.headers.emplace_back("Content-Range", contentRange(1000, content.size() - 1, content.size()));
     }},
    {"PartialAnswerWithoutContentRange",
     [](const std::string& content, FaultServer::Reply& reply) { reply = FaultServer::Reply::with(206, content); }},
    {"PartialAnswerEndingShortOfTheRange",
     [](const std::string& content, FaultServer::Reply& reply) {
         // The header promises bytes 0 to 299999, but only 1,000 bytes follow. Without a
         // Content-Length the missing 299,000 show only when the body is compared with the range.
         reply = FaultServer::Reply::with(206, content.substr(0, 1000));
         reply.headers.emplace_back("Content-Range", contentRange(0, content.size() - 1, content.size()));
         reply.sendContentLength = false; // ends cleanly when the connection closes
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, UnusableAnswer, ::testing::ValuesIn(unusableCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(SliceAnswer, ABusyServerIsRetriedAndTheFileArrivesWhole)
{
    RetryDelayScale quick(0.0);
    Served served(12000000, 132);
    std::map<std::uint64_t, int> attempts;
    served.setFault([&](const FaultServer::Request& request, FaultServer::Reply& reply) {
        auto range = requestedRange(request);
        // Counted by the first byte of the range. The value before the increment is tested, so the
        // counts 0 and 1 get the 503 and the third attempt goes through: three ranges times three
        // GETs make 9.
        if (range && attempts[range->first]++ < 2) {
            reply = FaultServer::Reply::with(503, "<html>503 busy</html>");
        }
    });
    const std::string url = served.server.url("/answers/busy.bin");
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.start(*task);
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(deliveredExactly(completion, served.content()));
    EXPECT_EQ(served.server.requests("GET", "/answers/busy.bin").size(), 9u)
        << "three ranges, each answered twice with 503";
    EXPECT_EQ(observer.progress().back().done, 12000000);
}

TEST(SliceAnswer, AServerThatAnswersTheRangedTestWithTheWholeBodyGetsOneStream)
{
    LibraryLog log;
    // As a plain static-file server without range support answers: no Accept-Ranges, and 200
    // with everything for a ranged GET.
    Served served(12000000, 133);
    served.change([](ServedFile& file) {
        file.acceptRanges = false;
        file.honourRanges = false;
    });
    auto task = Fardel::download(served.server.url("/answers/plain-server.bin"));
    DownloadObserver observer;
    observer.start(*task);
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(deliveredExactly(completion, served.content()));
    EXPECT_TRUE(log.contains("【信息】--------- 采用全量下载 ----------"));
    EXPECT_EQ(served.server.requests("GET", "/answers/plain-server.bin").size(), 2u)
        << "the ranged test and one stream";
}

// If-Range names the file: its strong entity tag, else its date (a second older than the
// answer's). Without either nothing would hold the ranges to one file: it comes in one answer.
struct ValidatorCase {
    const char* name;
    std::optional<std::string> entityTag;
    std::optional<std::string> lastModified;
    std::optional<std::string> expectedIfRange; // none: no ranges, one stream
};

void PrintTo(const ValidatorCase& value, std::ostream* out)
{
    *out << value.name;
}

class FragmentValidator : public ::testing::TestWithParam<ValidatorCase> {};

TEST_P(FragmentValidator, IsSentAsIfRangeWithEveryRange)
{
    Served served(12000000, 134);
    served.change([](ServedFile& file) {
        file.entityTag = GetParam().entityTag;
        file.lastModified = GetParam().lastModified;
    });
    const std::string path = std::string("/answers/validator-") + GetParam().name + ".bin";
    auto task = Fardel::download(served.server.url(path));
    DownloadObserver observer;
    observer.start(*task);
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(deliveredExactly(completion, served.content()));
    auto gets = served.server.requests("GET", path);
    // Without a usable validator the whole file comes in one plain GET, so neither header may be
    // there.
    if (!GetParam().expectedIfRange) {
        ASSERT_EQ(gets.size(), 1u);
        EXPECT_FALSE(gets.front().header("range")) << "a range of a file nothing identifies";
        EXPECT_FALSE(gets.front().header("if-range"));
        return;
    }
    ASSERT_EQ(gets.size(), 3u);
    for (const auto& get : gets) {
        // Both sides are optionals, so a range sent without If-Range fails here too.
        EXPECT_EQ(get.header("if-range"), GetParam().expectedIfRange) << get.header("range").value_or("");
    }
}

constexpr char date[] = "Wed, 21 Oct 2015 07:28:00 GMT";

// The columns are the served entity tag, the served date and the expected If-Range. HTTP does not
// allow a weak tag, one with the W/ prefix, in If-Range: with a date beside it the date is sent,
// and alone it counts as no validator.
const ValidatorCase validatorCases[] = {
    {"EntityTagBeforeTheDate", "\"e1\"", date, "\"e1\""},
    {"EntityTagAlone", "\"e2\"", std::nullopt, "\"e2\""},
    {"DateAlone", std::nullopt, date, date},
    {"WeakEntityTagGivesWayToTheDate", "W/\"w1\"", date, date},
    {"NoValidatorOneStream", std::nullopt, std::nullopt, std::nullopt},
    {"WeakEntityTagAloneOneStream", "W/\"w2\"", std::nullopt, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, FragmentValidator, ::testing::ValuesIn(validatorCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The file on the server is replaced while the download runs, after its first range was
// written: the download starts over and delivers the new file only.
struct ReplacementCase {
    const char* name;
    std::size_t newSize;
    std::optional<std::string> oldTag, newTag;
    std::optional<std::string> oldDate, newDate;
    bool serverHonoursIfRange;
};

void PrintTo(const ReplacementCase& value, std::ostream* out)
{
    *out << value.name;
}

class ReplacedWhileRunning : public ::testing::TestWithParam<ReplacementCase> {};

TEST_P(ReplacedWhileRunning, StartsOverAndDeliversTheNewFileOnly)
{
    const ReplacementCase& replacement = GetParam();
    // Shortened but not zero: the later ranges fail again and again until the file is replaced,
    // and the pauses help to keep them from using up their attempts meanwhile.
    RetryDelayScale quick(0.01);
    LibraryLog log;
    Served served(12000000, 135);
    served.change([&](ServedFile& file) {
        file.entityTag = replacement.oldTag;
        file.lastModified = replacement.oldDate;
        file.honourIfRange = replacement.serverHonoursIfRange;
    });
    std::atomic<bool> replaced{false};
    served.setFault([&](const FaultServer::Request& request, FaultServer::Reply& reply) {
        auto range = requestedRange(request);
        if (!replaced && range && range->first != 0) {
            reply.closeWithoutAnswer = true; // only the first range arrives before the change
        }
    });
    const std::string path = std::string("/answers/replaced-") + replacement.name + ".bin";
    const std::string url = served.server.url(path);
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.start(*task);
    // Waits for exactly one slice in the record, which shows that the first range of the old file
    // has been written. A record that is not readable yet, or lacks the key, just means another
    // look.
    ASSERT_TRUE(waitUntil([&] {
        auto record = readPropertyListDictionary(sliceCacheFolder(url) / "temp.plist");
        return record && record->contains("WrittenLength") && record->at("WrittenLength").integerValue() == slice;
    }));
    const std::string newContent = patternedContent(replacement.newSize, 136);
    served.change([&](ServedFile& file) {
        file.content = newContent;
        file.entityTag = replacement.newTag;
        file.lastModified = replacement.newDate;
    });
    // Set after the change: the other way round, a later range of the old file could still get
    // through and the replacement would come too late.
    replaced = true;

    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(deliveredExactly(completion, newContent)) << "bytes of the old file were delivered";
    EXPECT_TRUE(log.contains("【警告】" + fs::path(path).filename().string() +
                             ": 服务器上的文件已改变，从第一个字节重新下载！"));
    auto progress = observer.progress();
    // Both counts have to move to the new file. For the shorter one they end at 7,000,000, not at
    // the 12,000,000 the download began with.
    EXPECT_EQ(progress.back().done, static_cast<std::int64_t>(replacement.newSize));
    EXPECT_EQ(progress.back().total, static_cast<std::int64_t>(replacement.newSize));
}

// In the last case the server answers with ranges of the new file despite the old If-Range, and
// the length is the same as before. The new entity tag in the answer is then what gives the change
// away.
const ReplacementCase replacementCases[] = {
    {"SameLengthNewEntityTag", 12000000, "\"a1\"", "\"a2\"", std::nullopt, std::nullopt, true},
    {"LongerWithANewEntityTag", 14000000, "\"b1\"", "\"b2\"", std::nullopt, std::nullopt, true},
    {"ShorterWithANewDate", 7000000, std::nullopt, std::nullopt, date, "Thu, 22 Oct 2015 07:28:00 GMT", true},
    {"ServerIgnoresIfRangeButSendsTheNewTag", 12000000, "\"c1\"", "\"c2\"", std::nullopt, std::nullopt, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReplacedWhileRunning, ::testing::ValuesIn(replacementCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace

} // namespace fardel
