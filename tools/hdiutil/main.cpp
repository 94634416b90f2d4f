// hdiutil attach IMG -mountpoint MP [-nobrowse] [-noautoopen] [-readonly] [-quiet]
// hdiutil detach MP [-force] [-quiet]
//
// Attaching lays the image's top level out at MP (ISO 9660 images through libarchive, Apple
// disk images through 7-Zip), after reading a licence answer from standard input when that is
// not a terminal. Detaching removes MP with everything in it. A file that is no disk image, and
// a full disk, end with their own exit statuses (Support/ToolExitStatus.h), else 1.

#include "Support/ToolExitStatus.h"
#include "tools/Common/ToolProcess.h"
#include "tools/hdiutil/DiskImage.h"
#include "tools/hdiutil/MountPoint.h"

#include <cstdio>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* tool = "hdiutil";

int usage()
{
    return ToolProcess::fail(tool, "usage: hdiutil attach IMAGE -mountpoint FOLDER [-nobrowse] [-noautoopen] | "
                                   "hdiutil detach FOLDER [-force]");
}

// The answer to a licence prompt: one line, or whatever arrives before the writer closes its
// end. A writer that keeps the pipe open without writing is not waited for long.
void consumeLicenceAnswer()
{
    if (::isatty(STDIN_FILENO)) {
        return;
    }
    char buffer[4096];
    for (;;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 2000) <= 0) {
            return;
        }
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0 || std::string_view(buffer, static_cast<size_t>(n)).find('\n') != std::string_view::npos) {
            return;
        }
    }
}

int attach(const std::vector<std::string>& arguments)
{
    std::string image;
    std::string mountPointArgument;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        if (argument == "-mountpoint" && i + 1 < arguments.size()) {
            mountPointArgument = arguments[++i];
        } else if (argument == "-nobrowse" || argument == "-noautoopen" || argument == "-readonly" ||
                   argument == "-quiet" || argument == "-noverify") {
            // Nothing shows attached images here, and they are copies anyway.
        } else if (!argument.empty() && argument[0] != '-' && image.empty()) {
            image = argument;
        } else {
            return usage();
        }
    }
    if (image.empty() || mountPointArgument.empty()) {
        return usage();
    }
    consumeLicenceAnswer();

    std::error_code error;
    if (!std::filesystem::is_regular_file(image, error)) {
        return ToolProcess::fail(tool, "attach failed - " + image + ": no such image");
    }
    const auto kind = DiskImage::detect(image);
    if (kind == DiskImage::Kind::Unknown) {
        return ToolProcess::fail(tool, "attach failed - " + image + ": image not recognized",
                                 ToolExitStatus::notAnArchive);
    }
    const auto mountPoint = MountPoint::normalised(mountPointArgument);
    bool created = false;
    const auto type = std::filesystem::symlink_status(mountPoint, error).type();
    if (type == std::filesystem::file_type::not_found) {
        created = std::filesystem::create_directories(mountPoint, error);
        if (!created) {
            return ToolProcess::fail(tool, "attach failed - " + mountPoint.string() + ": " + error.message(),
                                     ToolExitStatus::ofWriteError(error.value()));
        }
    } else if (type != std::filesystem::file_type::directory || !std::filesystem::is_empty(mountPoint, error)) {
        return ToolProcess::fail(tool, "attach failed - " + mountPoint.string() + ": mount point is in use");
    }

    auto failure = DiskImage::extract(image, kind, mountPoint);
    if (!failure.failed()) {
        failure.message = MountPoint::writeMarker(mountPoint);
    }
    if (failure.failed()) {
        if (created) {
            MountPoint::remove(mountPoint);
        } else {
            MountPoint::empty(mountPoint);
        }
        return ToolProcess::fail(tool, "attach failed - " + failure.message, failure.exitStatus);
    }
    const char* scheme = kind == DiskImage::Kind::AppleUdif ? "Apple_HFS" : "ISO9660";
    std::printf("/dev/disk2s1\t%s\t%s\n", scheme, mountPoint.c_str());
    return 0;
}

int detach(const std::vector<std::string>& arguments)
{
    std::string mountPointArgument;
    for (const auto& argument : arguments) {
        if (argument == "-force" || argument == "-quiet") {
            continue;
        }
        if (argument.empty() || argument[0] == '-' || !mountPointArgument.empty()) {
            return usage();
        }
        mountPointArgument = argument;
    }
    if (mountPointArgument.empty()) {
        return usage();
    }
    const auto mountPoint = MountPoint::normalised(mountPointArgument);
    std::error_code error;
    if (std::filesystem::symlink_status(mountPoint, error).type() != std::filesystem::file_type::directory) {
        return ToolProcess::fail(tool, "detach failed - " + mountPoint.string() + ": no such mount point");
    }
    if (!MountPoint::mayDetach(mountPoint)) {
        return ToolProcess::fail(tool, "detach failed - " + mountPoint.string() + ": not a mounted image");
    }
    if (auto failure = MountPoint::remove(mountPoint); !failure.empty()) {
        return ToolProcess::fail(tool, "detach failed - " + failure);
    }
    std::printf("\"%s\" ejected.\n", mountPoint.filename().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    ToolProcess::begin();
    if (argc < 2) {
        return usage();
    }
    const std::string verb = argv[1];
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    if (verb == "attach") {
        return attach(arguments);
    }
    if (verb == "detach") {
        return detach(arguments);
    }
    return usage();
}
