#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fardel {

// A text hash that is the same in every run of every process (64-bit FNV-1a), and its unsigned
// decimal form, which names the per-download cache folders.
std::uint64_t stableHash(std::string_view text);
std::string stableHashText(std::string_view text);

// The decimal hash of the address's path (percent-decoded); the hash of "" for a text that is
// no address.
std::string stableHashOfURLPath(const std::string& url);

} // namespace fardel
