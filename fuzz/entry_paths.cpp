// Archive entry names and links through the path checks that every unarchiver uses
// (entryComponents, resolveInsideRoot), compared with a model of the file system that
// follows links as the kernel does.
//
// Input: one entry a line, "D name" (folder), "F name" (file) or "L name -> target" (link).
// Entries are applied in order as the zip extractor applies them; the first refused entry
// ends the archive. Every name the checks accept must, in the model, stay below the root and
// lead to the very place the checks computed, through real folders only.

#include "ProductInstaller/Unarchiving/ContainedPath.h"
#include "fuzz/FuzzSupport/FileSystemModel.h"
#include "fuzz/FuzzSupport/Sandbox.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using Node = FileSystemModel::Node;

struct Entry {
    char kind = 'F';
    std::string name;
    std::string target;
};

std::vector<Entry> parseEntries(std::string_view text)
{
    std::vector<Entry> entries;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.size() < 2) {
            continue;
        }
        Entry entry;
        entry.kind = line[0];
        line.remove_prefix(2);
        if (size_t arrow = line.find(" -> "); arrow != std::string_view::npos) {
            entry.target = line.substr(arrow + 4);
            line = line.substr(0, arrow);
        }
        entry.name = line;
        entries.push_back(std::move(entry));
    }
    return entries;
}

FileSystemModel::Path absolute(const PathComponents& below)
{
    auto path = FileSystemModel::root();
    path.insert(path.end(), below.begin(), below.end());
    return path;
}

std::string shown(const std::vector<std::string>& components)
{
    return "[" + joinedPath(components) + "]";
}

class Replay {
public:
    // False when the entry ends the archive.
    bool apply(const Entry& entry)
    {
        auto components = entryComponents(entry.name);
        if (!components) {
            return false;
        }
        if (entry.kind == 'D') {
            if (components->empty()) {
                return true;
            }
            auto folder = checkedResolution(*components, entry.name);
            if (!folder || !canMakeFolders(*folder)) {
                return false;
            }
            model_.place(absolute(*folder), Node{});
            return true;
        }
        if (components->empty()) {
            return false;
        }
        const std::string leaf = components->back();
        components->pop_back();
        auto parent = checkedResolution(*components, entry.name);
        if (!parent || !canMakeFolders(*parent)) {
            return false;
        }
        parent->push_back(leaf);
        if (entry.kind == 'L') {
            if (entry.target.empty()) {
                return false;
            }
            model_.place(absolute(*parent), Node{Node::Kind::Link, entry.target});
        } else {
            model_.place(absolute(*parent), Node{Node::Kind::File, {}});
        }
        return true;
    }

private:
    PathNode lookup(const PathComponents& below) const
    {
        const Node* node = model_.find(absolute(below));
        if (!node) {
            return {PathNode::Kind::Missing, {}};
        }
        switch (node->kind) {
        case Node::Kind::Folder:
            return {PathNode::Kind::Folder, {}};
        case Node::Kind::Link:
            return {PathNode::Kind::Link, node->linkTarget};
        case Node::Kind::File:
            break;
        }
        return {PathNode::Kind::Other, {}};
    }

    // The checks' answer for a folder path, compared with the model's.
    std::optional<PathComponents> checkedResolution(const PathComponents& components, const std::string& name)
    {
        auto resolved = resolveInsideRoot(components, [this](const PathComponents& below) { return lookup(below); });
        if (!resolved) {
            return std::nullopt; // refusing is always safe
        }
        auto reference = model_.resolve(joinedPath(components), true);
        if (!reference) {
            fuzzFinding("accepted, but leads outside the root: " + name);
        }
        auto expected = FileSystemModel::belowRoot(*reference);
        if (!expected || *expected != *resolved) {
            fuzzFinding("resolved to " + shown(*resolved) + ", the kernel would reach " +
                        shown(expected.value_or(PathComponents{})) + ": " + name);
        }
        PathComponents prefix;
        for (const auto& component : *resolved) {
            if (component.empty() || component == "." || component == "..") {
                fuzzFinding("resolved path with the component \"" + component + "\": " + name);
            }
            prefix.push_back(component);
            const Node* node = model_.find(absolute(prefix));
            if (node && node->kind == Node::Kind::Link) {
                fuzzFinding("resolved path runs through the link " + shown(prefix) + ": " + name);
            }
        }
        return resolved;
    }

    // The extractor makes missing folders and fails on a file in the way.
    bool canMakeFolders(const PathComponents& folder) const
    {
        PathComponents prefix;
        for (const auto& component : folder) {
            prefix.push_back(component);
            const Node* node = model_.find(absolute(prefix));
            if (node && node->kind != Node::Kind::Folder) {
                return false;
            }
        }
        return true;
    }

    FileSystemModel model_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Replay replay;
    for (const auto& entry : parseEntries(std::string_view(reinterpret_cast<const char*>(data), size))) {
        if (!replay.apply(entry)) {
            break;
        }
    }
    return 0;
}
