/*
 * Keeps one identifier's settings in a map that mirrors a property list file. Lookups read only
 * the map; each change updates it and rewrites the whole file while still holding the mutex, so
 * writes reach the disk in the order of the changes. The file is loaded by the constructor and by
 * reload.
 */
#include "ProductInstaller/Platform/UserDefaults.h"

#include "Support/Bundle.h"
#include "Support/Log.h"
#include "Support/StandardFolders.h"

#include <system_error>

UserDefaults::UserDefaults(std::string bundleIdentifier)
{
    // An identifier is one file name: anything that would lead out of the folder is replaced.
    for (char& c : bundleIdentifier) {
        // "a/b" becomes "a_b", so the identifier cannot name a subfolder.
        if (c == '/') {
            c = '_';
        }
    }
    if (bundleIdentifier.empty() || bundleIdentifier == "." || bundleIdentifier == "..") {
        // An empty identifier becomes "_" and ".." becomes "_..".
        bundleIdentifier = "_" + bundleIdentifier;
    }
    path_ = StandardFolders::configuration() / (bundleIdentifier + ".plist");
    reload();
}

UserDefaults& UserDefaults::standard()
{
    static UserDefaults defaults(Bundle::main().bundleIdentifier().value_or("ProductInstaller"));
    return defaults;
}

void UserDefaults::reload()
{
    auto stored = readPropertyListDictionary(path_);
    std::lock_guard lock(mutex_);
    values_ = stored ? std::move(*stored) : PlistDictionary();
}

std::optional<PlistValue> UserDefaults::objectForKey(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) {
        return std::nullopt;
    }
    // Returns a copy, which stays valid after the lock is released and the map changes.
    return found->second;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value || value->string() == nullptr) {
        return std::nullopt;
    }
    return *value->string();
}

bool UserDefaults::setObject(const std::string& key, PlistValue value)
{
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(key, std::move(value));
    return writeLocked();
}

bool UserDefaults::removeObject(const std::string& key)
{
    std::lock_guard lock(mutex_);
    values_.erase(key);
    return writeLocked();
}

bool UserDefaults::writeLocked()
{
    // The error is not examined here: if the folder could not be made, the write below fails and
    // reports it.
    std::error_code error;
    std::filesystem::create_directories(path_.parent_path(), error);
    // The caller must already hold mutex_; it is not recursive, so locking it here would deadlock.
    std::string failure = writePropertyListAtomically(path_, PlistValue(values_));
    if (!failure.empty()) {
        SystemLog::write("UserDefaults: " + failure);
        return false;
    }
    return true;
}
