#pragma once

#include "ProductInstaller/Unarchiving/UnarchiveOperation.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The zip unarchiver. It extracts with the zip extraction component, lets the application
// assessment (ApplicationAssessment) judge the application it finds, and extracts once more
// with the system's ditto tool when the component failed or the application did not pass;
// what ditto extracted is judged the same way.
class PIZip {
public:
    // Progress: entry number ÷ number of entries × 100 for each entry the component extracts,
    // then 100 when it finishes; nothing while ditto runs. True when extraction worked and
    // the application found passed, or when no application arrived (the caller looks for
    // it). The file output handler is not called. Notes whether ditto had to step in, and how
    // that went. The cause, when false: the component's failure, else the assessment's.
    static bool unzipFile(const std::filesystem::path& file, const std::filesystem::path& destination, bool overwrite,
                          const UnarchiveProgressHandler& progress, const UnarchiveFileOutputHandler& fileOutputHandle,
                          UnarchiveNotes* notes = nullptr);

    // Extraction with ditto; true exactly when ditto exits with status 0 (a missing ditto is
    // noted).
    static bool unzipFile(const std::filesystem::path& file, const std::filesystem::path& destination,
                          UnarchiveNotes* notes = nullptr);

    // The assessment of an unpacked application (ApplicationAssessment::assess): true when it
    // may be installed.
    static bool checkApplicationSecurity(const std::filesystem::path& application);

    // A new empty file in the system temporary folder (see FileManagerExtensions).
    static std::optional<std::filesystem::path> createUniqueTempFile(const std::string& name);

    // Sets the file's permission bits, with chmod as the second try; true when they hold the
    // value afterwards (or chmod exited with 0).
    static bool changeFilePermissions(const std::filesystem::path& file, std::int64_t permissions);
};
