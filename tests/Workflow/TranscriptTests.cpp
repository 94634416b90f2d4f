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

// Declared ahead because RoadCase stores a function that takes a Road&, while Road in turn derives
// from WithParamInterface<RoadCase>.
class Road;

// The name does double duty: it becomes the test's suffix, so it must be unique and made of
// letters and digits, and it picks the kept transcript NAME.txt. Renaming a case therefore means
// renaming its transcript too.
struct RoadCase {
    const char* name;
    // Gets the fixture after SetUp, prepares the simulator and the answers, and drives the run;
    // the comparison is left to the test body.
    std::function<void(Road&)> run;
};

// GoogleTest finds this by argument-dependent lookup when it prints the parameter; its fallback
// would be a dump of the object's bytes.
void PrintTo(const RoadCase& c, std::ostream* stream)
{
    *stream << c.name;
}

// The using-declarations make the fixture's members public here, because the roads are lambdas
// outside the class and could not reach protected ones.
class Road : public WorkflowTest, public ::testing::WithParamInterface<RoadCase> {
public:
    using WorkflowTest::frontEnd;
    using WorkflowTest::info;
    using WorkflowTest::install;
    using WorkflowTest::setSwitches;

    // Changes only which name the runtime service hands out; a file of that name has to lie among
    // the simulator's packages, which is why serveBytes writes it first.
    void serve(const std::string& package) { setSwitches({{"runtime_package", package}}); }
    void serveBytes(const std::string& package, const std::string& bytes)
    {
        writeFile(folder / "packages" / package, bytes);
        serve(package);
    }
    // Puts version 1.2.0 where the installation will look, against the 1.0.0 the installer is
    // configured with, and queues the one answer before the run starts.
    void installWithAnInstalledCopy(InstalledCopyAnswer answer)
    {
        placeDemoCopy(systemApplications() / "Demo.app", "1.2.0");
        frontEnd.answer(std::vector{answer});
        install();
    }
    // The applications folder refuses the copy, and so does the administrator.
    bool refuseTheCopy()
    {
        // Kept in a member, not a local, because the folder must stay unwritable during the whole
        // run and not just during this call.
        protection = std::make_unique<UnwritableFolder>(systemApplications());
        // File permissions do not bind every user. Where they do not, the copy would succeed and
        // the transcript would be another road's, so the caller skips the test on false.
        if (!protection->holds()) {
            return false;
        }
        // The launcher put in place through the environment runs nothing it is given and ends with
        // status 126, so the copy is not made with higher rights either.
        writeScript(folder / "launcher", "exit 126");
        environment.set("PI_PRIVILEGED_LAUNCHER", (folder / "launcher").string());
        return true;
    }
    // The controller comes first: newDelegate dereferences it and takes the report and the
    // telemetry that makeController sets up.
    void makeDelegate()
    {
        makeController();
        delegate = newDelegate();
    }
    void TearDown() override
    {
        // The base class waits here for stages still at work, so the folder's protection is lifted
        // only afterwards; a late stage must not suddenly find the folder writable.
        WorkflowTest::TearDown();
        delegate.reset();
        protection.reset();
    }

    // The transcript as it stood at a moment the road chose (the end of the run otherwise).
    void takeTranscript() { taken = transcriptText(); }

    std::unique_ptr<UnwritableFolder> protection;
    // Set only by the roads that click menu items; the others drive the controller alone.
    std::unique_ptr<AppDelegate> delegate;
    // Empty unless the road called takeTranscript; the test then builds the text itself after its
    // waits.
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

// Stands for what a server may send in place of a package. Two roads serve the same bytes, once as
// .zip and once as .dmg, so that their transcripts differ only by the road taken for the format.
const std::string webPage = "<html><head><title>404 Not Found</title></head><body>Not Found</body></html>\n";

// Runs the road, waits until stages and runtime service have nothing more to add, and only then
// compares. Without the two waits the transcript would depend on timing.
TEST_P(Road, ReportsWhatItAlwaysReported)
{
    // An answer comes once the stages have done what they still do after asking.
    frontEnd.answersWhen = [this] { return !controller || !controller->isWorking(); };
    // The road may leave the controller unmade until it installs; the condition above therefore
    // treats a missing controller as having no work left.
    GetParam().run(*this);
    // GTEST_SKIP inside a road returns from its lambda only, so the test has to notice the skip
    // itself; otherwise it would compare the transcript of a run that never took place.
    if (IsSkipped()) {
        return;
    }
    // A road that took its transcript early has fixed its text already, and nothing later can
    // change it, so this wait is left out.
    if (!taken && controller) {
        runUntil([&] { return !controller->isWorking(); }, "the workflow's stages to finish");
    }
    // The post-install step waits only so long for the runtime service's second answer.
    runUntil(
        [&] {
            // Both counts start from zero at every check, since the whole log is read again each
            // time.
            long asked = 0;
            long answered = 0;
            for (const auto& line : log.lines()) {
                asked += line.starts_with("开始请求产品下载地址") ? 1 : 0;
                answered += line.starts_with("结束请求产品下载地址") ? 1 : 0;
            }
            // With two requests begun and one ended the counts are 2 and 1, and the wait goes on;
            // a run that never asked has 0 and 0 and passes at once.
            return asked == answered;
        },
        "the runtime service's answers");
    // transcriptText reads the log and the report as they are now, so it must stay below both
    // waits.
    expectTranscript(GetParam().name, taken ? *taken : transcriptText());
}

// Roads that use install() queue their answers first, because install() returns only once the
// installation has ended and a dialog without an answer would hold it up until the time limit.
INSTANTIATE_TEST_SUITE_P(
    Installations, Road,
    ::testing::Values(
        RoadCase{"ZipInstalled", [](Road& road) { road.install(); }},
        RoadCase{"DiskImageInstalled",
                 [](Road& road) {
                     road.serve("Demo.dmg");
                     road.install();
                 }},
        RoadCase{"FlatPackageInstalled",
                 [](Road& road) {
                     road.serve("Demo.pkg");
                     road.install();
                 }},
        RoadCase{"NoPackageAddress",
                 [](Road& road) {
                     // Both sources of an address are emptied, the bundle's own key here and the
                     // service's answer by the switch. The key must go before install(), which
                     // builds the bundle from info.
                     road.info.erase("DownloadApplicationPackageURL");
                     road.setSwitches({{"runtime_without_package", true}});
                     road.frontEnd.answer(std::vector{FailureAnswer::Close});
                     road.install();
                 }},
        RoadCase{"PackageNotFound",
                 [](Road& road) {
                     road.setSwitches({{"package_not_found", true}});
                     road.frontEnd.answer(std::vector{FailureAnswer::Close});
                     road.install();
                 }},
        RoadCase{"UnreachableThenTryAgain",
                 [](Road& road) {
                     // Replaces the service's whole answer, so that the address leads to port 1 of
                     // this machine, where normally nothing listens: the connection itself fails,
                     // unlike the missing package of the road above.
                     road.setSwitches({{"runtime_body", "<response><data><download_url>http://127.0.0.1:1/packages/"
                                                        "Demo.zip</download_url></data></response>"}});
                     road.frontEnd.answer(std::vector{FailureAnswer::TryAgain});
                     road.install();
                 }},
        RoadCase{"DirectDownload",
                 [](Road& road) {
                     // The same failure as in PackageNotFound; only the answer differs, so
                     // comparing the two transcripts shows what that button adds.
                     road.setSwitches({{"package_not_found", true}});
                     road.frontEnd.answer(std::vector{FailureAnswer::DirectDownload});
                     road.install();
                 }},
        RoadCase{"UnsupportedFormat",
                 [](Road& road) {
                     road.serveBytes("Demo.rar", "Rar!");
                     road.frontEnd.answer(std::vector{FailureAnswer::Close});
                     road.install();
                 }},
        RoadCase{"ZipThatIsAWebPage",
                 [](Road& road) {
                     // The server delivers this file whole, so the download has no reason to fail;
                     // the fault lies in the contents alone.
                     road.serveBytes("Page.zip", webPage);
                     road.frontEnd.answer(std::vector{FailureAnswer::Close});
                     road.install();
                 }},
        RoadCase{"DiskImageThatIsAWebPage",
                 [](Road& road) {
                     road.serveBytes("Page.dmg", webPage);
                     road.frontEnd.answer(std::vector{FailureAnswer::Close});
                     road.install();
                 }},
        RoadCase{"ZipWithoutAnApplication",
                 [](Road& road) {
                     // A well-formed archive that unpacks but holds one text file and no
                     // application bundle.
                     writeZip(road.folder / "packages" / "Empty.zip", {fileItem("ReadMe.txt", "nothing to install")});
                     road.serve("Empty.zip");
                     road.frontEnd.answer(std::vector{FailureAnswer::Close});
                     road.install();
                 }},
        RoadCase{"ZipWithARefusedSignature",
                 [](Road& road) {
                     // The changed demo is built in a folder of its own and only the finished
                     // archive lands among the served packages.
                     packChangedDemo("zip", DemoChange::SealRemoved, road.folder / "packages" / "Changed.zip",
                                     road.folder / "packing");
                     road.serve("Changed.zip");
                     road.frontEnd.answer(std::vector{FailureAnswer::Close});
                     road.install();
                 }},
        RoadCase{"InstalledCopyReinstalled",
                 [](Road& road) { road.installWithAnInstalledCopy(InstalledCopyAnswer::Reinstall); }},
        RoadCase{"InstalledCopyLaunched",
                 [](Road& road) { road.installWithAnInstalledCopy(InstalledCopyAnswer::Launch); }},
        RoadCase{"InstalledCopyKept", [](Road& road) { road.installWithAnInstalledCopy(InstalledCopyAnswer::Close); }},
        RoadCase{"ProductThatNeverStarts",
                 [](Road& road) {
                     // No answer is queued: this road has to come to its end without asking
                     // anything.
                     packDemoThatCannotStart(road.folder / "packages" / "Broken.zip", road.folder / "broken");
                     road.serve("Broken.zip");
                     road.install();
                 }},
        RoadCase{"ConfiguredPostInstallPage",
                 [](Road& road) {
                     road.setSwitches({{"runtime_without_install_url", true}});
                     road.install();
                 }},
        RoadCase{"CopyRefusedAndAnotherFolderChosen",
                 [](Road& road) {
                     if (!road.refuseTheCopy()) {
                         GTEST_SKIP() << "the folder cannot be made unwritable for this user here";
                     }
                     // The folder is created beforehand so that the chooser's answer names one
                     // that exists and can be written.
                     fs::create_directories(road.folder / "chosen");
                     road.frontEnd.answerFolderChooser({road.folder / "chosen"});
                     road.install();
                 }},
        RoadCase{"CopyRefusedAndNoFolderChosen",
                 [](Road& road) {
                     if (!road.refuseTheCopy()) {
                         GTEST_SKIP() << "the folder cannot be made unwritable for this user here";
                     }
                     // An empty optional is the chooser closed without a choice.
                     road.frontEnd.answerFolderChooser({std::nullopt});
                     road.install();
                 }},
        RoadCase{"CloseButtonWhileDownloadingAndAfter",
                 [](Road& road) {
                     // Slows the package down so that the download is still running when the
                     // button is clicked; at full speed it could be over before the wait below
                     // sees it.
                     road.setSwitches({{"package_rate_limit", 200000}});
                     road.makeController();
                     // Started directly because install() would return only after the end, too
                     // late for a click during the download.
                     road.controller->awakeFromNib(PIWindowController::Start::Immediately);
                     road.runUntil([&] { return road.controller->isDownloading(); }, "the download");
                     road.controller->windowShouldClose();
                     // Lifting the limit lets the rest arrive quickly; the second click then meets
                     // an ended installation.
                     road.setSwitches({{"package_rate_limit", 0}});
                     road.runUntilEnd();
                     road.controller->windowShouldClose();
                 }},
        RoadCase{"QuitPromptContinuedThenQuit",
                 [](Road& road) {
                     // Half the rate of the road above, as the download has to last through two
                     // prompts.
                     road.setSwitches({{"package_rate_limit", 100000}});
                     road.makeDelegate();
                     // Must follow makeDelegate: report() records a failure while no controller
                     // has been made.
                     road.report().setEnabled(false);
                     road.controller->awakeFromNib(PIWindowController::Start::Immediately);
                     // The download has begun (its first progress is shown).
                     road.runUntil(
                         [&] {
                             // isDownloading() alone may hold before anything has arrived, so a
                             // last progress value above zero is required as well.
                             const auto& values = road.frontEnd.progressValues;
                             return road.controller->isDownloading() && !values.empty() && values.back() > 0;
                         },
                         "the download's progress");
                     // The first prompt is answered with Continue and must leave the download
                     // running, so that the second one is asked in the same state and its Quit
                     // ends the application.
                     road.delegate->clickQuitMenuItem();
                     road.frontEnd.click(QuitAnswer::Continue);
                     road.delegate->clickQuitMenuItem();
                     road.frontEnd.click(QuitAnswer::Quit);
                     road.runUntil([&] { return road.frontEnd.stopped == 1; }, "the application to end");
                     // What comes after the quit is no more this process's report.
                     road.takeTranscript();
                     // The transcript is already taken; this only keeps TearDown's wait for the
                     // stages from lasting as long as the slowed download would.
                     road.setSwitches({{"package_rate_limit", 0}});
                 }},
        RoadCase{"MenuCommands",
                 [](Road& road) {
                     // No installation is started, so the commands are reported without an
                     // installation's events around them.
                     road.makeDelegate();
                     road.delegate->clickAboutMenuItem();
                     road.delegate->clickProductMenuItem();
                     road.delegate->clickPrivacyPolicyMenuItem();
                     road.delegate->clickHelpMenuItem();
                     road.delegate->clickLicenseMenuItem();
                     road.delegate->clickDirectDownloadMenuItem();
                 }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
