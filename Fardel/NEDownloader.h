#pragma once

#include "Fardel/Dispatch/SerialQueue.h"
#include "Fardel/NEPackage.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fardel {

class NETask;

// The process-wide registry: one handle per address while someone holds it, and the serial
// queue on which every sliced transfer of the process keeps its books.
class NEDownloader {
public:
    static NEDownloader& shared();

    const std::shared_ptr<SerialQueue>& serialQueue() const { return serialQueue_; }

    // None when the text is not an absolute http or https address.
    std::shared_ptr<NETask> add(const std::string& url);
    std::shared_ptr<NETask> addWithoutSlice(const std::string& url);
    std::shared_ptr<NETask> query(const std::string& url);
    void clean();

private:
    NEDownloader();
    std::shared_ptr<NETask> add(const std::string& url, bool withoutSlice);
    std::shared_ptr<NETask> queryLocked(const std::string& url);
    void cleanLocked();

    std::mutex mutex_;
    std::vector<NEPackage> packages_;
    std::shared_ptr<SerialQueue> serialQueue_;
};

} // namespace fardel
