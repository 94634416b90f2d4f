#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

// The analytics events not sent yet, oldest first, in an SQLite database: an event is on disk
// once `append` returns, so a run that crashes or is killed leaves its events to a later run.
// When the file cannot be opened (nor made afresh after moving a damaged one aside), the store
// keeps its events in memory for this run instead. Safe to use from any thread, and from
// several processes at once.
class AnalyticsEventStore {
public:
    struct Event {
        std::int64_t id = 0;
        std::string text; // the event as JSON text
    };

    // At most this many events are kept; beyond it the oldest are dropped.
    static constexpr std::int64_t capacity = 10000;

    explicit AnalyticsEventStore(const std::filesystem::path& file);
    ~AnalyticsEventStore();
    AnalyticsEventStore(const AnalyticsEventStore&) = delete;
    AnalyticsEventStore& operator=(const AnalyticsEventStore&) = delete;

    // Whether the events live in the file (else in memory).
    bool isPersistent() const { return persistent_; }

    // False when the event could not be stored.
    bool append(const std::string& text);
    // The oldest events, up to `limit`.
    std::vector<Event> oldest(std::size_t limit);
    // Removes the events from `first` to `last` (identifiers, both included).
    void remove(std::int64_t first, std::int64_t last);
    std::int64_t count();

private:
    bool open(const std::filesystem::path& file);
    bool prepare();
    void close();

    mutable std::mutex mutex_;
    sqlite3* database_ = nullptr;
    bool persistent_ = false;
};
