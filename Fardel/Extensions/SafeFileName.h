#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fardel {

// Reduces a file name that came from outside (a server's suggested name) to one harmless
// component of a path: only what follows the last "/" or "\", without control characters and
// surrounding spaces, at most 255 bytes (the extension kept). None when nothing usable is
// left ("", ".", "..").
std::optional<std::string> safeFileNameComponent(std::string_view name);

} // namespace fardel
