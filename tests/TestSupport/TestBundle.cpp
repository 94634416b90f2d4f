#include "tests/TestSupport/TestBundle.h"

#include "tests/TestSupport/TemporaryDirectory.h"

#include <stdexcept>

Bundle makeTestBundle(const std::filesystem::path& bundlePath, const PlistDictionary& info)
{
    writeFile(bundlePath / "Contents" / "Info.plist", xmlPropertyList(PlistValue(info)));
    std::filesystem::create_directories(bundlePath / "Contents" / "Resources");
    auto bundle = Bundle::open(bundlePath);
    if (!bundle) {
        throw std::runtime_error("cannot open test bundle " + bundlePath.string());
    }
    return *bundle;
}
