/*
 * Runs one HTTP request through libcurl and collects the answer in memory. performHttpRequest
 * makes a fresh handle for each call, has applyHttpRequest fill in the request, and adds callbacks
 * that write into its local response and sink while curl_easy_perform blocks. The result carries
 * either a response or a failure, not both. startHttpRequest runs the same function on a detached
 * thread.
 */
#include "Support/HttpClient.h"

#include "Support/URL.h"

#include <algorithm>
#include <cctype>
#include <curl/curl.h>
#include <memory>
#include <thread>

namespace {

struct BodySink {
    std::string& body;
    std::optional<std::size_t> limit;
    bool exceeded = false;
};

size_t appendBody(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<BodySink*>(user);
    // The body never grows past the limit, so the subtraction cannot wrap below zero. With a limit
    // of 10 and 8 bytes held, a block of 2 still fits and a block of 3 is refused whole.
    if (sink->limit && size * count > *sink->limit - sink->body.size()) {
        sink->exceeded = true;
        return 0; // libcurl ends the transfer
    }
    sink->body.append(data, size * count);
    return size * count;
}

// libcurl hands over one header line per call. "Content-Type: text/html" with its line end is
// stored as "content-type" and "text/html"; the blank line that closes the headers has no colon
// and is passed over.
size_t collectHeader(char* data, size_t size, size_t count, void* user)
{
    auto* response = static_cast<HttpResponse*>(user);
    std::string line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new response (after a redirect or an interim answer) starts a new header set.
        response->headers.clear();
        return size * count;
    }
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string value = line.substr(colon + 1);
        auto notSpace = [](unsigned char c) { return !std::isspace(c); };
        value.erase(value.begin(), std::find_if(value.begin(), value.end(), notSpace));
        // base() of the reverse match points just behind the last character that is no space, so
        // this cuts the line end too.
        value.erase(std::find_if(value.rbegin(), value.rend(), notSpace).base(), value.end());
        response->headers[name] = value;
    }
    return size * count;
}

// libcurl asks this while the transfer runs, also when nothing moves (the low-speed check has
// it look in every second): a non-zero answer ends the transfer.
int checkCancellation(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const HttpCancellation*>(user)->isCancelled() ? 1 : 0;
}

HttpFailure cancelledFailure()
{
    return HttpFailure{CURLE_ABORTED_BY_CALLBACK, "The request was cancelled"};
}

} // namespace

HttpResult performHttpRequest(const HttpRequest& request, const HttpCancellation* cancellation)
{
    HttpResult result;
    if (cancellation && cancellation->isCancelled()) {
        result.failure = cancelledFailure();
        return result;
    }
    // libcurl would guess a scheme for a text without one ("host:port/path", "rest/…"), so
    // an address built on a missing base would still go out, to whatever host it names.
    if (!URL::fromString(request.url)) {
        result.failure = HttpFailure{CURLE_URL_MALFORMAT, "No absolute address: " + request.url};
        return result;
    }
    ensureCurlInitialized();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) {
        result.failure = HttpFailure{CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT)};
        return result;
    }
    HttpResponse response;
    curl_slist* headers = applyHttpRequest(handle.get(), request);
    BodySink sink{response.body, request.maximumBodyBytes};
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle.get(), CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(handle.get(), CURLOPT_HEADERDATA, &response);
    char message[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(handle.get(), CURLOPT_ERRORBUFFER, message);
    if (cancellation) {
        curl_easy_setopt(handle.get(), CURLOPT_XFERINFOFUNCTION, checkCancellation);
        curl_easy_setopt(handle.get(), CURLOPT_XFERINFODATA, const_cast<HttpCancellation*>(cancellation));
        // libcurl calls the progress function only when CURLOPT_NOPROGRESS is 0.
        curl_easy_setopt(handle.get(), CURLOPT_NOPROGRESS, 0L);
    }
    CURLcode code = curl_easy_perform(handle.get());
    // The handle uses the list during the transfer, so it is freed only now, and ahead of the
    // early returns below so that none of them leaks it.
    curl_slist_free_all(headers);
    // Tested before the code: libcurl sees the refused block as a plain write error, and its
    // message would not name the limit.
    if (sink.exceeded) {
        result.failure = HttpFailure{CURLE_WRITE_ERROR, "The answer is longer than " +
                                                            std::to_string(*request.maximumBodyBytes) + " bytes"};
        return result;
    }
    // A cancellation that comes once the transfer has ended with CURLE_OK does not discard the
    // answer.
    if (code == CURLE_ABORTED_BY_CALLBACK && cancellation && cancellation->isCancelled()) {
        result.failure = cancelledFailure();
        return result;
    }
    if (code != CURLE_OK) {
        result.failure = HttpFailure{code, message[0] ? message : curl_easy_strerror(code)};
        return result;
    }
    // An error status such as 404 gets here too: it is a response, and callers must look at
    // statusCode.
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &response.statusCode);
    result.response = std::move(response);
    return result;
}

void startHttpRequest(HttpRequest request, std::function<void(HttpResult)> completion)
{
    // The thread owns the request and the completion, so the caller need not keep either alive.
    std::thread([request = std::move(request), completion = std::move(completion)] {
        auto result = performHttpRequest(request);
        if (completion) {
            completion(std::move(result));
        }
    }).detach();
}
