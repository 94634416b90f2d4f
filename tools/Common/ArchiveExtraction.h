#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct archive;

// Reading archives with libarchive and writing their entries into a folder without ever
// writing outside it.

enum class ArchiveFormat {
    Zip,
    Iso9660,
    Xar,
    Cpio, // compressed or not: the compression is recognised by itself
};

struct ArchiveReaderDeleter {
    void operator()(archive* reader) const;
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReaderDeleter>;

// Why an extraction failed: what the tool prints, and the exit status that tells whoever
// started it the kind of failure (Support/ToolExitStatus.h: not an archive, no space; 1 for
// any other).
struct ExtractionFailure {
    std::string message; // empty when nothing failed
    int exitStatus = 1;

    bool failed() const { return !message.empty(); }
};

// Opens the file as an archive of that one format. On failure the reader stays empty and
// the failure says why (a file of another format is "not an archive").
ExtractionFailure openArchive(const std::filesystem::path& file, ArchiveFormat format, ArchiveReader& reader);

// The same for an archive read from an open file descriptor (standard input, say), named
// `name` in what a failure says.
ExtractionFailure openArchiveStream(int descriptor, const std::string& name, ArchiveFormat format,
                                    ArchiveReader& reader);

// The entry name as a path inside the destination: "." parts and repeated slashes dropped.
// None when the name is absolute or has a ".." part, since such an entry would land outside.
// An empty text means the destination itself ("./").
std::optional<std::string> containedEntryPath(std::string_view name);

// Why a relative path inside the folder may not be written: one of its parent folders on
// disk is a symbolic link (wherever it points). Empty when nothing is in the way.
std::string symbolicLinkInPath(const std::filesystem::path& folder, const std::string& relativePath);

struct ExtractionOptions {
    // Called with each entry's path before it is written (a listing for the user).
    std::function<void(const std::string& path)> onEntry;
    // Entries (by their contained path) that are read past and not written.
    std::function<bool(const std::string& path)> skip;
    // The archive's size, which bounds what it may expand to (Support/ExpansionBudget.h);
    // extractArchive fills it in.
    std::uint64_t archiveBytes = 0;
};

// Writes every entry of the reader into the destination, an existing folder: regular files,
// folders, symbolic links (kept as links, their targets as they are) and hard links, with
// their permission bits (set-user-ID, set-group-ID and sticky bits dropped) and modification
// times. Fails, leaving what was written so far, on the first entry that would land outside
// the destination, on any other kind of entry, on entries that write more than an
// ExpansionBudget for options.archiveBytes allows, and on any read or write error (a full
// disk or quota is told by its exit status).
ExtractionFailure extractEntries(archive* reader, const std::filesystem::path& destination,
                                 const ExtractionOptions& options = {});

// Opens and extracts in one step; an archive whose entries announce more than its
// ExpansionBudget allows is refused before anything is written.
ExtractionFailure extractArchive(const std::filesystem::path& file, ArchiveFormat format,
                                 const std::filesystem::path& destination, const ExtractionOptions& options = {});
