#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class AnalyticsEventStore;
class HttpCancellation;

// The analytics event tracker: events with the common properties registered so far, kept in
// an on-disk store and sent in batches to the analytics endpoint over verified TLS, by a
// thread of the tracker's own ("PIAnalytics"). Every operation may be called from any thread.
//
// A run sends each batch at most once: once the endpoint has taken a batch (or refused it for
// good) the batch is dealt with, also when the store cannot remove it (a full disk, a
// read-only file); such events stay in the store, and a later run sends them again.
class PIAnalyticsTracker {
public:
    struct Options {
        // The analytics endpoint: "https://HOST:8106/sa?project=UA_Vaz_Web".
        std::string serverURL;
        // A CA bundle trusted in addition to the system's.
        std::optional<std::filesystem::path> extraCAFile;
        // The store; events of earlier runs left in it are sent too.
        std::filesystem::path storeFile;
        // Who the events are about (the client identifier).
        std::string distinctID;
        // Events per request.
        std::size_t batchSize = 50;
        // Every stored event is sent this often (zero: only when asked to flush); in between,
        // a batch goes as soon as it is full, and only full batches go.
        std::chrono::milliseconds flushInterval = std::chrono::seconds(15);
        // A batch request fails when it stalls for this long.
        double requestTimeoutSeconds = 10;
    };

    // The name the sending thread carries (as the system shows it, in /proc/self/task/*/comm).
    static constexpr char threadName[] = "PIAnalytics";

    explicit PIAnalyticsTracker(Options options);
    // Stops the sending thread (see stop).
    ~PIAnalyticsTracker();
    PIAnalyticsTracker(const PIAnalyticsTracker&) = delete;
    PIAnalyticsTracker& operator=(const PIAnalyticsTracker&) = delete;

    // Whether the events survive this process (false when the store could not be opened).
    bool isPersistent() const;

    // A property that every event tracked from now on carries (a later one of the same key
    // replaces it; an event's own property of the same key wins).
    void registerSuperProperty(const std::string& key, const nlohmann::json& value);

    // Stores the event at once; never fails (an event the store refuses is logged).
    void track(const std::string& event, const nlohmann::json& properties = nullptr);

    // Sends every stored event (or gives up on what the endpoint does not take now) and then
    // calls the completion, exactly once, on the tracker's thread.
    void flush(std::function<void()> completion);

    // Ends the sending thread and returns once it has ended: a request on its way is cancelled
    // (its batch stays stored and goes again later), flushes still waiting are completed. After
    // it no request of the tracker runs until a later `track` or `flush` starts the thread again.
    // A flush completion must not call it.
    void stop();

private:
    enum class Answer { Taken, RefusedForGood, NotTaken };

    // Starts the sending thread unless it runs.
    void startSendingLocked();
    void run(const HttpCancellation& stopping);
    // Sends the stored events that this run has not dealt with, batch by batch, oldest first:
    // all of them, or only as many full batches as there are. Stops early when a batch is not
    // taken, or when the thread is stopping. Returns how many events are still waiting (0 when
    // a batch was not taken, so that only new events or the schedule try again).
    std::size_t sendStoredEvents(bool everything, const HttpCancellation& stopping);
    Answer sendBatch(const std::string& body, std::size_t events, const HttpCancellation& stopping);

    const Options options_;
    std::unique_ptr<AnalyticsEventStore> store_;

    std::mutex mutex_;
    std::condition_variable wake_;
    nlohmann::ordered_json superProperties_ = nlohmann::ordered_json::object();
    std::vector<std::function<void()>> flushCompletions_;
    // Events stored and not sent, as far as the tracker knows: counted up by `track`, set
    // from the store after each round of sending (to zero when the endpoint did not take a
    // batch, so that only new events or the schedule try again).
    std::size_t waiting_ = 0;
    // The sending thread and what tells it to end; empty while stopped.
    std::thread thread_;
    std::shared_ptr<HttpCancellation> stopping_;

    // One round of sending at a time, also while a stopped thread ends and a new one starts.
    std::mutex sendingMutex_;
    // Every event up to this identifier has been dealt with by this run (taken by the endpoint,
    // refused for good, or damaged): it is not sent again, whether or not the store let go of it.
    std::int64_t handledThrough_ = 0;
    // Some of those are still in the store: each round tries to remove them again.
    bool removalPending_ = false;
};
