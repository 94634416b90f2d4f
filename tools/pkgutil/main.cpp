// pkgutil --expand PKG DIR
//
// Expands a flat package (a xar archive) into DIR, which must not exist yet: the package's
// entries (Distribution, component folders with their Payload, Bom, PackageInfo, Scripts...)
// become files and folders; a Payload stays the archive it is. A file that is no flat package,
// and a full disk, end with their own exit statuses (Support/ToolExitStatus.h), else 1.

#include "Support/FolderRemoval.h"
#include "Support/ToolExitStatus.h"
#include "tools/Common/ArchiveExtraction.h"
#include "tools/Common/ToolProcess.h"
#include "tools/pkgutil/XarChecksums.h"

#include <string>

namespace {

constexpr const char* tool = "pkgutil";

int usage()
{
    return ToolProcess::fail(tool, "usage: pkgutil --expand PACKAGE FOLDER");
}

} // namespace

int main(int argc, char** argv)
{
    ToolProcess::begin();
    if (argc != 4 || std::string(argv[1]) != "--expand") {
        return usage();
    }
    const std::filesystem::path package = argv[2];
    const std::filesystem::path folder = argv[3];
    std::error_code error;
    if (!std::filesystem::is_regular_file(package, error)) {
        return ToolProcess::fail(tool, package.string() + ": no such package");
    }
    if (std::filesystem::symlink_status(folder, error).type() != std::filesystem::file_type::not_found) {
        return ToolProcess::fail(tool, folder.string() + " already exists");
    }
    if (!hasXarSignature(package)) {
        return ToolProcess::fail(tool, "cannot expand " + package.string() + ": not a flat package",
                                 ToolExitStatus::notAnArchive);
    }
    if (auto damage = verifyXarChecksums(package); !damage.empty()) {
        return ToolProcess::fail(tool, "cannot expand " + damage);
    }
    if (!std::filesystem::create_directories(folder, error)) {
        return ToolProcess::fail(tool, folder.string() + ": " + error.message(),
                                 ToolExitStatus::ofWriteError(error.value()));
    }
    if (auto failure = extractArchive(package, ArchiveFormat::Xar, folder); failure.failed()) {
        // Nothing half-expanded stays behind.
        FolderRemoval::removeTree(folder);
        return ToolProcess::fail(tool, "cannot expand " + failure.message, failure.exitStatus);
    }
    return 0;
}
