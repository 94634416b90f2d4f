// The install workflow from the start to the product's launch: the package kinds, the address
// fallbacks, the failures of the download and unpack stages and Try Again.

#include "ProductInstaller/Telemetry/Statposter/PIStatposter.h"
#include "tests/TestSupport/SmallDisk.h"
#include "tests/Unarchiving/ArchiveFixtures.h"
#include "tests/Workflow/ChangedDemoPackages.h"
#include "tests/Workflow/WorkflowFixture.h"
#include "tests/Workflow/WorkflowTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <cmath>

namespace fs = std::filesystem;

namespace {

using Q = RecordingFrontEnd::Question;

// The workflow's own Google Analytics events, in order (the download mode's verdict comes at
// a time of the library's choosing and is left out).
std::vector<std::string> stageEvents(const std::vector<std::string>& events)
{
    std::vector<std::string> stages;
    for (const auto& event : events) {
        // Events are written as "category / action / label", so "Task /" drops just the category
        // Task, while "Download_Mode" drops whatever begins with that text. The rest keep their
        // order, which the callers compare.
        if (!event.starts_with("Download_Mode") && !event.starts_with("Task /")) {
            stages.push_back(event);
        }
    }
    return stages;
}

// The category of an event, cut at the first space: "Download_Fail / x / -" gives "Download_Fail".
// Without a space, find returns npos and substr hands back the whole string.
std::string firstWord(const std::string& event)
{
    return event.substr(0, event.find(' '));
}

// The events reduced to their categories, after stageEvents has taken out those whose place in the
// order is not fixed. A test can then compare the whole sequence without knowing measured times or
// paths.
std::vector<std::string> categories(const std::vector<std::string>& events)
{
    std::vector<std::string> words;
    for (const auto& event : stageEvents(events)) {
        words.push_back(firstWord(event));
    }
    return words;
}

// The parameter is the package's extension. It picks the demo package of that kind in the
// simulator's packages folder.
class PackageKind : public WorkflowTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(PackageKind, IsInstalledIntoTheApplicationsFolderAndTheProductStartedWithItsParameter)
{
    const std::string package = "Demo." + GetParam();
    // The switch has to be set before install(), because the address is the first stage and
    // install() returns only once the workflow has ended.
    setSwitches({{"runtime_package", package}});
    install();

    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});
    const fs::path installed = systemApplications() / "Demo.app";
    EXPECT_TRUE(fs::is_regular_file(installed / "Contents/MacOS/Demo"));
    // The product is a process of its own and may write its arguments after the workflow has
    // ended, so launchArguments() waits for the record. Without a record the optional is empty and
    // the comparison fails.
    EXPECT_EQ(launchArguments(), std::vector<std::string>{expectedLaunchParameter()});
    EXPECT_EQ(terminateRequests, 1) << "the installer quits after the launch";
    EXPECT_EQ(frontEnd.tryButtonTitle, "Launch");
    EXPECT_TRUE(frontEnd.dialogs.empty());
    EXPECT_EQ(requestsTo("/packages/" + package).empty(), false) << "the runtime service's package";
    // The line above counts requests of whatever method; this one counts HEAD alone, so a second
    // probe of the same package would fail here.
    EXPECT_EQ(requestsTo("/packages/" + package, "HEAD").size(), 1u) << "one probe for the download";
    EXPECT_EQ(defaults->stringForKey("ApplicationInstallDirectory"), installed.string());
    EXPECT_TRUE(fs::is_regular_file(supportFolder() / installerIdentifier / "com.folvane.demo" / package))
        << "the package is kept in the cache";
    EXPECT_EQ(controller->foundApplication(), installed);
    EXPECT_FALSE(controller->isInstalling());
    // The install duration (unpacking and copying) is measured and reported as it was measured.
    const auto placed = eventsOf<InstallationEvents::Installed>();
    // A fatal check, because placed[0] is read next and must exist.
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_GT(placed[0].seconds, 0.0);
    // The report holds text, so the measured time is formatted with two decimals before comparing:
    // 0.4567 seconds must stand there as "0.46".
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", placed[0].seconds);
    EXPECT_EQ(report().value("installtime"), seconds);

    // The post-install page: the runtime service's address with the installer's parameters.
    auto opened = openedAddresses();
    // Exactly one address may have been opened; the check is fatal because opened[0] is used
    // below.
    ASSERT_EQ(opened.size(), 1u);
    // Only the beginning is compared. The value of client_sign is checked no further than its
    // opening brace, so a change in what follows it does not fail here.
    EXPECT_TRUE(opened[0].starts_with(simulator->baseURL() +
                                      "pages/installed?source=runtime&page=welcome&m_nProductID=1001&client_sign={"))
        << opened[0];
    EXPECT_TRUE(log.contains("跳转到安装成功页: " + opened[0]));
    EXPECT_TRUE(log.contains("启动传参：" + expectedLaunchParameter()));

    // The full sequence of a run without failure. An event that is added, missing, doubled or
    // moved fails the comparison, unless stageEvents leaves it out.
    EXPECT_EQ(categories(gaEvents()),
              (std::vector<std::string>{"Download_Number", "Download_Success", "Download_TimeInterval",
                                        "Unarchive_TimeInterval", "Install_Success", "Install_TimeInterval",
                                        "Launch_Success"}));
    EXPECT_TRUE(sawGaEvent("Launch_Success / " + installed.string() + " / -"));

    // The reference has the same name as the method, and that name is already in scope within its
    // own initializer; without this-> the call would refer to the variable.
    PIStatposter& report = this->report();
    EXPECT_EQ(report.value("downstate"), "1000");
    EXPECT_EQ(report.value("installstate"), "2000");
    EXPECT_EQ(report.value("prodstartcode"), "100");
    EXPECT_EQ(report.value("prodcutver"), "1.2.0");
    EXPECT_EQ(report.value("startupproduct"), "1001");
    EXPECT_EQ(report.value("cdnurllist"), simulator->baseURL() + "packages/" + package);
    // The expected size is taken from the served file itself, so rebuilding the demo packages does
    // not break the test.
    EXPECT_EQ(report.value("packagesize"), std::to_string(fs::file_size(folder / "packages" / package)));

    // Each shown value a tenth of a point or more from the one before, with its text.
    ASSERT_FALSE(frontEnd.progressValues.empty());
    // The loop reads both lists with one index, so they must have the same length.
    ASSERT_EQ(frontEnd.progressTexts.size(), frontEnd.progressValues.size());
    // Each text must be its value rounded to one decimal with a percent sign: 12.34 is shown as
    // "12.3%". The doubled percent in the format prints a single one.
    for (size_t i = 0; i < frontEnd.progressValues.size(); ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f%%", frontEnd.progressValues[i]);
        EXPECT_EQ(frontEnd.progressTexts[i], text);
        EXPECT_LE(frontEnd.progressValues[i], 100.0);
        if (i > 0) {
            // The distance is taken without its sign, so a bar that falls back passes as well, as
            // long as it moves by at least a tenth. The first value has nothing before it and is
            // left out.
            EXPECT_GE(std::fabs(frontEnd.progressValues[i] - frontEnd.progressValues[i - 1]), 0.1);
        }
    }
    EXPECT_EQ(frontEnd.stageTexts.front(), "Downloading");
    EXPECT_NE(std::find(frontEnd.stageTexts.begin(), frontEnd.stageTexts.end(), "Installing"),
              frontEnd.stageTexts.end());
}

// The extension serves as the test's name too. GoogleTest accepts only letters, digits and
// underscores there, so a parameter with a dot could not be used as it is.
INSTANTIATE_TEST_SUITE_P(Kinds, PackageKind, ::testing::Values("zip", "dmg", "pkg"),
                         [](const auto& testInfo) { return testInfo.param; });

// Whatever the kind of package, the application in it is installed and started only when it
// passes the assessment; anything else ends on the error path of a failed unpacking, with
// the cause under the dialog's message, nothing in the applications folder or the cache, and
// nothing of what was unpacked left in the temporary folder.
class PackageAssessment : public WorkflowTest,
                          public ::testing::WithParamInterface<std::tuple<std::string, PackedDemoCase>> {};

// One body serves both outcomes: the checks that hold for either come first, then the branch for a
// package that installs, then those for a refused one.
TEST_P(PackageAssessment, OnlyAnApplicationThatPassesIsInstalledAndStarted)
{
    const auto& [kind, c] = GetParam();
    const std::string package = "Changed." + kind;
    // The changed package is written into the folder the simulator serves from, so it has to be
    // there before the run asks for it.
    packChangedDemo(kind, c.change, folder / "packages" / package, folder / "packing");
    setSwitches({{"runtime_package", package}});
    // The answer is laid ready before the run, since install() does not return while a dialog is
    // open. A package that passes leaves it unused, which the check for no dialogs shows.
    frontEnd.answer(std::vector{FailureAnswer::Close});
    install();

    EXPECT_EQ(unpackedFoldersLeft(folder / "tmp", "Changed"), std::vector<std::string>{});
    // Polled rather than looked at once, so that an image whose detaching ends shortly after the
    // workflow still passes.
    EXPECT_TRUE(waitUntil([&] { return entryNames(folder / "run/Volumes").empty(); })) << "an image stays attached";
    if (c.installs) {
        EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});
        EXPECT_TRUE(fs::is_regular_file(systemApplications() / "Demo.app/Contents/MacOS/Demo"));
        EXPECT_EQ(launchArguments(), std::vector<std::string>{expectedLaunchParameter()});
        EXPECT_TRUE(frontEnd.dialogs.empty());
        EXPECT_EQ(report().value("installstate"), "2000");
        return;
    }
    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::InstallFailed});
    // Fatal, because the next lines read dialogs[0].
    ASSERT_EQ(frontEnd.questions(), std::vector<Q>{Q::InstallationFailed});
    EXPECT_EQ(frontEnd.dialogs[0].message, "Please make sure you have Internet connection and try again.");
    EXPECT_EQ(frontEnd.dialogs[0].detail, c.cause);
    EXPECT_TRUE(log.contains(std::string("Installation failed: ") + c.cause));
    EXPECT_EQ(report().value("installstate"), "2003");
    EXPECT_TRUE(sawGaEvent("Install_Fail / 安装失败：程序包解压失败 / " + kind));
    // The log line speaks of DMG whatever the kind; the event above is the one that names the real
    // kind.
    EXPECT_TRUE(log.contains("安装失败：DMG程序包解压失败"));
    // GoogleTest evaluates the streamed message only when the check fails, and then the list has
    // an entry; front() is therefore not called on an empty list.
    EXPECT_TRUE(entryNames(systemApplications()).empty()) << "installed: " << entryNames(systemApplications()).front();
    // Caching comes after unpacking in the order of the stages, so a package refused while
    // unpacking must not even have the cache's folder made.
    EXPECT_FALSE(fs::exists(supportFolder() / installerIdentifier / "com.folvane.demo")) << "cached";
    EXPECT_FALSE(fs::exists(folder / "argv.json")) << "a program of the package was started";
    EXPECT_FALSE(controller->foundApplication());
}

// Combine pairs each kind with each case, and the name joins the two with an underscore, so a
// failure tells both the kind and the change.
INSTANTIATE_TEST_SUITE_P(Packages, PackageAssessment,
                         ::testing::Combine(::testing::ValuesIn(packageKinds()),
                                            ::testing::ValuesIn(packedDemoCases())),
                         [](const auto& testInfo) {
                             return std::get<0>(testInfo.param) + "_" + std::get<1>(testInfo.param).name;
                         });

// A way for the runtime service to give no usable package address, as the switches that make the
// simulator answer so.
struct FallbackCase {
    const char* name;
    nlohmann::json switches;
};

// GoogleTest finds this by the parameter's type when it prints a case, so it must stay in the same
// namespace as the struct. A failure then shows the case's name.
void PrintTo(const FallbackCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class AddressFallback : public WorkflowTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(AddressFallback, DownloadsFromTheConfiguredAddress)
{
    // The same package is served under a second name. Both would install alike, so only the
    // requested path tells which address was taken.
    servePackage("Configured.zip", folder / "packages" / "Demo.zip");
    // The configuration is read from info when the controller is made, so the entry must be set
    // before install().
    info["DownloadApplicationPackageURL"] = simulator->baseURL() + "packages/Configured.zip";
    setSwitches(GetParam().switches);
    install();

    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});
    EXPECT_FALSE(requestsTo("/packages/Configured.zip").empty());
    // Demo.zip is there to be fetched, so this shows that it was not asked for, rather than that
    // it could not be had.
    EXPECT_TRUE(requestsTo("/packages/Demo.zip").empty());
    EXPECT_EQ(launchArguments(), std::vector<std::string>{expectedLaunchParameter()});
}

// The three answers fail at different points: a status of 503, a reply that lacks the package
// element, and a body whose elements are never closed.
INSTANTIATE_TEST_SUITE_P(Answers, AddressFallback,
                         ::testing::Values(FallbackCase{"ServiceDown", {{"runtime_status", 503}}},
                                           FallbackCase{"NoPackageElement", {{"runtime_without_package", true}}},
                                           FallbackCase{"NoXml", {{"runtime_body", "<response><data>"}}}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(WorkflowTest, NoPackageAddressAtAllEndsInTheErrorDialogWithoutADownload)
{
    // Both sources of an address are taken away: the configured one here, the runtime service's by
    // the switch below. With either left, the download would have something to start from.
    info.erase("DownloadApplicationPackageURL");
    setSwitches({{"runtime_without_package", true}});
    frontEnd.answer(std::vector{FailureAnswer::Close});
    install();

    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::InstallFailed});
    EXPECT_EQ(frontEnd.questions(), std::vector<Q>{Q::InstallationFailed});
    EXPECT_EQ(frontEnd.dialogs[0].buttons, (std::vector<std::string>{"Try Again", "Direct Download", "Close"}));
    EXPECT_EQ(frontEnd.dialogs[0].detail, "No address is configured for the package.");
    EXPECT_EQ(controller->installation().task(), nullptr) << "no download handle is made";
    EXPECT_TRUE(log.contains("安装失败：压缩包下载地址为空"));
    EXPECT_TRUE(sawGaEvent("Download_Fail / 安装失败：压缩包下载地址为空 / -"));
    EXPECT_EQ(report().value("downstate"), "1014");
    EXPECT_EQ(frontEnd.tryButtonTitle, "Install");
    EXPECT_EQ(terminateRequests, 0) << "the window stays open";
    EXPECT_FALSE(controller->isInstalling());
    // Looks through the requests of every method, so a mere HEAD probe for a package would fail
    // the test as well.
    for (const auto& request : simulator->requests()) {
        EXPECT_FALSE(request["path"].get<std::string>().starts_with("/packages/")) << request.dump();
    }
}

// A package name and what must come of it. The bytes behind the name are the same in each case, so
// the name alone decides.
struct UnpackCase {
    const char* name;
    std::string package;
    bool installs;
    std::string failureLabel; // the extension as the failure event names it
};

void PrintTo(const UnpackCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class PackageExtension : public WorkflowTest, public ::testing::WithParamInterface<UnpackCase> {};

TEST_P(PackageExtension, DecidesTheUnarchiverWhateverItsCase)
{
    const auto& c = GetParam();
    // Demo.rar and Demo.TAR hold a good zip too. Their failure therefore comes from the extension,
    // not from contents that cannot be unpacked.
    servePackage(c.package, folder / "packages" / "Demo.zip");
    setSwitches({{"runtime_package", c.package}});
    frontEnd.answer(std::vector{FailureAnswer::Close});
    install();

    if (c.installs) {
        EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});
        EXPECT_TRUE(fs::is_directory(systemApplications() / "Demo.app"));
        return;
    }
    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::InstallFailed});
    EXPECT_EQ(frontEnd.questions(), std::vector<Q>{Q::InstallationFailed});
    // The label keeps the extension as it was written: Demo.TAR is reported as "TAR", not "tar",
    // even though the choice of the unarchiver ignores case.
    EXPECT_TRUE(sawGaEvent("Install_Fail / 安装失败：不支持的程序压缩包格式 / " + c.failureLabel));
    EXPECT_TRUE(log.contains("安装失败：不支持的程序压缩包格式"));
    EXPECT_EQ(report().value("installstate"), "2003");
    EXPECT_FALSE(fs::exists(systemApplications() / "Demo.app"));
}

// The case that installs leaves its label empty, because the test returns before looking at it.
INSTANTIATE_TEST_SUITE_P(Extensions, PackageExtension,
                         ::testing::Values(UnpackCase{"ZipInCapitals", "DEMO.ZIP", true, ""},
                                           UnpackCase{"Unsupported", "Demo.rar", false, "rar"},
                                           UnpackCase{"UnsupportedInCapitals", "Demo.TAR", false, "TAR"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Packages that do not unpack, and why the dialog says they did not: a web page where the
// package should be, and a temporary folder too small to unpack into. Nothing of what was
// unpacked stays in the temporary folder.
struct UnpackFailureCase {
    const char* name;
    std::string package;          // as the runtime service names it
    std::string body;             // its bytes; empty: the demo package of its kind
    std::uint64_t spareDiskBytes; // a temporary folder with this much room beside the package (0: the usual one)
    std::string cause;            // "{TMP}" stands for the temporary folder
    // The failure's events: the unpacking failed, or (a copy out of a disk image that failed)
    // no application arrived.
    std::string failure = "安装失败：程序包解压失败";
    std::string logLine = "安装失败：DMG程序包解压失败";
};

void PrintTo(const UnpackFailureCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class UnpackFailure : public WorkflowTest, public ::testing::WithParamInterface<UnpackFailureCase> {};

TEST_P(UnpackFailure, EndsInTheErrorDialogThatSaysWhy)
{
    const auto& c = GetParam();
    // The extension without its dot: in "Full.dmg" the last dot is at 4, so the text from 5 on is
    // "dmg". It also picks the demo package to copy when the case has no body.
    const std::string kind = c.package.substr(c.package.rfind('.') + 1);
    const fs::path served = folder / "packages" / c.package;
    if (c.body.empty()) {
        servePackage(c.package, folder / "packages" / ("Demo." + kind));
    } else {
        writeFile(served, c.body);
    }
    // Declared outside the branch so that the disk lasts to the end of the body: the search for
    // leftovers below still looks at it, and it is gone before TearDown runs.
    std::optional<SmallDisk> disk;
    if (c.spareDiskBytes > 0) {
        // The downloaded package takes room in the temporary folder as well, so its size is added
        // to the spare bytes. With the spare bytes alone, the download could run out of space
        // before the unpacking began.
        disk.emplace(folder / "tmp", fs::file_size(served) + c.spareDiskBytes);
        if (!disk->mounted()) {
            // Where such a disk cannot be mounted the case is skipped, not failed, since nothing
            // about the installer has been tested yet.
            GTEST_SKIP() << "no small disk for the temporary folder here (" << disk->failure() << ")";
        }
    }
    setSwitches({{"runtime_package", c.package}});
    frontEnd.answer(std::vector{FailureAnswer::Close});
    install();

    std::string cause = c.cause;
    // The cases are made before a test has its fresh folder, so they carry a placeholder. Its five
    // characters are replaced here by the real path; a cause without it stays as it is.
    if (auto at = cause.find("{TMP}"); at != std::string::npos) {
        cause.replace(at, 5, (folder / "tmp").string());
    }
    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::InstallFailed});
    ASSERT_EQ(frontEnd.questions(), std::vector<Q>{Q::InstallationFailed});
    EXPECT_EQ(frontEnd.dialogs[0].detail, cause);
    EXPECT_TRUE(log.contains("Installation failed: " + cause));
    const auto events = gaEvents();
    // Only the category and action are compared, because the label is not the same for each case.
    // The events are printed if none matches.
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const std::string& event) {
        return event.starts_with("Install_Fail / " + c.failure + " / ");
    })) << ::testing::PrintToString(events);
    EXPECT_TRUE(log.contains(c.logLine));
    EXPECT_EQ(report().value("installstate"), "2003");
    // The stem is the name up to its last dot, "Full" for "Full.zip"; the folders unpacked from
    // the package are looked for by it.
    const std::string stem = c.package.substr(0, c.package.rfind('.'));
    EXPECT_EQ(unpackedFoldersLeft(folder / "tmp", stem), std::vector<std::string>{});
    EXPECT_TRUE(entryNames(systemApplications()).empty());
}

// Served under each of the three extensions, so the name picks an unarchiver that should work and
// the bytes alone make it fail.
const std::string webPage = "<html><head><title>404 Not Found</title></head><body>Not Found</body></html>\n";

// A spare size of 0 keeps the usual temporary folder, and an empty body takes the demo package.
// The sizes are in bytes: 256 << 10 is 262144, and 640 << 10 is 655360.
INSTANTIATE_TEST_SUITE_P(
    Causes, UnpackFailure,
    ::testing::Values(
        UnpackFailureCase{"ZipThatIsAWebPage", "Page.zip", webPage, 0, "The package is not an archive."},
        UnpackFailureCase{"DiskImageThatIsAWebPage", "Page.dmg", webPage, 0, "The package is not an archive."},
        UnpackFailureCase{"FlatPackageThatIsAWebPage", "Page.pkg", webPage, 0, "The package is not an archive."},
        UnpackFailureCase{"ZipOnAFullDisk", "Full.zip", "", 256 << 10, "There is not enough space in {TMP}."},
        UnpackFailureCase{"DiskImageOnAFullDisk", "Full.dmg", "", 256 << 10, "There is not enough space in {TMP}.",
                          "安装失败：解压程序包不存在", "安装失败：解压程序包不存在"},
        // Too small for the expanded package, and big enough for that but not for
        // its payload's contents (cpio, which tells no reason, fails then).
        UnpackFailureCase{"FlatPackageOnAFullDisk", "Full.pkg", "", 256 << 10, "There is not enough space in {TMP}."},
        UnpackFailureCase{"FlatPackagePayloadOnAFullDisk", "Full.pkg", "", 640 << 10,
                          "There is not enough space in {TMP}."}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(WorkflowTest, AFailedDownloadIsTriedAgainFromTheConfiguredAddress)
{
    // The runtime service names a package on a port where nobody answers.
    setSwitches({{"runtime_body", "<response><data><download_url>http://127.0.0.1:1/packages/Demo.zip"
                                  "</download_url></data></response>"}});
    // One answer is enough, because the second download is expected to succeed; the check for a
    // single question below confirms it.
    frontEnd.answer(std::vector{FailureAnswer::TryAgain});
    install();

    ASSERT_EQ(frontEnd.questions(), std::vector<Q>{Q::InstallationFailed});
    EXPECT_EQ(frontEnd.dialogs[0].detail, "The network was lost.") << "nobody answers on that port";
    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});
    EXPECT_FALSE(requestsTo("/packages/Demo.zip").empty()) << "Try Again takes the configured address";
    // The first attempt went to another port and never reached the simulator, so the one probe
    // seen here belongs to the second download.
    EXPECT_EQ(requestsTo("/packages/Demo.zip", "HEAD").size(), 1u) << "one probe for the download";
    EXPECT_TRUE(log.contains("安装失败：压缩包下载失败"));
    EXPECT_EQ(controller->installation().tryCount(), 1);
    EXPECT_EQ(report().value("retrytips"), "1");
    // The report tells of the second download, not of the failed first one.
    EXPECT_EQ(report().value("cdnurllist"), simulator->baseURL() + "packages/Demo.zip");
    EXPECT_EQ(report().value("downstate"), "1000");
    EXPECT_EQ(launchArguments(), std::vector<std::string>{expectedLaunchParameter()});
    const auto events = stageEvents(gaEvents());
    // Fatal, because the first three events are read by index. Later ones belong to the second
    // attempt and are not compared here.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(firstWord(events[0]), "Download_Number");
    // The rest of the label is left open; only the category and the action are fixed.
    EXPECT_TRUE(events[1].starts_with("Download_Fail / 安装失败：压缩包下载失败 / ")) << events[1];
    EXPECT_EQ(events[2], "Error / Error_TryAgain / -");
}

TEST_F(WorkflowTest, DirectDownloadHandsThePackageAddressToTheBrowser)
{
    // The runtime service still names the package, but fetching it fails. That brings up the
    // dialog while there is an address to hand over.
    setSwitches({{"package_not_found", true}});
    frontEnd.answer(std::vector{FailureAnswer::DirectDownload});
    install();

    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::DirectDownload});
    // The comparison covers the whole list, so it also shows that no post-install page was opened.
    EXPECT_EQ(openedAddresses(), std::vector<std::string>{simulator->baseURL() + "packages/Demo.zip"});
    EXPECT_EQ(report().value("browserdown"), "1");
    EXPECT_EQ(frontEnd.tryButtonTitle, "Install");
}

TEST_F(WorkflowTest, EveryStageRunsOnTheInstallationsWorkerNeverOnTheMainThread)
{
    install();
    ASSERT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});

    const auto told = events();
    const auto threads = tellingThreads();
    // The events and their threads are two lists matched by position. A different length would
    // pair an event with the wrong thread, so the check is fatal.
    ASSERT_EQ(told.size(), threads.size());
    std::vector<InstallationStage> stages;
    // Empty until the first stage is seen. From then on each stage is compared with the one before
    // it, which holds for the whole run only if they all share a thread.
    std::optional<std::thread::id> worker;
    for (size_t i = 0; i < told.size(); ++i) {
        if (const auto* began = std::get_if<InstallationEvents::StageBegan>(&told[i])) {
            stages.push_back(began->stage);
            EXPECT_FALSE(threads[i].isMainThread) << "stage " << static_cast<int>(began->stage);
            // The test's own thread runs the main loop, so this checks the recorded identity
            // independently of the flag above.
            EXPECT_NE(threads[i].id, std::this_thread::get_id());
            if (worker) {
                EXPECT_EQ(threads[i].id, *worker) << "every stage on the one worker";
            }
            worker = threads[i].id;
        }
    }
    using S = InstallationStage;
    // The complete order of a run that succeeds; a stage that is skipped, repeated or moved fails
    // here.
    EXPECT_EQ(stages,
              (std::vector<S>{S::Address, S::Download, S::Unpack, S::Cache, S::Place, S::Launch, S::PostInstallPage}));
    EXPECT_EQ(controller->installation().stagesOffTheWorker(), 0) << "the stage runner's own check";
}

TEST_F(WorkflowTest, TheCloseButtonMiniaturizesWhileDownloadingAndQuitsOnceTheProductIsThere)
{
    // The download is slowed down so that it is still going on when the close button is tried.
    setSwitches({{"package_rate_limit", 200000}});
    // The steps are taken one by one instead of through install(), which would return only after
    // the end, when nothing is downloading any more.
    makeController();
    controller->awakeFromNib(PIWindowController::Start::Immediately);
    runUntil([&] { return controller->isDownloading(); }, "the download");
    // False means that the window does not close by itself. The answer is the same in both halves
    // of the test; what differs is whether the window is miniaturized or the installer is asked to
    // quit.
    EXPECT_FALSE(controller->windowShouldClose());
    EXPECT_EQ(frontEnd.miniaturized, 1);
    EXPECT_EQ(terminateRequests, 0);
    EXPECT_TRUE(controller->isDownloading()) << "the download goes on";
    setSwitches({{"package_rate_limit", 0}});
    runUntilEnd();
    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});

    // The launch has already asked the installer to quit, so the count is taken first and only the
    // close button's own request is measured.
    const int before = terminateRequests;
    EXPECT_FALSE(controller->windowShouldClose());
    EXPECT_EQ(terminateRequests, before + 1);
    EXPECT_EQ(frontEnd.miniaturized, 1);
}

} // namespace

// The package's server stops sending for longer than the stall time, then goes on: the stage
// text says that the installer waits for the network and will retry, and goes back to
// "Downloading" once bytes come again; the install ends as usual.
TEST_F(WorkflowTest, AStalledDownloadSaysItWaitsForTheNetworkUntilBytesComeAgain)
{
    // Two answers stall: the library's probe (a GET that it ends after the head) and the
    // download's own.
    setSwitches({{"package_ranges", false},
                 {"package_stall_after", 20000},
                 {"package_stall_ms", 8000},
                 {"package_stall_count", 2}});
    install();

    EXPECT_EQ(ends, std::vector<PIInstallerEnd>{PIInstallerEnd::ProductLaunched});
    const auto& texts = frontEnd.stageTexts;
    // Each search begins where the last one ended, so the three together prove an order: waiting,
    // then downloading, then installing. Other texts may lie between.
    const auto waiting = std::find(texts.begin(), texts.end(), "Waiting for the network; will retry");
    ASSERT_NE(waiting, texts.end()) << ::testing::PrintToString(texts);
    // Starting from the waiting text matters, since "Downloading" was also shown when the download
    // began and a search from the start would find that one.
    const auto back = std::find(waiting, texts.end(), "Downloading");
    ASSERT_NE(back, texts.end()) << "the waiting text never went: " << ::testing::PrintToString(texts);
    EXPECT_NE(std::find(back, texts.end(), "Installing"), texts.end()) << ::testing::PrintToString(texts);
    // Told once, and ended once, in that order.
    EXPECT_EQ(eventsOf<InstallationEvents::DownloadStalled>().size(), 1u);
    // Two answers stall but only one stall and one resumption are told: the probe's must not be
    // reported as the download's.
    EXPECT_EQ(eventsOf<InstallationEvents::DownloadResumed>().size(), 1u);
}
