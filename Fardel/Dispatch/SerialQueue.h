#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace fardel {

// A serial work queue: work items run one at a time, in submission order, on a worker
// thread of the queue. The worker is started when work arrives and ends after a while
// without work, so idle queues cost no thread.
class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
public:
    static std::shared_ptr<SerialQueue> make(std::string label);

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> work);

    const std::string& label() const { return label_; }

    // The label of the queue whose worker runs the calling code; empty on other threads.
    static std::string currentLabel();

private:
    explicit SerialQueue(std::string label) : label_(std::move(label)) {}
    static void drain(std::shared_ptr<SerialQueue> queue);

    const std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> items_;
    bool workerActive_ = false;
};

} // namespace fardel
