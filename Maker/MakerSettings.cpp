#include "Maker/MakerSettings.h"

#include <algorithm>

namespace {

void replaceByName(std::vector<MakerEntry>& entries, const std::vector<MakerEntry>& later)
{
    for (const auto& entry : later) {
        std::erase_if(entries, [&](const MakerEntry& earlier) { return earlier.name == entry.name; });
    }
    // (After every name of `later` has gone, so that its own repeated names all stay.)
    entries.insert(entries.end(), later.begin(), later.end());
}

} // namespace

void MakerSettings::layOver(const MakerSettings& later)
{
    replaceByName(keys, later.keys);
    replaceByName(pictures, later.pictures);
    trust.insert(trust.end(), later.trust.begin(), later.trust.end());
}
