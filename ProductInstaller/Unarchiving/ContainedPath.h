#pragma once

#include "Support/EntryPath.h"

#include <functional>
#include <optional>
#include <string>

// Keeping an archive's entries inside the folder they are extracted into.
//
// An archive is outside input: an entry named "../x" or "/etc/x", or one that reaches through
// a link pointing outside ("out -> /etc" followed by "out/x"), must never be written. Paths
// are handled as lists of components below the extraction root.

// Entry names become components with `entryComponents` (Support/EntryPath.h).

// What a path below the root is at the moment.
struct PathNode {
    enum class Kind { Missing, Folder, Link, Other };
    Kind kind = Kind::Missing;
    std::string linkTarget; // for links
};

// Tells what the path made of these components (below the root) is.
using PathLookup = std::function<PathNode(const PathComponents& components)>;

// The folder that `components` leads to when every link on the way is followed, as
// components below the root. Components that do not exist yet are kept as they are (they
// would be made as folders). None when a link leads out of the root: an absolute target, a
// target climbing above the root, or a chain of more than 40 links.
std::optional<PathComponents> resolveInsideRoot(const PathComponents& components, const PathLookup& lookup);
