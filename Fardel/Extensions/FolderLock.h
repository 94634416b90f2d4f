#pragma once

#include <filesystem>
#include <optional>

namespace fardel {

// An advisory lock on a folder (flock on the folder itself), held until the object goes: one
// download at a time works in a cache folder, in this process or in any other. The kernel
// drops the lock when the process ends, however it ends.
class FolderLock {
public:
    enum class Outcome { Locked, HeldElsewhere, Unavailable };

    FolderLock() = default;
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock without waiting. HeldElsewhere: another holder has it; Unavailable: the
    // folder cannot be opened (missing, not a folder).
    Outcome tryLock(const std::filesystem::path& folder);
    void unlock();
    bool isLocked() const { return fd_ >= 0; }
    const std::filesystem::path& folder() const { return folder_; }

private:
    int fd_ = -1;
    std::filesystem::path folder_;
};

} // namespace fardel
