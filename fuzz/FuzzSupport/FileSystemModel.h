#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A reference for the unarchivers' path checks: an extraction applied to an imaginary file
// system the way a naive extractor would make it, with every link on the way followed as the
// kernel follows it (absolute targets from "/", ".." the parent of the real folder reached,
// at most 40 links). The extraction root is /root/dest; the world outside it starts empty, so
// any name made outside it is an escape.
class FileSystemModel {
public:
    using Path = std::vector<std::string>; // absolute, as components

    struct Node {
        enum class Kind { Folder, File, Link };
        Kind kind = Kind::Folder;
        std::string linkTarget;
    };

    // Where a name (relative to the root unless absolute) leads. `followLast` also follows a
    // link in its last component. None when the walk makes or reaches anything outside the
    // root, or meets more than 40 links.
    std::optional<Path> resolve(std::string_view name, bool followLast) const;

    // The node at an absolute path, if any.
    const Node* find(const Path& path) const;

    // Puts a node at an absolute path below the root, replacing what was there; folders on the
    // way that are missing are made.
    void place(const Path& path, Node node);

    // A path below the root as components relative to it; none for one outside.
    static std::optional<std::vector<std::string>> belowRoot(const Path& path);
    static Path root() { return {"root", "dest"}; }

private:
    std::map<Path, Node> nodes_;
};
