// A server's Content-Disposition value becomes the name of the delivered file. Whatever the
// value, the suggested name reduced to a safe component must be one plain component of a
// path: no "/", no NUL or other control character, neither "." nor "..", not empty, at most
// 255 bytes, and no longer valid UTF-8 than what came in.

#include "Fardel/Extensions/SafeFileName.h"
#include "Fardel/Http/ContentDisposition.h"
#include "Support/Utf8.h"
#include "fuzz/FuzzSupport/Sandbox.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void checkSafeName(std::string_view from)
{
    auto name = fardel::safeFileNameComponent(from);
    if (!name) {
        return;
    }
    const std::string quoted = "\"" + *name + "\"";
    if (name->empty() || *name == "." || *name == "..") {
        fuzzFinding("an unusable file name " + quoted);
    }
    if (name->size() > 255) {
        fuzzFinding("a file name longer than 255 bytes");
    }
    for (unsigned char c : *name) {
        if (c == '/' || c < 0x20 || c == 0x7F) {
            fuzzFinding("a file name with a separator or control character " + quoted);
        }
    }
    if (isValidUtf8(from) && !isValidUtf8(*name)) {
        fuzzFinding("a valid UTF-8 name cut inside a character " + quoted);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    checkSafeName(value);
    if (auto suggested = fardel::Http::contentDispositionFileName(value)) {
        checkSafeName(*suggested);
    }
    return 0;
}
