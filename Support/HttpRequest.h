#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef void CURL;

// A transfer that moves fewer bytes than this a second, over the whole of its request's
// time-out, has stalled: a server or proxy that trickles (a byte a second, a small write every
// few seconds) ends the request as surely as one that sends nothing at all. The floor lies far
// below what a living link gives each of a sliced download's five requests (a range of 5 MiB at
// a few KiB/s still finishes; at the floor itself it would take nearly three hours), and a
// request whose answer is small is done long before its time-out could tell.
inline constexpr long stalledBelowBytesPerSecond = 512;

// What one HTTP request asks for, independent of how it is carried out.
struct HttpRequest {
    std::string method = "GET"; // "GET", "HEAD", "POST", …
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    // The request fails when, for this long, fewer than stalledBelowBytesPerSecond bytes a
    // second come or go (nothing at all included), or when connecting takes this long; it is
    // never a cap on the whole transfer. Whole seconds, rounded up. The original platform's
    // default is 60 s.
    double idleTimeoutSeconds = 60.0;
    // A CA bundle trusted in addition to the system's.
    std::optional<std::filesystem::path> extraCAFile;
    // For answers held in memory: a body longer than this ends the request as a transport
    // failure, without reading the rest.
    std::optional<std::size_t> maximumBodyBytes;
};

// Sets up an easy handle for the request: method, address, headers, body, the time-outs (a
// stalled transfer ends) and verified TLS. The returned header list must outlive the transfer and then be freed with
// curl_slist_free_all.
struct curl_slist* applyHttpRequest(CURL* handle, const HttpRequest& request);

// Whether libcurl was set up for this process (done once, thread-safe).
void ensureCurlInitialized();
