/*
 * Walks a folder tree and searches link targets and file contents for given texts, gathering hits
 * in one BuildPathScan that is passed along by reference. ELF files are first copied through
 * objcopy into a work folder, and the copy's bytes are searched. The first file that cannot be
 * read or stripped ends the walk with `failure` set, so an empty list of findings means something
 * only when `failure` is empty too.
 */
#include "tests/Shipping/BuildPathScan.h"

#include "ProductInstaller/Platform/ChildProcess.h"
#include "Support/AtomicFile.h"

#include <algorithm>
#include <cctype>

namespace fs = std::filesystem;

namespace {

bool isElf(const std::string& bytes)
{
    return bytes.size() >= 4 && bytes.compare(0, 4,
                                              "\x7f"
                                              "ELF") == 0;
}

// Shows up to 40 bytes on either side of the hit: at 100 with length 10 it covers bytes 60 to 149.
// Near the start it begins at 0, because at - 40 would wrap around in an unsigned type.
std::string printableAround(const std::string& bytes, size_t at, size_t length)
{
    const size_t begin = at > 40 ? at - 40 : 0;
    const size_t end = std::min(bytes.size(), at + length + 40);
    std::string text;
    for (size_t i = begin; i < end; ++i) {
        // isprint is undefined for negative values, which a plain char above 0x7f can have.
        const auto c = static_cast<unsigned char>(bytes[i]);
        text += std::isprint(c) ? static_cast<char>(c) : '.';
    }
    return text;
}

void search(const std::string& bytes, const fs::path& file, const std::vector<std::string>& texts, BuildPathScan& scan)
{
    for (const auto& text : texts) {
        // Only the first occurrence of each text is reported, so a file yields at most one finding
        // per text.
        if (auto at = bytes.find(text); at != std::string::npos) {
            scan.findings.push_back({file, text, printableAround(bytes, at, text.size())});
        }
    }
}

// The file's bytes without debug information; none when objcopy fails.
std::optional<std::string> withoutDebugInformation(const fs::path& file, const fs::path& work, int number)
{
    const fs::path copy = work / ("stripped-" + std::to_string(number));
    auto stripped = runProcess(PI_OBJCOPY, {"--strip-debug", file.string(), copy.string()});
    if (!stripped || stripped->exitStatus != 0) {
        return std::nullopt;
    }
    auto bytes = readWholeFile(copy);
    std::error_code error;
    fs::remove(copy, error);
    return bytes;
}

} // namespace

BuildPathScan scanForTexts(const fs::path& folder, const std::vector<std::string>& texts, const fs::path& work)
{
    BuildPathScan scan;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const fs::path relative = entry->path().lexically_relative(folder);
        const auto type = entry->symlink_status(error).type();
        if (type == fs::file_type::symlink) {
            // The link's own target text is searched; what it points to is not opened here.
            search(fs::read_symlink(entry->path(), error).string(), relative, texts, scan);
            continue;
        }
        if (type != fs::file_type::regular) {
            continue;
        }
        auto bytes = readWholeFile(entry->path());
        if (!bytes) {
            scan.failure = "cannot read " + relative.string();
            return scan;
        }
        ++scan.filesScanned;
        if (isElf(*bytes)) {
            // The count doubles as the copy's number: the first binary becomes stripped-0, the
            // next stripped-1.
            bytes = withoutDebugInformation(entry->path(), work, scan.binariesScanned++);
            if (!bytes) {
                scan.failure = "objcopy --strip-debug failed on " + relative.string();
                return scan;
            }
        }
        search(*bytes, relative, texts, scan);
    }
    if (error) {
        scan.failure = folder.string() + ": " + error.message();
    }
    return scan;
}

std::vector<std::string> buildAndSourcePaths()
{
    std::vector<std::string> paths;
    for (const fs::path& tree : {fs::path(PI_BUILD_DIR), fs::path(PI_SOURCE_DIR)}) {
        std::error_code error;
        // When canonical fails it returns an empty path, which the check below skips.
        for (const auto& form : {tree.lexically_normal(), fs::canonical(tree, error)}) {
            std::string text = form.string();
            // "/build/" becomes "/build", so that a mention without the slash is found too; the
            // root "/" stays as it is.
            while (text.size() > 1 && text.back() == '/') {
                text.pop_back();
            }
            if (!text.empty() && std::find(paths.begin(), paths.end(), text) == paths.end()) {
                paths.push_back(text);
            }
        }
    }
    return paths;
}
