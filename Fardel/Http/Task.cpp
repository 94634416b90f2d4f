/*
 * Lets callers on other threads steer a transfer that runs on the engine thread. Each control call
 * first moves the shared state with an atomic exchange, and only the call that wins the change
 * posts the matching work to the engine. Repeated or late calls therefore do no harm, and the
 * posted work holds its own reference to the transfer.
 */
#include "Fardel/Http/Task.h"

#include "Fardel/Http/Engine.h"
#include "Fardel/Http/Transfer.h"

namespace fardel::Http {

std::shared_ptr<Task> Task::dataTask(HttpRequest request, std::shared_ptr<SerialQueue> queue, Callbacks callbacks)
{
    auto transfer = std::make_shared<Transfer>(Transfer::Kind::Data, std::move(request), DownloadOptions{},
                                               std::move(queue), std::move(callbacks));
    // The constructor is private, which std::make_shared could not reach.
    return std::shared_ptr<Task>(new Task(std::move(transfer)));
}

std::shared_ptr<Task> Task::downloadTask(HttpRequest request, DownloadOptions options,
                                         std::shared_ptr<SerialQueue> queue, Callbacks callbacks)
{
    auto transfer = std::make_shared<Transfer>(Transfer::Kind::Download, std::move(request), std::move(options),
                                               std::move(queue), std::move(callbacks));
    return std::shared_ptr<Task>(new Task(std::move(transfer)));
}

Task::Task(std::shared_ptr<Transfer> transfer) : transfer_(std::move(transfer))
{
}

Task::~Task()
{
    // Set before the stop is posted, so that deliveries already waiting on the queue see it and
    // skip their callbacks.
    transfer_->abandoned = true;
    if (transfer_->state.load() != State::Completed) {
        Engine::shared().post([transfer = transfer_] { transfer->engineStop(Transfer::Stop::Abandon, nullptr); });
    }
}

void Task::resume()
{
    auto expected = State::Suspended;
    // Succeeds only from Suspended: a second resume, or one after a cancel, posts nothing.
    if (transfer_->state.compare_exchange_strong(expected, State::Running)) {
        Engine::shared().post([transfer = transfer_] { transfer->engineResume(); });
    }
}

void Task::suspend()
{
    auto expected = State::Running;
    if (transfer_->state.compare_exchange_strong(expected, State::Suspended)) {
        Engine::shared().post([transfer = transfer_] { transfer->engineSuspend(); });
    }
}

void Task::cancel()
{
    auto current = transfer_->state.load();
    while (current == State::Suspended || current == State::Running) {
        // A failed exchange reloads current, so a resume that slips in between merely causes
        // another round, while a move to Canceling or Completed ends the loop.
        if (transfer_->state.compare_exchange_weak(current, State::Canceling)) {
            Engine::shared().post([transfer = transfer_] { transfer->engineStop(Transfer::Stop::Cancel, nullptr); });
            return;
        }
    }
}

void Task::cancel(std::function<void(std::optional<std::string>)> byProducingResumeData)
{
    auto current = transfer_->state.load();
    while (current == State::Suspended || current == State::Running) {
        if (transfer_->state.compare_exchange_weak(current, State::Canceling)) {
            // The lambda is mutable because the handler is moved out of its capture.
            Engine::shared().post([transfer = transfer_, handler = std::move(byProducingResumeData)]() mutable {
                transfer->engineStop(Transfer::Stop::CancelWithResumeData, std::move(handler));
            });
            return;
        }
    }
    // Already stopping or done: nothing left to continue. Passed through the engine so that
    // the handler runs after whatever the transfer still delivers.
    Engine::shared().post([transfer = transfer_, handler = std::move(byProducingResumeData)]() mutable {
        // On a finished transfer engineStop hands the handler an empty token, so the caller still
        // gets its answer.
        transfer->engineStop(Transfer::Stop::CancelWithResumeData, std::move(handler));
    });
}

Task::State Task::state() const
{
    // Only a snapshot, which another thread may change at once. The transfer stores Completed
    // before it delivers the completion, so that callback already sees it.
    return transfer_->state.load();
}

} // namespace fardel::Http
