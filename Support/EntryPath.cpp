/*
 * Splits names at their slashes and judges them as text, without looking at the disk. The refusals
 * of entryComponents build on pathComponents, and isSingleFolderName builds on both.
 */
#include "Support/EntryPath.h"

PathComponents pathComponents(std::string_view text)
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

std::optional<PathComponents> entryComponents(std::string_view name)
{
    // Checked on the text itself, because splitting drops the empty component before a leading
    // slash.
    if (!name.empty() && name.front() == '/') {
        return std::nullopt;
    }
    PathComponents components = pathComponents(name);
    for (const auto& component : components) {
        if (component == "..") {
            return std::nullopt;
        }
    }
    return components;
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

bool isSingleFolderName(std::string_view name)
{
    auto components = entryComponents(name);
    // Comparing with the whole name refuses "a/" and "./a", which also come down to the single
    // component "a".
    return components && components->size() == 1 && (*components)[0] == name;
}
