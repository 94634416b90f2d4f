/*
 * Records events and uploads them from a background thread. track merges the shared properties
 * into an event and writes it to the store on the caller's thread; run sleeps until a batch is
 * full, a flush is requested, the interval passes or the tracker stops, and has sendStoredEvents
 * work through the store by way of sendBatch. mutex_ guards the shared properties, the flush
 * queue, waiting_ and stopping_, and is released during network requests and completions.
 */
#include "ProductInstaller/Telemetry/AnalyticsTracker/PIAnalyticsTracker.h"

#include "ProductInstaller/Telemetry/AnalyticsTracker/AnalyticsBatchBody.h"
#include "ProductInstaller/Telemetry/AnalyticsTracker/AnalyticsEventStore.h"
#include "Support/HttpClient.h"
#include "Support/Log.h"

#include <random>

namespace {

std::int64_t millisecondsSince1970()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Each thread has its own generator, so concurrent track calls need no lock here.
std::uint32_t randomTrackID()
{
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<std::uint32_t>()(generator);
}

} // namespace

PIAnalyticsTracker::PIAnalyticsTracker(Options options)
    : options_(std::move(options)), store_(std::make_unique<AnalyticsEventStore>(options_.storeFile))
{
    // Set before the thread starts, so no lock is needed; if a full batch was left over, run finds
    // it due at once.
    waiting_ = static_cast<std::size_t>(store_->count()); // events of earlier runs
    thread_ = std::thread([this] { run(); });
}

// The flag is set under the lock, so run cannot miss it between testing its condition and falling
// asleep. A round already in progress is waited for, but no new one is started.
PIAnalyticsTracker::~PIAnalyticsTracker()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool PIAnalyticsTracker::isPersistent() const
{
    return store_->isPersistent();
}

void PIAnalyticsTracker::registerSuperProperty(const std::string& key, const nlohmann::json& value)
{
    std::lock_guard lock(mutex_);
    superProperties_[key] = value;
}

void PIAnalyticsTracker::track(const std::string& event, const nlohmann::json& properties)
{
    nlohmann::ordered_json record = {
        {"type", "track"},
        {"event", event},
        {"time", millisecondsSince1970()},
        {"distinct_id", options_.distinctID},
        {"_track_id", randomTrackID()},
    };
    {
        std::lock_guard lock(mutex_);
        record["properties"] = superProperties_;
    }
    if (properties.is_object()) {
        for (const auto& [key, value] : properties.items()) {
            record["properties"][key] = value;
        }
    }
    // A text that is no UTF-8 (a path, say) must not cost the event: such bytes become U+FFFD.
    if (!store_->append(record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))) {
        SystemLog::writef("Analytics event %s is lost", event.c_str());
        return;
    }
    std::lock_guard lock(mutex_);
    if (++waiting_ >= options_.batchSize) {
        wake_.notify_all();
    }
}

void PIAnalyticsTracker::flush(std::function<void()> completion)
{
    {
        std::lock_guard lock(mutex_);
        flushCompletions_.push_back(std::move(completion));
    }
    wake_.notify_all();
}

void PIAnalyticsTracker::run()
{
    std::unique_lock lock(mutex_);
    const auto due = [this] { return stopping_ || !flushCompletions_.empty() || waiting_ >= options_.batchSize; };
    while (true) {
        bool scheduled = false;
        if (options_.flushInterval.count() > 0) {
            // wait_for returns false only when the interval ran out with nothing due, which makes
            // this a scheduled round that also sends a part-filled batch.
            scheduled = !wake_.wait_for(lock, options_.flushInterval, due);
        } else {
            wake_.wait(lock, due);
        }
        if (stopping_) {
            break;
        }
        // Taken under the lock, the queue holds just the flushes this round answers; one requested
        // during the sending waits for the next round.
        auto completions = std::move(flushCompletions_);
        flushCompletions_.clear();
        lock.unlock();
        // Woken only because a batch is full: events tracked while it was on its way make no
        // batch of their own unless they fill one; they wait for the next full batch, the
        // schedule or a flush.
        const bool taken = sendStoredEvents(scheduled || !completions.empty());
        for (auto& completion : completions) {
            if (completion) {
                completion();
            }
        }
        lock.lock();
        waiting_ = taken ? static_cast<std::size_t>(store_->count()) : 0;
    }
    // Flushes still queued at the stop are completed without another round of sending.
    auto completions = std::move(flushCompletions_);
    flushCompletions_.clear();
    lock.unlock();
    for (auto& completion : completions) {
        if (completion) {
            completion();
        }
    }
}

bool PIAnalyticsTracker::sendStoredEvents(bool everything)
{
    while (true) {
        auto events = store_->oldest(options_.batchSize);
        // With 120 events stored and batches of 50, a round woken by a full batch sends 50 and 50
        // and leaves 20; a complete round sends those 20 as well.
        if (events.empty() || (!everything && events.size() < options_.batchSize)) {
            return true;
        }
        std::vector<std::string> texts;
        for (const auto& event : events) {
            // A damaged entry would make the whole batch unreadable to the endpoint.
            if (isBatchableEventText(event.text)) {
                texts.push_back(event.text);
            } else {
                SystemLog::writef("Analytics event %lld is damaged and dropped", static_cast<long long>(event.id));
            }
        }
        if (!texts.empty()) {
            auto body = analyticsBatchBody(texts);
            if (!body || !sendBatch(*body)) {
                return false; // kept for a later flush or a later run
            }
        }
        // Removal follows acceptance, so a crash in between means a batch is sent twice rather
        // than lost. The id range also covers the damaged entries; when a batch holds nothing
        // else, it is removed without a request.
        store_->remove(events.front().id, events.back().id);
    }
}

bool PIAnalyticsTracker::sendBatch(const std::string& body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = options_.serverURL;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = body;
    request.idleTimeoutSeconds = options_.requestTimeoutSeconds;
    request.extraCAFile = options_.extraCAFile;
    const HttpResult result = performHttpRequest(request);
    if (result.failure) {
        SystemLog::writef("Analytics events not sent: %s", result.failure->message.c_str());
        return false;
    }
    const long status = result.response->statusCode;
    // A 204 counts as taken; a redirect such as 302 or an error such as 500 leaves the batch in
    // the store.
    if (status < 200 || status >= 300) {
        SystemLog::writef("Analytics events not taken (status %ld); kept for later", status);
        return false;
    }
    return true;
}
