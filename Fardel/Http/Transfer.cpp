#include "Fardel/Http/Transfer.h"

#include "Fardel/Failures.h"
#include "Fardel/Http/Engine.h"
#include "Fardel/Http/ResumeToken.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fardel::Http {
namespace {

// libcurl's receive buffer: large pieces mean fewer hand-overs to the callback queue.
constexpr long receiveBufferSize = 128 * 1024;
// A data task stops reading from the socket while this much of its body waits for delivery.
constexpr size_t pendingDataLimit = 256 * 1024;

size_t headerCallback(char* data, size_t size, size_t count, void* user)
{
    return static_cast<Transfer*>(user)->onHeader(data, size * count);
}

size_t bodyCallback(char* data, size_t size, size_t count, void* user)
{
    return static_cast<Transfer*>(user)->onBody(data, size * count);
}

std::string trimmed(std::string_view text)
{
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    auto begin = std::find_if(text.begin(), text.end(), notSpace);
    auto end = std::find_if(text.rbegin(), text.rend(), notSpace).base();
    return begin < end ? std::string(begin, end) : std::string();
}

} // namespace

Transfer::Transfer(Kind kind, HttpRequest request, Task::DownloadOptions options, std::shared_ptr<SerialQueue> queue,
                   Task::Callbacks callbacks)
    : kind_(kind), request_(std::move(request)), options_(std::move(options)), queue_(std::move(queue)),
      callbacks_(std::move(callbacks))
{
}

Transfer::~Transfer()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void Transfer::engineResume()
{
    if (finished_) {
        return;
    }
    if (!started_) {
        engineStart();
        return;
    }
    userPaused_ = false;
    engineUpdatePause();
}

void Transfer::engineSuspend()
{
    if (finished_ || !started_) {
        return;
    }
    userPaused_ = true;
    engineUpdatePause();
}

bool Transfer::isOwnPartialFileLocation(const std::filesystem::path& file) const
{
    return !file.filename().empty() &&
           file.parent_path().lexically_normal() == options_.partialFolder.lexically_normal();
}

void Transfer::engineStart()
{
    started_ = true;
    HttpRequest request = request_;
    if (kind_ == Kind::Download) {
        std::optional<ResumeToken> token;
        if (options_.resumeData) {
            token = ResumeToken::decode(*options_.resumeData);
        }
        // A token without a validator cannot tell a changed file: it is not continued.
        if (token && token->url == request_.url && !token->validator().empty() &&
            isOwnPartialFileLocation(token->partialFile)) {
            // The token comes from a file on disk: its partial file is continued only when it
            // is a plain file of this user in the partial folder, never through a link.
            int fd = ::open(token->partialFile.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            struct stat info;
            if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                info.st_nlink == 1) {
                std::int64_t held = std::min<std::int64_t>(info.st_size, token->bytesReceived);
                if (held > 0 && ::ftruncate(fd, held) == 0) {
                    fd_ = fd;
                    fd = -1;
                    partialPath_ = token->partialFile;
                    requestedOffset_ = held;
                    fileOffset_ = held;
                    entityTag_ = token->entityTag;
                    lastModified_ = token->lastModified;
                }
            }
            if (fd >= 0) {
                ::close(fd);
            }
        }
        if (fd_ < 0) {
            std::error_code ignored;
            std::filesystem::create_directories(options_.partialFolder, ignored);
            std::string pattern = (options_.partialFolder / "FardelDownload-XXXXXX").string();
            int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (fd < 0) {
                finishWithFailure(Error{fileError(errno), std::nullopt});
                return;
            }
            ::fchmod(fd, 0644); // a delivered file, not a private one
            fd_ = fd;
            partialPath_ = pattern;
        }
        if (requestedOffset_ > 0) {
            request.headers.emplace_back("Range", "bytes=" + std::to_string(requestedOffset_) + "-");
            std::string validator = entityTag_.empty() ? lastModified_ : entityTag_;
            if (!validator.empty()) {
                request.headers.emplace_back("If-Range", validator);
            }
        }
    }
    if (!configureHandle(request)) {
        finishWithFailure(Error{errorForCurlCode(CURLE_FAILED_INIT), std::nullopt});
        return;
    }
    self_ = shared_from_this();
    if (curl_multi_add_handle(Engine::shared().multi(), easy_) != CURLM_OK) {
        auto keep = shared_from_this();
        releaseHandle();
        finishWithFailure(Error{errorForCurlCode(CURLE_FAILED_INIT), std::nullopt});
    }
}

bool Transfer::configureHandle(const HttpRequest& request)
{
    easy_ = curl_easy_init();
    if (easy_ == nullptr) {
        return false;
    }
    headerList_ = applyHttpRequest(easy_, request);
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, headerCallback);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, bodyCallback);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, receiveBufferSize);
    return true;
}

void Transfer::engineUpdatePause()
{
    if (finished_ || easy_ == nullptr) {
        return;
    }
    bool wanted = userPaused_;
    {
        std::lock_guard lock(deliveryMutex_);
        wanted = wanted || backpressured_;
    }
    if (wanted != curlPaused_) {
        // Set first: unpausing may deliver held data at once, and that may pause again.
        curlPaused_ = wanted;
        curl_easy_pause(easy_, wanted ? CURLPAUSE_ALL : CURLPAUSE_CONT);
    }
}

size_t Transfer::onHeader(const char* data, size_t length)
{
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // Each answer (a redirect, an interim answer, the final one) starts a new head.
        collected_.headers.clear();
        return length;
    }
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        collected_.headers[trimmed(name)] = trimmed(line.substr(colon + 1));
    }
    return length;
}

void Transfer::captureResponse()
{
    if (responseKnown_) {
        return;
    }
    responseKnown_ = true;
    response_ = collected_;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &response_.statusCode);
    char* address = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &address);
    response_.url = address != nullptr ? address : request_.url;
    if (callbacks_.response) {
        deliver([self = shared_from_this(), response = response_] {
            if (!self->silenced_ && !self->abandoned) {
                self->callbacks_.response(response);
            }
        });
    }
}

bool Transfer::prepareFileForResponse()
{
    bodyPrepared_ = true;
    const long status = response_.statusCode;
    const std::optional<std::int64_t> contentLength = response_.contentLength();
    if (requestedOffset_ > 0 && status == 206) {
        auto range = response_.contentRange();
        // Another offset, or a validator of another entity (a server that ignored If-Range):
        // the rest cannot be joined to what is held.
        const std::string validator = entityTag_.empty() ? lastModified_ : entityTag_;
        if (!range || range->first != requestedOffset_ || response_.contradicts(validator)) {
            restartRequested_ = true;
            return false;
        }
        fileOffset_ = requestedOffset_;
        expectedTotal_ = range->total ? *range->total : (contentLength ? requestedOffset_ + *contentLength : -1);
    } else if (requestedOffset_ > 0 && status == 416) {
        restartRequested_ = true;
        return false;
    } else if (status < 200 || status >= 300 || (requestedOffset_ > 0 && status != 200)) {
        // Neither the rest nor the whole body (an error page, say): nothing of it is written,
        // and what is held stays for the next attempt.
        answerError_ =
            Error{status >= 400 ? httpStatusError(status) : NEError{NEHTTPErrorDomain, NEHTTPErrorBadServerResponse},
                  std::nullopt, isPermanentStatus(status)};
        return false;
    } else {
        // A whole body: whatever the partial file held is replaced.
        if (requestedOffset_ > 0 && ::ftruncate(fd_, 0) != 0) {
            writeErrno_ = errno;
            return false;
        }
        requestedOffset_ = 0;
        fileOffset_ = 0;
        expectedTotal_ = contentLength.value_or(-1);
        entityTag_.clear();
        lastModified_.clear();
    }
    // Only strong validators: a continuation is asked for with If-Range, which takes no other.
    if (auto tag = response_.strongEntityTag()) {
        entityTag_ = *tag;
    }
    if (auto date = response_.strongLastModified()) {
        lastModified_ = *date;
    }
    std::lock_guard lock(deliveryMutex_);
    latestTotal_ = fileOffset_;
    latestExpected_ = expectedTotal_;
    return true;
}

size_t Transfer::onBody(const char* data, size_t length)
{
    if (!responseKnown_) {
        captureResponse();
    }
    if (kind_ == Kind::Data && !queue_) {
        if (!silenced_ && !abandoned && callbacks_.data) {
            callbacks_.data(std::string_view(data, length));
        }
        return length;
    }
    if (kind_ == Kind::Data) {
        bool schedule = false;
        {
            std::lock_guard lock(deliveryMutex_);
            if (pendingData_.size() >= pendingDataLimit) {
                backpressured_ = true;
                curlPaused_ = true;
                return CURL_WRITEFUNC_PAUSE;
            }
            if (pendingData_.capacity() < pendingDataLimit) {
                pendingData_.reserve(pendingDataLimit);
            }
            pendingData_.append(data, length);
            schedule = !dataScheduled_;
            dataScheduled_ = true;
        }
        if (schedule) {
            deliver([self = shared_from_this()] { self->deliverData(); });
        }
        return length;
    }

    if (!bodyPrepared_ && !prepareFileForResponse()) {
        return 0;
    }
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pwrite(fd_, data + done, length - done, fileOffset_ + static_cast<std::int64_t>(done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            writeErrno_ = errno;
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    fileOffset_ += static_cast<std::int64_t>(length);
    bool schedule = false;
    {
        std::lock_guard lock(deliveryMutex_);
        pendingStep_ += static_cast<std::int64_t>(length);
        latestTotal_ = fileOffset_;
        latestExpected_ = expectedTotal_;
        schedule = !writtenScheduled_;
        writtenScheduled_ = true;
    }
    if (schedule) {
        deliver([self = shared_from_this()] { self->deliverWritten(); });
    }
    return length;
}

void Transfer::engineDone(int curlCode)
{
    auto keep = shared_from_this();
    // A head that came with a failure (the last of a redirect loop, a redirect to a refused
    // scheme, a head no client can read) is no answer to judge: the failure is what counts.
    if (!responseKnown_ && curlCode == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        if (status > 0) {
            captureResponse();
        }
    }
    if (kind_ == Kind::Download && curlCode == CURLE_OK && responseKnown_ && !bodyPrepared_ && !restartRequested_) {
        prepareFileForResponse(); // an empty body
    }
    if (kind_ == Kind::Download && restartRequested_) {
        restartWithoutRange();
        return;
    }
    if (kind_ == Kind::Download && answerError_) {
        releaseHandle();
        finishWithFailure(*answerError_);
        return;
    }
    if (curlCode != CURLE_OK) {
        const bool writeFailed = curlCode == CURLE_WRITE_ERROR && writeErrno_ != 0;
        Error error{writeFailed ? fileError(writeErrno_) : errorForCurlCode(curlCode), std::nullopt,
                    !writeFailed && isPermanentCurlCode(curlCode)};
        releaseHandle();
        finishWithFailure(std::move(error));
        return;
    }
    if (kind_ == Kind::Download && writeErrno_ != 0) {
        releaseHandle();
        finishWithFailure(Error{fileError(writeErrno_), std::nullopt});
        return;
    }
    // A server may answer a range with less than the rest: a continuation that ended before
    // the entity's end is a failed attempt, whose bytes are kept for the next one, never the
    // whole file.
    if (kind_ == Kind::Download && requestedOffset_ > 0 && expectedTotal_ >= 0 && fileOffset_ < expectedTotal_) {
        releaseHandle();
        finishWithFailure(Error{NEError{NEHTTPErrorDomain, NEHTTPErrorBadServerResponse}, std::nullopt});
        return;
    }
    finished_ = true;
    releaseHandle();
    state = Task::State::Completed;
    std::optional<Response> response;
    if (responseKnown_) {
        response = response_;
    }
    if (kind_ == Kind::Download) {
        closePartialFile(true);
        deliver([self = keep, path = partialPath_, response] {
            if (!self->abandoned && !self->silenced_ && self->callbacks_.finished) {
                self->callbacks_.finished(path, response.value_or(Response{}));
            }
            ::unlink(path.c_str());
            if (!self->abandoned && self->callbacks_.completed) {
                self->callbacks_.completed(response, std::nullopt);
            }
        });
    } else {
        deliver([self = keep, response] {
            if (!self->abandoned && self->callbacks_.completed) {
                self->callbacks_.completed(response, std::nullopt);
            }
        });
    }
}

void Transfer::restartWithoutRange()
{
    curl_multi_remove_handle(Engine::shared().multi(), easy_);
    if (::ftruncate(fd_, 0) != 0) {
        NEError error = fileError(errno);
        releaseHandle();
        finishWithFailure(Error{error, std::nullopt});
        return;
    }
    requestedOffset_ = 0;
    fileOffset_ = 0;
    restartRequested_ = false;
    responseKnown_ = false;
    bodyPrepared_ = false;
    collected_ = Response{};
    entityTag_.clear();
    lastModified_.clear();
    curl_slist_free_all(headerList_);
    headerList_ = applyHttpRequest(easy_, request_);
    if (curl_multi_add_handle(Engine::shared().multi(), easy_) != CURLM_OK) {
        releaseHandle();
        finishWithFailure(Error{errorForCurlCode(CURLE_FAILED_INIT), std::nullopt});
    }
}

void Transfer::engineStop(Stop how, std::function<void(std::optional<std::string>)> resumeDataHandler)
{
    auto keep = shared_from_this();
    if (how != Stop::Abandon) {
        silenced_ = true;
    }
    if (finished_) {
        if (resumeDataHandler) {
            deliver([handler = std::move(resumeDataHandler)] { handler(std::nullopt); });
        }
        return;
    }
    finished_ = true;
    std::optional<std::string> token;
    if (kind_ == Kind::Download) {
        if (started_) {
            bool keepFile = how == Stop::CancelWithResumeData && fileOffset_ > 0 && fd_ >= 0;
            if (keepFile) {
                token = makeDurableResumeData();
            }
            closePartialFile(token.has_value());
        } else if (how == Stop::CancelWithResumeData) {
            token = options_.resumeData; // never started: what it was given still holds
        }
    }
    releaseHandle();
    state = Task::State::Completed;
    if (how == Stop::Abandon) {
        return;
    }
    std::optional<Response> response;
    if (responseKnown_) {
        response = response_;
    }
    deliver([self = keep, handler = std::move(resumeDataHandler), token, response] {
        if (handler) {
            handler(token);
        }
        if (!self->abandoned && self->callbacks_.completed) {
            self->callbacks_.completed(response, Error{cancelledError(), token});
        }
    });
}

void Transfer::finishWithFailure(Error error)
{
    finished_ = true;
    if (kind_ == Kind::Download) {
        // What was written before a write failed is kept as well: the bytes up to fileOffset_
        // are whole.
        bool keepFile = fileOffset_ > 0 && fd_ >= 0;
        if (keepFile) {
            error.resumeData = makeDurableResumeData();
        }
        closePartialFile(error.resumeData.has_value());
    }
    state = Task::State::Completed;
    std::optional<Response> response;
    if (responseKnown_) {
        response = response_;
    }
    deliver([self = shared_from_this(), error = std::move(error), response] {
        if (!self->abandoned && self->callbacks_.completed) {
            self->callbacks_.completed(response, error);
        }
    });
}

void Transfer::releaseHandle()
{
    if (easy_ != nullptr) {
        curl_multi_remove_handle(Engine::shared().multi(), easy_);
        curl_easy_cleanup(easy_);
        easy_ = nullptr;
    }
    curl_slist_free_all(headerList_);
    headerList_ = nullptr;
    self_.reset(); // callers hold their own reference
}

std::optional<std::string> Transfer::makeDurableResumeData() const
{
    // Without a validator nothing tells whether the file is still the one these bytes came
    // from: they are not continued, and the next attempt starts from the first byte.
    if (entityTag_.empty() && lastModified_.empty()) {
        return std::nullopt;
    }
    // The token counts the bytes held; they are on disk before anyone can keep the token.
    if (::fdatasync(fd_) != 0) {
        return std::nullopt;
    }
    ResumeToken token;
    token.url = request_.url;
    token.entityTag = entityTag_;
    token.lastModified = lastModified_;
    token.bytesReceived = fileOffset_;
    token.partialFile = partialPath_;
    return token.encode();
}

void Transfer::closePartialFile(bool keep)
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!keep && !partialPath_.empty()) {
        ::unlink(partialPath_.c_str());
        partialPath_.clear();
    }
}

void Transfer::deliver(std::function<void()> work)
{
    if (queue_) {
        queue_->async(std::move(work));
    } else {
        work(); // on the engine thread, at once
    }
}

void Transfer::deliverData()
{
    // Two buffers take turns, so that in the steady state nothing is allocated or grown.
    bool wasBackpressured = false;
    {
        std::lock_guard lock(deliveryMutex_);
        deliveringData_.clear();
        deliveringData_.swap(pendingData_);
        dataScheduled_ = false;
        wasBackpressured = backpressured_;
        backpressured_ = false;
    }
    if (wasBackpressured) {
        Engine::shared().post([self = shared_from_this()] { self->engineUpdatePause(); });
    }
    if (!deliveringData_.empty() && !silenced_ && !abandoned && callbacks_.data) {
        callbacks_.data(deliveringData_);
    }
}

void Transfer::deliverWritten()
{
    std::int64_t step = 0;
    std::int64_t total = 0;
    std::int64_t expected = -1;
    {
        std::lock_guard lock(deliveryMutex_);
        step = pendingStep_;
        pendingStep_ = 0;
        total = latestTotal_;
        expected = latestExpected_;
        writtenScheduled_ = false;
    }
    if (step > 0 && !silenced_ && !abandoned && callbacks_.written) {
        callbacks_.written(step, total, expected);
    }
}

} // namespace fardel::Http
