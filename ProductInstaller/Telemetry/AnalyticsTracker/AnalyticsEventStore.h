#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

// The analytics events not sent yet, oldest first, in an SQLite database: an event is on disk
// once `append` returns, so a run that crashes or is killed leaves its events to a later run.
// When the file cannot be opened (nor made afresh after moving a damaged one aside), the store
// keeps its events in memory for this run instead. Safe to use from any thread, and from
// several processes at once.
//
// Every operation says whether it worked: a full disk, a read-only or broken file, a store
// that another process holds locked beyond the busy time-out make it fail (and log why), and
// the caller decides what that means for the events.
class AnalyticsEventStore {
public:
    struct Event {
        std::int64_t id = 0; // grows with every event stored, never reused
        std::string text;    // the event as JSON text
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
    // The oldest events after the identifier `after`, up to `limit`; none when they cannot be read.
    std::optional<std::vector<Event>> oldest(std::size_t limit, std::int64_t after = 0);
    // Removes the events from `first` to `last` (identifiers, both included); false when the
    // store could not remove them (they stay).
    bool remove(std::int64_t first, std::int64_t last);
    // How many events after the identifier `after` are stored; none when that cannot be read.
    std::optional<std::int64_t> count(std::int64_t after = 0);

private:
    bool open(const std::filesystem::path& file);
    bool prepare();
    void close();
    // Logs the operation's failure with SQLite's words for it.
    void logFailure(const char* operation) const;

    mutable std::mutex mutex_;
    sqlite3* database_ = nullptr;
    bool persistent_ = false;
};
