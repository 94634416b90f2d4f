/*
 * Checks how the standard folders are derived from environment variables. A table pairs a variable
 * with its folder function and the fallback, and the loop sets the variable to a good value and
 * then to unusable ones. The folders built on top of these are checked afterwards, under variables
 * set for one block at a time.
 */
#include "Support/StandardFolders.h"
#include "tests/TestSupport/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

TEST(StandardFolders, FollowTheirVariablesAndIgnoreRelativeValues)
{
    using Folder = std::filesystem::path (*)();
    struct Case {
        const char* variable;
        // A function rather than a path, so that the folder is worked out anew after each change
        // of the environment.
        Folder folder;
        const char* fallback; // with HOME=/h and TMPDIR=/t
    };
    const ScopedEnvironment home("HOME", "/h");
    const ScopedEnvironment temporary("TMPDIR", "/t");
    for (const Case& c : {Case{"XDG_CONFIG_HOME", StandardFolders::configuration, "/h/.config"},
                          Case{"XDG_DATA_HOME", StandardFolders::applicationSupport, "/h/.local/share"},
                          Case{"XDG_STATE_HOME", StandardFolders::state, "/h/.local/state"},
                          Case{"PI_SYSTEM_APPLICATIONS_DIR", StandardFolders::systemApplications, "/opt"},
                          Case{"PI_SYSTEM_DATA_DIR", StandardFolders::systemData, "/usr/local/share"}}) {
        {
            const ScopedEnvironment set(c.variable, "/somewhere/else");
            EXPECT_EQ(c.folder(), "/somewhere/else") << c.variable;
        }
        // Unset, empty and relative values must all lead to the fallback.
        for (const auto& unusable : {std::optional<std::string>(), std::optional<std::string>(""),
                                     std::optional<std::string>("relative/folder")}) {
            const ScopedEnvironment set(c.variable, unusable);
            EXPECT_EQ(c.folder(), c.fallback) << c.variable << "=" << unusable.value_or("(unset)");
        }
    }
    EXPECT_EQ(StandardFolders::userApplications(), "/h/Applications");
    {
        // Both variables are cleared so that values from the machine running the test cannot move
        // the folders; /h/.local/share then comes from HOME.
        const ScopedEnvironment data("XDG_DATA_HOME", std::nullopt);
        const ScopedEnvironment system("PI_SYSTEM_DATA_DIR", std::nullopt);
        EXPECT_EQ(StandardFolders::userDesktopEntries(), "/h/.local/share/applications");
        EXPECT_EQ(StandardFolders::userIcons(), "/h/.local/share/icons");
        EXPECT_EQ(StandardFolders::systemDesktopEntries(), "/usr/local/share/applications");
        EXPECT_EQ(StandardFolders::systemIcons(), "/usr/local/share/icons");
    }
    {
        const ScopedEnvironment runtime("XDG_RUNTIME_DIR", "/run/user/1");
        EXPECT_EQ(StandardFolders::volumes(), "/run/user/1/Volumes");
    }
    {
        const ScopedEnvironment runtime("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_EQ(StandardFolders::volumes(), "/t/Volumes");
        // Set after the volumes check above, which still needs TMPDIR=/t. A relative value is
        // refused here too, which leaves /tmp.
        const ScopedEnvironment noTemporary("TMPDIR", "tmp");
        EXPECT_EQ(StandardFolders::temporary(), "/tmp");
    }
}

} // namespace
