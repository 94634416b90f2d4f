#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Reads a package payload (a cpio archive, compressed or not) without extracting it.

struct PayloadInspection {
    bool readable = false;                   // the archive was read to its end
    std::optional<std::string> climbingEntry; // the first entry that would land outside
    bool staysInside() const { return readable && !climbingEntry; }
};

// Looks at every entry: an absolute name, a ".." component, a path through a link of the
// payload that leads outside, or a hard link to such a place climbs out of the folder the
// payload is extracted into.
PayloadInspection inspectPayload(const std::filesystem::path& payload);
