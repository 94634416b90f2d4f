#include "ProductInstaller/Platform/ChildProcess.h"
#include "Support/Bundle.h"

#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

// The build writes the installer's Info.plist from its template and the configuration values;
// values are texts of the deployment, so characters that XML reserves must arrive unchanged.
TEST(InfoPlistTemplate, CarriesValuesWithCharactersThatXmlReserves)
{
    TemporaryDirectory folder;
    const auto bundle = folder / "Installer.app";
    const std::string package = "https://cdn.example.com/Rexa.zip?sign=a<b>&t=1&amp;x=\"2\"";
    const std::string name = "Rexa & Co <Installer>";
    auto result = runProcess(PI_CMAKE_COMMAND, {"-DOUTPUT=" + (bundle / "Contents" / "Info.plist").string(),
                                                "-DOVERRIDE_PI_PACKAGE_URL=" + package,
                                                "-DOVERRIDE_PI_BUNDLE_NAME=" + name,
                                                "-DOVERRIDE_PI_LAUNCH_SCENE_CODE=场景's",
                                                "-P", PI_SOURCE_DIR "/tests/ProductInstaller/ConfigureInfoPlist.cmake"});
    ASSERT_TRUE(result);
    ASSERT_EQ(result->exitStatus, 0);

    auto opened = Bundle::open(bundle);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->stringForInfoDictionaryKey("DownloadApplicationPackageURL"), package);
    EXPECT_EQ(opened->stringForInfoDictionaryKey("CFBundleName"), name);
    EXPECT_EQ(opened->stringForInfoDictionaryKey("LaunchSceneCode"), "场景's");
    EXPECT_EQ(opened->stringForInfoDictionaryKey("CFBundleExecutable"), "ProductInstaller");
    const PlistValue* jump = opened->objectForInfoDictionaryKey("InstallJumpCode");
    ASSERT_NE(jump, nullptr);
    EXPECT_EQ(jump->storage(), PlistValue(true).storage()) << "switches stay booleans";
}

} // namespace
