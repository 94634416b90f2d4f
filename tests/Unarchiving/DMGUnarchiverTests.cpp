/*
 * Unpacks ISO 9660 images made on the spot and checks what reaches the destination, which progress
 * values are reported, what is logged and whether the volume is detached afterwards. The fixture
 * builds and signs an application, lists it as archive items and hands the image to the
 * unarchiver, collecting progress and notes in its members. Progress reaches 12.5 and 50 before
 * any item is copied, and the items share the rest up to 100.
 */
#include "ProductInstaller/Platform/FileManagerExtensions.h"
#include "ProductInstaller/Unarchiving/DMG/PIDMGUnarchiver.h"
#include "Support/StandardFolders.h"
#include "Support/URL.h"
#include "tests/TestSupport/LogCapture.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/Unarchiving/ArchiveFixtures.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

class DMGUnarchiverTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(destination()); }

    // Clears the notes but not the progress, so a second call in one test would add to the first
    // call's values. The file output handler must stay silent for disk images, so a call to it
    // fails the test.
    bool unarchive(const fs::path& image)
    {
        notes_ = {};
        return PIDMGUnarchiver::unarchiveFile(
            image, destination(),
            [this](double percentage, double total) {
                EXPECT_EQ(total, 100.0);
                progress_.push_back(percentage);
            },
            [](const fs::path&) { ADD_FAILURE() << "file output handler called"; }, &notes_);
    }

    // Compares with a tolerance because shares such as 50/3 have no exact binary value. The sizes
    // are checked first, so the loop cannot read past the end.
    void expectProgress(const std::vector<double>& expected) const
    {
        ASSERT_EQ(progress_.size(), expected.size()) << ::testing::PrintToString(progress_);
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(progress_[i], expected[i], 1e-9) << "at " << i;
        }
    }

    // The detach is not waited for; give it a generous while to end.
    static bool volumesEmptyEventually()
    {
        // 300 attempts with 50 ms between them give the detach about 15 seconds. A volumes folder
        // that does not exist counts as empty too.
        for (int attempt = 0; attempt < 300; ++attempt) {
            if (entryNames(StandardFolders::volumes()).empty()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The items of a signed Demo.app, changed after signing when asked.
    std::vector<ArchiveItem> applicationItems(void (*afterSigning)(const fs::path& app) = nullptr)
    {
        // Always the same path, so a test can call this only once: making the application again
        // would fail on its existing link.
        const fs::path app = folder_ / "build/Demo.app";
        makeApplication(app);
        signer_.sign(app);
        if (afterSigning) {
            afterSigning(app);
        }
        return itemsOfFolder(app, "Demo.app");
    }

    fs::path destination() const { return folder_ / "Unarchived"; }

    // Declared before the signer, whose keys lie in this folder: members are built in this order
    // and destroyed in reverse.
    TemporaryDirectory folder_{"dmg"};
    TrustedSigner signer_{folder_ / "keys"};
    std::vector<double> progress_;
    UnarchiveNotes notes_;
};

// An image whose only "application" is a link to one elsewhere on the machine: the link is
// copied as a link, and the search for the application finds none.
TEST_F(DMGUnarchiverTest, ALinkNamedLikeAnApplicationIsNoApplication)
{
    // A complete application, so the search can only pass it over because the image holds a link
    // and not a bundle.
    const fs::path elsewhere = folder_ / "elsewhere/Signed.app";
    makeApplication(elsewhere);
    const fs::path image = folder_ / "Evil.dmg";
    writeArchive(image, ArchiveFormat::Iso9660, {linkItem("Evil.app", elsewhere.string())});

    EXPECT_TRUE(unarchive(image));
    EXPECT_TRUE(fs::is_symlink(destination() / "Evil.app"));
    EXPECT_FALSE(firstApplicationOfDirectoryAtPath(destination()).has_value());
    EXPECT_TRUE(volumesEmptyEventually());
}

TEST_F(DMGUnarchiverTest, CopiesApplicationLinkAndHiddenFolder)
{
    // The link needs a target that exists, since a broken one is skipped.
    const fs::path applications = StandardFolders::systemApplications();
    auto items = applicationItems();
    items.push_back(linkItem("Applications", applications.string()));
    items.push_back(folderItem(".background/"));
    items.push_back(fileItem(".background/picture.png", "png"));
    // The quote, the spaces and the semicolon would split or end a shell command, so the name must
    // reach the mounting tool unchanged.
    const fs::path image = folder_ / "Demo's image; 1.dmg";
    writeArchive(image, ArchiveFormat::Iso9660, items);

    EXPECT_TRUE(unarchive(image));
    // Three top-level items share the upper half: 66.7, 83.3 and 100, followed by a closing 100.
    // What lies inside the folders adds no steps.
    expectProgress({12.5, 50, 50 + 50.0 / 3, 50 + 100.0 / 3, 100, 100});
    EXPECT_EQ(entryNames(destination()), (std::vector<std::string>{".background", "Applications", "Demo.app"}));
    ASSERT_TRUE(fs::is_symlink(destination() / "Applications"));
    EXPECT_EQ(fs::read_symlink(destination() / "Applications"), applications);
    EXPECT_EQ(readFile(destination() / ".background/picture.png"), "png");
    EXPECT_EQ(modeOf(destination() / "Demo.app/Contents/MacOS/Demo"), 0755u);
    ASSERT_TRUE(fs::is_symlink(destination() / "Demo.app/Contents/Resources/current.txt"));
    EXPECT_EQ(fs::read_symlink(destination() / "Demo.app/Contents/Resources/current.txt"), "readme.txt");
    EXPECT_TRUE(volumesEmptyEventually()) << "the image stays attached";
}

// What arrives from the image is assessed like every unpacked application: one changed after
// signing fails the unpacking (it is copied, and the caller removes what it unpacked).
TEST_F(DMGUnarchiverTest, AnApplicationChangedAfterSigningIsRefused)
{
    // The change runs after signing and before the items are listed, so the image carries the old
    // signature with the new program.
    writeArchive(folder_ / "Demo.dmg", ArchiveFormat::Iso9660, applicationItems([](const fs::path& app) {
                     writeFile(app / "Contents/MacOS/Demo", "#!/bin/sh\necho replaced\n", 0755);
                 }));
    EXPECT_FALSE(unarchive(folder_ / "Demo.dmg"));
    EXPECT_EQ(notes_.cause.kind, PIFailureCause::Kind::SignatureRejected);
    EXPECT_TRUE(volumesEmptyEventually()) << "the image is detached all the same";
}

TEST_F(DMGUnarchiverTest, EmptyImage)
{
    writeArchive(folder_ / "Empty.dmg", ArchiveFormat::Iso9660, {});
    EXPECT_TRUE(unarchive(folder_ / "Empty.dmg"));
    // With no items there are no steps between 50 and the closing 100.
    expectProgress({12.5, 50, 100});
    EXPECT_TRUE(entryNames(destination()).empty());
    EXPECT_TRUE(volumesEmptyEventually());
}

TEST_F(DMGUnarchiverTest, UnreadableItemIsSkipped)
{
    auto items = applicationItems();
    items.push_back(linkItem("Broken", "/no/such/place"));
    writeArchive(folder_ / "Demo.dmg", ArchiveFormat::Iso9660, items);
    EXPECT_TRUE(unarchive(folder_ / "Demo.dmg"));
    // Two items have 25 each. If both were copied, the values would be 75, 100 and a closing 100,
    // so one value fewer is expected here.
    expectProgress({12.5, 50, 75, 100});
    EXPECT_EQ(entryNames(destination()), std::vector<std::string>{"Demo.app"});
}

TEST_F(DMGUnarchiverTest, FailedCopyStopsTheWalk)
{
    writeArchive(folder_ / "Demo.dmg", ArchiveFormat::Iso9660, applicationItems());
    // A plain file stands where the bundle's folder has to go, which makes the copy fail.
    writeFile(destination() / "Demo.app", "in the way");
    EXPECT_TRUE(unarchive(folder_ / "Demo.dmg"));
    expectProgress({12.5, 50, 100}); // the item's step, but not the closing 100
    EXPECT_EQ(readFile(destination() / "Demo.app"), "in the way");
    EXPECT_TRUE(volumesEmptyEventually());
}

struct DamagedCase {
    const char* title;
    void (*make)(const fs::path& image);
    PIFailureCause::Kind cause;
};

// The fixture is already a GoogleTest test class, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DMGDamaged : public DMGUnarchiverTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DMGDamaged, AttachFailsAndIsLogged)
{
    const fs::path image = folder_ / "Damaged image.dmg";
    GetParam().make(image);
    LogCapture log;
    EXPECT_FALSE(unarchive(image));
    // Progress ends at 50 because the attach fails before any item is reached.
    expectProgress({12.5, 50});
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    // The tool's failure is the line before last and the refusal to mount is the last. The size
    // check above keeps this index in range.
    const std::string& failure = lines[lines.size() - 2];
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    // The next check rules out the exit code 0.
    EXPECT_EQ(failure.rfind("hdiutil failed with code: ", 0), 0u) << failure;
    EXPECT_EQ(failure.rfind("hdiutil failed with code: 0 ", 0), std::string::npos) << failure;
    EXPECT_NE(failure.find(" data: <<"), std::string::npos) << failure;
    EXPECT_EQ(failure.substr(failure.size() - 2), ">>") << failure;
    EXPECT_EQ(lines.back(), "Can't mount DMG " + URL::fileURL(image).absoluteString());
    EXPECT_TRUE(entryNames(destination()).empty());
    EXPECT_EQ(notes_.cause.kind, GetParam().cause);
}

// The 70000 bytes reach past offset 32768, where an ISO 9660 image has its first descriptor, so
// that file is refused for its content and not its length. Missing makes no file at all and counts
// as a failed unpacking, not as a wrong format.
INSTANTIATE_TEST_SUITE_P(
    Cases, DMGDamaged,
    ::testing::Values(DamagedCase{"NotAnImage",
                                  [](const fs::path& image) { writeFile(image, std::string(70000, 'x')); },
                                  PIFailureCause::Kind::NotAnArchive},
                      DamagedCase{"Truncated",
                                  [](const fs::path& image) {
                                      writeArchive(image, ArchiveFormat::Iso9660,
                                                   {fileItem("big.bin", std::string(200000, 'b'))});
                                      // Cut inside the file's data.
                                      const auto data = readFile(image).find(std::string(1000, 'b'));
                                      ASSERT_NE(data, std::string::npos);
                                      // Keeps 1000 of the 200000 data bytes. The descriptors
                                      // before them stay whole, so the file is still known as an
                                      // image and the cause is UnpackFailed.
                                      fs::resize_file(image, data + 1000);
                                  },
                                  PIFailureCause::Kind::UnpackFailed},
                      DamagedCase{"Missing", [](const fs::path&) {}, PIFailureCause::Kind::UnpackFailed}),
    [](const auto& testInfo) { return std::string(testInfo.param.title); });

} // namespace
