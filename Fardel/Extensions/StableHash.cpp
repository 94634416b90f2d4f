/*
 * Folds each byte into a 64-bit state, xor first and then multiply, and offers the result as
 * decimal text for a string or a URL's path.
 */
#include "Fardel/Extensions/StableHash.h"

#include "Support/URL.h"

namespace fardel {

std::uint64_t stableHash(std::string_view text)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        // Unsigned overflow wraps modulo 2^64, which the algorithm relies on.
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string stableHashText(std::string_view text)
{
    return std::to_string(stableHash(text));
}

std::string stableHashOfURLPath(const std::string& url)
{
    auto address = URL::fromString(url);
    return stableHashText(address ? address->path() : std::string());
}

} // namespace fardel
