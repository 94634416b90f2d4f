/*
 * Checks how the system's version and readable name are taken from an os-release file. Each case
 * writes its text to a fresh folder and reads it back through both functions, which fall back to
 * "0.0.0" and "Linux" separately.
 */
#include "ProductInstaller/Platform/SystemVersion.h"

#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemVersion, IsReadFromTheOsReleaseFile)
{
    struct Case {
        const char* contents;
        const char* dotted;
        const char* readable;
    };
    // Parts are read as numbers, so "22.04" gives 22.4.0, and missing parts become zero.
    // VERSION_ID_LIKE must not pass for VERSION_ID, and "rolling" has no number, but its
    // PRETTY_NAME still counts.
    for (const Case& c : {
             Case{"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n", "12.0.0",
                  "Debian GNU/Linux 12 (bookworm)"},
             Case{"NAME=Ubuntu\nVERSION_ID=\"22.04\"\nPRETTY_NAME='Ubuntu 22.04.3 LTS'\n", "22.4.0",
                  "Ubuntu 22.04.3 LTS"},
             Case{"VERSION_ID=3.18.4\n", "3.18.4", "Linux"},
             Case{"VERSION_ID_LIKE=9\nVERSION=\"10 (buster)\"\n", "0.0.0", "Linux"},
             Case{"VERSION_ID=rolling\nPRETTY_NAME=Arch\n", "0.0.0", "Arch"},
             Case{"", "0.0.0", "Linux"},
         }) {
        TemporaryDirectory folder;
        writeFile(folder / "os-release", c.contents);
        EXPECT_EQ(operatingSystemVersion(folder / "os-release").dottedText(), c.dotted) << c.contents;
        EXPECT_EQ(operatingSystemVersionString(folder / "os-release"), c.readable) << c.contents;
    }
    EXPECT_EQ(operatingSystemVersion("/no/such/os-release").dottedText(), "0.0.0");
    EXPECT_EQ(operatingSystemVersionString("/no/such/os-release"), "Linux");
}

} // namespace
