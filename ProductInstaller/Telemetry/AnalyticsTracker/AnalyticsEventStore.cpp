/*
 * Keeps events in an SQLite table whose growing ids give their age. Opening tries the given file,
 * then a fresh one after moving an unusable file aside, then a database in memory. A reader takes
 * a batch with oldest and calls remove with its first and last id once done with it, so reading
 * alone loses nothing. These two, append and count share one mutex and prepare their statements
 * anew for each call.
 */
#include "ProductInstaller/Telemetry/AnalyticsTracker/AnalyticsEventStore.h"

#include "Support/Log.h"

#include <sqlite3.h>

namespace {

// One prepared statement, finalized at the end of the scope.
class Statement {
public:
    // A failed prepare leaves a null statement, which callers detect through operator bool and
    // sqlite3_finalize accepts.
    Statement(sqlite3* database, const char* sql)
    {
        if (sqlite3_prepare_v2(database, sql, -1, &statement_, nullptr) != SQLITE_OK) {
            statement_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return statement_ != nullptr; }
    sqlite3_stmt* get() const { return statement_; }

private:
    sqlite3_stmt* statement_ = nullptr;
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
        // The rename replaces an earlier .damaged file, so at most one set-aside copy exists.
        std::filesystem::rename(file, file.string() + ".damaged", error);
        if (!error && open(file)) {
            SystemLog::writef("Analytics event store %s was damaged; kept as %s.damaged", file.c_str(), file.c_str());
            persistent_ = true;
            return;
        }
    }
    SystemLog::writef("Analytics event store %s cannot be opened; events of this run are kept in memory", file.c_str());
    // If even this fails, database_ stays null: append then reports false and the readers return
    // nothing.
    open(":memory:");
}

AnalyticsEventStore::~AnalyticsEventStore()
{
    close();
}

bool AnalyticsEventStore::open(const std::filesystem::path& file)
{
    close();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    // SQLite can hand back a handle even when opening fails, so the failure path closes it too.
    if (sqlite3_open_v2(file.c_str(), &database_, flags, nullptr) != SQLITE_OK || !prepare()) {
        close();
        return false;
    }
    return true;
}

bool AnalyticsEventStore::prepare()
{
    // Another installer process may hold the file for a moment.
    sqlite3_busy_timeout(database_, 2000);
    // With a write-ahead log, an event is in the file as soon as its insert returns; what only
    // a power cut could lose is not worth a sync on every event.
    execute(database_, "PRAGMA journal_mode=WAL");
    execute(database_, "PRAGMA synchronous=NORMAL");
    // SQLite reads a file's content only when it is first needed, so a file that is no database
    // shows up here rather than at opening. Preparing the query also checks that events can be
    // read from, without running it.
    return execute(database_,
                   "CREATE TABLE IF NOT EXISTS events (id INTEGER PRIMARY KEY AUTOINCREMENT, event TEXT NOT NULL)") &&
           Statement(database_, "SELECT count(*) FROM events");
}

void AnalyticsEventStore::close()
{
    if (database_) {
        sqlite3_close_v2(database_);
        database_ = nullptr;
    }
}

bool AnalyticsEventStore::append(const std::string& text)
{
    // The lock spans the insert and the lookup of its row id, since both use the one connection
    // and another thread's insert in between would change the answer.
    std::lock_guard lock(mutex_);
    if (!database_) {
        return false;
    }
    Statement insert(database_, "INSERT INTO events (event) VALUES (?)");
    if (!insert) {
        return false;
    }
    sqlite3_bind_text(insert.get(), 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) {
        SystemLog::writef("Analytics event not stored: %s", sqlite3_errmsg(database_));
        return false;
    }
    const std::int64_t newest = sqlite3_last_insert_rowid(database_);
    // AUTOINCREMENT never reuses an id, so the newest id bounds the row count: at id 10003 the ids
    // up to 3 go, leaving at most 10000 rows.
    if (newest > capacity) {
        Statement trim(database_, "DELETE FROM events WHERE id <= ?");
        if (trim) {
            sqlite3_bind_int64(trim.get(), 1, newest - capacity);
            sqlite3_step(trim.get());
        }
    }
    return true;
}

std::vector<AnalyticsEventStore::Event> AnalyticsEventStore::oldest(std::size_t limit)
{
    std::lock_guard lock(mutex_);
    std::vector<Event> events;
    if (!database_) {
        return events;
    }
    Statement select(database_, "SELECT id, event FROM events ORDER BY id LIMIT ?");
    if (!select) {
        return events;
    }
    sqlite3_bind_int64(select.get(), 1, static_cast<sqlite3_int64>(limit));
    while (sqlite3_step(select.get()) == SQLITE_ROW) {
        // The text is fetched before its byte count, so that the count refers to the UTF-8 form.
        // It is copied below because the pointer does not outlive the next step.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 1));
        events.push_back(
            Event{sqlite3_column_int64(select.get(), 0),
                  std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(select.get(), 1)))});
    }
    return events;
}

void AnalyticsEventStore::remove(std::int64_t first, std::int64_t last)
{
    std::lock_guard lock(mutex_);
    if (!database_) {
        return;
    }
    Statement erase(database_, "DELETE FROM events WHERE id BETWEEN ? AND ?");
    if (erase) {
        sqlite3_bind_int64(erase.get(), 1, first);
        sqlite3_bind_int64(erase.get(), 2, last);
        sqlite3_step(erase.get());
    }
}

std::int64_t AnalyticsEventStore::count()
{
    std::lock_guard lock(mutex_);
    if (!database_) {
        return 0;
    }
    Statement select(database_, "SELECT count(*) FROM events");
    return select && sqlite3_step(select.get()) == SQLITE_ROW ? sqlite3_column_int64(select.get(), 0) : 0;
}
