/*
 * Checks the path of an analytics event: track() joins it with the common properties and puts it
 * in a store, and a flush, a full batch or the schedule sends it by POST, after which it leaves
 * the store. Events that could not be sent stay there for a later flush or a later tracker on the
 * same file. Most tests send to the simulator over TLS and read back what it received; those that
 * need the raw body or control over the reply start a local server. The last test checks the
 * store's capacity by itself.
 */
#include "ProductInstaller/Telemetry/AnalyticsTracker/AnalyticsEventStore.h"
#include "ProductInstaller/Telemetry/AnalyticsTracker/PIAnalyticsTracker.h"
#include "Support/Base64.h"
#include "demo/services/AnalyticsBatch.h"
#include "tests/Telemetry/TelemetryTestSupport.h"
#include "tests/TestSupport/LocalHttpServer.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/Workflow/WorkflowTestSupport.h"
#include "tests/demo/SimulatorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Trackers that send to the services simulator's analytics endpoint over TLS.
class AnalyticsTracker : public SimulatorTest {
protected:
    // With the default of zero the tests rely on explicit flushes and full batches; a schedule is
    // tested by passing an interval.
    PIAnalyticsTracker::Options options(std::chrono::milliseconds flushInterval = 0ms)
    {
        PIAnalyticsTracker::Options options;
        options.serverURL = simulator->tlsBaseURL() + "sa?project=UA_Vaz_Web";
        // Makes the tracker accept the simulator's certificate; without it the TLS connection is
        // refused, as a test below shows.
        options.extraCAFile = simulator->caFile();
        options.storeFile = folder / "support" / "AnalyticsEvents.sqlite";
        options.distinctID = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
        options.flushInterval = flushInterval;
        return options;
    }

    // Flushes and waits for the completion; false when it did not come.
    static bool flush(PIAnalyticsTracker& tracker)
    {
        // The promise is shared with the callback. If the wait times out and this function
        // returns, a late completion still has a live promise to set.
        auto done = std::make_shared<std::promise<void>>();
        tracker.flush([done] { done->set_value(); });
        return done->get_future().wait_for(60s) == std::future_status::ready;
    }

    std::vector<std::string> eventNames() const
    {
        std::vector<std::string> names;
        for (const auto& event : analyticsEvents(*simulator)) {
            names.push_back(event["event"]);
        }
        return names;
    }

    size_t storedCount()
    {
        // Opens the file a second time, beside a tracker that may be using it, so it counts what
        // has reached the disk.
        return static_cast<size_t>(AnalyticsEventStore(folder / "support" / "AnalyticsEvents.sqlite").count());
    }
};

TEST_F(AnalyticsTracker, FlushSendsTheEventsWithTheCommonPropertiesOverTls)
{
    PIAnalyticsTracker tracker(options());
    // Tracked before any property is registered. It must arrive with none, which shows that the
    // common properties are joined when an event is tracked and not when it is sent.
    tracker.track("before_registration");
    tracker.registerSuperProperty("tid", "UA_Vaz_Web");
    tracker.registerSuperProperty("pid", 1001);
    tracker.registerSuperProperty("oszone", -3);
    tracker.track("downloader_pop", {{"pop_name", "downloading"}, {"pid", 7}});
    tracker.track("downloader_startup");
    ASSERT_TRUE(flush(tracker));

    auto events = analyticsEvents(*simulator);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]["event"], "before_registration");
    EXPECT_EQ(events[0]["properties"], nlohmann::json::object());
    EXPECT_EQ(events[1]["event"], "downloader_pop");
    EXPECT_EQ(events[1]["type"], "track");
    EXPECT_EQ(events[1]["distinct_id"], "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    EXPECT_TRUE(events[1]["time"].is_number_integer());
    // The event's own property wins over a common one of the same key.
    EXPECT_EQ(events[1]["properties"],
              (nlohmann::json{{"tid", "UA_Vaz_Web"}, {"pid", 7}, {"oszone", -3}, {"pop_name", "downloading"}}));
    // The pid of 7 belonged to one event; the registered 1001 is unchanged for the next.
    EXPECT_EQ(events[2]["properties"], (nlohmann::json{{"tid", "UA_Vaz_Web"}, {"pid", 1001}, {"oszone", -3}}));

    // Three events, one request: a flush gathers what is stored into a batch.
    auto batches = logged("/sa");
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0]["server"], "tls");
    EXPECT_EQ(batches[0]["method"], "POST");
    EXPECT_EQ(batches[0]["query"], "project=UA_Vaz_Web");
    EXPECT_EQ(batches[0]["events"], 3);
    EXPECT_EQ(storedCount(), 0u) << "sent events leave the store";
}

TEST_F(AnalyticsTracker, CommonPropertiesTravelInTheOrderTheyWereRegistered)
{
    // A plain server that keeps the bodies as they came (the simulator reads and re-sorts them).
    LocalHttpServer server;
    server.server().Post("/sa", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    server.start();
    auto settings = options();
    settings.serverURL = server.baseURL() + "sa?project=UA_Vaz_Web";
    PIAnalyticsTracker tracker(settings);
    // The order is not alphabetical, so sorting the keys anywhere on the way would fail the test.
    for (const char* key : {"tid", "uid", "pid", "pver", "ab", "pkg_type"}) {
        tracker.registerSuperProperty(key, key);
    }
    // This name would come first if sorted, but the event's own properties follow the common ones.
    tracker.track("downloader_startup", {{"a_property", 1}});
    ASSERT_TRUE(flush(tracker));

    auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].headers.find("Content-Type")->second, "application/x-www-form-urlencoded");
    // Undoes the packing step by step: form fields, then Base64, then gzip, which leaves the JSON
    // text.
    auto fields = queryFields(received[0].body);
    EXPECT_EQ(fields["gzip"], "1");
    auto compressed = base64Decode(fields["data_list"]);
    ASSERT_TRUE(compressed);
    auto batch = gunzip(*compressed, 1 << 20);
    ASSERT_TRUE(batch);
    EXPECT_TRUE(batch->starts_with("[{") && batch->ends_with("}]")) << *batch;
    // Compared as text because nlohmann::json sorts object keys by default, so parsing would lose
    // the order under test.
    EXPECT_NE(batch->find(R"("properties":{"tid":"tid","uid":"uid","pid":"pid","pver":"pver","ab":"ab",)"
                          R"("pkg_type":"pkg_type","a_property":1})"),
              std::string::npos)
        << *batch;
}

TEST_F(AnalyticsTracker, ManyEventsGoInSeveralBatchesInOrder)
{
    auto settings = options();
    settings.batchSize = 50;
    PIAnalyticsTracker tracker(settings);
    // 120 events with batches of 50 make 50 + 50 + 20.
    for (int n = 0; n < 120; ++n) {
        tracker.track("numbered", {{"n", n}});
    }
    ASSERT_TRUE(flush(tracker));
    ASSERT_TRUE(flush(tracker));
    auto events = analyticsEvents(*simulator);
    ASSERT_EQ(events.size(), 120u);
    for (int n = 0; n < 120; ++n) {
        // The number equals the position, so a lost, doubled or misplaced event shows up here.
        EXPECT_EQ(events[n]["properties"]["n"], n);
    }
    std::vector<int> sizes;
    for (const auto& batch : logged("/sa")) {
        sizes.push_back(batch["events"]);
    }
    EXPECT_EQ(sizes, (std::vector<int>{50, 50, 20}));
}

// Events tracked while a full batch is on its way wait in the store until they fill a batch
// of their own or a flush comes: they never make a short batch of their own before that.
TEST_F(AnalyticsTracker, EventsTrackedWhileABatchIsOnItsWayWaitForTheNextFullOne)
{
    // An endpoint that holds each batch until it is opened, and counts the events of each.
    struct Gate {
        // Guards open and sizes, which the server's thread and the test's thread both use.
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        std::vector<size_t> sizes;
        // The gate stays open after this, so later batches pass without waiting. Calling it again
        // does no harm, as happens at the end of the test.
        void release()
        {
            {
                std::lock_guard lock(mutex);
                open = true;
            }
            changed.notify_all();
        }
    };
    // Shared by the handler, the test and the release at the end, whichever lasts longest.
    auto gate = std::make_shared<Gate>();
    LocalHttpServer server;
    server.server().Post("/sa", [gate](const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(gate->mutex);
        // Counted before the wait, so the test can see that a batch has arrived while its reply is
        // still held back.
        gate->sizes.push_back(decodeAnalyticsBatch(request.body).events.size());
        gate->changed.notify_all();
        // Waiting gives up the mutex, which lets the test read sizes and open the gate. One
        // condition variable serves both sides, so each wait checks its own condition.
        gate->changed.wait(lock, [&] { return gate->open; });
        response.set_content("{}", "application/json");
    });
    server.start();

    auto settings = options();
    settings.serverURL = server.baseURL() + "sa?project=UA_Vaz_Web";
    settings.batchSize = 50;
    // Locals end in reverse order: the release declared below comes first, then the tracker, then
    // the server. With the tracker ending first, it could wait on a reply that the gate still
    // holds.
    PIAnalyticsTracker tracker(settings);
    // However the test ends, a batch the endpoint holds is let go before the tracker ends.
    std::shared_ptr<void> releaseAtEnd(nullptr, [gate](void*) { gate->release(); });
    auto track = [&tracker](int from, int to) {
        for (int n = from; n < to; ++n) {
            tracker.track("numbered", {{"n", n}});
        }
    };

    track(0, 60); // the first fifty go at once; the endpoint holds them
    {
        // The block gives the lock back before release() takes the same mutex; holding it there
        // would deadlock.
        std::unique_lock lock(gate->mutex);
        ASSERT_TRUE(gate->changed.wait_for(lock, 60s, [&] { return !gate->sizes.empty(); }));
    }
    gate->release();
    // The first batch leaves the store once taken; the ten tracked meanwhile stay.
    ASSERT_TRUE(waitUntil([&] { return storedCount() <= 10; }));
    // Ten left over and sixty new make 70: one full batch of 50, and 20 that go with the flush.
    // Sending the ten by themselves would show as another size in the list.
    track(60, 120);
    ASSERT_TRUE(flush(tracker));

    // The handler writes sizes from another thread, so reading it needs the lock.
    std::lock_guard lock(gate->mutex);
    EXPECT_EQ(gate->sizes, (std::vector<size_t>{50, 50, 20}));
    EXPECT_EQ(storedCount(), 0u);
}

TEST_F(AnalyticsTracker, EventsTheEndpointDoesNotTakeAreKeptForALaterFlush)
{
    PIAnalyticsTracker tracker(options());
    // From here the simulator answers batches with 503, so the tracker must not count them as
    // delivered.
    setSwitches({{"analytics_status", 503}});
    tracker.track("first");
    tracker.track("second");
    ASSERT_TRUE(flush(tracker)) << "a flush that cannot send still completes";
    EXPECT_TRUE(analyticsEvents(*simulator).empty());
    EXPECT_EQ(storedCount(), 2u);

    setSwitches({{"analytics_status", 200}});
    tracker.track("third");
    ASSERT_TRUE(flush(tracker));
    // The two kept events go ahead of the new one, and the failed attempt must not lead to a
    // second copy.
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"first", "second", "third"})) << "each once, in order";
    EXPECT_EQ(storedCount(), 0u);
}

TEST_F(AnalyticsTracker, AnEndpointWhoseCertificateIsNotTrustedGetsNothing)
{
    auto untrusting = options();
    // Without the extra authority the simulator's certificate cannot be verified, so the
    // connection fails before any event is sent.
    untrusting.extraCAFile.reset();
    {
        // The block ends this tracker before the later one opens the same store file.
        PIAnalyticsTracker tracker(untrusting);
        tracker.track("kept");
        ASSERT_TRUE(flush(tracker));
    }
    EXPECT_TRUE(analyticsEvents(*simulator).empty());
    // A later run that trusts it sends what the first one kept.
    PIAnalyticsTracker later(options());
    ASSERT_TRUE(flush(later));
    EXPECT_EQ(eventNames(), std::vector<std::string>{"kept"});
}

TEST_F(AnalyticsTracker, EventsOfAnEarlierRunGoWithTheNextFlush)
{
    {
        PIAnalyticsTracker earlier(options());
        // No flush follows: the event is left in the store when the tracker ends, and ending must
        // not send it.
        earlier.track("from_the_earlier_run", {{"n", 1}});
    }
    EXPECT_TRUE(analyticsEvents(*simulator).empty());
    PIAnalyticsTracker tracker(options());
    EXPECT_TRUE(tracker.isPersistent());
    tracker.track("from_this_run");
    ASSERT_TRUE(flush(tracker));
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"from_the_earlier_run", "from_this_run"}));
}

TEST_F(AnalyticsTracker, AStoreThatCannotBeOpenedStillSendsThisRunsEvents)
{
    auto settings = options();
    // A file stands where a folder is needed, so the store cannot be created below it.
    writeFile(folder / "blocked", "a file where the support folder should be");
    settings.storeFile = folder / "blocked" / "AnalyticsEvents.sqlite";
    PIAnalyticsTracker tracker(settings);
    // The tracker goes on without a file; its events then last as long as it does.
    EXPECT_FALSE(tracker.isPersistent());
    tracker.track("in_memory");
    ASSERT_TRUE(flush(tracker));
    EXPECT_EQ(eventNames(), std::vector<std::string>{"in_memory"});
}

TEST_F(AnalyticsTracker, ADamagedStoreIsKeptAsideAndANewOneStarted)
{
    auto settings = options();
    // These bytes are no SQLite database, so opening the store must fail on its content and not on
    // its path.
    writeFile(settings.storeFile, std::string(4096, 'x'));
    {
        PIAnalyticsTracker tracker(settings);
        EXPECT_TRUE(tracker.isPersistent());
        tracker.track("after_damage");
    }
    // The old content is moved whole to a file with .damaged added to its name, not erased.
    EXPECT_EQ(readFile(settings.storeFile.string() + ".damaged"), std::string(4096, 'x'));
    // A second tracker on the same file sends the event of the first, which proves that the new
    // store was really written to disk.
    PIAnalyticsTracker tracker(settings);
    ASSERT_TRUE(flush(tracker));
    EXPECT_EQ(eventNames(), std::vector<std::string>{"after_damage"});
}

TEST_F(AnalyticsTracker, TextsThatAreNoUtf8DoNotCostTheEvent)
{
    PIAnalyticsTracker tracker(options());
    // The two bytes can occur nowhere in UTF-8, and JSON text must be valid UTF-8. Each is
    // replaced by U+FFFD, EF BF BD in bytes, and the rest of the path stays.
    tracker.track("downloader_install", {{"error_msg", "/Applications/\xff\xfe.app"}});
    ASSERT_TRUE(flush(tracker));
    auto events = analyticsEvents(*simulator);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["properties"]["error_msg"], "/Applications/\xEF\xBF\xBD\xEF\xBF\xBD.app");
}

TEST_F(AnalyticsTracker, EveryFlushCompletesOnceOnTheTrackersThread)
{
    // Started and stopped to get a port number where nothing listens any more, so connecting to it
    // fails.
    LocalHttpServer closed;
    closed.start();
    const int port = closed.port();
    closed.stop();
    auto unreachable = options();
    unreachable.serverURL = "https://127.0.0.1:" + std::to_string(port) + "/sa?project=UA_Vaz_Web";
    // The rule holds both for a flush that can send and for one that cannot.
    for (auto settings : {options(), unreachable}) {
        PIAnalyticsTracker tracker(settings);
        tracker.track("event");
        std::atomic<int> calls{0};
        std::promise<std::thread::id> thread;
        auto done = thread.get_future();
        tracker.flush([&] {
            // A promise throws when set twice, so only the first call sets it; a second call would
            // show in the count below.
            if (calls++ == 0) {
                thread.set_value(std::this_thread::get_id());
            }
        });
        ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
        // The callback must not run on the caller's thread, so whoever passes one has to guard the
        // state it shares.
        EXPECT_NE(done.get(), std::this_thread::get_id());
        ASSERT_TRUE(flush(tracker)); // a later flush runs after the first one has completed
        EXPECT_EQ(calls, 1);
    }
}

TEST_F(AnalyticsTracker, EveryFlushIsCompletedAlsoWhenTheTrackerEndsRightAway)
{
    auto settings = options();
    settings.serverURL = simulator->baseURL() + "control/switches"; // plain HTTP on a TLS address fails
    // Declared outside the block so that it outlives the tracker, whose ending may still run the
    // callbacks.
    std::atomic<int> calls{0};
    {
        PIAnalyticsTracker tracker(settings);
        for (int n = 0; n < 5; ++n) {
            tracker.flush([&] { ++calls; });
        }
    }
    // Read after the tracker is gone: its destructor may not return before all five completions
    // have run.
    EXPECT_EQ(calls, 5);
}

TEST_F(AnalyticsTracker, StoredEventsAreSentBySchedule)
{
    // Nothing calls flush here; the 20 ms interval alone has to send the event.
    PIAnalyticsTracker tracker(options(20ms));
    tracker.track("scheduled");
    EXPECT_TRUE(waitUntil([&] { return analyticsEvents(*simulator).size() == 1; }));
}

TEST_F(AnalyticsTracker, AFullBatchIsSentWithoutWaitingForTheSchedule)
{
    // An interval of an hour cannot pass during the test, so the third event, which fills the
    // batch of three, is what sets off the sending.
    auto settings = options(std::chrono::hours(1));
    settings.batchSize = 3;
    PIAnalyticsTracker tracker(settings);
    for (int n = 0; n < 3; ++n) {
        tracker.track("batched");
    }
    EXPECT_TRUE(waitUntil([&] { return analyticsEvents(*simulator).size() == 3; }));
}

// Entries of a damaged store that are no JSON (among them JSON followed by NUL bytes, which
// the JSON reader passes) are dropped; the batch of the others is taken.
TEST_F(AnalyticsTracker, DamagedEntriesAreDroppedAndTheOthersSent)
{
    auto settings = options();
    {
        // The entries are written past the tracker, and the store is closed again before the
        // tracker opens it.
        AnalyticsEventStore store(settings.storeFile);
        ASSERT_TRUE(store.append(R"({"type":"track","event":"kept_first"})"));
        ASSERT_TRUE(store.append("not json"));
        // Adding a std::string of four NUL bytes keeps them in the entry; a literal would lose
        // them.
        ASSERT_TRUE(store.append(std::string(R"({"type":"track","event":"padded"})") + std::string(4, '\0')));
        ASSERT_TRUE(store.append(R"({"type":"track","event":"kept_last"})"));
    }
    PIAnalyticsTracker tracker(settings);
    ASSERT_TRUE(flush(tracker));
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"kept_first", "kept_last"}));
    // The dropped entries leave the store too, so they are not read again by a later flush.
    EXPECT_EQ(storedCount(), 0u);
}

TEST(AnalyticsEventStoreLimits, KeepsTheNewestEventsUpToItsCapacity)
{
    TemporaryDirectory folder;
    AnalyticsEventStore store(folder / "events.sqlite");
    // The texts count up from 0. Five more than the capacity push out 0 to 4, so the oldest one
    // left is "5".
    for (std::int64_t n = 0; n < AnalyticsEventStore::capacity + 5; ++n) {
        ASSERT_TRUE(store.append(std::to_string(n)));
    }
    EXPECT_EQ(store.count(), AnalyticsEventStore::capacity);
    auto oldest = store.oldest(1);
    ASSERT_EQ(oldest.size(), 1u);
    EXPECT_EQ(oldest[0].text, "5");
}

} // namespace
