#include "Fardel/NETask.h"

#include "Fardel/NEChecker.h"
#include "Fardel/NEEntity.h"
#include "Fardel/NEFullTask.h"
#include "Fardel/NESliceTask.h"

NETaskProtocol::~NETaskProtocol() = default;

NETask::NETask(std::string url) : url_(std::move(url))
{
}

NETask::NETask(std::string url, WithoutSlice) : url_(std::move(url)), fullTask_(std::make_shared<NEFullTask>(url_))
{
}

NETask::~NETask() = default;

std::shared_ptr<NETaskProtocol> NETask::task()
{
    std::lock_guard lock(mutex_);
    if (sliceTask_) {
        return sliceTask_;
    }
    return fullTask_;
}

void NETask::resume()
{
    if (auto transfer = task()) {
        transfer->resume();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (sliceTask_ || fullTask_ || probing_) {
            return; // the probe that is under way creates and starts the transfer
        }
        probing_ = true;
    }
    std::weak_ptr<NETask> weak = weak_from_this();
    NEChecker::whetherServerSupportSlice(
        url_, [weak](bool supported, std::int64_t length, std::optional<std::string> name, std::string validator) {
            if (auto self = weak.lock()) {
                self->createTransfer(supported, NEEntity{length, std::move(validator)}, name);
            }
        });
}

void NETask::createTransfer(bool sliced, const NEEntity& entity, const std::optional<std::string>& fileName)
{
    std::shared_ptr<NETaskProtocol> transfer;
    {
        std::lock_guard lock(mutex_);
        probing_ = false;
        if (sliceTask_ || fullTask_) {
            return;
        }
        if (sliced) {
            sliceTask_ = std::make_shared<NESliceTask>(url_, entity, fileName.value_or("download"));
            transfer = sliceTask_;
        } else {
            fullTask_ = std::make_shared<NEFullTask>(url_);
            transfer = fullTask_;
        }
        // Handed over before anyone else can see the transfer, so a handler set meanwhile on
        // the handle is never replaced by an older one.
        transfer->setCompleteHandler(completeHandler_);
        transfer->setProgressHandler(progressHandler_);
    }
    transfer->resume();
}

void NETask::isSliceDownloadEnabled(NESliceVerdictHandler handler)
{
    bool exists = false;
    bool sliced = false;
    {
        std::lock_guard lock(mutex_);
        exists = sliceTask_ || fullTask_;
        sliced = sliceTask_ != nullptr;
    }
    if (exists) {
        if (handler) {
            handler(sliced, std::nullopt);
        }
        return;
    }
    NEChecker::whetherServerSupportSlice(url_, [handler](bool supported, std::int64_t, std::optional<std::string>, std::string) {
        if (handler) {
            handler(supported, std::nullopt);
        }
    });
}

void NETask::suspend()
{
    if (auto transfer = task()) {
        transfer->suspend();
    }
}

void NETask::suspend(NESuspendHandler handler)
{
    if (auto transfer = task()) {
        transfer->suspend(std::move(handler));
    } else if (handler) {
        handler();
    }
}

void NETask::cancel()
{
    if (auto transfer = task()) {
        transfer->cancel();
    }
}

bool NETask::isRunning()
{
    auto transfer = task();
    return transfer && transfer->isRunning();
}

NEProgressHandler NETask::progressHandler()
{
    std::lock_guard lock(mutex_);
    return progressHandler_;
}

void NETask::setProgressHandler(NEProgressHandler handler)
{
    std::shared_ptr<NETaskProtocol> transfer;
    {
        std::lock_guard lock(mutex_);
        progressHandler_ = handler;
        transfer = sliceTask_ ? std::shared_ptr<NETaskProtocol>(sliceTask_) : fullTask_;
    }
    if (transfer) {
        transfer->setProgressHandler(std::move(handler));
    }
}

NECompleteHandler NETask::completeHandler()
{
    std::lock_guard lock(mutex_);
    return completeHandler_;
}

void NETask::setCompleteHandler(NECompleteHandler handler)
{
    std::shared_ptr<NETaskProtocol> transfer;
    {
        std::lock_guard lock(mutex_);
        completeHandler_ = handler;
        transfer = sliceTask_ ? std::shared_ptr<NETaskProtocol>(sliceTask_) : fullTask_;
    }
    if (transfer) {
        transfer->setCompleteHandler(std::move(handler));
    }
}
