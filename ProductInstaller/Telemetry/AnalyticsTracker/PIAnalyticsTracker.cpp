#include "ProductInstaller/Telemetry/AnalyticsTracker/PIAnalyticsTracker.h"

#include "ProductInstaller/Telemetry/AnalyticsTracker/AnalyticsBatchBody.h"
#include "ProductInstaller/Telemetry/AnalyticsTracker/AnalyticsEventStore.h"
#include "Support/HttpClient.h"
#include "Support/HttpStatus.h"
#include "Support/Log.h"

#include <pthread.h>
#include <random>

namespace {

std::int64_t millisecondsSince1970()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::uint32_t randomTrackID()
{
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<std::uint32_t>()(generator);
}

void complete(std::vector<std::function<void()>>& completions)
{
    for (auto& completion : completions) {
        if (completion) {
            completion();
        }
    }
    completions.clear();
}

} // namespace

PIAnalyticsTracker::PIAnalyticsTracker(Options options)
    : options_(std::move(options)), store_(std::make_unique<AnalyticsEventStore>(options_.storeFile))
{
    waiting_ = static_cast<std::size_t>(store_->count().value_or(0)); // events of earlier runs
    std::lock_guard lock(mutex_);
    startSendingLocked();
}

PIAnalyticsTracker::~PIAnalyticsTracker()
{
    stop();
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
    startSendingLocked();
    if (++waiting_ >= options_.batchSize) {
        wake_.notify_all();
    }
}

void PIAnalyticsTracker::flush(std::function<void()> completion)
{
    {
        std::lock_guard lock(mutex_);
        flushCompletions_.push_back(std::move(completion));
        startSendingLocked();
    }
    wake_.notify_all();
}

void PIAnalyticsTracker::stop()
{
    std::thread ending;
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            return;
        }
        // Under the lock, so that the thread cannot miss it between its check and its wait.
        stopping_->cancel();
        stopping_.reset();
        ending = std::move(thread_);
    }
    wake_.notify_all();
    if (ending.get_id() == std::this_thread::get_id()) {
        ending.detach(); // asked from the thread itself: it ends once this call returns
        return;
    }
    ending.join();
}

void PIAnalyticsTracker::startSendingLocked()
{
    if (stopping_) {
        return;
    }
    stopping_ = std::make_shared<HttpCancellation>();
    thread_ = std::thread([this, stopping = stopping_] { run(*stopping); });
}

void PIAnalyticsTracker::run(const HttpCancellation& stopping)
{
    pthread_setname_np(pthread_self(), threadName);
    std::unique_lock lock(mutex_);
    const auto due = [&] {
        return stopping.isCancelled() || !flushCompletions_.empty() || waiting_ >= options_.batchSize;
    };
    while (true) {
        bool scheduled = false;
        if (options_.flushInterval.count() > 0) {
            scheduled = !wake_.wait_for(lock, options_.flushInterval, due);
        } else {
            wake_.wait(lock, due);
        }
        if (stopping.isCancelled()) {
            break;
        }
        auto completions = std::move(flushCompletions_);
        flushCompletions_.clear();
        lock.unlock();
        // Woken only because a batch is full: events tracked while it was on its way make no
        // batch of their own unless they fill one; they wait for the next full batch, the
        // schedule or a flush.
        const std::size_t left = sendStoredEvents(scheduled || !completions.empty(), stopping);
        complete(completions);
        lock.lock();
        waiting_ = left;
    }
    // Flushes still waiting are completed here, unless a thread started after the stop serves
    // them (and sends first).
    std::vector<std::function<void()>> completions;
    if (!stopping_) {
        completions = std::move(flushCompletions_);
        flushCompletions_.clear();
    }
    lock.unlock();
    complete(completions);
}

std::size_t PIAnalyticsTracker::sendStoredEvents(bool everything, const HttpCancellation& stopping)
{
    std::lock_guard sending(sendingMutex_);
    if (removalPending_) {
        // Dealt with earlier in this run, when the store could not let go of them.
        removalPending_ = !store_->remove(0, handledThrough_);
    }
    while (!stopping.isCancelled()) {
        const auto events = store_->oldest(options_.batchSize, handledThrough_);
        if (!events) {
            return 0; // the store cannot be read now: new events or the schedule try again
        }
        if (events->empty() || (!everything && events->size() < options_.batchSize)) {
            return static_cast<std::size_t>(store_->count(handledThrough_).value_or(0));
        }
        std::vector<std::string> texts;
        for (const auto& event : *events) {
            // A damaged entry would make the whole batch unreadable to the endpoint.
            if (isBatchableEventText(event.text)) {
                texts.push_back(event.text);
            } else {
                SystemLog::writef("Analytics event %lld is damaged and dropped", static_cast<long long>(event.id));
            }
        }
        if (!texts.empty()) {
            auto body = analyticsBatchBody(texts);
            if (!body || sendBatch(*body, texts.size(), stopping) == Answer::NotTaken) {
                return 0; // kept for a later flush or a later run
            }
        }
        // Dealt with: this run never sends these again, even when the store keeps them (a full
        // disk cannot take even a deletion), so that no batch goes to the endpoint twice.
        const std::int64_t first = events->front().id;
        handledThrough_ = events->back().id;
        if (!store_->remove(first, handledThrough_)) {
            removalPending_ = true;
            SystemLog::writef("Analytics events %lld to %lld were dealt with but stay in the store; this run does not "
                              "send them again",
                              static_cast<long long>(first), static_cast<long long>(handledThrough_));
        }
    }
    return 0;
}

PIAnalyticsTracker::Answer PIAnalyticsTracker::sendBatch(const std::string& body, std::size_t events,
                                                         const HttpCancellation& stopping)
{
    HttpRequest request;
    request.method = "POST";
    request.url = options_.serverURL;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = body;
    request.idleTimeoutSeconds = options_.requestTimeoutSeconds;
    request.extraCAFile = options_.extraCAFile;
    const HttpResult result = performHttpRequest(request, &stopping);
    if (result.failure) {
        SystemLog::writef("Analytics events not sent: %s", result.failure->message.c_str());
        return Answer::NotTaken;
    }
    const long status = result.response->statusCode;
    if (status >= 200 && status < 300) {
        return Answer::Taken;
    }
    if (isPermanentHttpStatus(status)) {
        // The same batch would be refused again on every flush, in every run, and would hold
        // back every event behind it.
        SystemLog::writef("Analytics events refused for good (status %ld); the %zu events of the batch are dropped",
                          status, events);
        return Answer::RefusedForGood;
    }
    SystemLog::writef("Analytics events not taken (status %ld); kept for later", status);
    return Answer::NotTaken;
}
