#include "Support/UniqueNames.h"

#include "Support/FileNames.h"
#include "Support/Log.h"
#include "Support/Utf8.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool isFolder(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

// Whether anything (a dangling link included) stands at the path. A path that cannot even be
// looked at (a name too long, say) counts as free, so that creating it reports why it fails.
bool somethingAt(const fs::path& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// The longest name a file or folder may have.
constexpr std::size_t longestName = 255;

// "stem (n).extension", or "name (n)" without extension, with the stem shortened (never inside
// a UTF-8 character) so that the numbered name still fits when the name alone just did.
std::string numberedName(const std::string& stem, const std::string& extension, long n)
{
    const std::string counter = " (" + std::to_string(n) + ")";
    std::string tail = extension.empty() ? counter : counter + "." + extension;
    std::string base = stem;
    if (tail.size() >= longestName) {
        // An extension too long to keep: the whole name is the stem.
        base = stem + "." + extension;
        tail = counter;
    }
    return std::string(utf8Prefix(base, longestName - tail.size())) + tail;
}

} // namespace

std::optional<fs::path> generateUniqueURL(const std::string& name, const fs::path& directory)
{
    if (name.empty() || !isFolder(directory)) {
        return std::nullopt;
    }
    fs::path candidate = directory / name;
    if (!somethingAt(candidate)) {
        return candidate;
    }
    const std::string extension = fileExtension(name);
    const std::string stem = fileNameWithoutExtension(name);
    for (long n = 1;; ++n) {
        candidate = directory / numberedName(extension.empty() ? name : stem, extension, n);
        if (!somethingAt(candidate)) {
            return candidate;
        }
    }
}

std::optional<fs::path> createUniqueDirectory(const std::string& name, const fs::path& parent)
{
    if (name.empty() || !isFolder(parent)) {
        return std::nullopt;
    }
    const std::string stem = fileNameWithoutExtension(name);
    fs::path candidate = parent / name;
    // mkdir either creates the folder or fails because something took the name first, so
    // two callers racing for the same name never get the same folder.
    for (long n = 1;; ++n) {
        if (!somethingAt(candidate)) {
            if (::mkdir(candidate.c_str(), 0755) == 0) {
                return candidate;
            }
            if (errno != EEXIST) {
                SystemLog::writef("%s: %s", "createUniqueDirectory:directory:",
                                  (candidate.string() + ": " + std::strerror(errno)).c_str());
                return std::nullopt;
            }
        }
        candidate = parent / numberedName(stem, "", n);
    }
}
