#pragma once

#include "Fardel/Dispatch/SerialQueue.h"
#include "Fardel/Http/Error.h"
#include "Fardel/Http/Response.h"
#include "Support/HttpRequest.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fardel::Http {

class Transfer;

// One HTTP request carried out by the library's engine thread. Its callbacks run on the queue
// given at creation, one at a time and in order: the response head once it is known, then the
// body (data tasks: pieces of bytes; download tasks: progress of the file being written),
// then, for a finished download, the file, and last the completion. Without a queue they run
// on the engine thread itself, as the bytes arrive (a data task's pieces straight from the
// receive buffer, nothing copied or held back): such callbacks must be brief and never wait,
// for they hold up every request of the process.
//
// A task is created suspended; resume starts it. Releasing the last reference to a task that
// has not completed stops it without any further callback.
class Task {
public:
    enum class State { Suspended, Running, Canceling, Completed };

    struct Callbacks {
        std::function<void(const Response&)> response;
        // Data tasks: the next piece of the body (valid during the call).
        std::function<void(std::string_view bytes)> data;
        // Download tasks: bytes written since the last call, in total, expected in total
        // (-1 when the server sent no length).
        std::function<void(std::int64_t step, std::int64_t total, std::int64_t expected)> written;
        // Download tasks: the finished body's file. It is removed after the call unless the
        // callback moved it away.
        std::function<void(const std::filesystem::path& location, const Response& response)> finished;
        // Always last, exactly once (unless the task was released first).
        std::function<void(const std::optional<Response>& response, const std::optional<Error>& error)> completed;
    };

    struct DownloadOptions {
        // Where the partial file lives while the body arrives.
        std::filesystem::path partialFolder;
        // A token from an interrupted download of the same address; when it no longer fits
        // (other address, partial file gone) the download starts from the first byte.
        std::optional<std::string> resumeData;
    };

    // The body arrives in memory, in pieces; `queue` may be empty (callbacks on the engine thread).
    static std::shared_ptr<Task> dataTask(HttpRequest request, std::shared_ptr<SerialQueue> queue, Callbacks callbacks);
    // The body is written to a file; an interruption can be continued from a resume token.
    static std::shared_ptr<Task> downloadTask(HttpRequest request, DownloadOptions options,
                                              std::shared_ptr<SerialQueue> queue, Callbacks callbacks);

    ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Starts the request, or continues a suspended one.
    void resume();
    // Pauses the request; resume continues it.
    void suspend();
    // Stops the request; the completion reports NEHTTPErrorCancelled.
    void cancel();
    // Download tasks: stops the request and hands the handler a token to continue it (none when
    // nothing can be continued), before the completion, which carries the same token.
    void cancel(std::function<void(std::optional<std::string> resumeData)> byProducingResumeData);

    State state() const;

private:
    explicit Task(std::shared_ptr<Transfer> transfer);
    std::shared_ptr<Transfer> transfer_;
};

} // namespace fardel::Http
