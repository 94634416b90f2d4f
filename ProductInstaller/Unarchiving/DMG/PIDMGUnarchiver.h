#pragma once

#include "ProductInstaller/Installation/PIFailureCause.h"
#include "ProductInstaller/Unarchiving/UnarchiveOperation.h"

#include <filesystem>

// The disk-image unarchiver: mounts the image with hdiutil at a private mount point hidden
// from the desktop, answers a licence prompt, copies every readable item of the image's top
// level into the destination, detaches the image without waiting for it and has the
// application that arrived assessed (ApplicationAssessment).
class PIDMGUnarchiver {
public:
    // Progress: 12.5 once hdiutil is started, 50 once it has ended, 50 + 50 × k ÷ n for the
    // k-th copied of the n top-level items, then 100 when all were copied. True when the image
    // was mounted and the application that arrived, if any, passed (whether one arrived is the
    // caller's question). The file output handler is not called. The cause, when false: why
    // hdiutil failed (not a disk image, no space), else why a copy failed, else the refusal.
    static bool unarchiveFile(const std::filesystem::path& file, const std::filesystem::path& destination,
                              const UnarchiveProgressHandler& progress,
                              const UnarchiveFileOutputHandler& fileOutputHandle, UnarchiveNotes* notes = nullptr);
};
