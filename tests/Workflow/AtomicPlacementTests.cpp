// Putting an application into its folder all at once: the final name holds the old bundle or
// the whole new one, never half of one; what a killed copy left is recognised by its name and
// removed, and nothing else is.

#include "ProductInstaller/Installation/AtomicPlacement.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void makeBundle(const fs::path& bundle, const std::string& mark)
{
    writeFile(bundle / "Contents/Info.plist", "<plist/>");
    writeFile(bundle / "Contents/MacOS/Demo", "#!/bin/sh\n", 0755);
    writeFile(bundle / "Contents/Resources/mark", mark);
}

std::set<std::string> entries(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::string readMark(const fs::path& bundle)
{
    std::ifstream in(bundle / "Contents/Resources/mark");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AtomicPlacement, ACopyTakesItsNameWholeOrNotAtAll)
{
    struct Case {
        const char* name;
        bool existing;     // a bundle stands at the destination
        bool replace;      // the copy replaces it
        bool sourceBreaks; // the copy fails half way (an entry it cannot copy)
        bool placed;       // the new bundle is there afterwards
        const char* mark;  // the bundle at the destination afterwards ("" for none)
    };
    const Case cases[] = {
        {"into an empty place", false, false, false, true, "new"},
        {"replacing the installed copy", true, true, false, true, "new"},
        {"never over a bundle it should keep", true, false, false, false, "old"},
        {"failing half way into an empty place", false, false, true, false, ""},
        {"failing half way over the installed copy", true, true, true, false, "old"},
    };
    for (const auto& c : cases) {
        TemporaryDirectory folder("placement");
        makeBundle(folder / "source/Demo.app", "new");
        if (c.sourceBreaks) {
            ASSERT_EQ(::mkfifo((folder / "source/Demo.app/Contents/Resources/zz-fifo").c_str(), 0644), 0);
        }
        fs::create_directories(folder / "Applications");
        const fs::path destination = folder / "Applications/Demo.app";
        if (c.existing) {
            makeBundle(destination, "old");
        }

        const std::error_code error = AtomicPlacement::placeCopy(folder / "source/Demo.app", destination, c.replace);

        EXPECT_EQ(!error, c.placed) << c.name << ": " << error.message();
        if (std::string(c.mark).empty()) {
            EXPECT_EQ(entries(folder / "Applications"), std::set<std::string>{}) << c.name;
        } else {
            EXPECT_EQ(entries(folder / "Applications"), std::set<std::string>{"Demo.app"})
                << c.name << ": nothing hidden left";
            EXPECT_EQ(readMark(destination), c.mark) << c.name;
            EXPECT_TRUE(fs::is_regular_file(destination / "Contents/MacOS/Demo")) << c.name;
        }
        EXPECT_TRUE(fs::exists(folder / "source/Demo.app/Contents/Resources/mark")) << c.name << ": the source stays";
    }
}

TEST(AtomicPlacement, TheCopyKeepsTheSourcesModes)
{
    TemporaryDirectory folder("placement");
    makeBundle(folder / "source/Demo.app", "new");
    fs::permissions(folder / "source/Demo.app", fs::perms(0755));
    fs::create_directories(folder / "Applications");
    ASSERT_FALSE(AtomicPlacement::placeCopy(folder / "source/Demo.app", folder / "Applications/Demo.app", false));
    struct stat status {};
    ASSERT_EQ(::stat((folder / "Applications/Demo.app").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u) << "not the hidden folder's own 0700";
    ASSERT_EQ(::stat((folder / "Applications/Demo.app/Contents/MacOS/Demo").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
}

TEST(AtomicPlacement, OnlyUnfinishedCopiesThatNoCopyHoldsAreRemoved)
{
    TemporaryDirectory folder("placement");
    const std::vector<std::string> ours = {".Demo.app.partial-Ab12Cd", ".Demo (1).app.partial-zZ09aa"};
    const std::vector<std::string> others = {
        "Demo.app",                  // an application
        "Demo.app.partial-Ab12Cd",   // not hidden
        ".Demo.app.partial-Ab12Cd7", // another suffix
        ".Demo.app.partial-Ab-2Cd",  // another suffix
        ".notes.partial-Ab12Cd",     // no application
        ".partial-Ab12Cd",           // no name at all
    };
    for (const auto& name : ours) {
        EXPECT_TRUE(AtomicPlacement::isUnfinishedCopyName(name)) << name;
        makeBundle(folder / name, "half");
    }
    for (const auto& name : others) {
        EXPECT_FALSE(AtomicPlacement::isUnfinishedCopyName(name)) << name;
        makeBundle(folder / name, "keep");
    }
    // A file with the name of one: never a copy of ours.
    writeFile(folder / ".Other.app.partial-Zz99Yy", "a file");
    // A copy under way holds its folder locked.
    const std::string underWay = ".Demo.app.partial-Held01";
    makeBundle(folder / underWay, "copying");
    const int fd = ::open((folder / underWay).c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    EXPECT_EQ(AtomicPlacement::removeUnfinishedCopies(folder.path()), 2);

    std::set<std::string> left(others.begin(), others.end());
    left.insert(".Other.app.partial-Zz99Yy");
    left.insert(underWay);
    EXPECT_EQ(entries(folder.path()), left);
    ::close(fd);
    EXPECT_EQ(AtomicPlacement::removeUnfinishedCopies(folder.path()), 1) << "once the copy let go of it";
}

TEST(AtomicPlacement, AnUnfinishedCopyPathIsHiddenBesideTheDestinationAndFree)
{
    TemporaryDirectory folder("placement");
    const fs::path path = AtomicPlacement::unfinishedCopyPath(folder / "Demo.app");
    EXPECT_EQ(path.parent_path(), folder.path());
    EXPECT_TRUE(AtomicPlacement::isUnfinishedCopyName(path.filename().string())) << path;
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
