#pragma once

#include "Support/HttpRequest.h"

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

// Carries the request out on the calling thread and returns when it has completed. An address
// that is no absolute URL fails without anything being sent.
HttpResult performHttpRequest(const HttpRequest& request);

// Carries the request out on a thread of its own and calls the completion there.
void startHttpRequest(HttpRequest request, std::function<void(HttpResult)> completion);
