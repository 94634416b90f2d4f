#pragma once

#include "Support/PropertyList.h"

#include <filesystem>
#include <optional>
#include <string>

// An application bundle: a folder "Name.app" with Contents/Info.plist (an XML property list),
// Contents/MacOS/<CFBundleExecutable> and Contents/Resources/.
class Bundle {
public:
    // Opens the bundle at the folder; none when there is no folder. A bundle without a readable
    // Info.plist has an empty information dictionary.
    static std::optional<Bundle> open(const std::filesystem::path& bundlePath);

    // The bundle this process's executable lies in (found from /proc/self/exe), or an empty
    // bundle without a path and without keys when the executable lies in none.
    static const Bundle& main();

    // The bundle whose Contents/MacOS folder holds the executable, if any.
    static std::optional<std::filesystem::path> bundlePathOfExecutable(const std::filesystem::path& executable);

    Bundle() = default;

    const std::filesystem::path& bundlePath() const { return bundlePath_; }
    bool isEmpty() const { return bundlePath_.empty(); }
    const PlistDictionary& infoDictionary() const { return info_; }

    // The stored value of a key, or none.
    const PlistValue* objectForInfoDictionaryKey(const std::string& key) const;
    // The text stored under a key; none when the key is missing or holds no text.
    std::optional<std::string> stringForInfoDictionaryKey(const std::string& key) const;

    std::optional<std::string> bundleIdentifier() const;
    std::filesystem::path contentsPath() const { return bundlePath_ / "Contents"; }
    std::filesystem::path resourcesPath() const { return contentsPath() / "Resources"; }
    std::filesystem::path infoPlistPath() const { return contentsPath() / "Info.plist"; }
    // Contents/MacOS/<CFBundleExecutable>; none without that key.
    std::optional<std::filesystem::path> executablePath() const;

private:
    std::filesystem::path bundlePath_;
    PlistDictionary info_;
};
