/*
 * Gives the download tests their means to wait for what the library reports, to judge it, and to
 * find or prepare its cache folders on disk. The log sink and the download handlers append to
 * lists under a mutex, and readers get copies, so a test may look while a download is still
 * running. Waits end after a set time, so a stuck download fails its test instead of hanging it.
 * The folder functions rebuild the library's naming from the address and have to change along with
 * it.
 */
#include "tests/Fardel/DownloadTestSupport.h"

#include "Support/PropertyList.h"

#include <cstdlib>
#include <fstream>
#include <openssl/evp.h>
#include <sstream>
#include <thread>

namespace fardel {

namespace fs = std::filesystem;

// The condition is called on the caller's thread about every 5 milliseconds and takes whatever
// locks it needs itself. It is asked before the clock is, so one that already holds succeeds even
// with no time allowed.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds within)
{
    auto until = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

LibraryLog::LibraryLog()
{
    // The sink keeps a pointer to this object, which therefore must stay where it is. The line is
    // copied, since a view does not own its text.
    FardelTesting::setLogSink([this](std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    });
}

LibraryLog::~LibraryLog()
{
    // The sink has to go before the list and the mutex it uses. It is cleared and not set back to
    // an earlier one, so logs do not nest.
    FardelTesting::setLogSink(nullptr);
}

std::vector<std::string> LibraryLog::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LibraryLog::contains(const std::string& line) const
{
    std::lock_guard lock(mutex_);
    // The whole line has to match; a part of it does not count.
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

std::size_t LibraryLog::countStartingWith(const std::string& prefix) const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(lines_.begin(), lines_.end(), [&](const std::string& line) { return line.starts_with(prefix); }));
}

void DownloadObserver::attach(NETask& task)
{
    task.setProgressHandler(progressHandler());
    task.setCompleteHandler(completeHandler());
}

void DownloadObserver::start(NETask& task)
{
    // Handlers first, then resume, so that no early report is lost.
    attach(task);
    task.resume();
}

NEProgressHandler DownloadObserver::progressHandler()
{
    // The handler keeps a pointer to the observer, which therefore has to outlive the last report.
    return [this](std::int64_t step, std::int64_t done, std::int64_t total) {
        std::lock_guard lock(mutex_);
        progress_.push_back({step, done, total});
        changed_.notify_all();
    };
}

NECompleteHandler DownloadObserver::completeHandler()
{
    return [this](std::optional<fs::path> file, std::optional<NEError> error) {
        std::lock_guard lock(mutex_);
        // The label is read here, inside the handler, because it names the queue that is running
        // this very call.
        completions_.push_back({std::move(file), std::move(error), FardelTesting::currentQueueLabel()});
        changed_.notify_all();
    };
}

std::vector<DownloadObserver::Progress> DownloadObserver::progress() const
{
    std::lock_guard lock(mutex_);
    return progress_;
}

std::vector<DownloadObserver::Completion> DownloadObserver::completions() const
{
    std::lock_guard lock(mutex_);
    return completions_;
}

// Here n counts from 1, and 0 is not allowed, as the index is n - 1. A task that is resumed after
// a failure completes again: waiting for 2 then gives the second result, not the first.
// Completions that came before the call count as well.
std::optional<DownloadObserver::Completion> DownloadObserver::waitForCompletion(std::size_t n) const
{
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, patience, [&] { return completions_.size() >= n; })) {
        return std::nullopt;
    }
    return completions_[n - 1];
}

bool DownloadObserver::waitForProgressAtLeast(std::int64_t done) const
{
    std::unique_lock lock(mutex_);
    // Only the latest report is looked at, not the highest one so far. With no report yet it goes
    // on waiting.
    return changed_.wait_for(lock, patience, [&] { return !progress_.empty() && progress_.back().done >= done; });
}

std::string sha256(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0xAF gives 10 and then 15, so the text gains
        // "af". The 32 bytes make 64 characters.
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

::testing::AssertionResult deliveredExactly(const std::optional<DownloadObserver::Completion>& completion,
                                            const std::string& content)
{
    if (!completion) {
        return ::testing::AssertionFailure() << "no completion";
    }
    if (!completion->file) {
        return ::testing::AssertionFailure()
               << "no file: " << (completion->error ? completion->error->description() : "and no error");
    }
    const std::string delivered = readWhole(*completion->file);
    // The sizes are compared first, which spares hashing when they differ.
    if (delivered.size() != content.size() || sha256(delivered) != sha256(content)) {
        return ::testing::AssertionFailure() << completion->file->string() << " holds " << delivered.size()
                                             << " bytes that are not the " << content.size() << " served";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult endedWith(const std::optional<DownloadObserver::Completion>& completion,
                                     const NEError& error)
{
    if (!completion) {
        return ::testing::AssertionFailure() << "no completion";
    }
    // A file is refused before the error is looked at, so a completion that carries both does not
    // pass.
    if (completion->file) {
        return ::testing::AssertionFailure() << "delivered " << completion->file->string();
    }
    if (!completion->error) {
        return ::testing::AssertionFailure() << "neither a file nor an error";
    }
    if (*completion->error != error) {
        return ::testing::AssertionFailure()
               << "ended with " << completion->error->domain << " " << completion->error->code << " \""
               << completion->error->message << "\", not " << error.domain << " " << error.code << " \""
               << error.message << "\"";
    }
    return ::testing::AssertionSuccess();
}

NEError networkLossError()
{
    // endedWith compares whole errors, so this text has to match the library's character for
    // character.
    return NEError{NEFardelErrorDomain, NEFardelErrorNetworkConnectionLost, "下载中止，可能由于网络断开连接"};
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

fs::path temporaryFolder()
{
    // TMPDIR has to be set, since a path cannot be made from the null that getenv would return.
    return std::getenv("TMPDIR");
}

namespace {

// The library names cache folders by the 64-bit FNV-1a hash of the address's path, in
// decimal: a fixed choice, so that every run of every process finds the same folder.
std::string pathHash(const std::string& url)
{
    // Skips the scheme and the host, then cuts at the query or fragment:
    // "/shared/full/pkg.zip?token=B" hashes as "/shared/full/pkg.zip". Servers and queries
    // therefore make no difference to the folder. The address needs a slash after its host,
    // otherwise substr throws.
    std::string path = url.substr(url.find('/', url.find("//") + 2));
    path = path.substr(0, path.find_first_of("?#"));
    std::uint64_t hash = 14695981039346656037ull;
    // Bytes are taken as unsigned, or those from 0x80 up would be sign-extended and change the
    // upper bits of the hash. The product is meant to wrap at 64 bits.
    for (unsigned char c : path) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return std::to_string(hash);
}

} // namespace

fs::path sliceCacheFolder(const std::string& url, const std::string& programName)
{
    // Outside a bundle the library uses the executable's name in place of a bundle identifier.
    std::error_code error;
    // The link leads to the running executable. If it cannot be read, the name is empty and no
    // exception is thrown.
    std::string program =
        programName.empty() ? fs::read_symlink("/proc/self/exe", error).filename().string() : programName;
    return fs::path(std::getenv("XDG_DATA_HOME")) / program / "Fardel" / pathHash(url);
}

fs::path sliceDataFile(const std::string& url, const std::string& program)
{
    return sliceCacheFolder(url, program) / "download.data";
}

fs::path sliceEntityFile(const std::string& url)
{
    return sliceCacheFolder(url) / "entity.plist";
}

void writeSliceEntity(const std::string& url, std::int64_t length, const std::string& validator,
                      const std::string& recordURL)
{
    // No download may have run yet, so the folder is made here. It follows from url even when
    // recordURL names another address, which lets a test plant a record that does not fit its
    // folder.
    fs::create_directories(sliceCacheFolder(url));
    PlistDictionary entity{
        {"URL", recordURL.empty() ? url : recordURL},
        {"Length", static_cast<long long>(length)},
        {"Validator", validator},
    };
    writePropertyListAtomically(sliceEntityFile(url), PlistValue(entity));
}

std::vector<std::string> rangeTexts(const std::vector<std::shared_ptr<NERange>>& ranges)
{
    std::vector<std::string> texts;
    for (const auto& range : ranges) {
        texts.push_back(range->rangeText());
    }
    return texts;
}

fs::path fullCacheFolder(const std::string& url)
{
    // Unlike the folder of a sliced download, this one lies directly in the temporary folder, with
    // no program name in its path.
    return temporaryFolder() / pathHash(url);
}

std::vector<std::string> rangeHeaders(const FaultServer& server, const std::string& path)
{
    std::vector<std::string> ranges;
    for (const auto& request : server.requests("GET", path)) {
        // A request without the header adds an empty text, so the list keeps one item for each
        // GET.
        ranges.push_back(request.header("range").value_or(""));
    }
    return ranges;
}

} // namespace fardel
