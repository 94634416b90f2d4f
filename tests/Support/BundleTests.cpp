/*
 * Builds small bundles in a temporary folder and checks what Bundle reads from their Info.plist
 * and which paths it derives. A missing or unusable value has to come back as no value and not as
 * an error.
 */
#include "Support/Bundle.h"

#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/TestSupport/TestBundle.h"

#include <gtest/gtest.h>

namespace {

TEST(Bundle, ReadsItsInfoPlist)
{
    TemporaryDirectory folder;
    auto bundle =
        makeTestBundle(folder / "Demo.app",
                       {{"CFBundleIdentifier", "com.example.demo"}, {"CFBundleExecutable", "Demo"}, {"Count", 3}});
    EXPECT_EQ(bundle.bundleIdentifier(), "com.example.demo");
    EXPECT_EQ(bundle.executablePath(), folder / "Demo.app" / "Contents" / "MacOS" / "Demo");
    EXPECT_EQ(bundle.resourcesPath(), folder / "Demo.app" / "Contents" / "Resources");
    EXPECT_EQ(bundle.stringForInfoDictionaryKey("Count"), std::nullopt) << "a number is no text";
    EXPECT_EQ(bundle.stringForInfoDictionaryKey("Missing"), std::nullopt);
}

TEST(Bundle, AFolderWithoutReadableInfoPlistHasNoKeys)
{
    TemporaryDirectory folder;
    writeFile(folder / "Broken.app" / "Contents" / "Info.plist", "<plist><dict><key>x");
    auto bundle = Bundle::open(folder / "Broken.app");
    // Opening needs only the folder: a broken Info.plist leaves the dictionary empty, while a
    // missing folder gives no bundle.
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(bundle->infoDictionary().empty());
    EXPECT_FALSE(Bundle::open(folder / "Missing.app"));
}

TEST(Bundle, AnExecutableNameCannotLeaveContentsMacOS)
{
    TemporaryDirectory folder;
    // The name must be a single plain path component; an empty one would otherwise name the MacOS
    // folder itself.
    for (const char* name : {"../../evil", "..", "a/b", ""}) {
        auto bundle = makeTestBundle(folder / "Demo.app", {{"CFBundleExecutable", name}});
        EXPECT_FALSE(bundle.executablePath()) << name;
    }
}

TEST(Bundle, FindsTheBundleOfAnExecutable)
{
    // Nothing here creates /a/X.app, so the answer has to come from the shape of the path.
    EXPECT_EQ(Bundle::bundlePathOfExecutable("/a/X.app/Contents/MacOS/X"), "/a/X.app");
    EXPECT_FALSE(Bundle::bundlePathOfExecutable("/usr/bin/true"));
    // The test program lies in no bundle.
    EXPECT_TRUE(Bundle::main().isEmpty());
    EXPECT_FALSE(Bundle::main().bundleIdentifier());
}

} // namespace
