// The range text of the slice cache record ("{location, length}"), read back from a record on
// disk that anything may have written. Reading must never crash, and every range the record
// writer makes must read back as the same numbers.

#include "Fardel/NERange.h"
#include "fuzz/FuzzSupport/Sandbox.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)fardel::NERange::fromText(text);

    if (size >= 16) {
        fardel::NERange::Pair pair;
        std::memcpy(&pair.location, data, 8);
        std::memcpy(&pair.length, data + 8, 8);
        const std::string written = fardel::NERange(pair).rangeText();
        auto reread = fardel::NERange::fromText(written);
        if (!reread || reread->location != pair.location || reread->length != pair.length) {
            fuzzFinding("the range text " + written + " does not read back");
        }
    }
    return 0;
}
