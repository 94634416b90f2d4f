/*
 * Builds bundles on disk for tests: the property list is written first, because opening needs a
 * folder that already stands, and the upload tool is copied from the build tree into an opened
 * bundle.
 */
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

void copyUploadToolInto(const Bundle& bundle)
{
    namespace fs = std::filesystem;
    const fs::path built = PI_BUILD_DIR "/ProductInstaller.app/Contents";
    fs::copy_file(built / "Resources/Statpost", bundle.resourcesPath() / "Statpost",
                  fs::copy_options::overwrite_existing);
    // Removed first, because a recursive copy with no overwrite option fails on files that already
    // exist.
    fs::remove_all(bundle.contentsPath() / "Frameworks");
    fs::copy(built / "Frameworks", bundle.contentsPath() / "Frameworks",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}
