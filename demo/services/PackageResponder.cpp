/*
 * Answers a request for a package file and, where the settings ask for it, misbehaves while
 * sending the body. respondWithPackage settles the status and headers first, then hands the server
 * library a callback that is run chunk by chunk after respondWithPackage has returned. The
 * callback therefore shares ownership of the open file and the PackageTransfer, while `stopping`
 * is held by reference and must outlive the response. The transfer reports once how many body
 * bytes went out; its completion has to be set before the callback first runs.
 */
#include "demo/services/PackageResponder.h"

#include "demo/services/ByteRanges.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// An open package file, read with pread while its response is written; the descriptor is
// taken when the request arrives, so replacing the file later does not change the answer.
struct OpenFile {
    explicit OpenFile(const std::filesystem::path& path) : descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenFile()
    {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
    // A copy would close the same descriptor twice.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int descriptor;
};

std::string contentTypeOf(const std::filesystem::path& file)
{
    const std::string extension = file.extension().string();
    if (extension == ".zip") {
        return "application/zip";
    }
    if (extension == ".dmg") {
        return "application/x-apple-diskimage";
    }
    return "application/octet-stream";
}

void plainAnswer(httplib::Response& response, int status, const std::string& text)
{
    response.status = status;
    response.set_content(text + "\n", "text/plain");
}

// Sleeps until `deadline`, in short steps so that a shutdown is noticed; false when stopping.
bool waitUntil(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& stopping)
{
    while (std::chrono::steady_clock::now() < deadline) {
        if (stopping) {
            return false;
        }
        auto step = std::min<std::chrono::steady_clock::duration>(deadline - std::chrono::steady_clock::now(),
                                                                  std::chrono::milliseconds(20));
        std::this_thread::sleep_for(step);
    }
    return !stopping;
}

} // namespace

void PackageTransfer::setCompletion(std::function<void(std::uint64_t, bool)> completion)
{
    std::lock_guard lock(mutex_);
    completion_ = std::move(completion);
}

// The first call wins: the callback reports the end before its last write, so a failing write or
// the step after the answer may call again, and those calls change nothing.
void PackageTransfer::complete(std::uint64_t bodySent, bool cut)
{
    std::function<void(std::uint64_t, bool)> completion;
    {
        std::lock_guard lock(mutex_);
        if (completed_) {
            return;
        }
        completed_ = true;
        // Moving the function out frees what it captured once it has run, and calling it after the
        // lock is released keeps the mutex from being held while it works, for example on a log.
        completion = std::move(completion_);
    }
    if (completion) {
        completion(bodySent, cut);
    }
}

bool isPackageFileName(const std::string& name)
{
    // The zero byte is refused because the system's file calls would end the path there.
    return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos &&
           !name.starts_with('.');
}

void respondWithPackage(const httplib::Request& request, httplib::Response& response, const std::filesystem::path& file,
                        const PackageResponseSettings& settings, const std::shared_ptr<PackageTransfer>& transfer,
                        const std::atomic<bool>& stopping)
{
    // The server applies ranges by itself to whatever a handler answers; this answer does its
    // own range handling, so the server's reading of the header is dropped.
    const_cast<httplib::Request&>(request).ranges.clear();

    const bool head = request.method == "HEAD";
    if (settings.notFound) {
        plainAnswer(response, 404, "Not Found");
        return;
    }
    // This comes before the file is looked up, so HEAD gets 405 even for a missing file;
    // `notFound` goes first and gives 404.
    if (head && settings.refuseHead) {
        response.set_header("Allow", "GET");
        plainAnswer(response, 405, "Method Not Allowed");
        return;
    }
    auto validators = fileValidators(file);
    auto opened = std::make_shared<OpenFile>(file);
    if (!validators || opened->descriptor < 0) {
        plainAnswer(response, 404, "Not Found");
        return;
    }

    if (!settings.disposition.empty()) {
        response.set_header("Content-Disposition", settings.disposition);
    }
    response.set_header("ETag", validators->entityTag);
    response.set_header("Last-Modified", validators->lastModified);
    // "none" says that ranges are not served (the server library would announce "bytes" on
    // HEAD answers without an Accept-Ranges header of the handler's).
    response.set_header("Accept-Ranges", settings.ranges ? "bytes" : "none");

    std::uint64_t first = 0;
    std::uint64_t length = validators->size;
    response.status = 200;
    if (settings.ranges && request.has_header("Range")) {
        // A stale If-Range drops the range altogether: the answer is then 200 with the whole file,
        // even where the range alone would give 416.
        const bool rangeStands =
            !request.has_header("If-Range") || ifRangeMatches(request.get_header_value("If-Range"), *validators);
        auto range = parseRangeHeader(request.get_header_value("Range"), validators->size);
        if (rangeStands && range.kind == RangeRequest::Kind::Unsatisfiable) {
            response.set_header("Content-Range", "bytes */" + std::to_string(validators->size));
            plainAnswer(response, 416, "Range Not Satisfiable");
            return;
        }
        if (rangeStands && range.kind == RangeRequest::Kind::Part) {
            if (settings.takeShortening && !head) {
                // For bytes 100-199 `asked` is 100; a shortening by 30 leaves 100-169, and one by
                // 500 is limited to 99, so that one byte remains and `last` does not fall below
                // `first`.
                const std::uint64_t asked = range.last - range.first + 1;
                range.last -= std::min<std::uint64_t>(settings.takeShortening(asked), asked - 1);
            }
            first = range.first;
            length = range.last - range.first + 1;
            response.status = 206;
            response.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                     std::to_string(range.last) + "/" +
                                                     std::to_string(validators->size));
        }
    }

    const std::string contentType = contentTypeOf(file);
    // Only an empty file gets here with length 0, as a part has at least one byte. No fault is
    // taken for it.
    if (length == 0) {
        response.set_content("", contentType);
        return;
    }
    // HEAD asks for neither cut nor stall, so it does not use up a fault that is limited to a
    // number of responses.
    const long long cutAfter = head || !settings.takeCut ? -1 : settings.takeCut(length);
    const auto stall = head || !settings.takeStall ? PackageResponseSettings::Stall{} : settings.takeStall(length);
    const long long rate = settings.rateLimit;
    // The pace starts over after a pause, so that the pause is not made up by a burst.
    auto paced =
        std::make_shared<std::pair<std::chrono::steady_clock::time_point, size_t>>(std::chrono::steady_clock::now(), 0);
    if (!head) {
        // This must be set before the request is logged, since the log uses it to choose between
        // writing at once and waiting for the end.
        transfer->setStreams();
    }
    // For HEAD the library takes only the length from this and does not run the callback. Offsets
    // in the callback count from the start of the body, not of the file.
    response.set_content_provider(static_cast<size_t>(length), contentType,
                                  [opened, transfer, first, length, cutAfter, stall, rate, paced,
                                   &stopping](size_t offset, size_t remaining, httplib::DataSink& sink) {
                                      // A limited rate sends about a twentieth of a second's bytes
                                      // per call: 100000 bytes per second gives chunks of 5000,
                                      // and 10 gives 1, as the division yields 0.
                                      size_t chunk =
                                          std::min<size_t>(remaining, rate > 0
                                                                          ? std::clamp<long long>(rate / 20, 1, 16384)
                                                                          : 65536);
                                      if (cutAfter >= 0) {
                                          // A cut at 0 ends the answer right after the headers.
                                          // The cut is tested before the stall, so it wins where
                                          // both have the same offset.
                                          if (offset >= static_cast<size_t>(cutAfter)) {
                                              transfer->complete(offset, true);
                                              return false; // the server closes the connection here
                                          }
                                          chunk = std::min(chunk, static_cast<size_t>(cutAfter) - offset);
                                      }
                                      // Chunks end at the pause, so that the offset meets
                                      // `stall.after` exactly and the branch below is taken once.
                                      if (stall.after >= 0 && offset < static_cast<size_t>(stall.after)) {
                                          chunk = std::min(chunk, static_cast<size_t>(stall.after) - offset);
                                      } else if (stall.after >= 0 && offset == static_cast<size_t>(stall.after)) {
                                          if (!waitUntil(std::chrono::steady_clock::now() + stall.duration, stopping)) {
                                              transfer->complete(offset, false);
                                              return false;
                                          }
                                          *paced = {std::chrono::steady_clock::now(), offset};
                                      }
                                      if (rate > 0) {
                                          // The chunk is due when it would have ended at this
                                          // rate. With 1000 bytes per second and a pace that
                                          // started at offset 500, the 50 bytes from there are due
                                          // after 0.05 seconds.
                                          auto due =
                                              paced->first +
                                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double>(
                                                      static_cast<double>(offset + chunk - paced->second) / rate));
                                          if (!waitUntil(due, stopping)) {
                                              transfer->complete(offset, false);
                                              return false;
                                          }
                                      }
                                      std::vector<char> buffer(chunk);
                                      ssize_t count = ::pread(opened->descriptor, buffer.data(), chunk,
                                                              static_cast<off_t>(first + offset));
                                      // 0 means that the file has become shorter than it was when
                                      // the headers were made.
                                      if (count <= 0) {
                                          transfer->complete(offset, false);
                                          return false;
                                      }
                                      const size_t end = offset + static_cast<size_t>(count);
                                      if (end == length) {
                                          // Reported before the last bytes go out, so that a client holding the whole
                                          // body finds its request reported.
                                          transfer->complete(end, false);
                                      }
                                      if (!sink.write(buffer.data(), static_cast<size_t>(count))) {
                                          transfer->complete(offset, false);
                                          return false;
                                      }
                                      // Counted only after the write succeeded; this is the figure
                                      // reported when the library stops calling before the end.
                                      transfer->addSent(static_cast<std::uint64_t>(count));
                                      return true;
                                  });
}
