#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Names of archive entries as paths below the folder they are extracted into. An archive is
// outside input: an entry named "../x" or "/etc/x" must never be written, so such names have
// no components at all.

using PathComponents = std::vector<std::string>;

// The components of a relative path; "." and empty components ("a//b") are dropped.
PathComponents pathComponents(std::string_view text);

// The components of an entry's name, so that a name for the root itself ("." or "./") gives
// none; none at all when the name is absolute or holds a ".." component.
std::optional<PathComponents> entryComponents(std::string_view name);

// "a/b/c" from {"a", "b", "c"}.
std::string joinedPath(const PathComponents& components);

// Whether a name from outside (a bundle identifier) may stand as one folder name: no "/", not
// "." or "..", not empty.
bool isSingleFolderName(std::string_view name);
