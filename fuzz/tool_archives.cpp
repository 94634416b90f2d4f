// The stand-in tools' extraction (ditto's zip, pkgutil's xar, hdiutil's ISO 9660 image)
// through libarchive and their own path checks. The first byte picks the format, the rest is
// the archive. Whatever the bytes, the extraction ends without a crash and writes nothing
// outside its destination.

#include "fuzz/FuzzSupport/Sandbox.h"
#include "tools/Common/ArchiveExtraction.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    static constexpr ArchiveFormat formats[] = {ArchiveFormat::Zip, ArchiveFormat::Xar, ArchiveFormat::Iso9660};
    const ArchiveFormat format = formats[data[0] % 3];
    Sandbox& sandbox = Sandbox::shared();
    const auto archive = sandbox.prepare(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    (void)extractArchive(archive, format, sandbox.destination());
    if (auto escapes = sandbox.escapes(); !escapes.empty()) {
        fuzzFinding("written outside the destination: " + escapes.front());
    }
    return 0;
}
