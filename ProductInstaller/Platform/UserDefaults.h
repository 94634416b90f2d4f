#pragma once

#include "Support/PropertyList.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

// The per-user settings of one bundle identifier, kept as an XML property list at
// $XDG_CONFIG_HOME/<bundleID>.plist. Every change is written at once, through a side file and
// a rename. A missing, unreadable or damaged file reads as empty. Safe to use from any thread.
class UserDefaults {
public:
    explicit UserDefaults(std::string bundleIdentifier);

    // The settings of the installer's own bundle identifier.
    static UserDefaults& standard();

    const std::filesystem::path& filePath() const { return path_; }

    std::optional<PlistValue> objectForKey(const std::string& key) const;
    // The text stored under the key; none when missing or no text.
    std::optional<std::string> stringForKey(const std::string& key) const;

    // Store and write. Return false when the file could not be written (the value is still
    // kept for this process).
    bool setObject(const std::string& key, PlistValue value);
    bool removeObject(const std::string& key);

    // Reads the file again, dropping what this process holds.
    void reload();

private:
    bool writeLocked();

    std::filesystem::path path_;
    mutable std::mutex mutex_;
    PlistDictionary values_;
};
