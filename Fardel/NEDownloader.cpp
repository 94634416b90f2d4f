/*
 * Hands out one NETask per address text: while a task for an address is alive, adding that address
 * again gives the same task, and otherwise a new one is made and listed. Entries whose task is
 * gone are swept out on each accepted add and by clean(). The public calls take the mutex, and the
 * Locked helpers expect it to be held, since a std::mutex must not be locked twice by one thread.
 */
#include "Fardel/NEDownloader.h"

#include "Fardel/NETask.h"
#include "Support/URL.h"

#include <algorithm>

namespace fardel {

namespace {

bool isDownloadAddress(const std::string& text)
{
    auto url = URL::fromString(text);
    return url && (url->scheme() == "http" || url->scheme() == "https") && !url->host().empty();
}

} // namespace

NEDownloader& NEDownloader::shared()
{
    // Made once, thread-safe; lives until the process ends.
    static NEDownloader* downloader = new NEDownloader();
    return *downloader;
}

NEDownloader::NEDownloader() : serialQueue_(SerialQueue::make("com.Folvane.NESlice.Serial.Download"))
{
}

std::shared_ptr<NETask> NEDownloader::add(const std::string& url)
{
    return add(url, false);
}

std::shared_ptr<NETask> NEDownloader::addWithoutSlice(const std::string& url)
{
    return add(url, true);
}

std::shared_ptr<NETask> NEDownloader::add(const std::string& url, bool withoutSlice)
{
    if (!isDownloadAddress(url)) {
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    cleanLocked();
    // A task that is still alive is returned as it was made, so withoutSlice counts only for a new
    // one.
    if (auto existing = queryLocked(url)) {
        return existing;
    }
    auto task = withoutSlice ? std::make_shared<NETask>(url, NETask::WithoutSlice{}) : std::make_shared<NETask>(url);
    packages_.push_back(NEPackage::package(task));
    return task;
}

std::shared_ptr<NETask> NEDownloader::query(const std::string& url)
{
    std::lock_guard lock(mutex_);
    return queryLocked(url);
}

void NEDownloader::clean()
{
    std::lock_guard lock(mutex_);
    cleanLocked();
}

std::shared_ptr<NETask> NEDownloader::queryLocked(const std::string& url)
{
    for (const auto& package : packages_) {
        if (auto task = package.task(); task && task->url() == url) {
            return task;
        }
    }
    return nullptr;
}

void NEDownloader::cleanLocked()
{
    std::erase_if(packages_, [](const NEPackage& package) { return package.task() == nullptr; });
}

} // namespace fardel
