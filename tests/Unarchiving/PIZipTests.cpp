#include "ProductInstaller/Platform/FileManagerExtensions.h"
#include "ProductInstaller/Platform/SystemTools.h"
#include "ProductInstaller/Unarchiving/PIZip.h"
#include "Support/StandardFolders.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/Unarchiving/ArchiveFixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using Events = std::vector<UnarchiveEvent>;

const Events dittoSucceeded{UnarchiveEvent::DittoFallbackSucceeded};
const Events dittoFailed{UnarchiveEvent::DittoFallbackFailed};

class PIZipTest : public ::testing::Test {
protected:
    // Demo.app, signed by `signer` unless none is given, then zipped; returns the zip. With
    // `resourceForks`, the zip also holds the "__MACOSX" folder of an archive made on the
    // original platform, which the component extracts and ditto leaves out; it is read-only,
    // as folders in archives may be.
    fs::path zipApplication(const TrustedSigner* signer, const std::string& prefix = "",
                            void (*afterSigning)(const fs::path& app) = nullptr, bool resourceForks = false)
    {
        const fs::path app = folder_ / "build/Demo.app";
        makeApplication(app);
        if (signer) {
            signer->sign(app);
        }
        if (afterSigning) {
            afterSigning(app);
        }
        items_ = itemsOfFolder(app, prefix + "Demo.app");
        if (!prefix.empty()) {
            items_.insert(items_.begin(), folderItem(prefix));
        }
        if (resourceForks) {
            items_.push_back(folderItem("__MACOSX/", 0555));
            items_.push_back(fileItem("__MACOSX/._Demo.app", "resource fork"));
        }
        const fs::path zip = folder_ / "Demo's app; 1.zip";
        writeZip(zip, items_);
        return zip;
    }

    // The unarchiver's notes go to notes_.
    bool unzip(const fs::path& zip)
    {
        fs::create_directories(destination());
        return PIZip::unzipFile(
            zip, destination(), true,
            [this](double percentage, double total) {
                EXPECT_EQ(total, 100.0);
                progress_.push_back(percentage);
            },
            nullptr, &notes_);
    }

    // k ÷ n × 100 for each of the n entries, then 100.
    std::vector<double> componentProgress() const
    {
        std::vector<double> expected;
        for (size_t k = 1; k <= items_.size(); ++k) {
            expected.push_back(static_cast<double>(k) / static_cast<double>(items_.size()) * 100.0);
        }
        expected.push_back(100.0);
        return expected;
    }

    fs::path destination() const { return folder_ / "Unarchived"; }

    TemporaryDirectory folder_{"pizip"};
    UnarchiveNotes notes_;
    std::vector<ArchiveItem> items_;
    std::vector<double> progress_;
};

TEST_F(PIZipTest, NotarizedApplicationIsAcceptedWithoutDitto)
{
    TrustedSigner signer(folder_ / "keys", TrustedSigner::Trust::Notarized);
    const fs::path zip = zipApplication(&signer);

    EXPECT_TRUE(unzip(zip));
    EXPECT_TRUE(notes_.events.empty()) << "ditto stepped in";
    EXPECT_EQ(progress_, componentProgress());
    const fs::path app = destination() / "Demo.app";
    EXPECT_EQ(firstApplicationOfDirectoryAtPath(destination()), app);
    EXPECT_EQ(modeOf(app / "Contents/MacOS/Demo"), 0755u);
    EXPECT_TRUE(fs::is_symlink(app / "Contents/Resources/current.txt"));
    EXPECT_TRUE(PIZip::checkApplicationSecurity(app));
}

// Applications the assessment turns down: ditto extracts again, and what it unpacked is
// assessed too, so the same application is turned down again.
struct RejectedCase {
    const char* title;
    std::optional<TrustedSigner::Trust> trust; // none: not signed at all
    void (*afterSigning)(const fs::path& app);
};

class PIZipRejected : public PIZipTest, public ::testing::WithParamInterface<RejectedCase> {};

TEST_P(PIZipRejected, DittoExtractsAgainAndTheAssessmentStillRefuses)
{
    std::optional<TrustedSigner> signer;
    if (GetParam().trust) {
        signer.emplace(folder_ / "keys", *GetParam().trust);
    } else {
        signer.emplace(folder_ / "keys", TrustedSigner::Trust::Notarized);
    }
    const fs::path zip = zipApplication(GetParam().trust ? &*signer : nullptr, "", GetParam().afterSigning, true);

    EXPECT_FALSE(PIZip::checkApplicationSecurity(folder_ / "build/Demo.app"));
    EXPECT_FALSE(unzip(zip));
    EXPECT_EQ(notes_.events, dittoFailed);
    EXPECT_EQ(progress_, componentProgress()) << "progress while ditto ran";
    // What the component had extracted is gone: ditto extracted into an emptied destination.
    EXPECT_EQ(entryNames(destination()), std::vector<std::string>{"Demo.app"});
    const fs::path app = destination() / "Demo.app";
    EXPECT_EQ(firstApplicationOfDirectoryAtPath(destination()), app);
    EXPECT_EQ(modeOf(app / "Contents/MacOS/Demo"), 0755u);
    EXPECT_TRUE(fs::is_symlink(app / "Contents/Resources/current.txt"));
}

INSTANTIATE_TEST_SUITE_P(Cases, PIZipRejected,
                         ::testing::Values(RejectedCase{"AlteredAfterSigning", TrustedSigner::Trust::Notarized,
                                                        [](const fs::path& app) {
                                                            writeFile(app / "Contents/Resources/readme.txt",
                                                                      "changed\n");
                                                        }},
                                           RejectedCase{"NotNotarized", TrustedSigner::Trust::NotNotarized, nullptr},
                                           RejectedCase{"UntrustedKey", TrustedSigner::Trust::Untrusted, nullptr},
                                           RejectedCase{"Unsigned", std::nullopt, nullptr}),
                         [](const auto& testInfo) { return std::string(testInfo.param.title); });

// "Evil.app" in the zip is only a link to an application signed by a trusted key elsewhere on
// the machine: it is no application, so none is found (the workflow then reports the missing
// application) and the signed one is never assessed in its place.
TEST_F(PIZipTest, ALinkNamedLikeAnApplicationIsNoApplication)
{
    TrustedSigner signer(folder_ / "keys", TrustedSigner::Trust::Notarized);
    const fs::path signedApp = folder_ / "elsewhere/Signed.app";
    makeApplication(signedApp);
    signer.sign(signedApp);
    ASSERT_TRUE(PIZip::checkApplicationSecurity(signedApp));
    const fs::path zip = folder_ / "Evil.zip";
    writeZip(zip, {linkItem("Evil.app", signedApp.string())});

    EXPECT_TRUE(unzip(zip));
    EXPECT_TRUE(fs::is_symlink(destination() / "Evil.app"));
    EXPECT_FALSE(firstApplicationOfDirectoryAtPath(destination()).has_value());
    EXPECT_FALSE(PIZip::checkApplicationSecurity(destination() / "Evil.app"));
    EXPECT_FALSE(PIZip::checkApplicationSecurity(destination() / "Evil.app/"));
    EXPECT_TRUE(notes_.events.empty());
}

// The component cannot read a zip whose end-of-directory record is missing; ditto reads it
// entry by entry, where a zip tells no mode: the program arrives without its execute bit, so
// the application could never start and is refused (the seal covers that bit, so this one was
// signed that way and the seal alone would have passed it).
TEST_F(PIZipTest, DittoReadsWhatTheComponentCannotAndItsApplicationIsJudgedToo)
{
    TrustedSigner signer(folder_ / "keys", TrustedSigner::Trust::Notarized);
    const fs::path app = folder_ / "build/Demo.app";
    makeApplication(app);
    fs::remove(app / "Contents/Resources/current.txt");
    fs::permissions(app / "Contents/MacOS/Demo",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    signer.sign(app);
    const fs::path zip = folder_ / "Demo.zip";
    writeZip(zip, itemsOfFolder(app, "Demo.app"));
    std::string bytes = readFile(zip);
    const auto endRecord = bytes.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(endRecord, std::string::npos);
    writeFile(zip, bytes.substr(0, endRecord));

    EXPECT_FALSE(unzip(zip));
    EXPECT_EQ(notes_.events, dittoFailed);
    EXPECT_TRUE(fs::is_regular_file(destination() / "Demo.app/Contents/MacOS/Demo")) << "ditto extracted it";
    EXPECT_EQ(notes_.cause.kind, PIFailureCause::Kind::NotAnArchive) << "the component's failure explains the rest";
}

// Where the component fails and ditto delivers an application that passes, the result is
// ditto's (a ditto of our own stands in: it lays out a signed application).
TEST_F(PIZipTest, DittoSucceedsWhereTheComponentCannotRead)
{
    TrustedSigner signer(folder_ / "keys", TrustedSigner::Trust::Notarized);
    const fs::path app = folder_ / "signed/Demo.app";
    makeApplication(app);
    signer.sign(app);
    const fs::path tools = folder_ / "tools";
    fs::create_directories(tools);
    fs::create_symlink(standInToolsDirectory() / "spctl", tools / "spctl");
    writeFile(tools / "ditto", "#!/bin/sh\nexec cp -a '" + app.string() + "' \"$7/Demo.app\"\n", 0755);
    ScopedEnvironment toolsFolder("PI_TOOLS_DIR", tools.string());
    writeFile(folder_ / "Demo.zip", "no zip archive for the component");

    EXPECT_TRUE(unzip(folder_ / "Demo.zip"));
    EXPECT_EQ(notes_.events, dittoSucceeded);
    ASSERT_FALSE(progress_.empty());
    EXPECT_EQ(progress_.back(), 100.0);
    EXPECT_TRUE(PIZip::checkApplicationSecurity(destination() / "Demo.app"));
}

TEST_F(PIZipTest, DamagedZipFailsWithDittoToo)
{
    const fs::path zip = zipApplication(nullptr);
    damageFile(zip);
    EXPECT_FALSE(unzip(zip));
    EXPECT_EQ(notes_.events, dittoFailed);
    ASSERT_FALSE(progress_.empty());
    EXPECT_EQ(progress_.back(), 100.0);
}

TEST_F(PIZipTest, ApplicationOneFolderDownIsNotLookedFor)
{
    TrustedSigner signer(folder_ / "keys");
    const fs::path zip = zipApplication(&signer, "Folder/");
    EXPECT_TRUE(unzip(zip));
    EXPECT_FALSE(firstApplicationOfDirectoryAtPath(destination()).has_value());
    EXPECT_TRUE(fs::is_directory(destination() / "Folder/Demo.app"));
    EXPECT_TRUE(notes_.events.empty());
    EXPECT_EQ(progress_, componentProgress());
}

TEST_F(PIZipTest, ClimbingEntriesFailEveryExtraction)
{
    const fs::path outside = folder_ / "outside";
    fs::create_directories(outside);
    items_ = {folderItem("Demo.app/"),
              fileItem("Demo.app/Contents/Info.plist", "<plist/>"),
              fileItem("../outside/evil", "x"),
              linkItem("Demo.app/out", outside.string()),
              fileItem("Demo.app/out/evil", "x"),
              fileItem(outside.string() + "/absolute", "x")};
    writeZip(folder_ / "hostile.zip", items_);
    EXPECT_FALSE(unzip(folder_ / "hostile.zip"));
    EXPECT_TRUE(entryNames(outside).empty()) << "written outside: " << entryNames(outside).front();
    EXPECT_EQ(notes_.events, dittoFailed);
}

TEST_F(PIZipTest, MissingToolsAreNoted)
{
    TrustedSigner signer(folder_ / "keys");
    const fs::path zip = zipApplication(&signer);
    TemporaryDirectory emptyTools("no-tools");
    ScopedEnvironment tools("PI_TOOLS_DIR", emptyTools.path().string());

    EXPECT_FALSE(unzip(zip));
    EXPECT_EQ(notes_.events, (Events{UnarchiveEvent::AssessmentToolMissing, UnarchiveEvent::DittoMissing,
                                     UnarchiveEvent::DittoFallbackFailed}));
}

TEST_F(PIZipTest, AssessmentLeavesNoOutputFileBehind)
{
    TrustedSigner signer(folder_ / "keys");
    const fs::path app = folder_ / "Demo.app";
    makeApplication(app);
    signer.sign(app);
    EXPECT_TRUE(PIZip::checkApplicationSecurity(app));
    writeFile(app / "Contents/Resources/extra.txt", "added after signing");
    EXPECT_FALSE(PIZip::checkApplicationSecurity(app));
    for (const auto& name : entryNames(StandardFolders::temporary())) {
        EXPECT_EQ(name.rfind("com.Installer.TempFile", 0), std::string::npos) << name;
    }
}

TEST_F(PIZipTest, DittoExtractsOnItsOwn)
{
    const fs::path zip = zipApplication(nullptr);
    fs::create_directories(destination());
    EXPECT_TRUE(PIZip::unzipFile(zip, destination(), &notes_));
    EXPECT_EQ(modeOf(destination() / "Demo.app/Contents/MacOS/Demo"), 0755u);
    damageFile(zip);
    EXPECT_FALSE(PIZip::unzipFile(zip, folder_ / "second", &notes_));
    EXPECT_TRUE(notes_.events.empty()) << "ditto on its own is no fallback";
}

TEST(ChangeFilePermissions, SetsTheBitsOrFails)
{
    TemporaryDirectory folder("permissions");
    writeFile(folder / "tool", "#!/bin/sh\n", 0600);
    EXPECT_TRUE(PIZip::changeFilePermissions(folder / "tool", 0755));
    EXPECT_EQ(modeOf(folder / "tool"), 0755u);
    EXPECT_TRUE(PIZip::changeFilePermissions(folder / "tool", 0640));
    EXPECT_EQ(modeOf(folder / "tool"), 0640u);
    EXPECT_FALSE(PIZip::changeFilePermissions(folder / "missing", 0755));
}

} // namespace
