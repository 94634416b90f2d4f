// Every suite runs in an isolated root: HOME, the XDG folders, TMPDIR and the system
// applications folder all point into one fresh temporary folder, so no test touches the
// real home, /tmp or /opt.

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

std::filesystem::path makeRoot();

class IsolatedRoot : public ::testing::Environment {
public:
    void SetUp() override { root_ = makeRoot(); }
    void TearDown() override
    {
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }

private:
    std::filesystem::path root_;
};

std::filesystem::path makeRoot()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/pi-tests-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    std::filesystem::path root = pattern;
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_RUNTIME_DIR", "run"},
        {"TMPDIR", "tmp"},
        {"PI_SYSTEM_APPLICATIONS_DIR", "opt"},
    };
    for (const auto& [variable, folder] : folders) {
        std::filesystem::create_directories(root / folder);
        ::setenv(variable, (root / folder).c_str(), 1);
    }
    return root;
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new IsolatedRoot());
    return RUN_ALL_TESTS();
}
