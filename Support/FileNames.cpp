/*
 * Splits a file name at its last dot, with one rule shared by both functions.
 */
#include "Support/FileNames.h"

namespace {

// A dot at either end does not count: ".profile" and "a." have no extension, "a.tar.gz" has "gz".
size_t extensionDot(std::string_view name)
{
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
        return std::string_view::npos;
    }
    return dot;
}

} // namespace

std::string fileExtension(std::string_view name)
{
    size_t dot = extensionDot(name);
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

std::string fileNameWithoutExtension(std::string_view name)
{
    size_t dot = extensionDot(name);
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}
