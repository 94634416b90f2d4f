/*
 * Walks a path the way the file system would, but on lists of components, learning what each
 * prefix is through the lookup callback. Components move from the front of a queue to the resolved
 * list, and a link's target is queued in its own place.
 */
#include "ProductInstaller/Unarchiving/ContainedPath.h"

#include <deque>

namespace {

constexpr int maximumLinksFollowed = 40;

} // namespace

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
            // Lookups resume after a step up, because the parent may exist: in "new/../old", "old"
            // must still be checked for being a link.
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
            // The count covers the whole walk, so links that point at each other end here too.
            if (++linksFollowed > maximumLinksFollowed || node.linkTarget.empty() || node.linkTarget.front() == '/') {
                return std::nullopt;
            }
            // The target counts from the link's folder, so the link's name goes first. With
            // "a/l/x" and l pointing to "../b", resolved is "a", pending becomes "..", "b", "x",
            // and the result is "b/x".
            resolved.pop_back();
            PathComponents target = pathComponents(node.linkTarget);
            pending.insert(pending.begin(), target.begin(), target.end());
        }
    }
    return resolved;
}
