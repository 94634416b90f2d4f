#pragma once

#include "Support/HttpRequest.h"

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>

// The answer to one request carried out in memory.
struct HttpResponse {
    long statusCode = 0;
    // Header names lower-cased; a repeated header keeps its last value.
    std::map<std::string, std::string> headers;
    std::string body;
};

// A transport failure: libcurl's code and its message.
struct HttpFailure {
    int code = 0;
    std::string message;
};

struct HttpResult {
    std::optional<HttpResponse> response; // set when an HTTP answer arrived
    std::optional<HttpFailure> failure;   // set when none did
};

// Lets another thread end a request that performHttpRequest carries out. A cancelled request
// ends as a transport failure (CURLE_ABORTED_BY_CALLBACK) the next time libcurl looks in on it,
// at least once a second whatever the server does; one cancelled before it starts sends nothing.
class HttpCancellation {
public:
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

private:
    std::atomic<bool> cancelled_{false};
};

// Carries the request out on the calling thread and returns when it has completed (or has been
// cancelled). An address that is no absolute URL fails without anything being sent.
HttpResult performHttpRequest(const HttpRequest& request, const HttpCancellation* cancellation = nullptr);

// Carries the request out on a thread of its own and calls the completion there.
void startHttpRequest(HttpRequest request, std::function<void(HttpResult)> completion);
