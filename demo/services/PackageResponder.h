#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

// How one package request is to be answered (taken from the switches when it arrives).
struct PackageResponseSettings {
    bool ranges = true;      // honour Range and announce Accept-Ranges
    long long rateLimit = 0; // bytes per second; 0 is unlimited
    bool refuseHead = false; // 405 for HEAD
    bool notFound = false;   // 404 for everything
    std::string disposition; // the Content-Disposition of the answer, when not empty
    // Asked once when a body of the given length is about to be sent: after how many body
    // bytes to close the connection, or -1 for never.
    std::function<long long(std::uint64_t bodyLength)> takeCut;
    // Asked once likewise: after how many body bytes to pause (-1 for never), and how long.
    struct Stall {
        long long after = -1;
        std::chrono::milliseconds duration{0};
    };
    std::function<Stall(std::uint64_t bodyLength)> takeStall;
    // Asked once for a range answer of the given length: how many bytes fewer to answer with
    // (the answer's Content-Range says so).
    std::function<std::uint64_t(std::uint64_t rangeLength)> takeShortening;
};

// What happens to a response's body while it is written.
class PackageTransfer {
public:
    // Whether a body is being sent (not for HEAD answers, errors or empty files).
    bool streams() const { return streams_; }
    void setStreams() { streams_ = true; }

    std::uint64_t bodySent() const { return bodySent_; }
    void addSent(std::uint64_t count) { bodySent_ += count; }

    // Called once with the body bytes sent and whether the connection was cut: just before
    // the last bytes go out, as the connection is cut, or when the transfer ends early.
    void setCompletion(std::function<void(std::uint64_t bodySent, bool cut)> completion);
    void complete(std::uint64_t bodySent, bool cut);

private:
    std::atomic<bool> streams_{false};
    std::atomic<std::uint64_t> bodySent_{0};
    std::mutex mutex_;
    std::function<void(std::uint64_t, bool)> completion_;
    bool completed_ = false;
};

// Answers GET and HEAD for a package file: 200 with the whole file, 206 with one range
// (Content-Range; If-Range against the entity tag or Last-Modified date), 416 for a range
// outside the file, 404 when there is no such file. The body is read from the file while it
// is written, paced to the rate limit, shortened, paused and cut where the settings say. `stopping` ends a
// paced transfer early when the server shuts down.
void respondWithPackage(const httplib::Request& request, httplib::Response& response, const std::filesystem::path& file,
                        const PackageResponseSettings& settings, const std::shared_ptr<PackageTransfer>& transfer,
                        const std::atomic<bool>& stopping);

// Whether a name from a request path may name a file of the packages folder: not empty, no
// "/", not hidden (so neither "." nor "..").
bool isPackageFileName(const std::string& name);
