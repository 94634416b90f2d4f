#include "Fardel/FardelTesting.h"

#include "Fardel/Dispatch/SerialQueue.h"
#include "Fardel/Tuning.h"
#include "Support/Log.h"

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
    Tuning::setRecordWriteDelay(delay);
}

std::string currentQueueLabel()
{
    return SerialQueue::currentLabel();
}

} // namespace fardel::FardelTesting
