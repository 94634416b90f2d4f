/*
 * Mounts a size-limited tmpfs and makes the bytes to fill it with. A failed mount does not throw:
 * its message in failure_ also serves as the state that mounted() reads.
 */
#include "tests/TestSupport/SmallDisk.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

SmallDisk::SmallDisk(std::filesystem::path folder, std::uint64_t bytes) : folder_(std::move(folder))
{
    std::filesystem::create_directories(folder_);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        failure_ = "cannot mount a tmpfs on " + folder_.string() + ": " + std::strerror(errno);
    }
}

SmallDisk::~SmallDisk()
{
    if (mounted()) {
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
}

std::string incompressibleBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245 + 12345;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}
