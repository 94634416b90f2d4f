#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fardel {

// One byte range of a sliced download. Ranges are objects: two with the same numbers are
// still different ranges (callers that mean the same numbers compare location and length).
class NERange {
public:
    struct Pair {
        std::uint64_t location = 0;
        std::uint64_t length = 0;
    };

    static std::shared_ptr<NERange> range(Pair pair);
    static std::shared_ptr<NERange> range(std::uint64_t location, std::uint64_t length);
    explicit NERange(Pair pair) : range_(pair) {}

    std::uint64_t location() const { return range_.location; }
    void setLocation(std::uint64_t location) { range_.location = location; }
    std::uint64_t length() const { return range_.length; }
    void setLength(std::uint64_t length) { range_.length = length; }
    std::uint64_t lowerBound() const { return range_.location; }
    // Just past the last byte.
    std::uint64_t upperBound() const { return range_.location + range_.length; }
    Pair range() const { return range_; }

    // "{location, length}", as the slice cache record stores it.
    std::string rangeText() const;
    // The first two decimal numbers of such a text: location, then length.
    static std::optional<Pair> fromText(std::string_view text);

    // "<NERange: 0x…> {location, length}"
    std::string description() const;
    std::string debugDescription() const { return description(); }

private:
    Pair range_;
};

} // namespace fardel
