// The slice cache record: a sliced download continues from what "temp.plist" says, and a
// record that does not fit is not trusted.

#include "tests/Fardel/DownloadTestSupport.h"

#include "Support/PropertyList.h"

#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace fardel {

namespace fs = std::filesystem;

namespace {

// The length of a full slice. The larger files here are measured in it: 31,457,280 bytes are six
// slices, numbered 0 to 5, and 12,000,000 bytes are two slices and a rest of 1,514,240.
constexpr std::int64_t slice = 5242880;

// The end in the header is inclusive, hence the minus one: location 26214400 with 5242880 bytes
// gives "Bytes=26214400-31457279". The tests compare the text as a whole, so the spelling of the
// unit matters too.
std::string rangeHeader(std::int64_t location, std::int64_t length)
{
    return "Bytes=" + std::to_string(location) + "-" + std::to_string(location + length - 1);
}

// Lays down what an interrupted download of a file of `length` bytes (with the served file's
// entity tag) leaves: the record of what it wrote, the file it began with, and a data file
// holding the given bytes.
void prepareCache(const std::string& url, std::int64_t length, const std::string& dataFile, std::int64_t written,
                  std::int64_t expected, const std::vector<std::string>& unfinished, const std::string& recordURL = "")
{
    writeSliceEntity(url, length, servedEntityTag, recordURL);
    PlistArray ranges;
    for (const auto& text : unfinished) {
        ranges.emplace_back(text);
    }
    PlistDictionary record{
        {"URL", recordURL.empty() ? url : recordURL},
        {"WrittenLength", static_cast<long long>(written)},
        {"ExpectedLength", static_cast<long long>(expected)},
        {"FailureRanges", ranges},
    };
    // An empty string means that the write succeeded. ASSERT_EQ returns from the function it
    // stands in, which is why this helper has to return void.
    ASSERT_EQ(writePropertyListAtomically(sliceCacheFolder(url) / "temp.plist", PlistValue(record)), "");
    std::ofstream(sliceDataFile(url), std::ios::binary) << dataFile;
}

// Serves one file that stays as it is while the server runs, hence no lock. `configure` runs
// before the server starts, which makes it the place to change tags or dates. The handler holds
// `this`, so the object has to stay where it is.
struct Served {
    ServedFile file;
    FaultServer server;
    explicit Served(std::size_t size, unsigned seed, const std::function<void(ServedFile&)>& configure = nullptr)
    {
        file.content = patternedContent(size, seed);
        if (configure) {
            configure(file);
        }
        server.setHandler([this](const FaultServer::Request& request) { return file.reply(request); });
        server.start();
    }
};

// The record counts slices 0 and 1 as written and 26,214,400 bytes as handed out. Left are the
// three unfinished slices and slice 5, which begins at that very offset, so four GETs complete the
// file.
TEST(SliceRecord, ARestartFetchesTheNextNewSliceAndTheUnfinishedRangesOnly)
{
    Served served(31457280, 91);
    const std::string url = served.server.url("/record/restart.bin");
    // Slices 0 and 1 written; 2, 3 and 4 handed out and unfinished; slice 5 not handed out.
    std::string data = served.file.content.substr(0, 2 * slice);
    prepareCache(url, 31457280, data, 2 * slice, 26214400,
                 {"{10485760, 5242880}", "{15728640, 5242880}", "{20971520, 5242880}"});
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion && completion->file) << (completion ? completion->error->description() : "no completion");
    EXPECT_EQ(sha256(readWhole(*completion->file)), sha256(served.file.content));
    auto ranges = rangeHeaders(served.server, "/record/restart.bin");
    // The requests may arrive in any order. The multiset ignores the order but keeps duplicates,
    // so a slice fetched twice would show.
    EXPECT_EQ(std::multiset<std::string>(ranges.begin(), ranges.end()),
              (std::multiset<std::string>{rangeHeader(26214400, slice), rangeHeader(10485760, slice),
                                          rangeHeader(15728640, slice), rangeHeader(20971520, slice)}));
    auto progress = observer.progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_GT(progress.front().done, 2 * slice) << "counting starts at the recorded written length";
    EXPECT_EQ(progress.back().done, 31457280);
}

// All 7,000,000 bytes are counted as written and no range is unfinished, so just the finishing
// step is left: the bytes in the data file are delivered and the cache folder goes.
TEST(SliceRecord, ACompleteRecordDeliversTheFileWithoutFetchingAnything)
{
    Served served(7000000, 92);
    const std::string url = served.server.url("/record/complete.bin");
    prepareCache(url, 7000000, served.file.content, 7000000, 7000000, {});
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion && completion->file);
    EXPECT_EQ(sha256(readWhole(*completion->file)), sha256(served.file.content));
    EXPECT_TRUE(served.server.requests("GET", "/record/complete.bin").empty());
    EXPECT_FALSE(fs::exists(sliceCacheFolder(url)));
}

// Holds the library's serial queue: a sliced transfer's suspend handler runs on it, so one that
// waits keeps every later step of every sliced transfer waiting.
class QueueHold {
public:
    // Releases also when an ASSERT leaves the test early; otherwise the waiting handler would go
    // on blocking the queue for later sliced transfers.
    ~QueueHold() { release(); }

    void holdWith(NETask& sliced)
    {
        // The handler gets its own share of the state, because it can still be waking up when the
        // QueueHold is already gone.
        sliced.suspend([state = state_] {
            std::unique_lock lock(state->mutex);
            state->held = true;
            state->changed.notify_all();
            // Waiting gives up the mutex, so release can take it. `released` is checked before the
            // first wait, so a release that came before the handler ran is not missed.
            state->changed.wait(lock, [&] { return state->released; });
        });
    }
    bool waitUntilHeld()
    {
        std::unique_lock lock(state_->mutex);
        // Gives up after `patience` and returns false, so a handler that does not get its turn
        // fails the test instead of hanging it.
        return state_->changed.wait_for(lock, patience, [&] { return state_->held; });
    }
    void release()
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The cancel has to fall between two steps of the queue: after the slice step has queued the
// finish and before the finish runs. Two holds placed around the slice step make that moment last.
TEST(SliceRecord, ACancelWhileTheFinishIsQueuedDeliversNothing)
{
    LibraryLog log;
    // Another sliced transfer, kept from finishing, whose suspend handlers hold the queue.
    Served other(2000, 96);
    auto neverNow = std::make_shared<FaultServer::Gate>();
    other.server.setHandler([&](const FaultServer::Request& request) {
        auto reply = other.file.reply(request);
        // The holder's answers carry this gate, which opens at the end of the test, so the
        // transfer stays unfinished and can go on taking suspend handlers.
        reply.gate = neverNow;
        return reply;
    });
    auto holder = Fardel::download(other.server.url("/record/holder.bin"));
    holder->resume();
    // The inner transfer need not be there right after resume, so the test waits for it before
    // handing over a suspend handler.
    ASSERT_TRUE(waitUntil([&] { return holder->task() != nullptr; }));
    QueueHold beforeSlice;
    beforeSlice.holdWith(*holder);
    ASSERT_TRUE(beforeSlice.waitUntilHeld());

    Served served(3000000, 97);
    const std::string url = served.server.url("/record/cancelled-finish.bin");
    // With everything recorded as written there is nothing to fetch, so the slice step goes
    // straight on to queueing the finish.
    prepareCache(url, 3000000, served.file.content, 3000000, 3000000, {});
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();
    ASSERT_TRUE(waitUntil([&] { return log.contains("【信息】文件名：cancelled-finish.bin"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // its slice step is queued
    // The slice step waits behind the first hold, and this second hold lines up behind the slice
    // step. Once the first is released, the slice step runs and puts the finish behind the second
    // hold. When that one is reached, the finish is queued and cannot run until afterSlice is
    // released.
    QueueHold afterSlice;
    afterSlice.holdWith(*holder);
    beforeSlice.release();
    ASSERT_TRUE(afterSlice.waitUntilHeld()); // the slice step ran and queued the finish
    task->cancel();
    afterSlice.release();

    ASSERT_TRUE(waitUntil([&] { return !fs::exists(sliceCacheFolder(url)); }));
    // The folder's removal shows that the cancel took effect; the pause leaves time for a late
    // delivery to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(observer.completions().empty()) << "a cancelled transfer delivered its file";
    EXPECT_FALSE(task->isRunning());

    task->resume();
    // Waits for the first completion, not a second, since the cancelled run gave none.
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion && completion->file) << (completion ? completion->error->description() : "no completion");
    EXPECT_EQ(sha256(readWhole(*completion->file)), sha256(served.file.content));
    // The cancel removed the cached bytes. The 3,000,000 bytes fit into one slice, so fetching all
    // of them again takes one range.
    EXPECT_EQ(rangeHeaders(served.server, "/record/cancelled-finish.bin").size(), 1u) << "fetched from the first byte";
    // Lets the holder's answer go, so that it does not wait any longer when the server is taken
    // down.
    neverNow->open();
}

// Records that must not be trusted: the download starts from the first byte.
struct UntrustedCase {
    const char* name;
    std::string recordURL; // empty: the download's own address
    std::int64_t written;
    std::int64_t expected;
    std::vector<std::string> unfinished;
    bool emptyFile;
    std::size_t dataLength = 12000000; // what the data file holds
};

void PrintTo(const UntrustedCase& value, std::ostream* out)
{
    *out << value.name;
}

class UntrustedRecord : public ::testing::TestWithParam<UntrustedCase> {};

TEST_P(UntrustedRecord, IsReplacedAndTheWholeFileFetched)
{
    const UntrustedCase& untrusted = GetParam();
    Served served(12000000, 93);
    const std::string path = std::string("/record/untrusted-") + untrusted.name + ".bin";
    const std::string url = served.server.url(path);
    // A case gives just a suffix, for example "?mirror=2", since the server's address is known
    // only at run time.
    std::string recordURL = untrusted.recordURL.empty() ? url : served.server.url(path) + untrusted.recordURL;
    // The data file is all 'x', so bytes kept from it would change the hash of the delivered file.
    prepareCache(url, 12000000, std::string(untrusted.dataLength, 'x'), untrusted.written, untrusted.expected,
                 untrusted.unfinished, recordURL);
    if (untrusted.emptyFile) {
        // Opening with trunc is enough to cut the record just written to 0 bytes; nothing has to
        // be written.
        std::ofstream(sliceCacheFolder(url) / "temp.plist", std::ios::trunc);
    }
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.attach(*task);
    task->resume();
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion && completion->file) << (completion ? completion->error->description() : "no completion");
    EXPECT_EQ(fs::file_size(*completion->file), served.file.content.size());
    EXPECT_EQ(sha256(readWhole(*completion->file)), sha256(served.file.content));
    auto ranges = rangeHeaders(served.server, path);
    EXPECT_EQ(std::multiset<std::string>(ranges.begin(), ranges.end()),
              (std::multiset<std::string>{rangeHeader(0, slice), rangeHeader(slice, slice),
                                          rangeHeader(2 * slice, 1514240)}));
}

// A few, to see the download through; which records are trusted is RecordContinuation's.
const UntrustedCase untrustedCases[] = {
    {"OtherAddress", "?mirror=2", 12000000, 12000000, {}, false},
    // An interrupted download of another address with the same path, of a longer file.
    {"OtherAddressWithALongerDataFile",
     "?token=AAA",
     slice,
     3 * slice,
     {"{5242880, 5242880}", "{10485760, 5242880}"},
     false,
     20000000},
    // What a power loss leaves when the data file was not on disk before the record.
    {"DataFileShorterThanTheRecordCounts", "", 2 * slice, 12000000, {"{10485760, 1514240}"}, false, 0},
    {"EmptyFile", "", 0, 0, {}, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, UntrustedRecord, ::testing::ValuesIn(untrustedCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The file on the server changed since the record was written: nothing of it is continued.
struct ChangedFileCase {
    const char* name;
    std::int64_t recordedLength;
    std::string recordedValidator;
    std::size_t servedLength;
    std::optional<std::string> servedTag;
    std::optional<std::string> servedDate;
    bool entityRecorded = true; // false: a record without it, as an earlier library left it
};

void PrintTo(const ChangedFileCase& value, std::ostream* out)
{
    *out << value.name;
}

class ChangedBetweenRuns : public ::testing::TestWithParam<ChangedFileCase> {};

// The served file differs from the recorded one in length, entity tag or date, or the entity file
// is absent. Each case must drop the 26,214,400 recorded bytes and begin at byte 0.
TEST_P(ChangedBetweenRuns, StartsFromTheFirstByteAndDeliversTheServersFile)
{
    const ChangedFileCase& changed = GetParam();
    Served served(changed.servedLength, 98, [&](ServedFile& file) {
        file.entityTag = changed.servedTag;
        file.lastModified = changed.servedDate;
    });
    const std::string path = std::string("/record/changed-") + changed.name + ".bin";
    const std::string url = served.server.url(path);
    // Slices 0 to 4 of the earlier file written, slice 5 handed out and unfinished.
    prepareCache(url, changed.recordedLength, std::string(26214400, 'o'), 26214400, 31457280, {"{26214400, 5242880}"});
    // prepareCache has just recorded the served file's usual tag; this replaces it with the length
    // and validator of the case. It has to come after prepareCache, and the removal below after
    // both.
    writeSliceEntity(url, changed.recordedLength, changed.recordedValidator);
    if (!changed.entityRecorded) {
        fs::remove(sliceEntityFile(url));
    }
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.start(*task);
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(deliveredExactly(completion, served.file.content)) << "bytes of the earlier file were kept";
    auto ranges = rangeHeaders(served.server, path);
    // The other ranges depend on the served length and are not compared. A request for slice 0 is
    // enough to tell a new start from a continuation, which would begin at 26214400.
    EXPECT_EQ(std::count(ranges.begin(), ranges.end(), rangeHeader(0, slice)), 1) << "the first slice was not fetched";
}

// In the last case the length and tag on the server equal the recorded ones. With the entity file
// removed nothing on disk says so, and the download still starts over.
const ChangedFileCase changedFileCases[] = {
    {"SameLengthNewEntityTag", 31457280, "\"v1\"", 31457280, "\"v2\"", std::nullopt},
    {"LongerFile", 31457280, "\"v1\"", 33000000, "\"v1-longer\"", std::nullopt},
    {"RecordWithoutValidatorShorterFile", 31457280, "", 30000000, "\"v3\"", std::nullopt},
    {"NewDate", 31457280, "Wed, 21 Oct 2015 07:28:00 GMT", 31457280, std::nullopt, "Thu, 22 Oct 2015 07:28:00 GMT"},
    {"NoRecordOfTheFile", 31457280, "\"v1\"", 31457280, "\"v1\"", std::nullopt, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ChangedBetweenRuns, ::testing::ValuesIn(changedFileCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(SliceRecord, ARecordThatCannotBeWrittenEndsTheDownloadAndAResumeFinishesOnceItCanBe)
{
    LibraryLog log;
    Served served(31457280, 99);
    auto firstRanges = std::make_shared<FaultServer::Gate>();
    auto lastRange = std::make_shared<FaultServer::Gate>(); // keeps the download from finishing first
    served.server.setHandler([&](const FaultServer::Request& request) {
        auto reply = served.file.reply(request);
        if (auto range = requestedRange(request)) {
            // Slice 5, which begins at 26214400, has a gate of its own; the other five share one.
            // So the first answers can arrive, and the record be updated, while the file stays
            // incomplete.
            reply.gate = range->first == static_cast<std::uint64_t>(5 * slice) ? lastRange : firstRanges;
        }
        return reply;
    });
    const std::string url = served.server.url("/record/unwritable.bin");
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.start(*task);
    // Once the download has begun in its folder, a folder takes the record's place: the
    // written record cannot replace it.
    ASSERT_TRUE(waitUntil([&] { return rangeHeaders(served.server, "/record/unwritable.bin").size() == 5; }));
    // The record file has to go first, since no folder can be created where a plain file stands. A
    // file cannot be renamed onto the folder that follows.
    fs::remove(sliceCacheFolder(url) / "temp.plist");
    fs::create_directories(sliceCacheFolder(url) / "temp.plist" / "in-the-way");
    // Now a first slice can be written, and the update of the record after it is what fails.
    firstRanges->open();
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion && completion->error);
    EXPECT_FALSE(completion->file);
    EXPECT_EQ(completion->error->domain, NEFardelErrorDomain);
    EXPECT_EQ(completion->error->code, NEFardelErrorRecordNotWritten);
    EXPECT_TRUE(completion->error->message.starts_with("unwritable.bin: 更新配置文件失败！<NERange: "))
        << completion->error->message;
    EXPECT_TRUE(log.contains("【错误】" + completion->error->message));
    EXPECT_FALSE(task->isRunning());
    EXPECT_TRUE(fs::exists(sliceDataFile(url))) << "what was on disk was removed";

    // The obstacle goes and the last gate opens before the resume, so nothing stands in the way of
    // the second run.
    fs::remove_all(sliceCacheFolder(url) / "temp.plist");
    lastRange->open();
    task->resume();
    ASSERT_TRUE(deliveredExactly(observer.waitForCompletion(2), served.file.content));
}

TEST(SliceRecord, AFileThatCannotBeDeliveredStaysWithARecordAndTheNextResumeDeliversItWithoutFetching)
{
    Served served(12000000, 100);
    const std::string path = "/record/undelivered.bin";
    const std::string url = served.server.url(path);
    // The temporary folder, where the file goes, is a plain file while the download runs.
    const std::string temporary = std::getenv("TMPDIR");
    // `temporary` is a copy, because the text that getenv returns may change with the setenv
    // below.
    const fs::path notAFolder = fs::path(temporary) / "not-a-folder";
    std::ofstream(notAFolder) << "in the way";
    ::setenv("TMPDIR", notAFolder.c_str(), 1);
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.start(*task);
    auto completion = observer.waitForCompletion();
    ::setenv("TMPDIR", temporary.c_str(), 1);
    // Checked after TMPDIR is restored, so that an ASSERT leaving here does not pass the wrong
    // folder on to later tests.
    ASSERT_TRUE(completion && completion->error);
    EXPECT_FALSE(completion->file);
    EXPECT_EQ(completion->error->domain, NEPOSIXErrorDomain) << "the system's error of the move";
    auto record = readPropertyListDictionary(sliceCacheFolder(url) / "temp.plist");
    ASSERT_TRUE(record) << "the finished file lost its record";
    // This is the state of a complete record: all bytes written, no range unfinished. It lets the
    // resume go straight to the delivery.
    EXPECT_EQ(record->at("WrittenLength").integerValue(), 12000000);
    EXPECT_TRUE(record->at("FailureRanges").array() && record->at("FailureRanges").array()->empty());
    EXPECT_FALSE(task->isRunning());
    const std::size_t fetched = served.server.requests("GET", path).size();

    task->resume();
    ASSERT_TRUE(deliveredExactly(observer.waitForCompletion(2), served.file.content));
    EXPECT_EQ(served.server.requests("GET", path).size(), fetched) << "fetched again";
}

TEST(SliceRecord, ProgressBeyondTheFileLengthCancelsWithTheProgressError)
{
    LibraryLog log;
    Served served(12000000, 94);
    // The short last range waits, so that it cannot complete the record's count first.
    auto lastRange = std::make_shared<FaultServer::Gate>();
    served.server.setHandler([&](const FaultServer::Request& request) {
        auto reply = served.file.reply(request);
        // Had this range of 1,514,240 bytes finished early, 10485760 + 1514240 would have come to
        // exactly 12,000,000, the count of a finished file.
        if (auto range = requestedRange(request); range && range->first == 10485760) {
            reply.gate = lastRange;
        }
        return reply;
    });
    const std::string url = served.server.url("/record/overflow.bin");
    // A record that claims written bytes and lists every range as unfinished as well.
    prepareCache(url, 12000000, std::string(), 10485760, 12000000,
                 {"{0, 5242880}", "{5242880, 5242880}", "{10485760, 1514240}"});
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.start(*task);
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(completion && completion->error);
    EXPECT_FALSE(completion->file);
    EXPECT_EQ(completion->error->domain, NEFardelErrorDomain);
    // Progress starts at the recorded 10,485,760. The two ranges that are not held back bring as
    // many bytes again, so the file length is passed as soon as more than 1,514,240 of them have
    // arrived.
    EXPECT_EQ(completion->error->code, NEFardelErrorProgressOverflow);
    EXPECT_TRUE(completion->error->message.starts_with("overflow.bin: 下载进度异常！进度值("))
        << completion->error->message;
    EXPECT_TRUE(completion->error->message.ends_with(")大于文件总长度(12000000)")) << completion->error->message;
    // For this error the description is the message alone, with no domain or code added.
    EXPECT_EQ(completion->error->description(), completion->error->message);
    EXPECT_TRUE(log.contains("【错误】" + completion->error->message));
    ASSERT_TRUE(waitUntil([&] { return !fs::exists(sliceCacheFolder(url)); })) << "cancelled: the cache folder goes";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The overflow also cancels the transfer, and that cancel must not report a second end.
    EXPECT_EQ(observer.completions().size(), 1u);
    EXPECT_FALSE(task->isRunning());
    lastRange->open();
}

// Something in the data file's place that a slice cannot (or must not) be written into.
struct ObstacleCase {
    const char* name;
    // Puts the obstacle at the data file's path; `outside` is a file elsewhere.
    std::function<void(const fs::path& dataFile, const fs::path& outside)> place;
};

void PrintTo(const ObstacleCase& value, std::ostream* out)
{
    *out << value.name;
}

class UnwritableSlice : public ::testing::TestWithParam<ObstacleCase> {};

TEST_P(UnwritableSlice, IsNotCountedAndIsFetchedAgain)
{
    RetryDelayScale quick(0.0);
    LibraryLog log;
    Served served(300000, 95);
    auto firstAnswer = std::make_shared<FaultServer::Gate>();
    served.server.setHandler([&](const FaultServer::Request& request) {
        auto reply = served.file.reply(request);
        // The answers share this one gate, so no slice is written before the obstacle is in place.
        // Once opened, it no longer holds back the retries.
        reply.gate = firstAnswer;
        return reply;
    });
    const std::string name = std::string("unwritable-") + GetParam().name + ".bin";
    const std::string url = served.server.url("/record/" + name);
    const fs::path dataFile = sliceDataFile(url);
    const fs::path outside = fs::path(std::getenv("HOME")) / (std::string("untouched-") + GetParam().name);
    std::ofstream(outside, std::ios::binary) << "not a slice";
    auto task = Fardel::download(url);
    DownloadObserver observer;
    observer.start(*task);
    // The download has begun (its folder is set up) and its first range is on its way.
    ASSERT_TRUE(waitUntil([&] { return !rangeHeaders(served.server, "/record/" + name).empty(); }));
    GetParam().place(dataFile, outside);
    firstAnswer->open();
    auto completion = observer.waitForCompletion();
    ASSERT_TRUE(endedWith(completion, networkLossError()));
    EXPECT_GE(log.countStartingWith("【错误】" + name + ": 分片下载失败！<NERange: "), 80u);
    auto record = readPropertyListDictionary(sliceCacheFolder(url) / "temp.plist");
    if (record) {
        // A missing count becomes -1 and fails, so it does not pass for 0.
        EXPECT_EQ(record->at("WrittenLength").integerValue().value_or(-1), 0)
            << "nothing was written, so nothing counts";
    }
    EXPECT_GT(rangeHeaders(served.server, "/record/" + name).size(), 2u) << "fetched again after the failed write";
    EXPECT_EQ(readWhole(outside), "not a slice") << "a slice went into another file";

    // Removes the link and not the file it points to; the folder can be removed this way because
    // it is empty.
    fs::remove(dataFile);
    task->resume();
    completion = observer.waitForCompletion(2);
    ASSERT_TRUE(completion && completion->file) << completion->error->description();
    EXPECT_EQ(sha256(readWhole(*completion->file)), sha256(served.file.content));
    EXPECT_FALSE(fs::is_symlink(*completion->file));
}

// A folder cannot be opened for writing. A link could be, and the slice would then land in the
// file it points to, so it has to be refused even though the write itself would succeed.
const ObstacleCase obstacleCases[] = {
    {"Folder", [](const fs::path& dataFile, const fs::path&) { fs::create_directories(dataFile); }},
    {"LinkToAnotherFile",
     [](const fs::path& dataFile, const fs::path& outside) { fs::create_symlink(outside, dataFile); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, UnwritableSlice, ::testing::ValuesIn(obstacleCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace

} // namespace fardel
