#pragma once

#include "Fardel/Dispatch/SerialQueue.h"
#include "Fardel/Http/Task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace fardel {

// Asks a server whether it serves the file in byte ranges, how long the file is, what it is
// called and what tells this file from a changed one: a HEAD request, and when its head gives
// a length and a strong validator but no promise of ranges, one small ranged GET whose first
// data decides (range support only when that data comes with a 206). Without a strong
// validator (a strong ETag, or a Last-Modified a second older than the Date) there is no range
// support: nothing would tell ranges of a changed file from ranges of this one.
class NEChecker : public std::enable_shared_from_this<NEChecker> {
public:
    // (supported, length or 0, suggested file name or none, the HEAD answer's validator: strong
    // ETag, else Last-Modified, else empty)
    using ResultHandler = std::function<void(bool, std::int64_t, std::optional<std::string>, std::string)>;

    // Returns at once; the handler is called exactly once, on a callback thread of the library.
    static void whetherServerSupportSlice(const std::string& url, ResultHandler resultHandler);

    // The ranged test for a file of the given length.
    NEChecker(std::string url, std::int64_t contentLength, std::string validator, ResultHandler resultHandler);
    void testServerSliceDownload();

private:
    static void decide(const std::string& url, const std::optional<Http::Response>& response,
                       const std::optional<Http::Error>& error, const ResultHandler& resultHandler);
    void dataReceived();
    void giveVerdict(bool supported);
    void requestCompleted();

    const std::string url_;
    const std::int64_t contentLength_;
    const std::string validator_;
    const ResultHandler resultHandler_;
    // Touched only from the test request's callbacks, which arrive one at a time.
    bool isCanceled_ = false;
    std::optional<Http::Response> response_;
    std::shared_ptr<Http::Task> task_;
};

} // namespace fardel
