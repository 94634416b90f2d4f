#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

// File-manager operations that the unarchivers and the install workflow share.

// Whether the name's extension, lower-cased, is "app" ("Demo.APP" has it, ".app" has none).
bool hasApplicationExtension(const std::filesystem::path& path);

// Whether the item is an application bundle: a real folder (never a link, not even one to a
// folder: it could lead to a signed application anywhere on the machine) whose extension,
// lower-cased, is "app".
bool isApplicationBundle(const std::filesystem::path& path);

// The first direct entry of the folder (no descent, in the order the file system lists
// them) that is an application bundle; none when there is none or the folder cannot be listed.
std::optional<std::filesystem::path> firstApplicationOfDirectoryAtPath(const std::filesystem::path& folder);

// A new empty file in the system temporary folder named `name`, else "name 1", "name 2", …;
// only this process's user can read it. None when no file could be made.
std::optional<std::filesystem::path> createUniqueTempFile(const std::string& name);

// Copies a file, a link or a folder with everything it holds to `target`, which must not
// exist yet. Links are copied as links, never followed; modes (their rwx bits: set-user-ID,
// set-group-ID and sticky bits are left out) and modification times are kept. Anything that
// is neither file, folder nor link fails the copy; a copy that fails leaves nothing at
// `target`.
std::error_code copyItem(const std::filesystem::path& source, const std::filesystem::path& target);

// Removing an item with read-only folders inside: FolderRemoval::removeTree (Support).
