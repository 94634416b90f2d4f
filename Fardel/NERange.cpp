/*
 * Makes shared range objects and converts their two numbers to and from text. What rangeText
 * writes, fromText reads back, while description adds the object's address so that equal ranges
 * can be told apart in a log.
 */
#include "Fardel/NERange.h"

#include <charconv>
#include <cstdio>

namespace fardel {

std::shared_ptr<NERange> NERange::range(Pair pair)
{
    return std::make_shared<NERange>(pair);
}

std::shared_ptr<NERange> NERange::range(std::uint64_t location, std::uint64_t length)
{
    return std::make_shared<NERange>(Pair{location, length});
}

std::string NERange::rangeText() const
{
    return "{" + std::to_string(range_.location) + ", " + std::to_string(range_.length) + "}";
}

std::optional<NERange::Pair> NERange::fromText(std::string_view text)
{
    std::uint64_t numbers[2] = {0, 0};
    int found = 0;
    const char* cursor = text.data();
    const char* end = text.data() + text.size();
    while (found < 2 && cursor < end) {
        if (*cursor < '0' || *cursor > '9') {
            ++cursor;
            continue;
        }
        // Parsing starts on a digit, so the one possible error is a number beyond 64 bits. "{5,
        // 10}" gives 5, then 10; whatever follows the second number is ignored.
        auto [stop, error] = std::from_chars(cursor, end, numbers[found]);
        if (error != std::errc()) {
            return std::nullopt;
        }
        ++found;
        cursor = stop;
    }
    if (found < 2) {
        return std::nullopt;
    }
    return Pair{numbers[0], numbers[1]};
}

std::string NERange::description() const
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return std::string("<NERange: ") + address + "> " + rangeText();
}

} // namespace fardel
