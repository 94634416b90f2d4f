/*
 * Keeps running sums of entries and bytes against their limits. The first limit passed fills
 * refusal_, which stays as it is and makes every later count return false.
 */
#include "Support/ExpansionBudget.h"

#include <algorithm>
#include <limits>

namespace {

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    // Compares with the room left, since a + b would already have wrapped around.
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t saturatingMultiply(std::uint64_t a, std::uint64_t b)
{
    return a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a ? std::numeric_limits<std::uint64_t>::max()
                                                                       : a * b;
}

} // namespace

// 1 MiB is allowed 256 MiB, 10 MiB is allowed 1000 MiB, and 100 MiB is held to 8 GiB.
ExpansionBudget::ExpansionBudget(std::uint64_t archiveBytes)
    : allowedBytes_(
          std::min(maximumTotalBytes, std::max(ratioFreeBytes, saturatingMultiply(archiveBytes, maximumRatio))))
{
}

bool ExpansionBudget::addEntries(std::uint64_t count)
{
    entries_ = saturatingAdd(entries_, count);
    if (refusal_.empty() && entries_ > maximumEntries) {
        refusal_ = "the archive holds more than " + std::to_string(maximumEntries) + " entries";
    }
    return refusal_.empty();
}

bool ExpansionBudget::addBytes(std::uint64_t count)
{
    bytes_ = saturatingAdd(bytes_, count);
    if (refusal_.empty() && bytes_ > allowedBytes_) {
        refusal_ = "the archive expands to more than " + std::to_string(allowedBytes_) + " bytes";
    }
    return refusal_.empty();
}
