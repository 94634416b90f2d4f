#pragma once

#include "tests/TestSupport/ScopedEnvironment.h"

#include "ProductInstaller/Telemetry/GoogleReporter/PIGoogleReporter.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

// Archives, packages, images and signed applications made at test time.

struct ArchiveItem {
    enum class Kind { File, Folder, Link };
    std::string name;
    Kind kind = Kind::File;
    std::string contents; // a file's bytes, or the target of a link
    unsigned mode = 0644;
};

ArchiveItem fileItem(const std::string& name, const std::string& contents, unsigned mode = 0644);
ArchiveItem folderItem(const std::string& name, unsigned mode = 0755);
ArchiveItem linkItem(const std::string& name, const std::string& target);

// Everything below `folder` (sorted by name, folders before what they hold), named
// `prefix`/relative path.
std::vector<ArchiveItem> itemsOfFolder(const std::filesystem::path& folder, const std::string& prefix);

// A zip archive written with minizip, Unix modes and links stored as Unix archivers store them.
void writeZip(const std::filesystem::path& path, const std::vector<ArchiveItem>& items);

enum class ArchiveFormat { Iso9660, Xar, Cpio };
// An archive written with libarchive, gzip-compressed when asked.
std::string archiveBytes(ArchiveFormat format, const std::vector<ArchiveItem>& items, bool gzip = false);
void writeArchive(const std::filesystem::path& path, ArchiveFormat format, const std::vector<ArchiveItem>& items,
                  bool gzip = false);

// A gzip-compressed cpio payload of the items followed by a file `name` of `size` zero bytes
// (a decompression bomb, cheap to build: see tests/TestSupport/DecompressionBombs.h).
std::string zeroFilledGzipPayload(const std::vector<ArchiveItem>& items, const std::string& name, std::uint64_t size);

// Overwrites the bytes from the middle of the file on, so that its end no longer matches.
void damageFile(const std::filesystem::path& path);

// A small application bundle: Info.plist, an executable, a resource and a link to it.
void makeApplication(const std::filesystem::path& bundle);

// The signing tool's path and a key of its own, trusted in the trust file that spctl is
// pointed at (PI_SPCTL_TRUST_FILE) while the signer lives; the trust file pointed at before
// comes back after it.
std::filesystem::path codesignToolPath();
class TrustedSigner {
public:
    // A key trusted as notarized or not; an untrusted signer's key is in no trust file.
    enum class Trust { Notarized, NotNotarized, Untrusted };
    explicit TrustedSigner(const std::filesystem::path& folder, Trust trust = Trust::Notarized);
    ~TrustedSigner();
    TrustedSigner(const TrustedSigner&) = delete;
    TrustedSigner& operator=(const TrustedSigner&) = delete;

    void sign(const std::filesystem::path& application) const;

private:
    std::filesystem::path secretKey_;
    ScopedEnvironment environment_;
};

// Records the Google Analytics hits of one category sent while it lives.
class HitRecorder {
public:
    explicit HitRecorder(std::string category);
    ~HitRecorder();
    HitRecorder(const HitRecorder&) = delete;
    HitRecorder& operator=(const HitRecorder&) = delete;

    std::vector<PIGoogleReporter::Parameters> hits() const;

private:
    std::string category_;
    mutable std::mutex mutex_;
    std::vector<PIGoogleReporter::Parameters> hits_;
    PIGoogleReporter::HitSender previous_;
};

// The names of the entries of a folder, sorted.
std::vector<std::string> entryNames(const std::filesystem::path& folder);
