/*
 * Tells whether a folder is an application bundle the installer could install and find again,
 * returning the first problem or an empty string. The tests go from the outside in: folder, name,
 * Info.plist, identifier, executable.
 */
#include "Maker/ProductBundle.h"

#include "Support/Bundle.h"

#include <algorithm>
#include <cctype>
#include <unistd.h>

std::string productBundleProblem(const std::filesystem::path& bundle)
{
    namespace fs = std::filesystem;
    // Taking the error code keeps the file tests from throwing; a failed lookup simply counts as
    // false.
    std::error_code error;
    const std::string name = bundle.string();
    if (!fs::is_directory(bundle, error)) {
        return name + ": no such folder";
    }
    // ("Tally.app/" is the folder Tally.app.)
    fs::path folder = fs::absolute(bundle, error).lexically_normal();
    // A trailing slash leaves an empty file name after normalising, and the extension would be
    // empty too.
    if (folder.filename().empty()) {
        folder = folder.parent_path();
    }
    std::string extension = folder.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".app") {
        return name + ": not a bundle: its name does not end in .app, and the installer looks for no other folder";
    }
    auto info = readPropertyListDictionary(bundle / "Contents/Info.plist");
    if (!info) {
        return name + ": not a bundle: Contents/Info.plist is missing or holds no property-list dictionary";
    }
    auto opened = Bundle::open(bundle);
    if (!opened || !opened->bundleIdentifier() || opened->bundleIdentifier()->empty()) {
        return name + ": not a bundle: its Info.plist has no CFBundleIdentifier (an installed copy is found by it)";
    }
    auto executable = opened->executablePath();
    if (!executable) {
        return name + ": not a bundle: its Info.plist has no CFBundleExecutable";
    }
    // The regular-file test is needed beside access(), which also grants X_OK on a folder that may
    // be searched.
    if (!fs::is_regular_file(*executable, error) || ::access(executable->c_str(), X_OK) != 0) {
        return name + ": not a bundle: " + executable->string() + " (its CFBundleExecutable) is no executable file";
    }
    return {};
}
