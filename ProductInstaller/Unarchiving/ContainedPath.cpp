#include "ProductInstaller/Unarchiving/ContainedPath.h"

#include <deque>

namespace {

constexpr int maximumLinksFollowed = 40;

PathComponents splitComponents(std::string_view text)
{
    PathComponents components;
    size_t start = 0;
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) {
            slash = text.size();
        }
        std::string_view component = text.substr(start, slash - start);
        if (!component.empty() && component != ".") {
            components.emplace_back(component);
        }
        start = slash + 1;
    }
    return components;
}

} // namespace

std::optional<PathComponents> entryComponents(std::string_view name)
{
    if (!name.empty() && name.front() == '/') {
        return std::nullopt;
    }
    PathComponents components = splitComponents(name);
    for (const auto& component : components) {
        if (component == "..") {
            return std::nullopt;
        }
    }
    return components;
}

std::optional<PathComponents> resolveInsideRoot(const PathComponents& components, const PathLookup& lookup)
{
    PathComponents resolved; // real folders (or names still missing), never links
    std::deque<std::string> pending(components.begin(), components.end());
    int linksFollowed = 0;
    bool missing = false; // below a missing folder everything is new
    while (!pending.empty()) {
        std::string component = std::move(pending.front());
        pending.pop_front();
        if (component.empty() || component == ".") {
            continue;
        }
        if (component == "..") {
            // Every component resolved so far is a real folder, so ".." is its parent.
            if (resolved.empty()) {
                return std::nullopt;
            }
            resolved.pop_back();
            missing = false;
            continue;
        }
        resolved.push_back(component);
        if (missing) {
            continue;
        }
        PathNode node = lookup(resolved);
        if (node.kind == PathNode::Kind::Missing) {
            missing = true;
        } else if (node.kind == PathNode::Kind::Link) {
            if (++linksFollowed > maximumLinksFollowed || node.linkTarget.empty() || node.linkTarget.front() == '/') {
                return std::nullopt;
            }
            resolved.pop_back();
            PathComponents target = splitComponents(node.linkTarget);
            pending.insert(pending.begin(), target.begin(), target.end());
        }
    }
    return resolved;
}

std::string joinedPath(const PathComponents& components)
{
    std::string path;
    for (const auto& component : components) {
        if (!path.empty()) {
            path += '/';
        }
        path += component;
    }
    return path;
}
