#include "Support/StandardFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Gives an environment variable a value (or none) for one scope.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            previous_ = old;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvironmentValue()
    {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

TEST(StandardFolders, FollowTheirVariablesAndIgnoreRelativeValues)
{
    using Folder = std::filesystem::path (*)();
    struct Case {
        const char* variable;
        Folder folder;
        const char* fallback; // with HOME=/h and TMPDIR=/t
    };
    const EnvironmentValue home("HOME", "/h");
    const EnvironmentValue temporary("TMPDIR", "/t");
    for (const Case& c : {Case{"XDG_CONFIG_HOME", StandardFolders::configuration, "/h/.config"},
                          Case{"XDG_DATA_HOME", StandardFolders::applicationSupport, "/h/.local/share"},
                          Case{"PI_SYSTEM_APPLICATIONS_DIR", StandardFolders::systemApplications, "/opt"}}) {
        {
            const EnvironmentValue set(c.variable, "/somewhere/else");
            EXPECT_EQ(c.folder(), "/somewhere/else") << c.variable;
        }
        for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/folder"}) {
            const EnvironmentValue set(c.variable, unusable);
            EXPECT_EQ(c.folder(), c.fallback) << c.variable << "=" << (unusable ? unusable : "(unset)");
        }
    }
    EXPECT_EQ(StandardFolders::userApplications(), "/h/Applications");
    {
        const EnvironmentValue runtime("XDG_RUNTIME_DIR", "/run/user/1");
        EXPECT_EQ(StandardFolders::volumes(), "/run/user/1/Volumes");
    }
    {
        const EnvironmentValue runtime("XDG_RUNTIME_DIR", nullptr);
        EXPECT_EQ(StandardFolders::volumes(), "/t/Volumes");
        const EnvironmentValue noTemporary("TMPDIR", "tmp");
        EXPECT_EQ(StandardFolders::temporary(), "/tmp");
    }
}

} // namespace
