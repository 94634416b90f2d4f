#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// The zip extraction component: extracts a zip archive into a folder with minizip.
//
// Entries keep their modes (the executable bit included) and modification times; links
// stored by Unix archivers become links again. An entry that would land outside the
// destination (an absolute name, a ".." component, a path through a link leading out of the
// destination) is never written: extraction stops there and fails. So does an archive that
// would expand past ExpansionBudget's limits (Support/ExpansionBudget.h); when its central
// directory announces that, nothing at all is written.
class ZipArchive {
public:
    struct EntryInfo {
        std::uint64_t uncompressedSize = 0;
        std::uint32_t mode = 0; // Unix mode bits when the archiver stored them, else 0
        bool isDirectory = false;
        bool isSymbolicLink = false;
    };

    // Called after each entry has been extracted: its name, its information, its number
    // (1 for the first entry) and the number of entries in the archive.
    using ProgressHandler =
        std::function<void(const std::string& entry, const EntryInfo& info, long entryNumber, long total)>;
    // What went wrong: a readable message, and its kind.
    struct Failure {
        enum class Kind {
            NotAnArchive, // no zip archive at all
            Damaged,      // an archive whose entries or data are damaged, or would land outside
            TooLarge,     // past ExpansionBudget's limits
            Write,        // the destination could not be written (systemError says why)
        };
        Kind kind = Kind::Damaged;
        std::string message;
        int systemError = 0; // the system's error number of a Write failure
    };

    // Called once at the end: the archive's path, whether every entry was extracted, and what
    // went wrong otherwise.
    using CompletionHandler =
        std::function<void(const std::filesystem::path& path, bool succeeded, const std::optional<Failure>& error)>;

    // Extracts the archive into the destination (made when missing). With `overwrite`,
    // existing items are replaced; without it they are kept and the entry is passed over.
    // Both handlers run on the calling thread; the call returns after the completion handler.
    // Returns the succeeded flag.
    static bool unzipFileAtPath(const std::filesystem::path& path, const std::filesystem::path& destination,
                                bool overwrite, const std::optional<std::string>& password,
                                const ProgressHandler& progressHandler, const CompletionHandler& completionHandler);
};
