// The installer program with the terminal front end, run as a user would run it: a copy of
// the installer bundle in a folder of its own, against the services simulator, with the
// desktop's default handler for web pages and folders recording what it is given.

#include "ProductInstaller/App/CommandLine.h"
#include "ProductInstaller/App/ExitStatus.h"
#include "ProductInstaller/Platform/ChildProcess.h"
#include "Support/Base64.h"
#include "Support/PropertyList.h"
#include "demo/services/ServicesSimulator.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/TestSupport/TestBundle.h"
#include "tests/Workflow/ChangedDemoPackages.h"
#include "tests/Workflow/WorkflowTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <regex>
#include <set>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path demoApplication = PI_DEMO_DIR "/Demo.app";
// The launch test encodes this exact text in Base64 and compares the result with the product's
// argument, so even a changed space here matters.
const std::string clientActions = R"({"client_actions":[{"action":"goto","data":{},"id":"home","module":"global"}]})";

// Gives each test a folder, a simulator and an installer bundle of its own, and runs the real
// program as a child process. The members are public because the prepare functions of the end
// cases are called with the fixture from outside the class.
class HeadlessInstaller : public ::testing::Test {
public:
    void SetUp() override
    {
        isolateInstallerRoot(folder.path(), environment);
        useTheBundlesOwnTools(environment);
        simulator = makeSimulatorWithDemoPackages(folder.path());
        // The simulator has to run before the bundle is configured for it and before any installer
        // starts.
        ASSERT_EQ(simulator->start(), "");

        // The installer as a user has it: a copy of the bundle, configured for the simulator.
        copyInstallerForSimulator(bundle, *simulator,
                                  {{"CFBundleIdentifier", "com.folvane.demo.installer.headless"},
                                   {"InstallJumpCode", true}});

        fs::create_directories(folder / "no-data-dirs");
        // An empty folder in place of the system's data folders hides the desktop files of the
        // machine, so that only the handler registered below can be found.
        environment.set("XDG_DATA_DIRS", (folder / "no-data-dirs").string());
        // Child processes inherit these variables, so a test that needs other values sets them
        // before it starts the installer.
        environment.set("PI_TEST_DELAY_SCALE", "0");
        environment.set("FARDEL_TEST_RETRY_DELAY_SCALE", "0.001");
        environment.unset("PI_LOG_TO_STDERR");

        // The desktop's default handler for web pages and folders: it records the address.
        writeScript(folder / "handler", "printf '%s\\n' \"$1\" >> '" + (folder / "opened.txt").string() + "'");
        // %u passes one address to the script, which appends it to opened.txt as a line. The
        // desktop entry only offers the handler; the mimeapps.list written next makes it the
        // default for http addresses and folders.
        writeFile(folder / "home/.local/share/applications/pi-test-handler.desktop",
                  "[Desktop Entry]\nType=Application\nName=Handler\nExec=" + (folder / "handler").string() +
                      " %u\nMimeType=x-scheme-handler/http;inode/directory;\nNoDisplay=true\n");
        writeFile(folder / "home/.config/mimeapps.list",
                  "[Default Applications]\nx-scheme-handler/http=pi-test-handler.desktop\n"
                  "inode/directory=pi-test-handler.desktop\n");
    }

    // Runs the installer to its end; its status (-1 when it had to be ended).
    int run(const std::vector<std::string>& arguments)
    {
        // The output goes to a file, which the tests can read while the installer is still running
        // as well as after its end.
        RunningProcess installer(executable(), arguments, output());
        return installer.waitForExit(120s).value_or(-1);
    }

    fs::path executable() const { return bundle / "Contents/MacOS/ProductInstaller"; }
    fs::path applications() const { return defaultApplicationsFolder(folder.path()); }
    fs::path output() const { return folder / "output.txt"; }
    fs::path argvFile() const { return folder / "argv.json"; }
    std::string outputText() const { return readFile(output()); }
    std::vector<std::string> opened() const { return readLines(folder / "opened.txt"); }
    // The product writes this file after the installer has started it, so its arrival is waited
    // for. If it does not come within 20 s the result is empty, and a comparison with the expected
    // arguments fails instead of the read.
    std::optional<nlohmann::json> launchArguments() const
    {
        if (!waitUntil([&] { return fs::exists(argvFile()); }, 20s)) {
            return std::nullopt;
        }
        return nlohmann::json::parse(readFile(argvFile()));
    }
    // Counts places in the text, not lines: two occurrences on one line count as two.
    int count(const std::string& text) const
    {
        const std::string all = outputText();
        int found = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) {
            ++found;
        }
        return found;
    }
    // Changes only the named switches and keeps the others as they are. If a change is refused,
    // the ASSERT returns before anything reaches the simulator.
    void setSwitches(const nlohmann::json& changes)
    {
        auto switches = simulator->switches();
        ASSERT_EQ(switches.apply(changes), "");
        simulator->setSwitches(switches);
    }
    // How many requests the simulator received for the path (with the text in their query).
    int received(const std::string& path, const std::string& inQuery = "") const
    {
        int found = 0;
        for (const auto& request : simulator->requests()) {
            if (request["path"] == path && request["query"].get<std::string>().find(inQuery) != std::string::npos) {
                ++found;
            }
        }
        return found;
    }
    // The copy goes under opt and not into applications(), so the installer has to find a product
    // that lies outside its own default folder.
    void placeInstalledCopy() { copyTree(demoApplication, folder / "opt" / "Demo.app"); }

    // Declared first because bundle is built from it, and because members are destroyed in reverse
    // order: the simulator goes before the folder that holds its packages.
    TemporaryDirectory folder;
    ScopedEnvironment environment;
    std::unique_ptr<ServicesSimulator> simulator;
    const fs::path bundle = folder / "Downloads" / "ProductInstaller.app";
};

TEST_F(HeadlessInstaller, InstallsAndStartsTheProductAndHandsTheReportOver)
{
    EXPECT_EQ(run({"--headless"}), 0) << outputText();
    EXPECT_TRUE(fs::is_regular_file(applications() / "Demo.app/Contents/MacOS/Demo"));
    // The product gets exactly one argument, the address scheme followed by the encoded client
    // actions.
    EXPECT_EQ(launchArguments(), nlohmann::json::array({"rxapplaunch://" + base64Encode(clientActions)}));
    const std::string text = outputText();
    EXPECT_NE(text.find("Demo Installer: installing Demo"), std::string::npos) << text;
    EXPECT_NE(text.find("Downloading"), std::string::npos) << text;
    EXPECT_NE(text.find("Installing"), std::string::npos) << text;
    EXPECT_NE(text.find("The product was launched (" + (applications() / "Demo.app").string() + ")."),
              std::string::npos)
        << text;
    // The post-install page went to the browser, and the report to its tool, which posts it.
    ASSERT_TRUE(waitUntil([&] { return !opened().empty(); }));
    EXPECT_TRUE(opened()[0].starts_with(simulator->baseURL() + "pages/installed?")) << opened()[0];
    EXPECT_TRUE(waitUntil([&] { return received("/rest/v2/downloader/track") == 1; }));
    // The start sequence's reporting: the first Google Analytics hit, the side request; the
    // analytics events were flushed at exit.
    EXPECT_EQ(received("/project/314/interface/api/50381"), 1);
    EXPECT_GE(received("/collect", "ec=Installer_Number"), 1);
    EXPECT_GE(received("/collect", "ec=Launch_Success"), 1);
    // Without a screen every hit says so.
    EXPECT_EQ(received("/collect", "sr=0x0"), received("/collect"));
    const std::string events = readFile(simulator->analyticsEventsFile());
    for (const char* event : {"downloader_startup", "downloader_download", "downloader_install", "start_product"}) {
        EXPECT_NE(events.find(event), std::string::npos) << event;
    }
}

TEST_F(HeadlessInstaller, KeepsALogThatTheUserCanSend)
{
    EXPECT_EQ(run({"--headless"}), 0) << outputText();

    // The installer's own lines and those of the download library it carries, each with its time.
    const auto lines = readLines(folder / "home/.local/state/com.folvane.demo.installer.headless/installer.log");
    // An entry is a date, a time with milliseconds, an offset from UTC, a number in brackets and
    // the message. A line that begins with a tab continues the entry before it.
    const std::regex entry(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d{4} \[\d+\] .*)");
    bool installerLine = false;
    bool libraryLine = false;
    for (const auto& line : lines) {
        EXPECT_TRUE(std::regex_match(line, entry) || line.starts_with("\t")) << line;
        // The leading "] " ties the text to the start of the message, right after the bracketed
        // number. The Chinese text says that the request for the product's download address
        // begins; the library's line below is marked as information and names the download
        // address.
        installerLine =
            installerLine || line.find("] 开始请求产品下载地址：" + simulator->baseURL()) != std::string::npos;
        libraryLine = libraryLine || line.find("] 【信息】下载地址：" + simulator->baseURL() + "packages/Demo.zip") !=
                                         std::string::npos;
    }
    EXPECT_TRUE(installerLine);
    EXPECT_TRUE(libraryLine);
}

// One way for a run to end: prepare changes the fixture before the installer starts and may be
// left empty, and said is looked for anywhere in the output.
struct EndCase {
    const char* name;
    std::vector<std::string> arguments;
    std::function<void(HeadlessInstaller&)> prepare;
    int status;
    std::string said; // a line the run writes
};

void PrintTo(const EndCase& c, std::ostream* stream)
{
    *stream << c.name;
}

// The base fixture already is a ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class HeadlessEnd : public HeadlessInstaller, public ::testing::WithParamInterface<EndCase> {};

TEST_P(HeadlessEnd, EndsWithItsOwnStatus)
{
    const auto& c = GetParam();
    if (c.prepare) {
        c.prepare(*this);
    }
    EXPECT_EQ(run(c.arguments), c.status) << outputText();
    EXPECT_NE(outputText().find(c.said), std::string::npos) << outputText();
    // The last line says how it ended (in a sentence: its first letter capitalised).
    EXPECT_NE(outputText().find(std::string(exitMeaning(c.status)).substr(1)), std::string::npos) << outputText();
}

// Makes the download fail on each attempt, so that the failure question comes up.
const auto packageMissing = [](HeadlessInstaller& test) { test.setSwitches({{"package_not_found", true}}); };

// The option decides the status, not the failure itself: the same missing package ends with 3 when
// closed and with 4 for a direct download. Retrying ends with 3 as well, because the retries run
// out and the question is then closed.
INSTANTIATE_TEST_SUITE_P(
    Ends, HeadlessEnd,
    ::testing::Values(
        EndCase{"ErrorClosedWithoutAnAnswer", {}, packageMissing, 3, "An error occurred during installation."},
        EndCase{"ErrorClosed", {"--on-error=close"}, packageMissing, 3, "-> Close"},
        EndCase{"ErrorTriedAgainThenGivenUp", {"--on-error=retry"}, packageMissing, 3, "-> Try Again"},
        EndCase{"DirectDownload", {"--on-error=direct"}, packageMissing, 4, "-> Direct Download"},
        EndCase{"InstalledCopyKept",
                {},
                [](HeadlessInstaller& test) { test.placeInstalledCopy(); },
                6,
                "You've installed Demo."},
        EndCase{"InstalledCopyLaunched",
                {"--launch"},
                [](HeadlessInstaller& test) { test.placeInstalledCopy(); },
                0,
                "-> Launch"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(HeadlessInstaller, TryAgainIsGivenThreeTimes)
{
    setSwitches({{"package_not_found", true}});
    EXPECT_EQ(run({"--on-error=retry"}), 3);
    // The first attempt and three retries each fail, which makes four error messages; the fourth
    // is answered with Close, hence status 3.
    EXPECT_EQ(count("An error occurred during installation."), 4) << outputText();
    EXPECT_EQ(count("-> Try Again"), 3);
}

TEST_F(HeadlessInstaller, DirectDownloadOpensThePackageAddress)
{
    setSwitches({{"package_not_found", true}});
    EXPECT_EQ(run({"--on-error=direct"}), 4);
    ASSERT_TRUE(waitUntil([&] { return !opened().empty(); }));
    // The whole list is compared, so the package address must be the only thing opened: no page
    // for a finished installation may come with it.
    EXPECT_EQ(opened(), std::vector<std::string>{simulator->baseURL() + "packages/Demo.zip"});
}

TEST_F(HeadlessInstaller, AProductThatWillNotStartIsShownInItsFolder)
{
    fs::remove(folder / "packages" / "Demo.zip");
    // Takes the place of the good package under the same name, so the download and installation go
    // as usual and only the start of the product fails.
    packDemoThatCannotStart(folder / "packages" / "Demo.zip", folder / "broken");

    EXPECT_EQ(run({}), 5) << outputText();
    // Without a file viewer on the session bus, the folder that holds the product is opened.
    ASSERT_TRUE(waitUntil([&] { return !opened().empty(); }));
    EXPECT_EQ(opened()[0], applications().string()) << "as the handler receives a local folder";
}

TEST_F(HeadlessInstaller, WithoutAFolderToInstallIntoEndsWithItsStatusOrUsesTheGivenFolder)
{
    UnwritableFolder protection(applications());
    // Permission bits do not hold back root, for example, so without this check the test would
    // fail there for a reason outside the installer.
    if (!protection.holds()) {
        GTEST_SKIP() << "the folder cannot be made unwritable for this user here";
    }
    // Stands in for the program that would install with higher rights and fails at once, so that
    // this way into the unwritable folder is closed too.
    writeScript(folder / "refusing-launcher", "exit 126");
    environment.set("PI_PRIVILEGED_LAUNCHER", (folder / "refusing-launcher").string());
    EXPECT_EQ(run({}), 7) << outputText();
    EXPECT_NE(outputText().find("Unable to install it to the application directory"), std::string::npos);

    const fs::path chosen = folder / "My Apps";
    // The default folder is still unwritable and the launcher still refuses, so success here is
    // due to the option alone. The chosen folder does not exist yet, and its name has a space in
    // it.
    EXPECT_EQ(run({"--install-folder=" + chosen.string()}), 0) << outputText();
    EXPECT_TRUE(fs::is_regular_file(chosen / "Demo.app/Contents/MacOS/Demo"));
}

TEST_F(HeadlessInstaller, GivesWayToAnotherCopyOfTheSameInstaller)
{
    const fs::path other = folder / "Desktop" / "ProductInstaller.app";
    fs::create_directories(other / "Contents/MacOS");
    // The same Info.plist gives the other bundle the same identifier, and a copy of sleep under
    // the installer's name keeps a process running from it. Together they look like a second copy
    // of this installer at work.
    fs::copy_file(bundle / "Contents/Info.plist", other / "Contents/Info.plist");
    fs::copy_file("/bin/sleep", other / "Contents/MacOS/ProductInstaller");
    RunningProcess running(other / "Contents/MacOS/ProductInstaller", {"60"});
    EXPECT_EQ(run({}), 8) << outputText();
    EXPECT_NE(outputText().find("Your installer is running now."), std::string::npos);
    EXPECT_TRUE(waitUntil([&] { return !opened().empty(); }));
    // What is opened is the other bundle, not the folder around it, and it is opened once.
    EXPECT_EQ(opened(), std::vector<std::string>{other.string()});
    EXPECT_EQ(received("/rest/v2/downloader/track"), 0) << "giving way hands no report over";
}

// The package's connection drops before its first byte, twice after the library's probe (a
// GET of its own): the terminal says that the installer waits for the network, with each
// retry and its count, and then installs.
TEST_F(HeadlessInstaller, SaysEachRetryWithItsCountWhileTheNetworkIsGone)
{
    // Of the three cuts the probe takes the first, the download's first attempt the second and
    // retry 1 the third. Retry 2 gets through, so a third retry must not be announced.
    setSwitches({{"package_ranges", false}, {"package_cut_after", 0}, {"package_cut_count", 3}});
    EXPECT_EQ(run({"--headless"}), 0) << outputText();
    const std::string text = outputText();
    // The line break is part of the search, so that "retry 1" cannot match a longer number such as
    // "retry 10".
    const auto first = text.find("Waiting for the network; retry 1\n");
    const auto second = text.find("Waiting for the network; retry 2\n");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second);
    EXPECT_EQ(count("Waiting for the network; retry 3"), 0) << text;
    // Searches from the second retry onwards, so the stage text counts only if it comes after the
    // waiting.
    EXPECT_NE(text.find("Installing", second), std::string::npos) << text;
}

TEST_F(HeadlessInstaller, CtrlCWhileInstallingAsksAndThenQuits)
{
    // Slows the download down so that it is still going on when the signal arrives.
    setSwitches({{"package_rate_limit", 20000}});
    RunningProcess installer(executable(), {}, output());
    // A signal sent earlier could reach the installer before there is an installation to ask
    // about.
    ASSERT_TRUE(waitUntil([&] { return outputText().find("Downloading") != std::string::npos; }, 30s));
    installer.signal(SIGINT);
    EXPECT_EQ(installer.waitForExit(60s), 9) << outputText();
    EXPECT_NE(outputText().find("Installation still in progress"), std::string::npos) << outputText();
    EXPECT_NE(outputText().find("-> Quit"), std::string::npos) << outputText();
    EXPECT_TRUE(waitUntil([&] { return received("/rest/v2/downloader/track") == 1; })) << "the report is handed over";
}

TEST_F(HeadlessInstaller, CtrlCWhileAQuestionWaitsQuitsAtOnce)
{
    placeInstalledCopy();
    // Any program running from inside the bundle counts as the running product; sleep does so
    // without opening a window or ending by itself too soon.
    fs::copy_file("/bin/sleep", folder / "opt/Demo.app/Contents/MacOS/sleeper");
    signAsTheDemo(folder / "opt/Demo.app"); // still a whole, signed copy
    RunningProcess product(folder / "opt/Demo.app/Contents/MacOS/sleeper", {"60"});
    environment.set("PI_TEST_DELAY_SCALE", "1"); // the question comes back a second later
    RunningProcess installer(executable(), {"--reinstall"}, output());
    // Once this text is there, the installer is between two rounds of the installed-copy question,
    // which is the moment the signal is meant to hit.
    ASSERT_TRUE(waitUntil([&] { return outputText().find("waiting for it to quit") != std::string::npos; }, 30s))
        << outputText();
    installer.signal(SIGINT);
    EXPECT_EQ(installer.waitForExit(60s), 9) << outputText();
    // Nothing is being installed yet, so the installer must quit without the question about an
    // installation in progress.
    EXPECT_EQ(outputText().find("Installation still in progress"), std::string::npos) << outputText();
}

TEST_F(HeadlessInstaller, ABadCommandLineIsRefusedWithAMessage)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The two forms of --install-folder differ on purpose: without "=" the value is missing, with
    // "=" and nothing after it the value is there but names no folder.
    const Case cases[] = {
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"--reinstall", "--launch"}, "--reinstall and --launch exclude each other"},
        {{"--on-error=maybe"}, "--on-error takes retry, direct or close"},
        {{"--install-folder"}, "--install-folder needs a value"},
        {{"--install-folder="}, "--install-folder needs a folder"},
        {{"--uninstall", "--reinstall"}, "--uninstall installs nothing"},
    };
    for (const auto& c : cases) {
        // Removes the text of the run before, so that a message can only come from the current
        // case.
        fs::remove(output());
        EXPECT_EQ(run(c.arguments), badCommandLineStatus) << c.message;
        EXPECT_NE(outputText().find("ProductInstaller: " + c.message), std::string::npos) << outputText();
        EXPECT_FALSE(fs::exists(applications() / "Demo.app")) << "nothing was installed";
    }
}

TEST_F(HeadlessInstaller, HelpListsEveryExitStatus)
{
    EXPECT_EQ(run({"--help"}), 0);
    const std::string text = outputText();
    EXPECT_NE(text.find("Usage: ProductInstaller"), std::string::npos);
    std::set<int> statuses;
    for (const auto& exit : installerExits()) {
        EXPECT_TRUE(statuses.insert(exit.status).second) << "status " << exit.status << " twice";
        char line[160];
        // Rebuilds the line as the help prints it, with the status padded to three columns: 3
        // gives two spaces, the digit, three spaces and the meaning. A line too long for the
        // buffer is cut, and then only its beginning is checked.
        std::snprintf(line, sizeof line, "  %-3d %s\n", exit.status, exit.meaning);
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    std::set<PIInstallerEnd> ends;
    // The ends are listed by hand, so a new enumerator is not covered until it is added here.
    for (auto end : {PIInstallerEnd::ProductLaunched, PIInstallerEnd::LaunchFailed, PIInstallerEnd::InstallFailed,
                     PIInstallerEnd::DirectDownload, PIInstallerEnd::InstalledCopyKept, PIInstallerEnd::NoInstallFolder,
                     PIInstallerEnd::AnotherInstallerRunning, PIInstallerEnd::Quit}) {
        const int status = exitStatusFor(end);
        // Holds in both directions: a launched product gives 0, and no other end may give it.
        EXPECT_EQ(status == 0, end == PIInstallerEnd::ProductLaunched);
        EXPECT_NE(status, 1) << "every end has a status of its own";
        EXPECT_TRUE(ends.insert(end).second);
    }
}

TEST_F(HeadlessInstaller, UninstallRemovesWhatTheInstallationLeftAndThenFindsNothing)
{
    ASSERT_EQ(run({"--headless"}), 0) << outputText();
    const fs::path copy = applications() / "Demo.app";
    // Run as root, the installation puts the desktop entry and icon into the shared data folder,
    // otherwise into the user's own; both lie inside the test's folder.
    const fs::path data = ::geteuid() == 0 ? folder / "usr/local/share" : folder / "home/.local/share";
    const fs::path support = folder / "home/.local/share/com.folvane.demo.installer.headless";
    const std::vector<fs::path> expected = {copy, data / "applications/com.folvane.demo.desktop",
                                            data / "icons/hicolor/256x256/apps/com.folvane.demo.png",
                                            support / "com.folvane.demo"};
    // Checks first that the installation made these items; otherwise their absence after the
    // uninstall would prove nothing.
    for (const auto& item : expected) {
        ASSERT_TRUE(fs::exists(item)) << item << " was not made by the installation";
    }
    std::vector<fs::path> all = expected;
    // This folder is not there after every installation, so it is expected among the removed items
    // only if it exists now.
    if (fs::exists(support / "Fardel")) {
        all.push_back(support / "Fardel");
    }

    // With no display and no terminal to ask on: the option is the answer.
    fs::remove(output());
    EXPECT_EQ(run({"--uninstall"}), uninstalledStatus) << outputText();
    const auto lines = readLines(output());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Demo was uninstalled.");
    for (const auto& item : all) {
        EXPECT_FALSE(fs::exists(item)) << item;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Removed " + item.string()), 1) << outputText();
    }
    // One headline and one line for each item: four items make five lines, and with the Fardel
    // folder there are six. Anything else that was removed or said would show up here.
    EXPECT_EQ(lines.size(), all.size() + 1) << outputText();
    EXPECT_TRUE(fs::exists(support)) << "the installer's own files stay";

    fs::remove(output());
    EXPECT_EQ(run({"--uninstall"}), nothingInstalledStatus) << outputText();
    EXPECT_EQ(readLines(output()), std::vector<std::string>{"Demo is not installed: there is nothing to remove."});
}

TEST_F(HeadlessInstaller, UninstallRefusesWhileTheProductRuns)
{
    placeInstalledCopy();
    const fs::path copy = folder / "opt" / "Demo.app";
    fs::copy_file("/bin/sleep", copy / "Contents/MacOS/sleeper");
    signAsTheDemo(copy); // still a whole copy, so still the installed one
    RunningProcess running(copy / "Contents/MacOS/sleeper", {"60"});
    // Between fork and exec the new process still shows the test program as its executable, and an
    // uninstall in that moment would not see the product running. The error_code overload gives an
    // empty path instead of throwing while the link cannot be read.
    ASSERT_TRUE(waitUntil([&] {
        std::error_code error;
        return fs::read_symlink("/proc/" + std::to_string(running.pid()) + "/exe", error) ==
               copy / "Contents/MacOS/sleeper";
    }));

    EXPECT_EQ(run({"--uninstall"}), uninstallRefusedStatus) << outputText();
    const auto lines = readLines(output());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Demo is running: quit it, then uninstall it.");
    EXPECT_NE(outputText().find("(process " + std::to_string(running.pid()) + ")"), std::string::npos) << outputText();
    EXPECT_TRUE(fs::is_regular_file(copy / "Contents/MacOS/Demo")) << "nothing was removed";

    // With the process gone and nothing else changed, the same command must succeed, which shows
    // that the running process was the reason for the refusal.
    running.stop();
    fs::remove(output());
    EXPECT_EQ(run({"--uninstall"}), uninstalledStatus) << outputText();
    EXPECT_FALSE(fs::exists(copy));
}

TEST_F(HeadlessInstaller, TheBundleFindsItsLibraryInsideItselfWhereverItLies)
{
    // The copy in a folder of its own loads libFardel.so from its own Contents/Frameworks.
    environment.set("LD_DEBUG", "libs");
    // The dynamic loader adds the process id to this name and so writes one file for each process;
    // that is why the loop below goes by the beginning of the name.
    environment.set("LD_DEBUG_OUTPUT", (folder / "loader").string());
    EXPECT_EQ(run({"--help"}), 0);
    // Later child processes should not be traced, so the variable goes as soon as the run is over.
    environment.unset("LD_DEBUG");
    std::string loaded;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        if (entry.path().filename().string().starts_with("loader")) {
            for (const auto& line : readLines(entry.path())) {
                if (line.find("calling init:") != std::string::npos && line.find("libFardel") != std::string::npos) {
                    // "calling init:" has 13 characters and a blank or tab follows, so the path
                    // begins at 14. If several lines match, the last one read wins.
                    loaded = line.substr(line.find("calling init:") + 14);
                }
            }
        }
    }
    ASSERT_FALSE(loaded.empty());
    // Both sides are resolved through symbolic links, because the name ending in .so.1 may be a
    // link to the real library file.
    EXPECT_EQ(fs::canonical(loaded), fs::canonical(bundle / "Contents/Frameworks/libFardel.so.1")) << loaded;

    // Outside a bundle it refuses to run.
    const fs::path loose = folder / "loose";
    fs::create_directories(loose / "bin");
    // Frameworks lies beside bin just as it lies beside MacOS in the bundle, so the library is
    // still found by its relative place and the program gets as far as its own check for a bundle.
    copyTree(bundle / "Contents/Frameworks", loose / "Frameworks");
    fs::copy_file(executable(), loose / "bin/ProductInstaller");
    RunningProcess outside(loose / "bin/ProductInstaller", {}, output());
    EXPECT_EQ(outside.waitForExit(30s), notInABundleStatus);
}

struct NoWindowCase {
    const char* name;
    std::optional<std::string> display;                 // DISPLAY, none: unset
    std::function<void(const fs::path&)> prepareBundle; // changes the installer bundle's copy
    std::string reason;                                 // why the line says it runs in the terminal
};

void PrintTo(const NoWindowCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class HeadlessWithoutWindow : public HeadlessInstaller, public ::testing::WithParamInterface<NoWindowCase> {};

TEST_P(HeadlessWithoutWindow, SaysInOneLineWhyItRunsInTheTerminalAndInstallsThere)
{
    const auto& c = GetParam();
    // With no value given, nothing is changed here: the NoDisplay case relies on the environment
    // that SetUp has prepared.
    if (c.display) {
        environment.set("DISPLAY", *c.display);
    }
    if (c.prepareBundle) {
        c.prepareBundle(bundle);
    }
    EXPECT_EQ(run({}), 0) << outputText();
    // The cases are built before the test's folder exists, so they carry the word BUNDLE where the
    // path belongs.
    const std::string reason = std::regex_replace(c.reason, std::regex("BUNDLE"), bundle.string());
    EXPECT_EQ(count("ProductInstaller: " + reason + ": the installer runs in the terminal\n"), 1) << outputText();
    // The line above counts the full message, this one only its ending, so a second message with
    // another reason would be noticed.
    EXPECT_EQ(count("the installer runs in the terminal"), 1) << outputText();
    EXPECT_TRUE(fs::is_regular_file(applications() / "Demo.app/Contents/MacOS/Demo"));
}

const fs::path windowModule = "Contents/PlugIns/libProductInstallerWindow.so";

// The last two cases also name a display that cannot be opened, yet expect the complaint about the
// module or its library: loading the window module comes before opening the display.
INSTANTIATE_TEST_SUITE_P(
    NoWindow, HeadlessWithoutWindow,
    ::testing::Values(
        NoWindowCase{"NoDisplay", std::nullopt, nullptr, "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
        // No X server listens on display 65000.
        NoWindowCase{"DisplayCannotBeOpened", ":65000", nullptr, "no window can be opened on the display"},
        NoWindowCase{"WindowModuleMissing", ":65000", [](const fs::path& bundle) { fs::remove(bundle / windowModule); },
                     "the window cannot be loaded (BUNDLE/" + windowModule.string() + ": no such module)"},
        NoWindowCase{"WindowLibraryMissing", ":65000",
                     [](const fs::path& bundle) {
                         // Overwrites the window module with one that needs a library no system
                         // has, so the module file exists but cannot be loaded.
                         fs::copy_file(PI_MODULE_FIXTURES_DIR "/window-needing-absent.so", bundle / windowModule,
                                       fs::copy_options::overwrite_existing);
                     },
                     "the window needs libPIProbeAbsent.so.1, which is not installed"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(CommandLineOptions, AreReadFromTheCommandLine)
{
    auto parsed = parseCommandLine({"--headless", "--reinstall", "--on-error=direct", "--install-folder=/srv/apps"});
    // The parser returns either the options or an error text, and the text is read only if the
    // check fails, when the variant holds it.
    ASSERT_TRUE(std::holds_alternative<CommandLineOptions>(parsed)) << std::get<std::string>(parsed);
    const auto& options = std::get<CommandLineOptions>(parsed);
    EXPECT_TRUE(options.headless);
    EXPECT_EQ(options.installedCopyAnswer, InstalledCopyAnswer::Reinstall);
    EXPECT_EQ(options.errorAnswer, FailureAnswer::DirectDownload);
    EXPECT_EQ(options.installFolder, fs::path("/srv/apps"));

    // Giving the same option twice is accepted, while --launch together with --reinstall is
    // refused. A relative folder is taken from the current directory, so the options hold an
    // absolute path.
    auto relative = parseCommandLine({"--install-folder=apps", "--on-error=retry", "--launch", "--launch"});
    ASSERT_TRUE(std::holds_alternative<CommandLineOptions>(relative));
    EXPECT_EQ(std::get<CommandLineOptions>(relative).installFolder, fs::current_path() / "apps");
    EXPECT_EQ(std::get<CommandLineOptions>(relative).errorAnswer, FailureAnswer::TryAgain);
    EXPECT_EQ(std::get<CommandLineOptions>(relative).installedCopyAnswer, InstalledCopyAnswer::Launch);
    EXPECT_FALSE(std::get<CommandLineOptions>(relative).uninstall);

    // --headless may go with --uninstall, unlike --reinstall, which is refused beside it.
    auto uninstall = parseCommandLine({"--uninstall", "--headless"});
    ASSERT_TRUE(std::holds_alternative<CommandLineOptions>(uninstall));
    EXPECT_TRUE(std::get<CommandLineOptions>(uninstall).uninstall);
}

} // namespace
