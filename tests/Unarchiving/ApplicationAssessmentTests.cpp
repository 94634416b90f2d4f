// What an unpacked application must be before it is installed: a bundle that can start, and
// signed by a trusted, notarized key.

#include "ProductInstaller/Unarchiving/ApplicationAssessment.h"
#include "tests/TestSupport/LogCapture.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/Unarchiving/ArchiveFixtures.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using Kind = PIFailureCause::Kind;

// The name goes between the tags as it is, without escaping, so it must hold no XML markup
// characters. An empty name gives an empty string element, which is a different case from a
// missing key.
const std::string infoWith(const std::string& executable)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
           "<string>" +
           executable +
           "</string><key>CFBundleIdentifier</key><string>com.example.Demo</string>"
           "</dict></plist>\n";
}

// Each case starts from a sound application and breaks one thing, so the defect reported can only
// come from that change. The first case changes nothing and proves the starting point has no
// defect.
TEST(BundleDefect, OnlyABundleThatCanStartHasNone)
{
    // The change is a plain function pointer, so its lambda cannot capture and works only on the
    // path it is given. An empty defect means the bundle could start.
    struct Case {
        const char* name;
        void (*change)(const fs::path& app);
        std::optional<Kind> defect;
    };
    const Case cases[] = {
        {"a sound bundle", [](const fs::path&) {}, std::nullopt},
        {"no Info.plist", [](const fs::path& app) { fs::remove(app / "Contents/Info.plist"); }, Kind::DamagedInfoPlist},
        {"an Info.plist that is no property list",
         [](const fs::path& app) { writeFile(app / "Contents/Info.plist", "<plist><dict><key>CFBundle"); },
         Kind::DamagedInfoPlist},
        {"an Info.plist holding no dictionary",
         [](const fs::path& app) {
             // This list is well formed, but its root is an array, so reading succeeds and only
             // the type of the root is wrong.
             writeFile(app / "Contents/Info.plist",
                       "<plist version=\"1.0\"><array><string>Demo</string></array></plist>");
         },
         Kind::DamagedInfoPlist},
        {"an Info.plist that is a link",
         [](const fs::path& app) {
             // The link leads to the same valid list, now under Resources, so the refusal comes
             // from the link itself and not from what it holds.
             fs::rename(app / "Contents/Info.plist", app / "Contents/Resources/Info.plist");
             fs::create_symlink("Resources/Info.plist", app / "Contents/Info.plist");
         },
         Kind::DamagedInfoPlist},
        {"no CFBundleExecutable",
         [](const fs::path& app) {
             // The dictionary reads well and only lacks the key, so the cause is NoExecutable and
             // not DamagedInfoPlist.
             writeFile(app / "Contents/Info.plist", "<plist version=\"1.0\"><dict></dict></plist>");
         },
         Kind::NoExecutable},
        {"an empty CFBundleExecutable",
         [](const fs::path& app) { writeFile(app / "Contents/Info.plist", infoWith("")); }, Kind::NoExecutable},
        {"a CFBundleExecutable naming nothing",
         [](const fs::path& app) { writeFile(app / "Contents/Info.plist", infoWith("Other")); }, Kind::NoExecutable},
        {"a CFBundleExecutable leading out of Contents/MacOS",
         [](const fs::path& app) { writeFile(app / "Contents/Info.plist", infoWith("../Resources/readme.txt")); },
         Kind::NoExecutable},
        {"the program removed", [](const fs::path& app) { fs::remove(app / "Contents/MacOS/Demo"); },
         Kind::NoExecutable},
        {"the program not executable",
         [](const fs::path& app) { fs::permissions(app / "Contents/MacOS/Demo", fs::perms(0644)); },
         Kind::NoExecutable},
        {"the program a folder",
         [](const fs::path& app) {
             // The name in Info.plist still matches, and a folder usually has execute bits too, so
             // a test of name and mode alone would accept it.
             fs::remove(app / "Contents/MacOS/Demo");
             fs::create_directory(app / "Contents/MacOS/Demo");
         },
         Kind::NoExecutable},
        {"the program a link to one elsewhere",
         [](const fs::path& app) {
             fs::remove(app / "Contents/MacOS/Demo");
             fs::create_symlink("/bin/true", app / "Contents/MacOS/Demo");
         },
         Kind::NoExecutable},
        {"Contents/MacOS a link to a folder elsewhere",
         [](const fs::path& app) {
             // The folder moves beside Demo.app. Seen from Contents, ../../MacOS climbs past
             // Demo.app to that place, so the program can still be reached through the link, yet
             // it no longer lies in the bundle.
             fs::rename(app / "Contents/MacOS", app / "../MacOS");
             fs::create_directory_symlink("../../MacOS", app / "Contents/MacOS");
         },
         Kind::NoExecutable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder("bundle");
        const fs::path app = folder / "Demo.app";
        makeApplication(app);
        c.change(app);
        EXPECT_EQ(ApplicationAssessment::bundleDefect(app), c.defect);
    }
}

TEST(ApplicationAssessment, RefusesWhatCannotStartBeforeAskingForTheSignatureAndLogsWhy)
{
    // The signer's keys stay beside the applications and not inside them, so signing one adds no
    // key to what is sealed.
    TemporaryDirectory folder("assess");
    TrustedSigner signer(folder / "keys");
    const fs::path app = folder / "Demo.app";
    makeApplication(app);
    signer.sign(app);
    EXPECT_EQ(ApplicationAssessment::assess(app), std::nullopt);

    // Signed as it is: the seal holds, the bundle cannot start.
    fs::remove(app / "Contents/MacOS/Demo");
    signer.sign(app);
    // With the signature accepted on its own, the NoExecutable below can only come from the check
    // of the bundle.
    EXPECT_TRUE(ApplicationAssessment::isSignatureAccepted(app));
    LogCapture log;
    EXPECT_EQ(ApplicationAssessment::assess(app), PIFailureCause(Kind::NoExecutable));
    EXPECT_TRUE(log.contains("Application refused: " + app.string() +
                             ": The application in the package has no program that could be started."));

    // A bundle that could start, changed after signing.
    makeApplication(folder / "Other.app");
    signer.sign(folder / "Other.app");
    // The replacement is again an executable script under the expected name, so the bundle could
    // start and only the signature is left to refuse it.
    writeFile(folder / "Other.app/Contents/MacOS/Other", "#!/bin/sh\necho replaced\n", 0755);
    EXPECT_EQ(ApplicationAssessment::assess(folder / "Other.app"), PIFailureCause(Kind::SignatureRejected));
}

} // namespace
