/*
 * Sends each log line to syslog, the log file, standard error if asked for, and the installed
 * sink, in that order. writef formats its text and passes it to write, which does the
 * distributing. The sink and the chosen log file are shared by all threads and guarded by one
 * mutex, which is held only to read or replace them, never while a line is written out.
 */
#include "Support/Log.h"

#include "Support/Bundle.h"
#include "Support/EntryPath.h"
#include "Support/LogFile.h"
#include "Support/StandardFolders.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <syslog.h>
#include <unistd.h>

namespace SystemLog {
namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

Sink& currentSink()
{
    static Sink sink;
    return sink;
}

std::optional<std::filesystem::path>& chosenLogFile()
{
    static std::optional<std::filesystem::path> file;
    return file;
}

std::filesystem::path currentLogFile()
{
    {
        std::lock_guard lock(sinkMutex());
        // A chosen path that is empty is returned as it is, and appendToLogFile then writes no
        // file.
        if (chosenLogFile()) {
            return *chosenLogFile();
        }
    }
    // The identifier names one folder, as it does for the installer's support folder.
    const auto identifier = Bundle::main().bundleIdentifier();
    if (!identifier || !isSingleFolderName(*identifier)) {
        return {};
    }
    return installerLogFile(*identifier);
}

// The log file's line, unless this thread is writing one already (whatever the log file's
// writing logs stays out of the file).
void appendToLogFile(std::string_view line)
{
    // One flag per thread: a nested line skips only the file, and other threads' lines are still
    // appended.
    thread_local bool writing = false;
    if (writing) {
        return;
    }
    writing = true;
    if (const auto file = currentLogFile(); !file.empty()) {
        LogFile::append(file, line);
    }
    writing = false;
}

bool mirrorToStandardError()
{
    // Read once, at the first line logged; later changes to the variable have no effect. Unset,
    // empty and "0" mean off.
    static const bool mirror = [] {
        const char* value = std::getenv("PI_LOG_TO_STDERR");
        return value != nullptr && *value != '\0' && std::string_view(value) != "0";
    }();
    return mirror;
}

} // namespace

void write(std::string_view line)
{
    ::syslog(LOG_NOTICE, "%.*s", static_cast<int>(line.size()), line.data());
    appendToLogFile(line);
    if (mirrorToStandardError()) {
        std::string out(line);
        out += '\n';
        // Line and line feed go out in one call, so no other thread's output can fall between two.
        // A failure is ignored.
        [[maybe_unused]] auto written = ::write(STDERR_FILENO, out.data(), out.size());
    }
    // Called from a copy after the lock is released: a sink that itself calls setSink would
    // otherwise wait on the mutex its own thread holds.
    Sink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = currentSink();
    }
    if (sink) {
        sink(line);
    }
}

void writef(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // Measuring uses up an argument list, so the first pass gets a copy and the second the
    // original.
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) {
        // The extra byte is for the closing null, which lands on the string's own terminator.
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    write(text);
}

Sink setSink(Sink sink)
{
    std::lock_guard lock(sinkMutex());
    Sink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

std::filesystem::path installerLogFile(const std::string& bundleIdentifier)
{
    return StandardFolders::state() / bundleIdentifier / "installer.log";
}

void setLogFile(std::optional<std::filesystem::path> file)
{
    std::lock_guard lock(sinkMutex());
    chosenLogFile() = std::move(file);
}

} // namespace SystemLog
