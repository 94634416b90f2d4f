#pragma once

#include "tools/Common/ArchiveExtraction.h"

#include <filesystem>
#include <string>

// Disk images and how their top level is laid out in a folder.
namespace DiskImage {

enum class Kind {
    Unknown,
    Iso9660,   // "CD001" in the first volume descriptor
    AppleUdif, // a "koly" trailer in the last 512 bytes
};

Kind detect(const std::filesystem::path& image);

// Where 7-Zip's console program is: $PI_HDIUTIL_7ZZ when set (for tests), else /usr/bin/7zz.
std::filesystem::path sevenZipPath();

// Lays the image's top level out in the folder, which exists and is empty, within the limits
// of Support/ExpansionBudget.h. An Apple disk image may put a new folder in place of the
// given one.
ExtractionFailure extract(const std::filesystem::path& image, Kind kind, const std::filesystem::path& folder);

} // namespace DiskImage
