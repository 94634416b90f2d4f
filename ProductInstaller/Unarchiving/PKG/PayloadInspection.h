#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Reads a package payload (a cpio archive, compressed or not) without extracting it.

struct PayloadInspection {
    bool readable = false;                    // the archive was read to its end
    std::optional<std::string> climbingEntry; // the first entry that would land outside
    std::optional<std::string> oversized;     // why the payload expands too far, when it does
    std::uint64_t announcedBytes = 0;         // what the entries announce they hold, together
    bool staysInside() const { return readable && !climbingEntry && !oversized; }
};

// Looks at every entry: an absolute name, a ".." component, a path through a link of the
// payload that leads outside, or a hard link to such a place climbs out of the folder the
// payload is extracted into. The sizes the entries announce (which are what cpio writes) must
// stay within an ExpansionBudget for the payload file's size.
PayloadInspection inspectPayload(const std::filesystem::path& payload);
