#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef void CURL;

// What one HTTP request asks for, independent of how it is carried out.
struct HttpRequest {
    std::string method = "GET"; // "GET", "HEAD", "POST", …
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    // The request fails when nothing arrives for this long (connecting included); it is never
    // a cap on the whole transfer. The original platform's default is 60 s.
    double idleTimeoutSeconds = 60.0;
    // A CA bundle trusted in addition to the system's.
    std::optional<std::filesystem::path> extraCAFile;
    // For answers held in memory: a body longer than this ends the request as a transport
    // failure, without reading the rest.
    std::optional<std::size_t> maximumBodyBytes;
};

// Sets up an easy handle for the request: method, address, headers, body, idle time-outs and
// verified TLS. The returned header list must outlive the transfer and then be freed with
// curl_slist_free_all.
struct curl_slist* applyHttpRequest(CURL* handle, const HttpRequest& request);

// Whether libcurl was set up for this process (done once, thread-safe).
void ensureCurlInitialized();
