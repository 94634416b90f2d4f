#include "ProductInstaller/Desktop/PIDesktopPublisher.h"

#include "ProductInstaller/Desktop/PIDesktopEntry.h"
#include "ProductInstaller/Desktop/PIProductIcon.h"
#include "ProductInstaller/Installation/PIFileChecks.h"
#include "Support/AtomicFile.h"
#include "Support/Bundle.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

// Entries, icons and their folders are for everyone to read, whatever the process's umask.
constexpr fs::perms publicFile =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
constexpr fs::perms publicFolder = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec;

// Whether this user can make the folder (or write into it, when it exists).
bool canWriteInto(const fs::path& folder)
{
    fs::path existing = folder;
    std::error_code error;
    while (!existing.empty() && !fs::exists(existing, error) && existing != existing.parent_path()) {
        existing = existing.parent_path();
    }
    return isWritableByUser(existing);
}

// Makes the folder and those above it that are missing, each readable by everyone.
std::error_code makePublicFolders(const fs::path& folder)
{
    std::error_code error;
    if (fs::is_directory(folder, error)) {
        return {};
    }
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        if (auto parentError = makePublicFolders(folder.parent_path())) {
            return parentError;
        }
    }
    if (fs::create_directory(folder, error)) {
        fs::permissions(folder, publicFolder, error);
    }
    return error;
}

// Writes the file atomically into its folder, readable by everyone; an empty text on success.
std::string writePublicFile(const fs::path& file, const std::string& contents)
{
    if (auto error = makePublicFolders(file.parent_path())) {
        return file.parent_path().string() + ": " + error.message();
    }
    if (auto failure = writeFileAtomically(file, contents, 0644); !failure.empty()) {
        return failure;
    }
    std::error_code error;
    fs::permissions(file, publicFile, error);
    return {};
}

// Removes the product's icons in the theme but the one kept (none: all of them).
void removeIcons(const PIDesktopFolders& folders, const std::string& identifier, const std::optional<fs::path>& kept)
{
    for (const auto& icon : installedIcons(folders, identifier)) {
        if (icon != kept) {
            std::error_code ignored;
            fs::remove(icon, ignored);
        }
    }
}

} // namespace

PIDesktopPublication publishOnDesktop(const fs::path& installedCopy, PIDesktopScope scope,
                                      const std::vector<fs::path>& programFolders)
{
    PIDesktopPublication publication;
    const auto copy = Bundle::open(installedCopy);
    if (!copy) {
        publication.problem = "there is no application at " + installedCopy.string();
        return publication;
    }
    const std::string identifier = copy->bundleIdentifier().value_or("");
    if (!isDesktopIdentifier(identifier)) {
        publication.problem = "the application's bundle identifier \"" + identifier + "\" cannot name a desktop entry";
        return publication;
    }
    if (scope == PIDesktopScope::System && !canWriteInto(desktopFolders(scope).entries)) {
        scope = PIDesktopScope::User;
    }
    publication.scope = scope;
    const PIDesktopFolders folders = desktopFolders(scope);
    publication.entryFile = folders.entryFile(identifier);

    const auto lookup = productIcon(*copy);
    publication.iconProblem = lookup.problem;
    auto making = desktopEntryForCopy(*copy, lookup.icon ? std::optional(identifier) : std::nullopt);
    if (!making.entry) {
        publication.problem = making.problem;
        return publication;
    }
    // The icon goes first, so that the entry never names an icon the theme lacks; the
    // product's icons of other sizes go, so that the desktop never picks an older picture.
    if (lookup.icon) {
        const fs::path icon = folders.iconFolder(lookup.icon->sizeFolder) / (identifier + "." + lookup.icon->extension);
        publication.iconProblem = writePublicFile(icon, lookup.icon->contents);
        if (publication.iconProblem.empty()) {
            publication.iconFile = icon;
        } else {
            making.entry->icon.reset();
        }
    }
    if (auto failure = writePublicFile(publication.entryFile, making.entry->text()); !failure.empty()) {
        // An earlier entry of the product stays, and shows the new icon.
        publication.problem = failure;
    } else {
        publication.published = true;
        removeIcons(folders, identifier, publication.iconFile);
    }
    refreshDesktopCaches(folders, programFolders);
    return publication;
}
