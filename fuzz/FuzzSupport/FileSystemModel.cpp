/*
 * Models a file tree in memory, as nodes kept under paths that are lists of name parts. Names go
 * through resolve, which follows links and refuses results outside the root; find and place take
 * the path as it is and follow no links.
 */
#include "fuzz/FuzzSupport/FileSystemModel.h"

#include <deque>

namespace {

constexpr int maximumLinks = 40;

// Empty parts are dropped, so "/a//b/" gives a and b.
std::deque<std::string> split(std::string_view text)
{
    std::deque<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) {
            slash = text.size();
        }
        if (slash > start) {
            parts.emplace_back(text.substr(start, slash - start));
        }
        start = slash + 1;
    }
    return parts;
}

bool isUnderOrAtRoot(const FileSystemModel::Path& path)
{
    const auto root = FileSystemModel::root();
    return path.size() >= root.size() && std::equal(root.begin(), root.end(), path.begin());
}

} // namespace

// With followLast false a link in the last place is itself the result. The last part need not
// exist.
std::optional<FileSystemModel::Path> FileSystemModel::resolve(std::string_view name, bool followLast) const
{
    Path current = (!name.empty() && name.front() == '/') ? Path{} : root();
    std::deque<std::string> pending = split(name);
    int links = 0;
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            if (!current.empty()) {
                current.pop_back();
            }
            continue;
        }
        current.push_back(part);
        // ".." is not checked by itself: under a root of the one part r, "../r/a" passes, while
        // "../x" fails here.
        if (!isUnderOrAtRoot(current)) {
            return std::nullopt; // a name made (or looked up) outside the root
        }
        const Node* node = find(current);
        const bool last = pending.empty();
        if (node && node->kind == Node::Kind::Link && (!last || followLast)) {
            // Ends loops, such as a link that names itself.
            if (++links > maximumLinks) {
                return std::nullopt;
            }
            current.pop_back();
            if (!node->linkTarget.empty() && node->linkTarget.front() == '/') {
                current.clear();
            }
            auto target = split(node->linkTarget);
            // The target's parts go before the rest: with l linking to "d/e", "l/b" goes on as d,
            // e, b.
            pending.insert(pending.begin(), target.begin(), target.end());
        }
    }
    if (!isUnderOrAtRoot(current)) {
        return std::nullopt;
    }
    return current;
}

const FileSystemModel::Node* FileSystemModel::find(const Path& path) const
{
    auto found = nodes_.find(path);
    return found == nodes_.end() ? nullptr : &found->second;
}

void FileSystemModel::place(const Path& path, Node node)
{
    Path folder;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        folder.push_back(path[i]);
        if (isUnderOrAtRoot(folder) && folder.size() > root().size()) {
            nodes_.try_emplace(folder, Node{});
        }
    }
    // The erasing loop relies on the map's order, in which everything below a path directly
    // follows it.
    if (node.kind != Node::Kind::Folder) {
        // What stood there goes, with everything it held.
        for (auto it = nodes_.lower_bound(path); it != nodes_.end() && it->first.size() >= path.size() &&
                                                 std::equal(path.begin(), path.end(), it->first.begin());) {
            it = nodes_.erase(it);
        }
        nodes_[path] = std::move(node);
    } else {
        // A node already there stays, so placing a folder again keeps its contents.
        nodes_.try_emplace(path, std::move(node));
    }
}

// The root itself gives an empty list, a path outside it none.
std::optional<std::vector<std::string>> FileSystemModel::belowRoot(const Path& path)
{
    if (!isUnderOrAtRoot(path)) {
        return std::nullopt;
    }
    return std::vector<std::string>(path.begin() + static_cast<long>(root().size()), path.end());
}
