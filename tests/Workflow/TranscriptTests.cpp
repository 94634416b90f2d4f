// What the installer reports on each of its roads, channel by channel, against the kept
// transcripts (tests/Workflow/transcripts/): every analytics event with its properties, every
// Google Analytics event, the installer's log lines and the install report's fields, as the
// workflow has sent them from its first version on. A change that alters one byte of them
// shows here.

#include "ProductInstaller/App/AppDelegate.h"
#include "ProductInstaller/Telemetry/Statposter/PIStatposter.h"
#include "tests/Unarchiving/ArchiveFixtures.h"
#include "tests/Workflow/ChangedDemoPackages.h"
#include "tests/Workflow/WorkflowFixture.h"
#include "tests/Workflow/WorkflowTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;

namespace {

class Road;

struct RoadCase {
    const char* name;
    std::function<void(Road&)> run;
};

void PrintTo(const RoadCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class Road : public WorkflowTest, public ::testing::WithParamInterface<RoadCase> {
public:
    using WorkflowTest::frontEnd;
    using WorkflowTest::info;
    using WorkflowTest::install;
    using WorkflowTest::setSwitches;

    void serve(const std::string& package) { setSwitches({{"runtime_package", package}}); }
    void serveBytes(const std::string& package, const std::string& bytes)
    {
        writeFile(folder / "packages" / package, bytes);
        serve(package);
    }
    void installWithAnInstalledCopy(InstalledCopyAnswer answer)
    {
        placeDemoCopy(systemApplications() / "Demo.app", "1.2.0");
        frontEnd.answer(std::vector{answer});
        install();
    }
    // The applications folder refuses the copy, and so does the administrator.
    bool refuseTheCopy()
    {
        protection = std::make_unique<UnwritableFolder>(systemApplications());
        if (!protection->holds()) {
            return false;
        }
        writeScript(folder / "launcher", "exit 126");
        environment.set("PI_PRIVILEGED_LAUNCHER", (folder / "launcher").string());
        return true;
    }
    void makeDelegate()
    {
        makeController();
        delegate = newDelegate();
    }
    void TearDown() override
    {
        WorkflowTest::TearDown();
        delegate.reset();
        protection.reset();
    }

    // The transcript as it stood at a moment the road chose (the end of the run otherwise).
    void takeTranscript() { taken = transcriptText(); }

    std::unique_ptr<UnwritableFolder> protection;
    std::unique_ptr<AppDelegate> delegate;
    std::optional<std::string> taken;
    using WorkflowTest::controller;
    using WorkflowTest::folder;
    using WorkflowTest::log;
    using WorkflowTest::makeController;
    using WorkflowTest::report;
    using WorkflowTest::runUntil;
    using WorkflowTest::runUntilEnd;
    using WorkflowTest::simulator;
};

const std::string webPage = "<html><head><title>404 Not Found</title></head><body>Not Found</body></html>\n";

TEST_P(Road, ReportsWhatItAlwaysReported)
{
    // An answer comes once the stages have done what they still do after asking.
    frontEnd.answersWhen = [this] { return !controller || !controller->isWorking(); };
    GetParam().run(*this);
    if (IsSkipped()) {
        return;
    }
    if (!taken && controller) {
        runUntil([&] { return !controller->isWorking(); }, "the workflow's stages to finish");
    }
    // The post-install step waits only so long for the runtime service's second answer.
    runUntil(
        [&] {
            long asked = 0;
            long answered = 0;
            for (const auto& line : log.lines()) {
                asked += line.starts_with("开始请求产品下载地址") ? 1 : 0;
                answered += line.starts_with("结束请求产品下载地址") ? 1 : 0;
            }
            return asked == answered;
        },
        "the runtime service's answers");
    expectTranscript(GetParam().name, taken ? *taken : transcriptText());
}

INSTANTIATE_TEST_SUITE_P(
    Installations, Road,
    ::testing::Values(
        RoadCase{"ZipInstalled", [](Road& t) { t.install(); }},
        RoadCase{"DiskImageInstalled",
                 [](Road& t) {
                     t.serve("Demo.dmg");
                     t.install();
                 }},
        RoadCase{"FlatPackageInstalled",
                 [](Road& t) {
                     t.serve("Demo.pkg");
                     t.install();
                 }},
        RoadCase{"NoPackageAddress",
                 [](Road& t) {
                     t.info.erase("DownloadApplicationPackageURL");
                     t.setSwitches({{"runtime_without_package", true}});
                     t.frontEnd.answer(std::vector{FailureAnswer::Close});
                     t.install();
                 }},
        RoadCase{"PackageNotFound",
                 [](Road& t) {
                     t.setSwitches({{"package_not_found", true}});
                     t.frontEnd.answer(std::vector{FailureAnswer::Close});
                     t.install();
                 }},
        RoadCase{"UnreachableThenTryAgain",
                 [](Road& t) {
                     t.setSwitches({{"runtime_body", "<response><data><download_url>http://127.0.0.1:1/packages/"
                                                     "Demo.zip</download_url></data></response>"}});
                     t.frontEnd.answer(std::vector{FailureAnswer::TryAgain});
                     t.install();
                 }},
        RoadCase{"DirectDownload",
                 [](Road& t) {
                     t.setSwitches({{"package_not_found", true}});
                     t.frontEnd.answer(std::vector{FailureAnswer::DirectDownload});
                     t.install();
                 }},
        RoadCase{"UnsupportedFormat",
                 [](Road& t) {
                     t.serveBytes("Demo.rar", "Rar!");
                     t.frontEnd.answer(std::vector{FailureAnswer::Close});
                     t.install();
                 }},
        RoadCase{"ZipThatIsAWebPage",
                 [](Road& t) {
                     t.serveBytes("Page.zip", webPage);
                     t.frontEnd.answer(std::vector{FailureAnswer::Close});
                     t.install();
                 }},
        RoadCase{"DiskImageThatIsAWebPage",
                 [](Road& t) {
                     t.serveBytes("Page.dmg", webPage);
                     t.frontEnd.answer(std::vector{FailureAnswer::Close});
                     t.install();
                 }},
        RoadCase{"ZipWithoutAnApplication",
                 [](Road& t) {
                     writeZip(t.folder / "packages" / "Empty.zip", {fileItem("ReadMe.txt", "nothing to install")});
                     t.serve("Empty.zip");
                     t.frontEnd.answer(std::vector{FailureAnswer::Close});
                     t.install();
                 }},
        RoadCase{"ZipWithARefusedSignature",
                 [](Road& t) {
                     packChangedDemo("zip", DemoChange::SealRemoved, t.folder / "packages" / "Changed.zip",
                                     t.folder / "packing");
                     t.serve("Changed.zip");
                     t.frontEnd.answer(std::vector{FailureAnswer::Close});
                     t.install();
                 }},
        RoadCase{"InstalledCopyReinstalled",
                 [](Road& t) { t.installWithAnInstalledCopy(InstalledCopyAnswer::Reinstall); }},
        RoadCase{"InstalledCopyLaunched", [](Road& t) { t.installWithAnInstalledCopy(InstalledCopyAnswer::Launch); }},
        RoadCase{"InstalledCopyKept", [](Road& t) { t.installWithAnInstalledCopy(InstalledCopyAnswer::Close); }},
        RoadCase{"ProductThatNeverStarts",
                 [](Road& t) {
                     packDemoThatCannotStart(t.folder / "packages" / "Broken.zip", t.folder / "broken");
                     t.serve("Broken.zip");
                     t.install();
                 }},
        RoadCase{"ConfiguredPostInstallPage",
                 [](Road& t) {
                     t.setSwitches({{"runtime_without_install_url", true}});
                     t.install();
                 }},
        RoadCase{"CopyRefusedAndAnotherFolderChosen",
                 [](Road& t) {
                     if (!t.refuseTheCopy()) {
                         GTEST_SKIP() << "the folder cannot be made unwritable for this user here";
                     }
                     fs::create_directories(t.folder / "chosen");
                     t.frontEnd.answerFolderChooser({t.folder / "chosen"});
                     t.install();
                 }},
        RoadCase{"CopyRefusedAndNoFolderChosen",
                 [](Road& t) {
                     if (!t.refuseTheCopy()) {
                         GTEST_SKIP() << "the folder cannot be made unwritable for this user here";
                     }
                     t.frontEnd.answerFolderChooser({std::nullopt});
                     t.install();
                 }},
        RoadCase{"CloseButtonWhileDownloadingAndAfter",
                 [](Road& t) {
                     t.setSwitches({{"package_rate_limit", 200000}});
                     t.makeController();
                     t.controller->awakeFromNib(PIWindowController::Start::Immediately);
                     t.runUntil([&] { return t.controller->isDownloading(); }, "the download");
                     t.controller->windowShouldClose();
                     t.setSwitches({{"package_rate_limit", 0}});
                     t.runUntilEnd();
                     t.controller->windowShouldClose();
                 }},
        RoadCase{"QuitPromptContinuedThenQuit",
                 [](Road& t) {
                     t.setSwitches({{"package_rate_limit", 100000}});
                     t.makeDelegate();
                     t.report().setEnabled(false);
                     t.controller->awakeFromNib(PIWindowController::Start::Immediately);
                     // The download has begun (its first progress is shown).
                     t.runUntil(
                         [&] {
                             const auto& values = t.frontEnd.progressValues;
                             return t.controller->isDownloading() && !values.empty() && values.back() > 0;
                         },
                         "the download's progress");
                     t.delegate->clickQuitMenuItem();
                     t.frontEnd.click(QuitAnswer::Continue);
                     t.delegate->clickQuitMenuItem();
                     t.frontEnd.click(QuitAnswer::Quit);
                     t.runUntil([&] { return t.frontEnd.stopped == 1; }, "the application to end");
                     // What comes after the quit is no more this process's report.
                     t.takeTranscript();
                     t.setSwitches({{"package_rate_limit", 0}});
                 }},
        RoadCase{"MenuCommands",
                 [](Road& t) {
                     t.makeDelegate();
                     t.delegate->clickAboutMenuItem();
                     t.delegate->clickProductMenuItem();
                     t.delegate->clickPrivacyPolicyMenuItem();
                     t.delegate->clickHelpMenuItem();
                     t.delegate->clickLicenseMenuItem();
                     t.delegate->clickDirectDownloadMenuItem();
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
