/*
 * Checks that settings are stored as a property list per identifier in the configuration folder
 * and can be read back. A new object with the same identifier stands for a later run, so what it
 * returns must have come from the file, not from the memory of the object that wrote it.
 */
#include "ProductInstaller/Platform/UserDefaults.h"

#include "Support/StandardFolders.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

TEST(UserDefaults, LiveInTheConfigurationFolderAndSurviveANewProcess)
{
    UserDefaults first("com.example.roundtrip");
    EXPECT_EQ(first.filePath(), StandardFolders::configuration() / "com.example.roundtrip.plist");
    EXPECT_TRUE(first.setObject("ApplicationInstallDirectory", "/opt/Demo.app"));
    EXPECT_TRUE(first.setObject("Count", 3));

    UserDefaults second("com.example.roundtrip"); // what the next run reads
    EXPECT_EQ(second.stringForKey("ApplicationInstallDirectory"), "/opt/Demo.app");
    EXPECT_EQ(second.objectForKey("Count"), PlistValue(3));
    EXPECT_EQ(second.stringForKey("Count"), std::nullopt) << "a number is no text";

    EXPECT_TRUE(second.removeObject("Count"));
    // A third object shows that the removal reached the file and left the other key alone.
    UserDefaults third("com.example.roundtrip");
    EXPECT_EQ(third.objectForKey("Count"), std::nullopt);
    EXPECT_EQ(third.stringForKey("ApplicationInstallDirectory"), "/opt/Demo.app");
}

TEST(UserDefaults, ADamagedFileReadsAsEmptyAndIsReplacedByTheNextWrite)
{
    // Used just for its path, so that the damaged text lands where the next object looks.
    UserDefaults probe("com.example.damaged");
    // The text breaks off inside a tag, as after an interrupted write.
    writeFile(probe.filePath(), "<?xml version=\"1.0\"?><plist><dict><key>a</key><stri");
    UserDefaults damaged("com.example.damaged");
    EXPECT_EQ(damaged.objectForKey("a"), std::nullopt);
    EXPECT_TRUE(damaged.setObject("a", "b"));
    UserDefaults repaired("com.example.damaged");
    EXPECT_EQ(repaired.stringForKey("a"), "b");
}

TEST(UserDefaults, WritesLeaveNoSideFiles)
{
    UserDefaults defaults("com.example.sidefiles");
    for (int i = 0; i < 20; ++i) {
        defaults.setObject("k", i);
    }
    // Twenty writes in a row must leave no name containing ".tmp-" behind.
    for (const auto& entry : std::filesystem::directory_iterator(StandardFolders::configuration())) {
        EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();
    }
}

TEST(UserDefaults, AnIdentifierCannotNameAFileOutsideTheFolder)
{
    UserDefaults defaults("../../escape");
    // The parent must be the folder itself, so "../" in an identifier may not climb out of it.
    EXPECT_EQ(defaults.filePath().parent_path(), StandardFolders::configuration());
}

} // namespace
