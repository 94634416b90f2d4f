#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class AnalyticsEventStore;

// The analytics event tracker: events with the common properties registered so far, kept in
// an on-disk store and sent in batches to the analytics endpoint over verified TLS, by a
// thread of the tracker's own. Every operation may be called from any thread.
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
        // A batch request fails when nothing arrives for this long.
        double requestTimeoutSeconds = 10;
    };

    explicit PIAnalyticsTracker(Options options);
    // Stops the sending thread; a flush still waiting has its completion called.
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

private:
    void run();
    // Sends the stored events batch by batch, oldest first: all of them, or only as many
    // full batches as there are. Stops early when a batch is not taken; false then.
    bool sendStoredEvents(bool everything);
    // One batch; true when the endpoint took it (or refused it for good, so it is dropped).
    bool sendBatch(const std::string& body);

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
    bool stopping_ = false;
    std::thread thread_;
};
