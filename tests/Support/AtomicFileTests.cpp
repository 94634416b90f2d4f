#include "Support/AtomicFile.h"

#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Sets the process's file-creation mask for one scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

TEST(AtomicFile, ReplacesTheContentsAndLeavesNoSideFile)
{
    TemporaryDirectory folder;
    const auto file = folder / "record.plist";
    writeFile(file, "old contents that are longer");
    EXPECT_EQ(writeFileAtomically(file, "new"), "");
    EXPECT_EQ(readWholeFile(file), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(AtomicFile, ANewFileHasTheModeAskedForLessTheUmask)
{
    struct Case {
        unsigned mode;
        mode_t umask;
        unsigned expected;
    };
    for (const Case& c : {Case{0644, 022, 0644}, Case{0644, 077, 0600}, Case{0600, 022, 0600}, Case{0600, 0, 0600}}) {
        TemporaryDirectory folder;
        const auto file = folder / "file";
        {
            ScopedUmask mask(c.umask);
            ASSERT_EQ(writeFileAtomically(file, "contents", c.mode), "");
        }
        EXPECT_EQ(modeOf(file), c.expected) << std::oct << "mode " << c.mode << ", umask " << c.umask;
    }
}

} // namespace
