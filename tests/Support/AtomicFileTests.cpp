#include "Support/AtomicFile.h"

#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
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

// Only regular files are read whole: a pipe or a link to an endless device in a file's place
// reads as no file, at once, instead of waiting for a writer or reading for ever.
TEST(ReadWholeFile, ReadsRegularFilesOnly)
{
    TemporaryDirectory folder;
    writeFile(folder / "plain", std::string("bytes\0and more", 14));
    std::filesystem::create_symlink(folder / "plain", folder / "link to plain");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "endless");
    std::filesystem::create_directory(folder / "folder");

    EXPECT_EQ(readWholeFile(folder / "plain"), std::string("bytes\0and more", 14));
    EXPECT_EQ(readWholeFile(folder / "link to plain"), std::string("bytes\0and more", 14));
    for (const char* name : {"pipe", "endless", "folder", "missing"}) {
        EXPECT_EQ(readWholeFile(folder / name), std::nullopt) << name;
    }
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

// A new file appears only where nothing stands yet: an existing file, a link (even one that
// leads nowhere) and a folder are kept as they are, and the failure says that the name exists.
TEST(NewFile, IsWrittenWholeWithItsModeAndNeverInPlaceOfWhatExists)
{
    TemporaryDirectory folder;
    const auto file = folder / "secret";
    {
        ScopedUmask mask(022);
        ASSERT_EQ(writeNewFile(file, "first", 0600), "");
    }
    EXPECT_EQ(readWholeFile(file), "first");
    EXPECT_EQ(modeOf(file), 0600u);

    std::filesystem::create_symlink(folder / "nowhere", folder / "dangling");
    std::filesystem::create_directory(folder / "folder");
    for (const char* name : {"secret", "dangling", "folder"}) {
        SCOPED_TRACE(name);
        int error = 0;
        const std::string failure = writeNewFile(folder / name, "second", 0600, &error);
        EXPECT_EQ(error, EEXIST);
        EXPECT_NE(failure.find((folder / name).string()), std::string::npos) << failure;
    }
    EXPECT_EQ(readWholeFile(file), "first");
    EXPECT_FALSE(std::filesystem::exists(folder / "nowhere"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 3) << "no side file is left";
}

} // namespace
