#pragma once

#include <cstdint>
#include <string>

// How far an archive from outside may expand when it is unpacked. A product package of a
// desktop application holds at most a few GiB in at most some hundred thousand items, and
// compresses to no less than a hundredth of its size; an archive past that (a decompression
// bomb: many directory entries pointing at one compressed body, or a body of zeros) is
// refused, before its entries are written whenever their sizes are known ahead.
class ExpansionBudget {
public:
    static constexpr std::uint64_t maximumTotalBytes = std::uint64_t(8) << 30; // 8 GiB
    static constexpr std::uint64_t maximumEntries = 500'000;
    // Unpacked bytes per byte of the archive; below ratioFreeBytes the ratio is not looked at
    // (small archives of repetitive data are harmless).
    static constexpr std::uint64_t maximumRatio = 100;
    static constexpr std::uint64_t ratioFreeBytes = std::uint64_t(256) << 20; // 256 MiB

    // For an archive of that many bytes.
    explicit ExpansionBudget(std::uint64_t archiveBytes);

    // The bytes this archive may expand to.
    std::uint64_t allowedBytes() const { return allowedBytes_; }

    // Counts one more entry, or more bytes unpacked (or announced); false once past the
    // limits, and from then on. Sums never overflow.
    bool addEntries(std::uint64_t count = 1);
    bool addBytes(std::uint64_t count);

    bool exceeded() const { return !refusal_.empty(); }
    // Why the archive was refused; empty while it is within the limits.
    const std::string& refusal() const { return refusal_; }

private:
    std::uint64_t allowedBytes_;
    std::uint64_t entries_ = 0;
    std::uint64_t bytes_ = 0;
    std::string refusal_;
};
