#include "Fardel/NEChecker.h"

#include <cerrno>
#include <cstdlib>

namespace fardel {

namespace {

// "Content-Length" as a number: leading digits after optional spaces and sign; 0 when there
// are none. A negative length is no length.
std::int64_t lengthFromHeader(const std::optional<std::string>& header)
{
    if (!header) {
        return 0;
    }
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(header->c_str(), &end, 10);
    if (end == header->c_str() || errno == ERANGE || value < 0) {
        return 0;
    }
    return value;
}

} // namespace

void NEChecker::whetherServerSupportSlice(const std::string& url, ResultHandler resultHandler)
{
    HttpRequest request;
    request.method = "HEAD";
    request.url = url;

    // The request holds its callbacks and the callbacks hold the request until it completes.
    auto holder = std::make_shared<std::shared_ptr<Http::Task>>();
    Http::Task::Callbacks callbacks;
    callbacks.completed = [holder, url, resultHandler](const std::optional<Http::Response>& response,
                                                       const std::optional<Http::Error>& error) {
        auto done = std::move(*holder);
        decide(url, response, error, resultHandler);
    };
    *holder = Http::Task::dataTask(std::move(request), SerialQueue::make("Fardel.NEChecker"), std::move(callbacks));
    (*holder)->resume();
}

void NEChecker::decide(const std::string& url, const std::optional<Http::Response>& response,
                       const std::optional<Http::Error>& error, const ResultHandler& resultHandler)
{
    std::optional<std::string> name;
    if (response) {
        name = response->suggestedFilename();
    }
    if (error || !response) {
        resultHandler(false, 0, name, "");
        return;
    }
    if (response->statusCode != 200) {
        resultHandler(false, 0, name, "");
        return;
    }
    if (response->headers.empty()) {
        // An answer without header fields: "unrecognized response" (-1), which goes no further.
        resultHandler(false, 0, name, "");
        return;
    }
    auto acceptRanges = response->header("accept-ranges");
    bool bytesAccepted = acceptRanges && acceptRanges->find("bytes") != std::string::npos;
    std::int64_t length = lengthFromHeader(response->header("content-length"));
    // Ranges are joined into one file only when they come from one entity, which only a strong
    // validator (If-Range) can make sure of: without one the file comes in one answer.
    const std::string validator = response->validator();
    if (validator.empty()) {
        resultHandler(false, length, name, "");
        return;
    }
    bool supported = bytesAccepted && length != 0;
    if (!supported && length > 0) {
        std::make_shared<NEChecker>(url, length, validator, resultHandler)->testServerSliceDownload();
        return;
    }
    resultHandler(supported, length, name, validator);
}

NEChecker::NEChecker(std::string url, std::int64_t contentLength, std::string validator, ResultHandler resultHandler)
    : url_(std::move(url)), contentLength_(contentLength), validator_(std::move(validator)),
      resultHandler_(std::move(resultHandler))
{
}

void NEChecker::testServerSliceDownload()
{
    const auto length = static_cast<unsigned long>(contentLength_);
    HttpRequest request;
    request.url = url_;
    request.idleTimeoutSeconds = 10;
    request.headers.emplace_back("Range",
                                 "Bytes=" + std::to_string(length / 2) + "-" + std::to_string(length / 2 + length / 3));

    // The callbacks keep the checker alive until the request has completed.
    auto self = shared_from_this();
    Http::Task::Callbacks callbacks;
    callbacks.response = [self](const Http::Response& response) { self->response_ = response; };
    callbacks.data = [self](std::string_view) { self->dataReceived(); };
    callbacks.completed = [self](const std::optional<Http::Response>& response, const std::optional<Http::Error>&) {
        if (response && !self->response_) {
            self->response_ = response;
        }
        self->requestCompleted();
    };
    task_ = Http::Task::dataTask(std::move(request), SerialQueue::make("Fardel.NEChecker"), std::move(callbacks));
    task_->resume();
}

void NEChecker::dataReceived()
{
    if (isCanceled_) {
        return;
    }
    task_->cancel();
    // Only a partial answer shows that ranges are served: a 200 with the whole body (or an
    // error page) says the server ignores them.
    giveVerdict(response_ && response_->statusCode == 206);
}

void NEChecker::requestCompleted()
{
    auto done = std::move(task_);
    if (isCanceled_) {
        return;
    }
    giveVerdict(false);
}

void NEChecker::giveVerdict(bool supported)
{
    isCanceled_ = true;
    resultHandler_(supported, contentLength_, response_ ? std::optional(response_->suggestedFilename()) : std::nullopt,
                   validator_);
}

} // namespace fardel
