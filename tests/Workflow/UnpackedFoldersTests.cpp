// When what an installation unpacked goes: at once after a failure, at the end of the
// installation, and never under a stage that still works with it.

#include "ProductInstaller/Installation/PIUnpackedFolders.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <optional>

namespace fs = std::filesystem;

namespace {

fs::path unpacked(const TemporaryDirectory& folder, const std::string& name)
{
    writeFile(folder / name / "Demo.app/Contents/Info.plist", "<plist/>");
    return folder / name;
}

TEST(UnpackedFolders, GoAtOnceWhenDiscardedAndAtTheEndOtherwise)
{
    TemporaryDirectory folder("unpacked");
    PIUnpackedFolders folders;
    const fs::path failed = unpacked(folder, "Demo");
    const fs::path served = unpacked(folder, "Demo (1)");
    folders.keep(failed);
    folders.keep(served);

    folders.discard(failed);
    EXPECT_FALSE(fs::exists(failed));
    EXPECT_TRUE(fs::exists(served));

    folders.retire();
    EXPECT_FALSE(fs::exists(served));
}

TEST(UnpackedFolders, WaitForTheLastStageAtWork)
{
    TemporaryDirectory folder("unpacked");
    PIUnpackedFolders folders;
    const fs::path served = unpacked(folder, "Demo");
    folders.keep(served);
    {
        std::optional<PIUnpackedFolders::Stage> first(std::in_place, folders);
        PIUnpackedFolders::Stage second(folders);
        folders.retire();
        EXPECT_TRUE(fs::exists(served)) << "removed under a stage at work";
        first.reset();
        EXPECT_TRUE(fs::exists(served));
        EXPECT_TRUE(folders.isWorking());
    }
    EXPECT_FALSE(fs::exists(served));
    EXPECT_FALSE(folders.isWorking());

    // A folder kept after an end belongs to the next installation.
    const fs::path next = unpacked(folder, "Demo (1)");
    folders.keep(next);
    {
        PIUnpackedFolders::Stage stage(folders);
    }
    EXPECT_TRUE(fs::exists(next));
}

TEST(UnpackedFolders, WhatIsStillKeptGoesWithThem)
{
    TemporaryDirectory folder("unpacked");
    const fs::path served = unpacked(folder, "Demo");
    {
        PIUnpackedFolders folders;
        folders.keep(served);
    }
    EXPECT_FALSE(fs::exists(served));
}

} // namespace
