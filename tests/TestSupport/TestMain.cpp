// Every suite runs in an isolated root: HOME, the XDG folders, TMPDIR and the system
// applications and data folders all point into one fresh temporary folder, so no test touches the
// real home, /tmp or /opt.
//
// The suites are no installer bundle: the stand-in tools they start are the build's
// (PI_TOOLS_DIR), and spctl trusts the demo's signing key (the demo installer's trust list),
// unless a test says otherwise. Installers that tests start from a bundle use the bundle's
// own tools and trust list.
//
// GTK programs started by the tests (the demo product, the installer's window, the tests'
// own windows) draw with cairo and never open GL: what a machine's GL driver does at start-up
// (Mesa's EGL driver leaks a little while GTK opens the display, and its frames belong to a
// module unloaded by exit, so no suppression by library can name them) must not decide
// whether a sanitizer run passes.

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace {

std::filesystem::path makeRoot();

// The root is made in main, before any test environment starts: GTK's environment starts
// threads (fontconfig's loader among them) that read the environment, and a setenv while they
// run is a crash; GTK must also see the isolated HOME and XDG folders from its start. This
// environment removes the root at the end.
class IsolatedRoot : public ::testing::Environment {
public:
    explicit IsolatedRoot(std::filesystem::path root) : root_(std::move(root)) {}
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
        {"XDG_STATE_HOME", "home/.local/state"},
        {"XDG_RUNTIME_DIR", "run"},
        {"TMPDIR", "tmp"},
        {"PI_SYSTEM_APPLICATIONS_DIR", "opt"},
        {"PI_SYSTEM_DATA_DIR", "usr/local/share"},
    };
    for (const auto& [variable, folder] : folders) {
        std::filesystem::create_directories(root / folder);
        ::setenv(variable, (root / folder).c_str(), 1);
    }
    return root;
}

void useTheBuildsTools()
{
    ::setenv("PI_TOOLS_DIR", PI_TOOLS_OUTPUT_DIR, 0);
    ::setenv("PI_SPCTL_TRUST_FILE", PI_DEMO_TRUST_FILE, 0);
}

void drawWithoutGL()
{
    ::setenv("GDK_DEBUG", "gl-disable", 0);
    ::setenv("GSK_RENDERER", "cairo", 0);
}

// WebKit starts its web and network processes inside a bubblewrap sandbox, and with a session
// bus also a D-Bus proxy inside one. A machine that runs the tests as root in a chroot or a
// container without the namespaces bubblewrap needs cannot build it: the web process dies and
// the installer with it ("Failed to fully launch dbus-proxy"). The tests, and only they, run
// those processes unsandboxed; they load only the simulator's pages on 127.0.0.1. The
// installer itself never sets this.
void allowWebKitWithoutSandbox()
{
    ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 0);
}

// A developer who opted out of tracking in their own shell must not turn off the channels the
// tests watch; the tests that are about the opt-out set it themselves.
void trackingAsConfigured()
{
    ::unsetenv("DO_NOT_TRACK");
}

} // namespace

int main(int argc, char** argv)
{
    trackingAsConfigured();
    useTheBuildsTools();
    drawWithoutGL();
    allowWebKitWithoutSandbox();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new IsolatedRoot(makeRoot()));
    return RUN_ALL_TESTS();
}
