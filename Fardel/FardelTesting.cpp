/*
 * Forwards the tests' settings to the library's own switches: the log sink goes to SystemLog,
 * hooks and observers go to Seams, and the scales and the attempt budget go to Tuning. No state is
 * kept here.
 */
#include "Fardel/FardelTesting.h"

#include "Fardel/Dispatch/SerialQueue.h"
#include "Fardel/Seams.h"
#include "Fardel/Tuning.h"
#include "Support/Log.h"

#include <thread>

namespace fardel::FardelTesting {

void setLogSink(std::function<void(std::string_view)> sink)
{
    SystemLog::setSink(std::move(sink));
}

void setRetryDelayScale(double scale)
{
    Tuning::setRetryDelayScale(scale);
}

void setRecordWriteDelay(std::chrono::milliseconds delay)
{
    // A zero or negative delay takes the hook out.
    if (delay.count() <= 0) {
        Seams::setBeforeRecordWrite(nullptr);
        return;
    }
    // The delay uses the same hook as setBeforeRecordWrite, so a test sets one or the other, not
    // both.
    Seams::setBeforeRecordWrite([delay] { std::this_thread::sleep_for(delay); });
}

void setBeforeRecordWrite(std::function<void()> hook)
{
    Seams::setBeforeRecordWrite(std::move(hook));
}

void setFlushObserver(std::function<void(std::uint64_t)> observer)
{
    Seams::setFlushObserver(std::move(observer));
}

void setRecordObserver(std::function<void(std::int64_t)> observer)
{
    Seams::setRecordObserver(std::move(observer));
}

void setRequestTimeoutScale(double scale)
{
    Tuning::setRequestTimeoutScale(scale);
}

void setAttemptBudget(std::uint64_t attempts)
{
    Tuning::setAttemptBudget(attempts);
}

std::string currentQueueLabel()
{
    return SerialQueue::currentLabel();
}

} // namespace fardel::FardelTesting
