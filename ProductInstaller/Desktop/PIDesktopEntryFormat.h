#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The text of freedesktop.org desktop entries: the "Desktop Entry" group of a key file whose
// string values escape "\", new lines, tabs and a leading space, and whose Exec value is a
// command line of its own kind.

// One argument of an Exec value. An argument holding a character the format reserves (space,
// quotes, "\", "$", "(", "%" and the like) is written in double quotes, with `"`, "`", "$" and
// "\" escaped by a "\" inside; every "%" is doubled, so that none reads as a field code.
std::string desktopExecArgument(std::string_view argument);

// The arguments of an Exec value (already read from the file, its string escapes undone):
// unquoted, with "%%" read as "%". None when the value is no command line.
std::optional<std::vector<std::string>> desktopExecArguments(std::string_view exec);

// The text of an entry file holding these keys, in this order, with their values escaped.
using PIDesktopEntryKeys = std::vector<std::pair<std::string, std::string>>;
std::string desktopEntryText(const PIDesktopEntryKeys& keys);

// The keys of an entry file's "Desktop Entry" group with their values read (string escapes
// undone); a key whose value has a broken escape is left out. None when the file cannot be
// read or is no key file.
std::optional<std::map<std::string, std::string>> readDesktopEntry(const std::filesystem::path& file);
