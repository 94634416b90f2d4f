#pragma once

#include "ProductInstaller/Installation/PIFailureCause.h"
#include "ProductInstaller/Unarchiving/UnarchiveOperation.h"

#include <filesystem>
#include <optional>

// The flat-package unarchiver: takes the application out of a flat installer package
// without installing the package. It expands the package with pkgutil into a private work
// folder, unpacks the package's payload there, finds the application bundle in it and copies
// only that bundle into the destination, where it is assessed (ApplicationAssessment). The
// work folder is removed in every outcome.
class PIPKGUnarchiver {
public:
    // Progress: 5, 40, 50, 75, 95, 100. True when the application was copied and passed; the
    // file output handler, when given, receives its location in the destination. A refused
    // application stays in the destination (the caller removes what it unpacked into).
    static bool unarchiveFile(const std::filesystem::path& file, const std::filesystem::path& destination,
                              const UnarchiveProgressHandler& progress,
                              const UnarchiveFileOutputHandler& fileOutputHandle, UnarchiveNotes* notes = nullptr);

    // A new private folder "PKGExtract_<UUID>" in the system temporary folder.
    static std::optional<std::filesystem::path> createUniqueTempDirectory(PIFailureCause* cause = nullptr);

    // Expands the package into workFolder/expanded with pkgutil; true when pkgutil exits with 0.
    // The cause tells a package that is no flat package, or a full disk.
    static bool expandPKG(const std::filesystem::path& package, const std::filesystem::path& workFolder,
                          PIFailureCause* cause = nullptr);

    // The first "Payload" or "Payload.gz" of the expanded package (hidden entries skipped).
    static std::optional<std::filesystem::path> findPayloadInExpandedPKG(const std::filesystem::path& workFolder);

    // Unpacks the payload (gunzip first when its extension is exactly "gz"; cpio recognises
    // other compressions by itself) into the target folder; true when the target then holds
    // something. A payload that is no regular file (a pipe or a device, also through a link),
    // one with an entry that would land outside the target, or one that cannot be read to its
    // end is not unpacked at all. The cause tells a disk too full for the payload (naming the
    // target).
    static bool extractPayload(const std::filesystem::path& payload, const std::filesystem::path& target,
                               PIFailureCause* cause = nullptr);

    // The application bundle of an unpacked payload: at its top, else the first one met
    // walking down (hidden entries skipped), else in one of the usual application folders.
    static std::optional<std::filesystem::path> findApplicationInDirectory(const std::filesystem::path& folder);
};
