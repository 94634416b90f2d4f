#pragma once

#include "tests/Fardel/FaultServer.h"

#include "Fardel/FardelTesting.h"
#include "Fardel/NERange.h"
#include <Fardel/Fardel.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fardel {

// Generous: the suite also runs under ThreadSanitizer on a loaded machine.
inline constexpr std::chrono::seconds patience{60};

// Polls until the condition holds; false when it never did within the time.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds within = patience);

// The lines the library writes to the system log while it lives.
class LibraryLog {
public:
    LibraryLog();
    ~LibraryLog();
    std::vector<std::string> lines() const;
    bool contains(const std::string& line) const;
    std::size_t countStartingWith(const std::string& prefix) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Sets the library's retry delay factor for a test and restores the shipped one afterwards.
class RetryDelayScale {
public:
    explicit RetryDelayScale(double scale) { FardelTesting::setRetryDelayScale(scale); }
    ~RetryDelayScale() { FardelTesting::setRetryDelayScale(1.0); }
};

// Collects what a handle reports through its handlers.
class DownloadObserver {
public:
    struct Progress {
        std::int64_t step, done, total;
    };
    struct Completion {
        std::optional<std::filesystem::path> file;
        std::optional<NEError> error;
        std::string queueLabel; // the library queue the handler ran on
    };

    // Installs both handlers on the handle.
    void attach(NETask& task);
    // Installs both handlers and resumes the handle.
    void start(NETask& task);
    NEProgressHandler progressHandler();
    NECompleteHandler completeHandler();

    std::vector<Progress> progress() const;
    std::vector<Completion> completions() const;
    // Waits for the n-th completion (1-based) and returns it.
    std::optional<Completion> waitForCompletion(std::size_t n = 1) const;
    bool waitForProgressAtLeast(std::int64_t done) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Progress> progress_;
    std::vector<Completion> completions_;
};

std::string sha256(const std::string& bytes);

// Whether the completion delivered a file that holds exactly the content; else what it did.
::testing::AssertionResult deliveredExactly(const std::optional<DownloadObserver::Completion>& completion,
                                            const std::string& content);
// Whether the completion delivered no file and exactly this error; else what it did.
::testing::AssertionResult endedWith(const std::optional<DownloadObserver::Completion>& completion,
                                     const NEError& error);
// The error of a sliced download whose every range in hand has spent its attempts.
NEError networkLossError();
std::string readWhole(const std::filesystem::path& path);

std::filesystem::path temporaryFolder();
// Where a sliced download of the address keeps "temp.plist" and its data file.
// `program` is the executable's name (the library's stand-in for a bundle identifier); empty
// means this test program.
std::filesystem::path sliceCacheFolder(const std::string& url, const std::string& program = "");
// The file a sliced download of the address writes its slices into (a name of the library's own,
// whatever the server calls the file).
std::filesystem::path sliceDataFile(const std::string& url, const std::string& program = "");
// Where a sliced download of the address keeps which file it began with.
std::filesystem::path sliceEntityFile(const std::string& url);
// Records in the address's cache folder, as a sliced download does when it begins, which file
// it fetches: the file's length and validator (strong ETag, else Last-Modified, else empty).
// `recordURL` is the address the entry names (empty: `url`).
void writeSliceEntity(const std::string& url, std::int64_t length, const std::string& validator,
                      const std::string& recordURL = "");
// Where a single-stream download of the address keeps "ResumeData".
std::filesystem::path fullCacheFolder(const std::string& url);

// "{location, length}" of each range, in order.
std::vector<std::string> rangeTexts(const std::vector<std::shared_ptr<NERange>>& ranges);

// The Range header values of the GET requests for a path, in order of arrival.
std::vector<std::string> rangeHeaders(const FaultServer& server, const std::string& path);

} // namespace fardel
