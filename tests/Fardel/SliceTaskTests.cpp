// The sliced transfer: how the file is cut, how fragments are scheduled and retried, and what
// suspension, cancellation and a failing network do.

#include "tests/Fardel/DownloadTestSupport.h"

#include "Support/PropertyList.h"

#include <algorithm>
#include <condition_variable>
#include <gtest/gtest.h>
#include <numeric>
#include <set>
#include <thread>

namespace fardel {

namespace fs = std::filesystem;

namespace {

// The library cuts by its own slice size; this copy has to match it, because the expected Range
// headers and record texts are computed from it.
constexpr std::int64_t slice = 5242880;
// Compared with the log character by character, after the error prefix.
constexpr char networkLoss[] = "下载中止，可能由于网络断开连接";

// A file served with ranges, whose GET answers a test can hold back per range.
class SlicedServer {
public:
    explicit SlicedServer(std::size_t size, unsigned seed = 1)
    {
        file_.content = patternedContent(size, seed);
        // Runs while the test's own thread may be changing gates or the fault, hence the lock. The
        // gate is set before the fault runs, so a fault can replace it. Requests other than GET
        // get the plain reply.
        server_.setHandler([this](const FaultServer::Request& request) {
            auto reply = file_.reply(request);
            if (request.method == "GET") {
                std::lock_guard lock(mutex_);
                if (auto range = requestedRange(request)) {
                    // Gates are keyed by the first byte of the range. The entry stays in the map,
                    // so a repeated request for the same range meets the same gate.
                    if (auto gate = gates_.find(range->first); gate != gates_.end()) {
                        reply.gate = gate->second;
                    }
                }
                if (fault_) {
                    // Called with the mutex held: a fault that calls holdBack or setFault on this
                    // server would deadlock.
                    fault_(request, reply);
                }
            }
            return reply;
        });
        // Started last, after content and handler are in place, so no request can arrive before
        // there is something to answer it.
        server_.start();
    }

    // GETs for the range starting at `location` wait until the returned gate opens.
    std::shared_ptr<FaultServer::Gate> holdBack(std::uint64_t location)
    {
        std::lock_guard lock(mutex_);
        auto gate = std::make_shared<FaultServer::Gate>();
        gates_[location] = gate;
        return gate;
    }
    void setFault(std::function<void(const FaultServer::Request&, FaultServer::Reply&)> fault)
    {
        std::lock_guard lock(mutex_);
        fault_ = std::move(fault);
    }

    const std::string& content() const { return file_.content; }
    FaultServer& server() { return server_; }
    std::string url(const std::string& path) { return server_.url(path); }

    // A multiset, because parallel requests arrive in no fixed order while a range fetched twice
    // must still count twice.
    std::multiset<std::string> ranges(const std::string& path) const
    {
        auto all = rangeHeaders(server_, path);
        return {all.begin(), all.end()};
    }

private:
    ServedFile file_;
    FaultServer server_;
    std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<FaultServer::Gate>> gates_;
    std::function<void(const FaultServer::Request&, FaultServer::Reply&)> fault_;
};

std::string rangeHeader(std::int64_t location, std::int64_t length)
{
    // The last position in a Range header is inclusive, hence the minus one: location 0 and length
    // 5242880 give "Bytes=0-5242879". The tests compare the whole text, capital B included.
    return "Bytes=" + std::to_string(location) + "-" + std::to_string(location + length - 1);
}

std::optional<PlistDictionary> record(const std::string& url)
{
    // Reads the file anew on each call, so it can be polled while the transfer runs. Callers test
    // the result before using it, since a poll may come before the first record.
    return readPropertyListDictionary(sliceCacheFolder(url) / "temp.plist");
}

// A missing key or a value that is no array gives an empty list. An entry that is no string
// becomes "?", so it shows up in a comparison instead of vanishing.
std::vector<std::string> recordedRanges(const PlistDictionary& dictionary)
{
    std::vector<std::string> texts;
    if (auto found = dictionary.find("FailureRanges"); found != dictionary.end() && found->second.array()) {
        for (const auto& entry : *found->second.array()) {
            texts.push_back(entry.string() ? *entry.string() : "?");
        }
    }
    return texts;
}

// Gives -1 for a missing key or a value that is no integer, which keeps both apart from a recorded
// 0.
std::int64_t recordedInteger(const PlistDictionary& dictionary, const char* key)
{
    auto found = dictionary.find(key);
    return found == dictionary.end() ? -1 : found->second.integerValue().value_or(-1);
}

TEST(SliceTask, TwelveMillionBytesAreThreeRangesAndTheRecordFollowsTheOneThatFinishesFirst)
{
    LibraryLog log;
    SlicedServer served(12000000, 2);
    // With the first and third slices held, the middle one is the only one that can finish, which
    // makes the record's content predictable.
    auto first = served.holdBack(0);
    auto third = served.holdBack(10485760);
    const std::string url = served.url("/slices/twelve.bin");
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();

    // A written length of exactly one slice means the middle range is recorded. Nothing more can
    // be recorded until the gates open, so the checks below read a record that stands still.
    ASSERT_TRUE(waitUntil([&] {
        auto now = record(url);
        return now && recordedInteger(*now, "WrittenLength") == slice;
    }));
    EXPECT_EQ(served.ranges("/slices/twelve.bin"),
              (std::multiset<std::string>{rangeHeader(0, slice), rangeHeader(slice, slice),
                                          rangeHeader(2 * slice, 1514240)}));
    auto now = record(url);
    EXPECT_EQ(recordedInteger(*now, "ExpectedLength"), 12000000);
    // The list has a gap where the middle range was, so the record can describe ranges that finish
    // out of order.
    EXPECT_EQ(recordedRanges(*now), (std::vector<std::string>{"{0, 5242880}", "{10485760, 1514240}"}));
    EXPECT_EQ(*now->at("URL").string(), url);
    EXPECT_TRUE(readWhole(sliceCacheFolder(url) / "temp.plist").starts_with("<?xml")) << "an XML property list";
    EXPECT_TRUE(task->isRunning());

    first->open();
    third->open();
    auto completion = observer.waitForCompletion();
    // The message is evaluated only when the assertion fails. It then takes a completion without a
    // file to carry an error.
    ASSERT_TRUE(completion && completion->file) << (completion ? completion->error->description() : "no completion");
    EXPECT_EQ(sha256(readWhole(*completion->file)), sha256(served.content()));
    EXPECT_EQ(completion->queueLabel, "com.Folvane.NESlice.Serial.Download");
    EXPECT_FALSE(fs::exists(sliceCacheFolder(url))) << "the cache folder is removed";
    EXPECT_FALSE(task->isRunning());
    EXPECT_TRUE(log.contains("【信息】--------- 采用分片下载 ----------"));
    EXPECT_TRUE(log.contains("【信息】文件名：twelve.bin"));
    EXPECT_TRUE(log.contains("【信息】文件大小：12000000"));
    EXPECT_TRUE(log.contains("【信息】分片大小：5242880"));
    auto progress = observer.progress();
    ASSERT_FALSE(progress.empty());
    // Steps come from three ranges downloading side by side, so the total is rebuilt here from the
    // steps and compared with the one reported.
    std::int64_t sum = 0;
    for (const auto& step : progress) {
        sum += step.step;
        EXPECT_EQ(step.done, sum) << "the second value is the running total of the steps, as for one stream";
        EXPECT_EQ(step.total, 12000000);
        EXPECT_LE(step.done, 12000000);
    }
    EXPECT_EQ(progress.back().done, 12000000);
}

// Holds every record write of sliced transfers back until it is let go (or the test ends).
class HeldRecordWrites {
public:
    HeldRecordWrites()
    {
        // The hook blocks the thread that is about to write a record. Once free_ is set it stays
        // set, so later writes pass without waiting.
        FardelTesting::setBeforeRecordWrite([this] {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [&] { return free_; });
        });
    }
    ~HeldRecordWrites()
    {
        // The release must come before the hook is removed: a writer already waiting inside it
        // would otherwise never wake. The hook captures this object, so it must not stay installed
        // after the destructor.
        release();
        FardelTesting::setBeforeRecordWrite(nullptr);
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        free_ = true;
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool free_ = false;
};

TEST(SliceTask, FiveFragmentsRunAtOnceAndTheSixthStartsWhenTheFirstHasArrived)
{
    SlicedServer served(31457280, 3);
    std::vector<std::shared_ptr<FaultServer::Gate>> gates;
    for (int i = 0; i < 6; ++i) { // the sixth as well, so that it is still on its way when the record lands
        gates.push_back(served.holdBack(static_cast<std::uint64_t>(i) * slice));
    }
    // Installed before the task is resumed, so that the very first record write is already held.
    HeldRecordWrites held;
    const std::string url = served.url("/slices/six.bin");
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();
    ASSERT_TRUE(waitUntil([&] { return served.ranges("/slices/six.bin").size() == 5; }));
    // The absence of a request cannot be waited for, so a sixth one gets 100 ms to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(served.ranges("/slices/six.bin").count(rangeHeader(5 * slice, slice)), 0u)
        << "a sixth fragment started early";

    // The slice's bytes arrive; its record is held back, and the next slice starts all the same.
    gates[2]->open();
    ASSERT_TRUE(waitUntil([&] { return served.ranges("/slices/six.bin").count(rangeHeader(5 * slice, slice)) == 1; }));
    auto before = record(url);
    // Accepts no record at all, a record without the key (-1) and a record that counts nothing
    // (0).
    EXPECT_TRUE(!before || recordedInteger(*before, "WrittenLength") <= 0) << "counted before its record was let go";

    held.release();
    ASSERT_TRUE(waitUntil([&] {
        auto now = record(url);
        return now && recordedInteger(*now, "WrittenLength") == slice;
    }));
    auto now = record(url);
    // The value is read as the position handed out so far: it would be 26214400 if the sixth slice
    // had not yet been handed out.
    EXPECT_EQ(recordedInteger(*now, "ExpectedLength"), 6 * slice)
        << "the sixth slice was handed out before this record";
    EXPECT_EQ(recordedRanges(*now),
              (std::vector<std::string>{"{0, 5242880}", "{5242880, 5242880}", "{15728640, 5242880}",
                                        "{20971520, 5242880}", "{26214400, 5242880}"}))
        << "the ranges in flight stay unfinished";
    // The third gate is already open; opening it again is harmless to the loop's purpose of
    // letting the other five go.
    for (auto& gate : gates) {
        gate->open();
    }
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(deliveredExactly(completion, served.content()));
    EXPECT_EQ(served.ranges("/slices/six.bin").size(), 6u) << "no range was fetched twice";
}

TEST(SliceTask, NoRangeIsCountedBeforeItsBytesAreOnDisk)
{
    // The flushes and the record writes of the transfer are watched in the order the disk work
    // does them: no record may count more bytes than the flushes before it brought to disk.
    std::mutex mutex;
    // These three are filled by the library's callbacks and read by the test, so the mutex guards
    // them on both sides.
    std::uint64_t flushed = 0;
    std::vector<std::int64_t> recorded;
    std::vector<std::string> countedEarly;
    FardelTesting::setFlushObserver([&](std::uint64_t bytes) {
        std::lock_guard lock(mutex);
        flushed += bytes;
    });
    FardelTesting::setRecordObserver([&](std::int64_t writtenLength) {
        std::lock_guard lock(mutex);
        recorded.push_back(writtenLength);
        // Both numbers are compared under the same lock as the flush count. A negative length
        // would turn into a huge unsigned number and be listed as well.
        if (static_cast<std::uint64_t>(writtenLength) > flushed) {
            countedEarly.push_back(std::to_string(writtenLength) + " counted, " + std::to_string(flushed) + " on disk");
        }
    });
    SlicedServer served(31457280, 12);
    auto task = Fardel::download(served.url("/slices/flushed.bin"));
    DownloadObserver observer;
    observer.start(*task);
    auto completion = observer.waitForCompletion();
    // The observers capture local variables by reference, so they are removed before the first
    // assertion that can leave the test.
    FardelTesting::setFlushObserver(nullptr);
    FardelTesting::setRecordObserver(nullptr);
    ASSERT_TRUE(deliveredExactly(completion, served.content()));
    std::lock_guard lock(mutex);
    EXPECT_TRUE(countedEarly.empty()) << countedEarly.front();
    // Equality also rules out bytes flushed twice: six slices of 5242880 give exactly 31457280.
    EXPECT_EQ(flushed, 31457280u) << "every range was brought to disk";
    ASSERT_FALSE(recorded.empty());
    // Equal neighbours pass, so a record may be written again without a new range in it.
    EXPECT_TRUE(std::is_sorted(recorded.begin(), recorded.end())) << "a record counted less than the one before";
}

// The delivered file is the served file, byte for byte, whatever the size.
class SliceIntegrity : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SliceIntegrity, TheDeliveredFileHasTheServedDigest)
{
    const std::size_t size = GetParam();
    SlicedServer served(size, static_cast<unsigned>(size));
    const std::string path = "/integrity/" + std::to_string(size) + ".bin";
    auto task = Fardel::download(served.url(path));
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion && completion->file) << (completion ? completion->error->description() : "no completion");
    EXPECT_EQ(sha256(readWhole(*completion->file)), sha256(served.content()));
    // Division rounded up: 5242880 gives 1 slice, while 5242881 gives (5242881 + 5242879) /
    // 5242880 = 2.
    const std::size_t slices = (size + slice - 1) / slice;
    EXPECT_EQ(served.ranges(path).size(), slices);
    if (size < static_cast<std::size_t>(slice)) {
        EXPECT_EQ(*served.ranges(path).begin(), rangeHeader(0, static_cast<std::int64_t>(size)))
            << "one fragment of the file's length";
    }
    fs::remove(*completion->file);
}

// Three sizes sit around the slice boundary: one byte below it, exactly on it and one byte above,
// where the second slice is a single byte long.
INSTANTIATE_TEST_SUITE_P(Sizes, SliceIntegrity, ::testing::Values(1, 1000, 5242879, 5242880, 5242881, 12000000),
                         [](const auto& testInfo) { return "Bytes" + std::to_string(testInfo.param); });

TEST(SliceTask, EveryFragmentFailingEndsInTheNetworkLossErrorAndResumeFinishes)
{
    RetryDelayScale quick(0.0);
    LibraryLog log;
    SlicedServer served(12000000, 4);
    // Read by the server's handler while the test changes it, hence atomic.
    std::atomic<bool> broken{true};
    served.setFault(
        [&](const FaultServer::Request&, FaultServer::Reply& reply) { reply.closeWithoutAnswer = broken.load(); });
    const std::string url = served.url("/slices/offline.bin");
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.attach(*task);
    std::mutex toldMutex;
    std::vector<std::int64_t> told;
    task->setRetryHandler([&](std::int64_t attempt) {
        std::lock_guard lock(toldMutex);
        told.push_back(attempt);
    });
    task->resume();
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(endedWith(completion, networkLossError()));
    EXPECT_FALSE(task->isRunning());
    {
        // Three ranges retry side by side: each count is told once, in order.
        std::lock_guard lock(toldMutex);
        // Expects 1 to 80 once, although three ranges with 80 retries make 240 attempts: the
        // handler hears of a count when the first range reaches it.
        std::vector<std::int64_t> expected(80);
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(told, expected);
    }
    EXPECT_TRUE(log.contains(std::string("【错误】") + networkLoss));
    // One line for each of the three ranges that 12000000 bytes are cut into.
    EXPECT_EQ(log.countStartingWith("【错误】offline.bin: 分片下载失败！<NERange: "), 3u);
    EXPECT_GE(log.countStartingWith("【警告】分片超时，准备重新下载! <NERange: "), 3u * 80u);

    // Resumed while still broken, the ranges count again from 1; then the network comes back.
    {
        // Emptied before resuming, so that the first entry afterwards belongs to the second round.
        std::lock_guard lock(toldMutex);
        told.clear();
    }
    task->resume();
    // Waits for a retry in the second round before the network is repaired; otherwise the ranges
    // might succeed at once and no count would be told.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(toldMutex);
        return !told.empty();
    }));
    broken = false;
    // The observer still holds the failed completion, so this asks for the second one.
    completion = observer.waitForCompletion(2);
    ASSERT_TRUE(completion && completion->file) << (completion ? completion->error->description() : "no completion");
    EXPECT_EQ(sha256(readWhole(*completion->file)), sha256(served.content()));
    std::lock_guard lock(toldMutex);
    EXPECT_EQ(told.front(), 1);
}

TEST(SliceTask, OneFailingFragmentLosesOnlyItsSlotUntilItIsTheLastOne)
{
    RetryDelayScale quick(0.0);
    SlicedServer served(31457280, 5);
    std::atomic<bool> broken{true};
    served.setFault([&](const FaultServer::Request& request, FaultServer::Reply& reply) {
        auto range = requestedRange(request);
        // Matches the first slice alone. The other five succeed, so the download can go on until
        // this range is the last one left.
        if (range && range->first == 0 && broken) {
            reply.closeWithoutAnswer = true;
        }
    });
    const std::string url = served.url("/slices/onebad.bin");
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(endedWith(completion, networkLossError()));
    auto now = record(url);
    ASSERT_TRUE(now);
    EXPECT_EQ(recordedInteger(*now, "WrittenLength"), 31457280 - slice) << "every other range was finished first";
    EXPECT_EQ(recordedRanges(*now), std::vector<std::string>{"{0, 5242880}"});
    // Leaves time for a mistaken second report to arrive before the completions are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(observer.completions().size(), 1u) << "reported once";

    broken = false;
    task->resume();
    completion = observer.waitForCompletion(2);
    ASSERT_TRUE(completion && completion->file);
    EXPECT_EQ(sha256(readWhole(*completion->file)), sha256(served.content()));
}

TEST(SliceTask, TheFailureIsReportedOnlyOnceTheRecordCountsEveryFinishedRange)
{
    // Every record write is held back, and the first range's answer waits until every other
    // range has arrived and the record before the last one has landed; then it breaks off and
    // every retry fails at once, while the record counting the last range is on its way. The
    // failure must wait for that record.
    RetryDelayScale quick(0.0);
    FardelTesting::setRecordWriteDelay(std::chrono::milliseconds(500));
    auto firstAnswer = std::make_shared<FaultServer::Gate>(); // outlives the server's threads
    SlicedServer served(31457280, 7);
    served.setFault([&](const FaultServer::Request& request, FaultServer::Reply& reply) {
        auto range = requestedRange(request);
        if (range && range->first == 0) {
            // While the gate is closed the answer is held and then cut before its first byte. Once
            // it is open, the retries are refused without waiting.
            if (firstAnswer->isOpen()) {
                reply.closeWithoutAnswer = true;
            } else {
                reply.gate = firstAnswer;
                reply.cutAfter = 0;
            }
        }
    });
    const std::string url = served.url("/slices/heldrecord.bin");
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();
    // Progress counts bytes that arrived, recorded or not, so it can reach 26214400 while the last
    // of the five records is still delayed.
    const bool othersArrived = observer.waitForProgressAtLeast(31457280 - slice);
    const auto recordedBeforeTheLast = [&] {
        auto now = record(url);
        // 31457280 less two slices is 20971520: four of the five other ranges are recorded, and
        // the fifth record is the one still to come.
        return now && recordedInteger(*now, "WrittenLength") == 31457280 - 2 * slice;
    };
    // Gives up after 3000 rounds of 10 ms, about 30 seconds, without failing here, so that the
    // gate below is opened in any case.
    for (int waited = 0; othersArrived && !recordedBeforeTheLast() && waited < 3000; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    firstAnswer->open();
    auto completion = observer.waitForCompletion();
    // Read straight after the completion and without polling: a failure reported before the last
    // record landed would show 20971520 here.
    auto now = record(url);
    // The delay is a setting shared by all tests, so it is reset before an assertion can end this
    // one.
    FardelTesting::setRecordWriteDelay(std::chrono::milliseconds(0));
    ASSERT_TRUE(othersArrived);
    ASSERT_TRUE(endedWith(completion, networkLossError()));
    ASSERT_TRUE(now);
    EXPECT_EQ(recordedInteger(*now, "WrittenLength"), 31457280 - slice);
    EXPECT_EQ(recordedRanges(*now), std::vector<std::string>{"{0, 5242880}"});
}

TEST(SliceTask, ARangeCutAfterSomeOfItsBytesEveryTimeEndsAfterItsAttempts)
{
    // Bytes of a cut answer move nothing on: the range is fetched whole again, and after
    // eighty such attempts the download ends instead of fetching it without end.
    RetryDelayScale quick(0.0);
    // Shorter than a slice, so there is one range and the number of requests equals its number of
    // attempts.
    SlicedServer served(3000000, 14);
    served.setFault([](const FaultServer::Request&, FaultServer::Reply& reply) { reply.cutAfter = 100000; });
    auto task = Fardel::download(served.url("/slices/always-cut.bin"));
    DownloadObserver observer;
    observer.start(*task);
    ASSERT_TRUE(endedWith(observer.waitForCompletion(), networkLossError()));
    EXPECT_EQ(served.ranges("/slices/always-cut.bin").size(), 81u) << "the first attempt and 80 retries";
    // Repeated attempts deliver the same first 100000 bytes, so the running total must stop there
    // instead of growing with each retry.
    for (const auto& step : observer.progress()) {
        EXPECT_LE(step.done, 100000) << "the bytes of the repeated attempts were counted again";
    }
}

TEST(SliceTask, ACutRangeIsFetchedAgainWithoutCountingItsBytesTwice)
{
    RetryDelayScale quick(0.0);
    SlicedServer served(12000000, 6);
    std::atomic<int> cuts{0};
    served.setFault([&](const FaultServer::Request& request, FaultServer::Reply& reply) {
        auto range = requestedRange(request);
        // The counter is raised only when the range matches, because && stops earlier otherwise.
        // The first request for the second slice is cut and the next one is answered whole.
        if (range && range->first == static_cast<std::uint64_t>(slice) && cuts++ == 0) {
            // 3145728 of the slice's 5242880 bytes are sent, so the repeated request delivers
            // these bytes a second time.
            reply.cutAfter = 3 * 1024 * 1024;
        }
    });
    const std::string url = served.url("/slices/cut.bin");
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion && completion->file);
    EXPECT_EQ(sha256(readWhole(*completion->file)), sha256(served.content()));
    EXPECT_EQ(served.ranges("/slices/cut.bin").count(rangeHeader(slice, slice)), 2u);
    std::int64_t previous = 0;
    for (const auto& step : observer.progress()) {
        EXPECT_GE(step.done, previous) << "progress never goes back";
        EXPECT_LE(step.done, 12000000);
        previous = step.done;
    }
    EXPECT_EQ(previous, 12000000);
}

TEST(SliceTask, AnswersLongerThanTheRangeAreFetchedAgainAndNeverOverCounted)
{
    RetryDelayScale quick(0.001);
    SlicedServer served(6000000, 7);
    served.setFault([&](const FaultServer::Request& request, FaultServer::Reply& reply) {
        auto range = requestedRange(request);
        if (range && range->first == 0) {
            // Answers bytes 0 to 5242879 with the whole 6000000, which is 757120 bytes too many.
            reply.status = 200;
            reply.headers.clear();
            reply.body = served.content(); // the whole file for the first range
        }
    });
    const std::string url = served.url("/slices/long.bin");
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();
    // A third request shows that the range is being repeated. The fault never lets it succeed, so
    // the test ends by cancelling instead of waiting for a file.
    ASSERT_TRUE(waitUntil([&] { return served.ranges("/slices/long.bin").count(rangeHeader(0, slice)) >= 3; }));
    task->cancel();
    EXPECT_TRUE(observer.completions().empty());
    for (const auto& step : observer.progress()) {
        EXPECT_LE(step.done, 6000000);
    }
}

TEST(SliceTask, SuspendPausesEveryFragmentAndResumeContinuesThem)
{
    SlicedServer served(12000000, 8);
    // Slows the answers down so that the transfer is still under way when it is suspended.
    served.setFault([](const FaultServer::Request&, FaultServer::Reply& reply) { reply.bytesPerSecond = 4000000; });
    const std::string url = served.url("/slices/suspend.bin");
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();
    ASSERT_TRUE(observer.waitForProgressAtLeast(1000000));
    std::atomic<bool> suspended{false};
    task->suspend([&] { suspended = true; });
    // The task stops counting as running as soon as suspend returns; the callback may come later
    // and is waited for separately.
    EXPECT_FALSE(task->isRunning());
    ASSERT_TRUE(waitUntil([&] { return suspended.load(); }));
    // Taken after the callback, since reports may still arrive between the call and the callback.
    const std::size_t reportsAtSuspension = observer.progress().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(observer.progress().size(), reportsAtSuspension) << "no progress reports while suspended";
    const std::size_t requestsAtSuspension = served.ranges("/slices/suspend.bin").size();

    task->resume();
    EXPECT_TRUE(task->isRunning());
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion && completion->file);
    EXPECT_EQ(sha256(readWhole(*completion->file)), sha256(served.content()));
    // An unchanged number of requests shows that the resumed transfer used the open connections
    // and asked for nothing again.
    EXPECT_EQ(served.ranges("/slices/suspend.bin").size(), requestsAtSuspension) << "the paused requests went on";
}

TEST(SliceTask, ARangeWhoseAnswerHasNotEndedWhenSuspendedFinishesAfterResume)
{
    SlicedServer served(300000, 10);
    auto end = std::make_shared<FaultServer::Gate>();
    served.setFault([&](const FaultServer::Request&, FaultServer::Reply& reply) {
        // Without a length the client cannot tell that 300000 bytes are all of it. The end gate
        // delays the close, so the request is unfinished although its bytes are there.
        reply.sendContentLength = false; // the answer ends when the connection closes
        reply.endGate = end;
    });
    const std::string url = served.url("/slices/unended.bin");
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();
    ASSERT_TRUE(observer.waitForProgressAtLeast(300000)) << "every byte of the range arrives";
    std::atomic<bool> suspended{false};
    task->suspend([&] { suspended = true; });
    ASSERT_TRUE(waitUntil([&] { return suspended.load(); }));

    task->resume();
    // Opened only after the resume, so the end of the answer reaches a request that has been
    // paused and continued.
    end->open();
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion && completion->file) << (completion ? completion->error->description() : "no completion");
    EXPECT_EQ(sha256(readWhole(*completion->file)), sha256(served.content()));
    EXPECT_EQ(served.ranges("/slices/unended.bin").size(), 1u) << "the paused request went on";
}

TEST(SliceTask, AFinishedTransferSuspendedAndResumedDownloadsAgain)
{
    SlicedServer served(400000, 11);
    const std::string url = served.url("/slices/again.bin");
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();
    auto first = observer.waitForCompletion();
    ASSERT_TRUE(first && first->file);
    std::atomic<bool> suspended{false};
    // Nothing is in flight any more, yet the callback must still be called.
    task->suspend([&] { suspended = true; });
    ASSERT_TRUE(waitUntil([&] { return suspended.load(); }));

    task->resume();
    auto second = observer.waitForCompletion(2);
    ASSERT_TRUE(second && second->file) << (second ? second->error->description() : "no completion");
    // The second download has to get a path of its own, so the file delivered first is not
    // replaced.
    EXPECT_NE(*second->file, *first->file);
    EXPECT_EQ(sha256(readWhole(*second->file)), sha256(served.content()));
    // One request for each download: 400000 bytes fit in a single slice, and the second run
    // fetches them afresh.
    EXPECT_EQ(served.ranges("/slices/again.bin").size(), 2u);
    EXPECT_FALSE(task->isRunning());
}

TEST(SliceTask, CancelRemovesTheCacheFolderAndAResumeStartsFromTheFirstByte)
{
    SlicedServer served(12000000, 9);
    auto first = served.holdBack(0);
    const std::string url = served.url("/slices/cancel.bin");
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();
    ASSERT_TRUE(waitUntil([&] {
        auto now = record(url);
        // 12000000 - 5242880 = 6757120, so the second and third ranges are recorded while the
        // first is held. The cancel therefore has recorded work to discard.
        return now && recordedInteger(*now, "WrittenLength") == 12000000 - slice;
    }));
    task->cancel();
    EXPECT_FALSE(task->isRunning());
    // Polled, because the folder may still be there when cancel returns.
    ASSERT_TRUE(waitUntil([&] { return !fs::exists(sliceCacheFolder(url)); }));
    // Lets the held answer go after the cancel and gives it 200 ms, so that a completion wrongly
    // caused by it would be seen.
    first->open();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(observer.completions().empty()) << "a cancelled transfer completes nothing";

    task->resume();
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion && completion->file);
    EXPECT_EQ(sha256(readWhole(*completion->file)), sha256(served.content()));
    // The second range was already recorded before the cancel. Its second request shows that the
    // resumed transfer did not build on that record.
    EXPECT_EQ(served.ranges("/slices/cancel.bin").count(rangeHeader(slice, slice)), 2u)
        << "fetched again from the start";
}

} // namespace

} // namespace fardel
