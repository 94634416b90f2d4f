// The resume record "ResumeData" is read back from the temporary folder, where anything may
// have changed it. Decoding must never crash, and a token that decodes must encode into bytes
// that decode as the same token.

#include "Fardel/Http/ResumeToken.h"
#include "fuzz/FuzzSupport/Sandbox.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto token = fardel::Http::ResumeToken::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!token) {
        return 0;
    }
    const std::string encoded = token->encode();
    auto again = fardel::Http::ResumeToken::decode(encoded);
    if (!again || again->encode() != encoded) {
        fuzzFinding("a decoded token does not survive encoding:\n" + encoded);
    }
    return 0;
}
