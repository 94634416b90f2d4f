/*
 * Deletes unpack folders at once on discard(), otherwise when the installation has ended and no
 * stage runs. retire() moves the kept folders to a second list, which is emptied there and then or
 * by the last stageEnded(). These three take folders off their list under the mutex but delete
 * them after releasing it, so a slow removal does not hold the lock.
 */
#include "ProductInstaller/Installation/PIUnpackedFolders.h"

#include "Support/FolderRemoval.h"

#include <utility>

namespace fs = std::filesystem;

namespace {

void removeAll(const std::vector<fs::path>& folders)
{
    for (const auto& folder : folders) {
        FolderRemoval::removeTree(folder);
    }
}

} // namespace

PIUnpackedFolders::~PIUnpackedFolders()
{
    removeAll(retired_);
    removeAll(kept_);
}

void PIUnpackedFolders::keep(const fs::path& folder)
{
    std::lock_guard lock(mutex_);
    kept_.push_back(folder);
}

void PIUnpackedFolders::discard(const fs::path& folder)
{
    {
        std::lock_guard lock(mutex_);
        std::erase(kept_, folder);
    }
    FolderRemoval::removeTree(folder);
}

void PIUnpackedFolders::retire()
{
    std::vector<fs::path> removable;
    {
        std::lock_guard lock(mutex_);
        retired_.insert(retired_.end(), kept_.begin(), kept_.end());
        kept_.clear();
        if (stages_ == 0) {
            removable = std::exchange(retired_, {});
        }
    }
    removeAll(removable);
}

void PIUnpackedFolders::stageBegan()
{
    std::lock_guard lock(mutex_);
    ++stages_;
}

void PIUnpackedFolders::stageEnded()
{
    // The last stage removes what waits for it while it still counts as working, so that
    // whoever waits for the work to end finds the folders gone.
    for (;;) {
        std::vector<fs::path> removable;
        {
            std::lock_guard lock(mutex_);
            // After a removal the loop looks again, because retire() may have added folders
            // meanwhile; the last stage's count drops only once the list is seen empty under the
            // same lock.
            if (stages_ > 1 || retired_.empty()) {
                --stages_;
                return;
            }
            removable = std::exchange(retired_, {});
        }
        removeAll(removable);
    }
}

bool PIUnpackedFolders::isWorking() const
{
    std::lock_guard lock(mutex_);
    return stages_ > 0;
}
