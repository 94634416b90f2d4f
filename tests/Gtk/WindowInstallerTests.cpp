// The installer program with its window, run as a user runs it: a copy of the installer
// bundle against the services simulator, on the test's display, its Install button clicked
// through the display's pointer, until the product it installed has started.

#include "ProductInstaller/App/ExitStatus.h"
#include "ProductInstaller/Gtk/PIMainWindow.h"
#include "ProductInstaller/Gtk/PIScreenSize.h"
#include "ProductInstaller/Gtk/Widgets/PIColor.h"
#include "Support/Base64.h"
#include "Support/PropertyList.h"
#include "demo/services/ServicesSimulator.h"
#include "tests/Gtk/GtkTestSupport.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/TestSupport/TestBundle.h"
#include "tests/Workflow/WorkflowTestSupport.h"

#include <nlohmann/json.hpp>

#include <X11/keysym.h>

#include <map>
#include <regex>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string clientActions = R"({"client_actions":[{"action":"goto","data":{},"id":"home","module":"global"}]})";
const std::string title = "Demo Installer";

// Polls the screen (another program draws it) until the condition holds.
bool screenShows(const std::function<bool()>& condition, std::chrono::milliseconds limit = 60s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

} // namespace

class WindowInstaller : public GtkTest {
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        if (IsSkipped())
            return;
        const std::string display = std::getenv("DISPLAY");
        isolateInstallerRoot(folder.path(), environment);
        useTheBundlesOwnTools(environment);
        environment.set("DISPLAY", display); // the test's own display, where it clicks
        environment.set("DEMO_CLOSE_WHEN_SHOWN", "1");
        environment.set("PI_TEST_DELAY_SCALE", "0");
        simulator = makeSimulatorWithDemoPackages(folder.path());
        ASSERT_EQ(simulator->start(), "");
        // Slow enough that the download shows on the bar for a moment.
        auto switches = simulator->switches();
        ASSERT_EQ(switches.apply({{"package_rate_limit", 600000}}), "");
        simulator->setSwitches(switches);

        const std::string base = simulator->baseURL();
        copyInstallerForSimulator(bundle, *simulator,
                                  {{"CFBundleIdentifier", "com.folvane.demo.installer.window"},
                                   {"CFBundleDisplayName", title},
                                   {"InstallJumpCode", false},
                                   {"PrivacyPolicyURL", base + "pages/privacy"},
                                   {"UserAgreementURL", base + "pages/agreement"},
                                   {"BannerJumpURL", base + "pages/banner"}});
    }

    // Starts the installer and waits for its welcome face.
    OnScreen::Window showWelcomeFace(RunningProcess&)
    {
        std::optional<OnScreen::Window> window;
        EXPECT_TRUE(screenShows([&] {
            window = OnScreen::findWindow(title, PIMainWindow::width, PIMainWindow::height);
            return window && OnScreen::pixel(window->x + installX, window->y + installY) == primaryBlue;
        })) << "no window with its Install button; the installer said:\n"
            << readFile(folder / "output.txt");
        return window.value_or(OnScreen::Window{});
    }

    static constexpr int installX = PIMainWindow::width / 2;
    static constexpr int installY = 320;

    TemporaryDirectory folder{"window-installer"};
    ScopedEnvironment environment;
    std::unique_ptr<ServicesSimulator> simulator;
    const fs::path bundle = folder / "Installer/Demo Installer.app";
};

TEST_F(WindowInstaller, InstallsDemoFromTheWindowAndEndsWhenDemoHasStarted)
{
    RunningProcess installer(bundle / "Contents/MacOS/ProductInstaller", {}, folder / "output.txt");

    // The welcome face: its picture (the carousel's) and the blue Install button.
    auto window = showWelcomeFace(installer);
    ASSERT_FALSE(HasFailure());
    EXPECT_NE(OnScreen::pixel(window.x + 320, window.y + 30), 0xFFFFFFu) << "the welcome face's picture";

    // The privacy policy, from the keyboard: its page loads in the link sheet, and Install is
    // disabled (grey: black at 0.08, under the sheet's shadow) until OK.
    Input::focusScreenWindow(window.id);
    Input::key(XK_Tab);
    Input::key(XK_Return);
    EXPECT_TRUE(waitUntil([&] {
        return readFile(folder / "services/requests.jsonl").find("\"/pages/privacy\"") != std::string::npos;
    })) << "the link's page was not loaded; the installer said:\n"
        << readFile(folder / "output.txt");
    const int belowSheet = 335;
    auto grey = [](std::uint32_t pixel) {
        return (pixel >> 16) == (pixel & 0xFF) && ((pixel >> 8) & 0xFF) == (pixel & 0xFF) && (pixel & 0xFF) < 0xF0;
    };
    EXPECT_TRUE(screenShows([&] { return grey(OnScreen::pixel(window.x + installX, window.y + belowSheet)); }))
        << "Install is not disabled under the link sheet: "
        << hexColor(OnScreen::pixel(window.x + installX, window.y + belowSheet));
    Input::key(XK_Return);
    EXPECT_TRUE(screenShows([&] { return OnScreen::pixel(window.x + installX, window.y + installY) == primaryBlue; }))
        << "Install is back after OK";

    Input::clickOnScreen(window.x + installX, window.y + installY);

    // The progress face: the bar at the bottom, filling in the tint colour.
    const int barY = PIMainWindow::promotionalHeight + 62;
    EXPECT_TRUE(screenShows([&] { return OnScreen::pixel(window.x + 44, window.y + barY) == 0x007BFF; }))
        << "no progress on the bar";
    EXPECT_NE(OnScreen::pixel(window.x + installX, window.y + installY), primaryBlue) << "the welcome face has gone";

    // Demo starts with the launch parameter, and the installer ends by itself.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(folder / "argv.json"); }, 120s))
        << "Demo never started; the installer said:\n"
        << readFile(folder / "output.txt");
    EXPECT_EQ(nlohmann::json::parse(readFile(folder / "argv.json")),
              nlohmann::json::array({"rxapplaunch://" + base64Encode(clientActions)}));
    EXPECT_EQ(installer.waitForExit(60s), std::optional<int>(0)) << readFile(folder / "output.txt");
    EXPECT_TRUE(fs::exists(defaultApplicationsFolder(folder.path()) / "Demo.app/Contents/MacOS/Demo"));

    // Every Google Analytics hit carries the size of the screen the window was on, in points.
    const auto screen = mainScreenSize(gdk_display_get_default());
    ASSERT_TRUE(screen.has_value());
    const std::string size = "sr=" + std::to_string(screen->width) + "x" + std::to_string(screen->height) + "&";
    int hits = 0;
    for (const auto& request : simulator->requests()) {
        if (request["path"] != "/collect")
            continue;
        ++hits;
        const std::string query = request["query"].get<std::string>() + "&";
        EXPECT_NE(query.find(size), std::string::npos) << query;
    }
    EXPECT_GE(hits, 1);
}

TEST_F(WindowInstaller, WithoutItsWebPagesModuleTheWindowKeepsItsPlaceholdersAndInstalls)
{
    // As on a desktop with GTK but without WebKitGTK: the web content module cannot be had.
    fs::remove(bundle / "Contents/PlugIns/libProductInstallerWebContent.so");
    environment.set("PI_LOG_TO_STDERR", "1");
    RunningProcess installer(bundle / "Contents/MacOS/ProductInstaller", {}, folder / "output.txt");
    auto window = showWelcomeFace(installer);
    ASSERT_FALSE(HasFailure());
    EXPECT_NE(readFile(folder / "output.txt")
                  .find("Web pages are not shown: " + bundle.string() +
                        "/Contents/PlugIns/libProductInstallerWebContent.so: no such module"),
              std::string::npos)
        << readFile(folder / "output.txt");

    Input::clickOnScreen(window.x + installX, window.y + installY);
    EXPECT_EQ(installer.waitForExit(120s), std::optional<int>(0)) << readFile(folder / "output.txt");
    EXPECT_TRUE(fs::exists(defaultApplicationsFolder(folder.path()) / "Demo.app/Contents/MacOS/Demo"));
    EXPECT_EQ(readFile(folder / "output.txt").find("runs in the terminal"), std::string::npos);
}

// The window, its web pages and its carousel included, honours the user's opt-out as the
// terminal does: no analytics event and no Google Analytics hit; the install report still goes.
TEST_F(WindowInstaller, WithDoNotTrackSendsNoEventsAndNoHitsButTheInstallReport)
{
    environment.set("DO_NOT_TRACK", "1");
    RunningProcess installer(bundle / "Contents/MacOS/ProductInstaller", {}, folder / "output.txt");
    auto window = showWelcomeFace(installer);
    ASSERT_FALSE(HasFailure());
    Input::clickOnScreen(window.x + installX, window.y + installY);
    EXPECT_EQ(installer.waitForExit(120s), std::optional<int>(0)) << readFile(folder / "output.txt");
    const auto requested = [&](const std::string& path) {
        for (const auto& request : simulator->requests()) {
            if (request["path"] == path) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(waitUntil([&] { return requested("/rest/v2/downloader/track"); })) << "the install report";
    EXPECT_TRUE(requested("/project/314/interface/api/50381")) << "the side report";
    EXPECT_FALSE(requested("/collect"));
    EXPECT_FALSE(requested("/sa"));
}

TEST_F(WindowInstaller, HoldsOneCopyOfEachLibraryTheSystemsWhereverTheSystemHasOne)
{
    RunningProcess installer(bundle / "Contents/MacOS/ProductInstaller", {}, folder / "output.txt");
    showWelcomeFace(installer);
    ASSERT_FALSE(HasFailure());

    // The shared objects mapped into the installer with its window and its web pages, by the
    // name they are asked for (libglib-2.0.so.0 for libglib-2.0.so.0.7400.6, say).
    std::map<std::string, std::set<fs::path>> mapped;
    const std::regex libraryFile(R"((lib.*?\.so(\.\d+)?)(\.[\d.]+)?)");
    for (const auto& line : readLines("/proc/" + std::to_string(installer.pid()) + "/maps")) {
        const auto slash = line.find('/');
        std::smatch name;
        if (slash == std::string::npos) {
            continue;
        }
        const fs::path file = line.substr(slash);
        const std::string fileName = file.filename().string();
        if (std::regex_match(fileName, name, libraryFile)) {
            mapped[name[1]].insert(file);
        }
    }
    ASSERT_TRUE(mapped.contains("libgtk-4.so.1") && mapped.contains("libwebkitgtk-6.0.so.4"))
        << "the window and its web pages are loaded";
    const fs::path frameworks = fs::canonical(bundle / "Contents/Frameworks");
    for (const auto& [name, files] : mapped) {
        EXPECT_EQ(files.size(), 1u) << name << " is mapped from " << files.size() << " files";
        // This machine has every library the installer needs: only the installer's own come
        // from its bundle's Frameworks.
        for (const auto& file : files) {
            if (file.parent_path() == frameworks) {
                EXPECT_TRUE(name == "libProductInstaller.so" || name == "libFardel.so.1") << file;
            }
        }
    }
}

TEST_F(WindowInstaller, QuitFromTheMenuWithTheErrorDialogUpQuitsAtOnceAndHandsTheReportOver)
{
    auto switches = simulator->switches();
    ASSERT_EQ(switches.apply({{"package_not_found", true}}), "");
    simulator->setSwitches(switches);
    RunningProcess installer(bundle / "Contents/MacOS/ProductInstaller", {}, folder / "output.txt");
    auto window = showWelcomeFace(installer);
    ASSERT_FALSE(HasFailure());
    Input::clickOnScreen(window.x + installX, window.y + installY);

    // The installation-error dialog, over the window dimmed by black at 0.25.
    const int cornerX = window.x + 5;
    const int cornerY = window.y + PIMainWindow::height - 5;
    ASSERT_TRUE(screenShows([&] { return OnScreen::pixel(cornerX, cornerY) == 0xBFBFBF; }))
        << "no dimmed dialog: " << hexColor(OnScreen::pixel(cornerX, cornerY));
    EXPECT_EQ(OnScreen::pixel(window.x + PIMainWindow::width / 2, window.y + PIMainWindow::height / 2 - 30), 0xFFFFFFu)
        << "the dialog's white panel in the middle";

    // Quit (Ctrl+Q, the menu item's key): no prompt although the installation is under way.
    Input::focusScreenWindow(window.id);
    Input::key(XK_q, false, true);
    EXPECT_EQ(installer.waitForExit(60s), std::optional<int>(exitStatusFor(PIInstallerEnd::Quit)))
        << readFile(folder / "output.txt");
    EXPECT_TRUE(waitUntil([&] {
        return readFile(folder / "services/requests.jsonl").find("/rest/v2/downloader/track") != std::string::npos;
    })) << "the install report was not handed over";
}
