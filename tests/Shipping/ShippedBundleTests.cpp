// Nothing an installer bundle ships names the tree it was built in or the tree it was built
// from: a copy on another machine, where neither exists, must not depend on them.

#include "tests/Shipping/BuildPathScan.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

namespace fs = std::filesystem;

std::string describe(const BuildPathScan& scan)
{
    std::string text;
    for (const auto& finding : scan.findings) {
        text += finding.file.string() + " names " + finding.text + ": \"" + finding.context + "\"\n";
    }
    return text;
}

TEST(ShippedBundles, NameNeitherTheBuildTreeNorTheSourceTree)
{
#ifdef PI_SANITIZED_BUILD
    GTEST_SKIP() << "the sanitizers keep the source files' names in data of their own; such a build is never shipped";
#endif
    for (const fs::path& bundle :
         {fs::path(PI_BUILD_DIR "/ProductInstaller.app"), fs::path(PI_DEMO_DIR "/ProductInstaller.app")}) {
        SCOPED_TRACE(bundle.string());
        TemporaryDirectory work;
        const auto scan = scanForTexts(bundle, buildAndSourcePaths(), work.path());
        ASSERT_EQ(scan.failure, "");
        // The installer, the download library, Statpost and the four stand-in tools at least.
        EXPECT_GE(scan.binariesScanned, 7);
        EXPECT_TRUE(scan.findings.empty()) << describe(scan);
    }
}

TEST(ShippedBundles, NoFileOfTheMakersKitNamesTheBuildTreeOrTheSourceTree)
{
#ifdef PI_SANITIZED_BUILD
    GTEST_SKIP() << "the sanitizers keep the source files' names in data of their own; such a build is never shipped";
#endif
    TemporaryDirectory work;
    const auto scan = scanForTexts(PI_MAKER_DIR, buildAndSourcePaths(), work.path());
    ASSERT_EQ(scan.failure, "");
    // make-installer, demo-packager, xzdec and the template's programs.
    EXPECT_GE(scan.binariesScanned, 12);
    EXPECT_TRUE(scan.findings.empty()) << describe(scan);
}

TEST(BuildPathScan, FindsTheTextsInFilesAndLinksButNotInDebugInformation)
{
    TemporaryDirectory folder;
    const fs::path scanned = folder / "Some.app";
    const std::string buildPath = PI_BUILD_DIR;
    writeFile(scanned / "Contents/Info.plist", "<string>" + buildPath + "/demo/services/ca.pem</string>");
    writeFile(scanned / "Contents/Resources/clean.txt", "nothing of the build here");
    fs::create_directories(scanned / "Contents/Frameworks");
    fs::create_symlink(std::string(PI_SOURCE_DIR) + "/Fardel", scanned / "Contents/Frameworks/libFardel.so");
    // A program whose debug information names the source tree.
    fs::create_directories(scanned / "Contents/MacOS");
    fs::copy_file(PI_DEBUG_INFORMATION_FIXTURE, scanned / "Contents/MacOS/Some");
    ASSERT_NE(readFile(scanned / "Contents/MacOS/Some").find(PI_SOURCE_DIR), std::string::npos)
        << "the fixture's debug information names its source";

    TemporaryDirectory work;
    const auto scan = scanForTexts(scanned, {buildPath, PI_SOURCE_DIR}, work.path());

    ASSERT_EQ(scan.failure, "");
    EXPECT_EQ(scan.filesScanned, 3);
    EXPECT_EQ(scan.binariesScanned, 1);
    std::set<std::pair<std::string, std::string>> found;
    for (const auto& finding : scan.findings) {
        found.insert({finding.file.string(), finding.text});
    }
    // The source tree's path holds the build tree's here, so the plain file names both.
    std::set<std::pair<std::string, std::string>> expected = {
        {"Contents/Info.plist", buildPath},
        {"Contents/Frameworks/libFardel.so", PI_SOURCE_DIR},
    };
    if (buildPath.starts_with(PI_SOURCE_DIR)) {
        expected.insert({"Contents/Info.plist", PI_SOURCE_DIR});
    }
    EXPECT_EQ(found, expected) << describe(scan);
}

} // namespace
