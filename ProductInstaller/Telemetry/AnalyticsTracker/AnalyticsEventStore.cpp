#include "ProductInstaller/Telemetry/AnalyticsTracker/AnalyticsEventStore.h"

#include "Support/Log.h"

#include <sqlite3.h>

namespace {

// One prepared statement, finalized at the end of the scope. It remembers the first thing that
// failed (preparing, binding, a step or the finalization), in SQLite's words.
class Statement {
public:
    Statement(sqlite3* database, const char* sql) : database_(database)
    {
        if (sqlite3_prepare_v2(database, sql, -1, &statement_, nullptr) != SQLITE_OK) {
            fail();
            sqlite3_finalize(statement_);
            statement_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool bind(int index, std::int64_t value)
    {
        return statement_ && check(sqlite3_bind_int64(statement_, index, value));
    }
    bool bind(int index, const std::string& text)
    {
        return statement_ && check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                                                     SQLITE_TRANSIENT));
    }

    // Steps to the next row: true with a row to read, false at the end or on a failure.
    bool nextRow()
    {
        if (!statement_ || !failure_.empty()) {
            return false;
        }
        const int code = sqlite3_step(statement_);
        if (code == SQLITE_ROW) {
            return true;
        }
        if (code != SQLITE_DONE) {
            fail();
        }
        return false;
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    std::string text(int column) const
    {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return std::string(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
    }

    // Runs a statement that gives no rows to its end and finalizes it; true when all of it worked.
    bool run()
    {
        while (nextRow()) {
        }
        return finish();
    }
    // Finalizes the statement (which reports a step's failure once more); true when nothing failed.
    bool finish()
    {
        if (statement_) {
            const int code = sqlite3_finalize(statement_);
            statement_ = nullptr;
            if (code != SQLITE_OK) {
                fail();
            }
        }
        return failure_.empty();
    }
    const std::string& failure() const { return failure_; }

private:
    bool check(int code)
    {
        if (code != SQLITE_OK) {
            fail();
        }
        return code == SQLITE_OK;
    }
    void fail()
    {
        if (failure_.empty()) {
            const char* message = sqlite3_errmsg(database_);
            failure_ = message && *message ? message : "unknown error";
        }
    }

    sqlite3* database_;
    sqlite3_stmt* statement_ = nullptr;
    std::string failure_;
};

bool execute(sqlite3* database, const char* sql)
{
    return sqlite3_exec(database, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

AnalyticsEventStore::AnalyticsEventStore(const std::filesystem::path& file)
{
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (open(file)) {
        persistent_ = true;
        return;
    }
    // A file that is no database (or a damaged one) is kept aside, and a new one started.
    if (std::filesystem::is_regular_file(file, error)) {
        std::filesystem::rename(file, file.string() + ".damaged", error);
        if (!error && open(file)) {
            SystemLog::writef("Analytics event store %s was damaged; kept as %s.damaged", file.c_str(), file.c_str());
            persistent_ = true;
            return;
        }
    }
    if (open(":memory:")) {
        SystemLog::writef("Analytics event store %s cannot be opened; events of this run are kept in memory",
                          file.c_str());
    } else {
        SystemLog::writef("Analytics event store %s cannot be opened, nor kept in memory; events of this run are lost",
                          file.c_str());
    }
}

AnalyticsEventStore::~AnalyticsEventStore()
{
    close();
}

bool AnalyticsEventStore::open(const std::filesystem::path& file)
{
    close();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(file.c_str(), &database_, flags, nullptr) != SQLITE_OK || !prepare()) {
        close();
        return false;
    }
    return true;
}

bool AnalyticsEventStore::prepare()
{
    // Another installer process may hold the file for a moment.
    if (sqlite3_busy_timeout(database_, 2000) != SQLITE_OK) {
        return false;
    }
    // With a write-ahead log, an event is in the file as soon as its insert returns; what only
    // a power cut could lose is not worth a sync on every event. Without one (a file system
    // that cannot share its memory index) the store still works, with a journal beside it.
    if (!execute(database_, "PRAGMA journal_mode=WAL") || !execute(database_, "PRAGMA synchronous=NORMAL")) {
        logFailure("Analytics event store keeps its default journal");
    }
    if (!execute(database_,
                 "CREATE TABLE IF NOT EXISTS events (id INTEGER PRIMARY KEY AUTOINCREMENT, event TEXT NOT NULL)")) {
        return false;
    }
    Statement probe(database_, "SELECT count(*) FROM events");
    return probe.nextRow() && probe.finish();
}

void AnalyticsEventStore::close()
{
    if (database_) {
        // The "v2" close never fails for statements left open: it closes once they end.
        if (sqlite3_close_v2(database_) != SQLITE_OK) {
            logFailure("Analytics event store not closed");
        }
        database_ = nullptr;
    }
}

void AnalyticsEventStore::logFailure(const char* operation) const
{
    SystemLog::writef("%s: %s", operation, database_ ? sqlite3_errmsg(database_) : "no database");
}

bool AnalyticsEventStore::append(const std::string& text)
{
    std::lock_guard lock(mutex_);
    if (!database_) {
        return false;
    }
    Statement insert(database_, "INSERT INTO events (event) VALUES (?)");
    if (!insert.bind(1, text) || !insert.run()) {
        SystemLog::writef("Analytics event not stored: %s", insert.failure().c_str());
        return false;
    }
    const std::int64_t newest = sqlite3_last_insert_rowid(database_);
    if (newest > capacity) {
        Statement trim(database_, "DELETE FROM events WHERE id <= ?");
        if (!trim.bind(1, newest - capacity) || !trim.run()) {
            // The store holds more than it should for a while; the next event tries again.
            SystemLog::writef("Analytics events beyond the store's capacity not dropped: %s", trim.failure().c_str());
        }
    }
    return true;
}

std::optional<std::vector<AnalyticsEventStore::Event>> AnalyticsEventStore::oldest(std::size_t limit,
                                                                                   std::int64_t after)
{
    std::lock_guard lock(mutex_);
    if (!database_) {
        return std::nullopt;
    }
    Statement select(database_, "SELECT id, event FROM events WHERE id > ? ORDER BY id LIMIT ?");
    std::vector<Event> events;
    if (select.bind(1, after) && select.bind(2, static_cast<std::int64_t>(limit))) {
        while (select.nextRow()) {
            events.push_back(Event{select.integer(0), select.text(1)});
        }
    }
    if (!select.finish()) {
        SystemLog::writef("Analytics events not read: %s", select.failure().c_str());
        return std::nullopt;
    }
    return events;
}

bool AnalyticsEventStore::remove(std::int64_t first, std::int64_t last)
{
    std::lock_guard lock(mutex_);
    if (!database_) {
        return false;
    }
    Statement erase(database_, "DELETE FROM events WHERE id BETWEEN ? AND ?");
    if (!erase.bind(1, first) || !erase.bind(2, last) || !erase.run()) {
        SystemLog::writef("Analytics events %lld to %lld not removed from the store: %s", static_cast<long long>(first),
                          static_cast<long long>(last), erase.failure().c_str());
        return false;
    }
    return true;
}

std::optional<std::int64_t> AnalyticsEventStore::count(std::int64_t after)
{
    std::lock_guard lock(mutex_);
    if (!database_) {
        return std::nullopt;
    }
    Statement select(database_, "SELECT count(*) FROM events WHERE id > ?");
    std::optional<std::int64_t> counted;
    if (select.bind(1, after) && select.nextRow()) {
        counted = select.integer(0);
    }
    if (!select.finish() || !counted) {
        SystemLog::writef("Analytics events not counted: %s", select.failure().c_str());
        return std::nullopt;
    }
    return counted;
}
