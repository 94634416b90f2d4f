/*
 * Gives the caller one handle whose actual transfer is chosen late. The first resume without a
 * transfer asks the server about slices; the answer creates a sliced or a full transfer, hands it
 * the stored handlers and starts it. From then on the handle forwards its calls to that transfer.
 * A handle built with WithoutSlice has its full transfer from the start and so skips the probe.
 */
#include "Fardel/NETask.h"

#include "Fardel/NEChecker.h"
#include "Fardel/NEEntity.h"
#include "Fardel/NEFullTask.h"
#include "Fardel/NESliceTask.h"

#include <mutex>

namespace fardel {

NETaskProtocol::~NETaskProtocol() = default;

// What a handle holds: its address, its transfer once the probe has chosen one, and the
// handlers it passes on. The probe's answer finds it through a weak reference, so a handle
// let go while its probe runs creates no transfer.
class NETaskImpl : public std::enable_shared_from_this<NETaskImpl> {
public:
    explicit NETaskImpl(std::string url) : url_(std::move(url)) {}

    const std::string url_;
    std::mutex mutex_;
    // At most one of sliceTask_ and fullTask_ is set, and once set it is not replaced.
    std::shared_ptr<NESliceTask> sliceTask_;
    std::shared_ptr<NEFullTask> fullTask_;
    NECompleteHandler completeHandler_;
    NEProgressHandler progressHandler_;
    NESliceVerdictHandler verdictHandler_; // until the transfer is chosen
    bool probing_ = false;

    // The returned strong reference lets callers use the transfer after the lock is released.
    std::shared_ptr<NETaskProtocol> transfer()
    {
        std::lock_guard lock(mutex_);
        if (sliceTask_) {
            return sliceTask_;
        }
        return fullTask_;
    }

    void probeAndStart()
    {
        {
            std::lock_guard lock(mutex_);
            if (sliceTask_ || fullTask_ || probing_) {
                return; // the probe that is under way creates and starts the transfer
            }
            // Set under the same lock as the check, so of two threads that resume at once only one
            // starts a probe.
            probing_ = true;
        }
        std::weak_ptr<NETaskImpl> weak = weak_from_this();
        NEChecker::whetherServerSupportSlice(url_, [weak](bool supported, std::int64_t length,
                                                          std::optional<std::string> name, std::string validator) {
            if (auto self = weak.lock()) {
                self->createTransfer(supported, NEEntity{length, std::move(validator)}, name);
            }
        });
    }

    void createTransfer(bool sliced, const NEEntity& entity, const std::optional<std::string>& fileName)
    {
        std::shared_ptr<NETaskProtocol> transfer;
        NESliceVerdictHandler verdict;
        {
            std::lock_guard lock(mutex_);
            probing_ = false;
            if (sliceTask_ || fullTask_) {
                return;
            }
            // Only the sliced transfer receives the length, validator and name from the probe; the
            // full one begins with the address alone.
            if (sliced) {
                sliceTask_ = std::make_shared<NESliceTask>(url_, entity, fileName.value_or("download"));
                transfer = sliceTask_;
            } else {
                fullTask_ = std::make_shared<NEFullTask>(url_);
                transfer = fullTask_;
            }
            // Handed over before anyone else can see the transfer, so a handler set meanwhile
            // on the handle is never replaced by an older one.
            transfer->setCompleteHandler(completeHandler_);
            transfer->setProgressHandler(progressHandler_);
            verdict = std::move(verdictHandler_);
            // A moved-from std::function has an unspecified value, so it is emptied explicitly;
            // the verdict is then given once.
            verdictHandler_ = nullptr;
        }
        if (verdict) {
            // Runs without the lock and before the resume below, so the handler may call back into
            // the handle, for instance to set a progress handler.
            verdict(sliced, std::nullopt);
        }
        transfer->resume();
    }

    // Keeps the handler and passes it on to the transfer, when there is one.
    template <typename Handler>
    void setHandler(Handler NETaskImpl::*kept, void (NETaskProtocol::*pass)(Handler), Handler handler)
    {
        std::shared_ptr<NETaskProtocol> current;
        {
            // Storing the handler and reading the transfer under one lock leaves no gap: either
            // createTransfer comes later and hands over the stored handler, or the transfer
            // already exists and gets it below.
            std::lock_guard lock(mutex_);
            this->*kept = handler;
            // The cast gives both branches a common type, as the two derived pointer types do not
            // convert to each other.
            current = sliceTask_ ? std::shared_ptr<NETaskProtocol>(sliceTask_) : fullTask_;
        }
        if (current) {
            ((*current).*pass)(std::move(handler));
        }
    }
};

NETask::NETask(std::string url) : impl_(std::make_shared<NETaskImpl>(std::move(url)))
{
}

NETask::NETask(std::string url, WithoutSlice) : impl_(std::make_shared<NETaskImpl>(std::move(url)))
{
    // Needs no handover of handlers: those set later find this transfer and are passed straight
    // on.
    impl_->fullTask_ = std::make_shared<NEFullTask>(impl_->url_);
}

NETask::~NETask() = default;

const std::string& NETask::url() const
{
    return impl_->url_;
}

std::shared_ptr<NETaskProtocol> NETask::task()
{
    return impl_->transfer();
}

void NETask::resume()
{
    if (auto transfer = impl_->transfer()) {
        transfer->resume();
        return;
    }
    // If a probe's answer creates the transfer just after the check above, this call returns
    // without effect and createTransfer does the starting.
    impl_->probeAndStart();
}

void NETask::isSliceDownloadEnabled(NESliceVerdictHandler handler)
{
    bool exists = false;
    bool sliced = false;
    {
        std::lock_guard lock(impl_->mutex_);
        exists = impl_->sliceTask_ || impl_->fullTask_;
        sliced = impl_->sliceTask_ != nullptr;
    }
    if (exists) {
        if (handler) {
            handler(sliced, std::nullopt);
        }
        return;
    }
    // This probe is separate from the one resume makes: it leaves probing_ alone and creates no
    // transfer. It captures the handler but not the handle, so the answer does not depend on the
    // handle still being there.
    NEChecker::whetherServerSupportSlice(impl_->url_, [handler](bool supported, std::int64_t,
                                                                std::optional<std::string>, std::string) {
        if (handler) {
            handler(supported, std::nullopt);
        }
    });
}

// Starts no probe of its own, unlike isSliceDownloadEnabled. Before the choice the handler is
// kept, replacing any earlier one, until a resume leads to a transfer; afterwards it is answered
// at once on the caller's thread.
void NETask::setSliceVerdictHandler(NESliceVerdictHandler handler)
{
    bool sliced = false;
    {
        std::lock_guard lock(impl_->mutex_);
        if (!impl_->sliceTask_ && !impl_->fullTask_) {
            impl_->verdictHandler_ = std::move(handler);
            return;
        }
        sliced = impl_->sliceTask_ != nullptr;
    }
    if (handler) {
        handler(sliced, std::nullopt);
    }
}

void NETask::suspend()
{
    if (auto transfer = impl_->transfer()) {
        transfer->suspend();
    }
}

void NETask::suspend(NESuspendHandler handler)
{
    if (auto transfer = impl_->transfer()) {
        transfer->suspend(std::move(handler));
    } else if (handler) {
        // Without a transfer there is nothing to wait for, so the handler is called directly.
        handler();
    }
}

void NETask::cancel()
{
    if (auto transfer = impl_->transfer()) {
        transfer->cancel();
    }
}

bool NETask::isRunning()
{
    auto transfer = impl_->transfer();
    // False while the probe is still under way, because no transfer exists yet.
    return transfer && transfer->isRunning();
}

NEProgressHandler NETask::progressHandler()
{
    std::lock_guard lock(impl_->mutex_);
    // Answered from the handle's own copy, so it works before a transfer exists too.
    return impl_->progressHandler_;
}

void NETask::setProgressHandler(NEProgressHandler handler)
{
    impl_->setHandler(&NETaskImpl::progressHandler_, &NETaskProtocol::setProgressHandler, std::move(handler));
}

NECompleteHandler NETask::completeHandler()
{
    std::lock_guard lock(impl_->mutex_);
    return impl_->completeHandler_;
}

void NETask::setCompleteHandler(NECompleteHandler handler)
{
    impl_->setHandler(&NETaskImpl::completeHandler_, &NETaskProtocol::setCompleteHandler, std::move(handler));
}

} // namespace fardel
