// The text of desktop entries: Exec arguments quoted as desktops read them, string values
// escaped, entries read back.

#include "ProductInstaller/Desktop/PIDesktopEntryFormat.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

// Checks the written form against the table and then reads it back, so that the writer and the
// reader must agree with each other as well as with the expected text.
TEST(DesktopExecArgument, QuotesWhatTheFormatReservesAndDoublesPercents)
{
    struct Case {
        const char* argument;
        const char* written;
    };
    // Spaces and quote characters put the argument in double quotes; inside them the double quote,
    // dollar sign, backtick and backslash also get a backslash, while a single quote stands as it
    // is. A percent sign is doubled but needs no quotes, so /a/100%/x becomes /a/100%%/x. The
    // empty argument is written as two quotes, or it would vanish from the line.
    for (const Case& c : {
             Case{"/opt/Demo.app/Contents/MacOS/Demo", "/opt/Demo.app/Contents/MacOS/Demo"},
             Case{"/home/u/Applications/Demo (1).app/Demo", "\"/home/u/Applications/Demo (1).app/Demo\""},
             Case{"/a/\"q\"/x", "\"/a/\\\"q\\\"/x\""},
             Case{"/a/$HOME/x", "\"/a/\\$HOME/x\""},
             Case{"/a/\\b/x", "\"/a/\\\\b/x\""},
             Case{"/a/`t`/x", "\"/a/\\`t\\`/x\""},
             Case{"/a/'s'/x", "\"/a/'s'/x\""},
             Case{"/a/100%/x", "/a/100%%/x"},
             Case{"/a/100 %u/x", "\"/a/100 %%u/x\""},
             Case{"", "\"\""},
         }) {
        EXPECT_EQ(desktopExecArgument(c.argument), c.written) << c.argument;
        // What a desktop reads back is the argument itself.
        const auto read = desktopExecArguments(desktopExecArgument(c.argument));
        ASSERT_TRUE(read) << c.argument;
        EXPECT_EQ(*read, std::vector<std::string>{c.argument});
    }
}

TEST(DesktopExecArguments, ReadsSeveralArgumentsAndNothingFromABrokenLine)
{
    // The third argument shows the unquoting: the escaped quotes and dollar sign inside the outer
    // quotes come back as exec "$0", and %%c comes back as %c instead of being taken for a field
    // code.
    EXPECT_EQ(desktopExecArguments("/bin/sh -c \"exec \\\"\\$0\\\"\" \"/p%%c/Demo\""),
              (std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\"", "/p%c/Demo"}));
    // An unterminated quote and an empty line give no value at all, not a partial or empty list.
    EXPECT_FALSE(desktopExecArguments("\"/unterminated"));
    EXPECT_FALSE(desktopExecArguments(""));
}

TEST(DesktopEntryFile, ValuesAreEscapedOnTheWayOutAndReadBackAsTheyWere)
{
    TemporaryDirectory folder;
    // Name covers a leading space, a newline, a tab and a backslash. Exec is already quoted by
    // desktopExecArgument, so its one backslash is two here; desktopEntryText then doubles these
    // to four.
    const PIDesktopEntryKeys keys = {
        {"Type", "Application"},
        {"Name", " Two\nlines\tand \\ a backslash"},
        {"Exec", desktopExecArgument("/a/\\b c/x")},
    };
    const std::string text = desktopEntryText(keys);
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
    // Only the leading space becomes \s, the spaces within stay. The tab is written raw.
    EXPECT_NE(text.find("Name=\\sTwo\\nlines\tand \\\\ a backslash\n"), std::string::npos) << text;
    // A backslash inside a quoted Exec argument stands as four in the file.
    EXPECT_NE(text.find("Exec=\"/a/\\\\\\\\b c/x\"\n"), std::string::npos) << text;

    writeFile(folder / "entry.desktop", text);
    const auto read = readDesktopEntry(folder / "entry.desktop");
    ASSERT_TRUE(read);
    for (const auto& [key, value] : keys) {
        // Reading undoes the escaping of string values but not the Exec quoting, so Exec compares
        // equal to the quoted value in keys.
        EXPECT_EQ(read->at(key), value) << key;
    }
}

// Separates two outcomes: no value for what cannot be read as a key file, and a value with few or
// no keys for a file that can.
TEST(DesktopEntryFile, WhatIsNoEntryReadsAsNone)
{
    TemporaryDirectory folder;
    writeFile(folder / "garbage.desktop", "this is = no key file\n[[[");
    writeFile(folder / "other-group.desktop", "[Something Else]\nExec=/bin/true\n");
    // The Exec value ends in a lone backslash, which is no complete escape. That costs only this
    // key: the backslash does not join the next line to it, and Name is still read.
    writeFile(folder / "broken-escape.desktop", "[Desktop Entry]\nExec=/a/x\\\nName=Fine\n");
    EXPECT_FALSE(readDesktopEntry(folder / "garbage.desktop"));
    EXPECT_FALSE(readDesktopEntry(folder / "missing.desktop"));
    // A folder given in place of a file also reads as none.
    EXPECT_FALSE(readDesktopEntry(folder.path()));
    const auto otherGroup = readDesktopEntry(folder / "other-group.desktop");
    ASSERT_TRUE(otherGroup);
    // The file is well formed, but keys outside the Desktop Entry group are not taken over.
    EXPECT_TRUE(otherGroup->empty());
    const auto brokenEscape = readDesktopEntry(folder / "broken-escape.desktop");
    ASSERT_TRUE(brokenEscape);
    EXPECT_FALSE(brokenEscape->contains("Exec"));
    EXPECT_EQ(brokenEscape->at("Name"), "Fine");
}

} // namespace
