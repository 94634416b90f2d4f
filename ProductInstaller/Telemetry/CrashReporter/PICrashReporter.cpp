/*
 * Writes a small text file when a fatal signal arrives, and lists such files for a later run.
 * install() lists the markers already in the folder, then prepares the static buffers, the
 * alternate stack and the signal actions once per process. The handler takes its path and header
 * from those buffers, so prepare() fills them before it registers the handler. The file itself is
 * created on a crash, so ownMarker() may name a path that does not exist.
 */
#include "ProductInstaller/Telemetry/CrashReporter/PICrashReporter.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace PICrashReporter {
namespace {

constexpr const char* markerPrefix = "CrashMarker-";
constexpr const char* markerSuffix = ".txt";
constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Everything the handler touches, prepared before any crash.
char markerPath[4096];
// Holds no terminating zero: markerHeaderLength tells how many bytes are valid.
char markerHeader[256];
size_t markerHeaderLength = 0;
// The handler runs here, so that a stack overflow can still be reported.
alignas(16) char alternateStack[64 * 1024];
std::once_flag installed;

// Loops because write() may take just a part of the text; an error or a zero result ends it
// quietly, since the handler has no one to tell.
void writeAll(int fd, const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
}

// The decimal text of a small number, without the C library's formatting.
size_t decimal(int number, char* text)
{
    char digits[16];
    size_t count = 0;
    // A negative number is written as 0. Digits are gathered lowest first and then reversed: 250
    // is gathered as 0, 5, 2 and copied out as "250", without a terminating zero.
    unsigned value = number < 0 ? 0u : static_cast<unsigned>(number);
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < sizeof digits);
    for (size_t i = 0; i < count; ++i) {
        text[i] = digits[count - 1 - i];
    }
    return count;
}

void handleFatalSignal(int signal)
{
    const int fd = ::open(markerPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeAll(fd, markerHeader, markerHeaderLength);
        char line[64] = "signal: ";
        size_t length = std::strlen(line);
        length += decimal(signal, line + length);
        line[length++] = '\n';
        writeAll(fd, line, length);
        static const char backtraceTitle[] = "backtrace:\n";
        writeAll(fd, backtraceTitle, sizeof backtraceTitle - 1);
        void* frames[64];
        const int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    // The handler was reset on entry: the signal now ends the process the ordinary way.
    ::raise(signal);
}

void prepare(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const long pid = static_cast<long>(::getpid());
    const long long started = static_cast<long long>(std::time(nullptr));
    const std::string name =
        std::string(markerPrefix) + std::to_string(started) + "-" + std::to_string(pid) + markerSuffix;
    const std::string path = (folder / name).string();
    // A path that does not fit with its terminating zero leaves markerPath empty and no handler
    // registered; call_once has then run, so a later install() does not try again.
    if (path.size() >= sizeof markerPath) {
        return;
    }
    std::memcpy(markerPath, path.c_str(), path.size() + 1);
    const std::string header =
        "crash of process " + std::to_string(pid) + " started at " + std::to_string(started) + "\n";
    markerHeaderLength = std::min(header.size(), sizeof markerHeader);
    std::memcpy(markerHeader, header.data(), markerHeaderLength);

    // The first backtrace loads the unwinder, which must not happen inside the handler.
    void* frames[4];
    ::backtrace(frames, 4);

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = handleFatalSignal;
    // SA_RESETHAND restores the default action on entry and SA_NODEFER leaves the signal
    // unblocked, so the raise() at the handler's end takes effect at once.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : fatalSignals) {
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace

std::vector<std::filesystem::path> markers(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    // With the error code passed, a folder that cannot be opened yields no entries instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(markerPrefix) && name.ends_with(markerSuffix) && entry.is_regular_file(error)) {
            found.push_back(entry.path());
        }
    }
    // The names start with the run's start time, so that the oldest comes first.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::filesystem::path> install(const std::filesystem::path& folder)
{
    auto earlier = markers(folder);
    std::call_once(installed, [&] { prepare(folder); });
    // Without an own marker the comparison is false for each path, so nothing is dropped.
    std::erase_if(earlier, [](const std::filesystem::path& path) { return path == ownMarker(); });
    return earlier;
}

std::optional<std::filesystem::path> ownMarker()
{
    if (markerPath[0] == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(markerPath);
}

} // namespace PICrashReporter
