#pragma once

#include "Fardel/Http/Task.h"

#include <atomic>
#include <mutex>

typedef void CURL;
struct curl_slist;

namespace fardel::Http {

// The engine side of a Task: one easy handle and what arrives on it. Members marked "engine"
// are touched only on the engine thread; the delivery state is shared with the callback queue
// under its mutex; the rest is set at creation or atomic.
class Transfer : public std::enable_shared_from_this<Transfer> {
public:
    enum class Kind { Data, Download };
    enum class Stop { Cancel, CancelWithResumeData, Abandon };

    Transfer(Kind kind, HttpRequest request, Task::DownloadOptions options, std::shared_ptr<SerialQueue> queue,
             Task::Callbacks callbacks);
    ~Transfer();

    std::atomic<Task::State> state{Task::State::Suspended};
    std::atomic<bool> abandoned{false};

    // Posted to the engine by Task.
    void engineResume();
    void engineSuspend();
    void engineStop(Stop how, std::function<void(std::optional<std::string>)> resumeDataHandler);
    // Called by the engine when libcurl reports the transfer done.
    void engineDone(int curlCode);

    // libcurl callbacks (engine thread).
    size_t onHeader(const char* data, size_t length);
    size_t onBody(const char* data, size_t length);

private:
    void engineStart();
    // Whether a token's partial file lies directly in the folder given for partial files.
    bool isOwnPartialFileLocation(const std::filesystem::path& file) const;
    bool configureHandle(const HttpRequest& request);
    void engineUpdatePause();
    void captureResponse();
    bool prepareFileForResponse();
    void restartWithoutRange();
    void releaseHandle();
    // A token for what the partial file holds, once those bytes are on disk; none when they
    // cannot be flushed.
    std::optional<std::string> makeDurableResumeData() const;
    void closePartialFile(bool keep);
    void finishWithFailure(Error error);

    void deliver(std::function<void()> work);
    void deliverData();
    void deliverWritten();

    const Kind kind_;
    const HttpRequest request_;
    const Task::DownloadOptions options_;
    const std::shared_ptr<SerialQueue> queue_;
    const Task::Callbacks callbacks_;

    // engine
    std::shared_ptr<Transfer> self_; // keeps the transfer alive while libcurl drives it
    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    char errorText_[256] = {0};
    bool started_ = false;
    bool finished_ = false;
    bool userPaused_ = false;
    bool curlPaused_ = false;
    Response collected_;
    bool responseKnown_ = false;
    bool bodyPrepared_ = false;
    Response response_;
    // download (engine)
    int fd_ = -1;
    std::filesystem::path partialPath_;
    std::int64_t requestedOffset_ = 0; // the Range start asked for; 0 for a fresh body
    std::int64_t fileOffset_ = 0;      // where the next body byte goes, and bytes held
    std::int64_t expectedTotal_ = -1;
    std::string entityTag_;
    std::string lastModified_;
    bool restartRequested_ = false;
    int writeErrno_ = 0;
    std::optional<Error> answerError_; // an answer that is no body of the file

    // delivery, shared with the queue
    std::mutex deliveryMutex_;
    std::string pendingData_;
    std::string deliveringData_; // the queue's side of the pair

    bool dataScheduled_ = false;
    bool backpressured_ = false;
    std::int64_t pendingStep_ = 0;
    std::int64_t latestTotal_ = 0;
    std::int64_t latestExpected_ = -1;
    bool writtenScheduled_ = false;
    std::atomic<bool> silenced_{false};
};

} // namespace fardel::Http
