/*
 * Reads a bundle folder into a path and the dictionary of its Info.plist, and answers lookups from
 * that dictionary without going back to the disk. For the running process, main() passes the
 * target of /proc/self/exe through bundlePathOfExecutable and then open, and keeps the result for
 * all later calls.
 */
#include "Support/Bundle.h"

#include <system_error>
#include <utility>

namespace fs = std::filesystem;

std::optional<Bundle> Bundle::open(const fs::path& bundlePath)
{
    std::error_code error;
    if (bundlePath.empty() || !fs::is_directory(bundlePath, error)) {
        return std::nullopt;
    }
    Bundle bundle;
    bundle.bundlePath_ = fs::absolute(bundlePath, error).lexically_normal();
    // A failed absolute() gives an empty path, which would make this bundle pass for an empty one,
    // so the path as given is kept.
    if (error) {
        bundle.bundlePath_ = bundlePath;
    }
    // Normalizing keeps a final slash, which counts as an empty file name: "/a/B.app/" is cut to
    // "/a/B.app".
    if (bundle.bundlePath_.has_filename() == false) {
        bundle.bundlePath_ = bundle.bundlePath_.parent_path();
    }
    if (auto info = readPropertyListDictionary(bundle.infoPlistPath())) {
        bundle.info_ = std::move(*info);
    }
    return bundle;
}

// Goes by the folder names alone: "/a/B.app/Contents/MacOS/x" gives "/a/B.app", whether or not it
// exists.
std::optional<fs::path> Bundle::bundlePathOfExecutable(const fs::path& executable)
{
    fs::path macOS = executable.parent_path();
    fs::path contents = macOS.parent_path();
    if (macOS.filename() != "MacOS" || contents.filename() != "Contents") {
        return std::nullopt;
    }
    return contents.parent_path();
}

const Bundle& Bundle::main()
{
    // Never destroyed: threads that outlive main() (a request whose answer comes in while the
    // process exits, say) still read it, when they log for one.
    static const Bundle* const mainBundle = [] {
        std::error_code error;
        fs::path executable = fs::read_symlink("/proc/self/exe", error);
        if (!error) {
            if (auto path = bundlePathOfExecutable(executable)) {
                if (auto bundle = open(*path)) {
                    return new Bundle(std::move(*bundle));
                }
            }
        }
        return new Bundle();
    }();
    return *mainBundle;
}

// The pointer leads into this bundle's own dictionary, so it must not be used after the bundle is
// gone.
const PlistValue* Bundle::objectForInfoDictionaryKey(const std::string& key) const
{
    auto found = info_.find(key);
    return found == info_.end() ? nullptr : &found->second;
}

std::optional<std::string> Bundle::stringForInfoDictionaryKey(const std::string& key) const
{
    const PlistValue* value = objectForInfoDictionaryKey(key);
    if (value == nullptr || value->string() == nullptr) {
        return std::nullopt;
    }
    return *value->string();
}

std::optional<std::string> Bundle::bundleIdentifier() const
{
    return stringForInfoDictionaryKey("CFBundleIdentifier");
}

std::optional<fs::path> Bundle::executablePath() const
{
    auto name = stringForInfoDictionaryKey("CFBundleExecutable");
    // The executable is a file of Contents/MacOS itself; a name that would lead elsewhere
    // names no executable of this bundle.
    if (!name || name->empty() || *name == "." || *name == ".." || name->find('/') != std::string::npos) {
        return std::nullopt;
    }
    return contentsPath() / "MacOS" / *name;
}
