// PIWindowController: the installed product (is it there, is it running), the options and
// error dialogs, the product's launch and the post-install page.

#include "ProductInstaller/PIWindowController.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Configuration/PILaunchParams.h"
#include "ProductInstaller/Configuration/StringExtensions.h"
#include "ProductInstaller/DataCollection/ClientIdentifier.h"
#include "ProductInstaller/DataCollection/PISensorEvents.h"
#include "ProductInstaller/Localization/Localized.h"
#include "ProductInstaller/PIFileChecks.h"
#include "ProductInstaller/PIReporting.h"
#include "ProductInstaller/Platform/ApplicationLauncher.h"
#include "ProductInstaller/Platform/FileViewer.h"
#include "ProductInstaller/Platform/MainQueue.h"
#include "ProductInstaller/Platform/OpenURL.h"
#include "ProductInstaller/Platform/Pause.h"
#include "ProductInstaller/Platform/RunningApplications.h"
#include "ProductInstaller/Platform/UserAccount.h"
#include "ProductInstaller/Platform/UserDefaults.h"
#include "Support/FileNames.h"
#include "Support/Log.h"
#include "Support/StandardFolders.h"

#include <future>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Despite its name, the value under this key is the path of the application itself. launch writes
// it and checkApplicationHasInstalled reads it at the next look.
constexpr char installDirectoryKey[] = "ApplicationInstallDirectory";
// Counts the first try too: 11 runs with 10 pauses between them, so about 10 seconds of waiting at
// most.
constexpr int launchAttempts = 11;
constexpr auto launchRetryDelay = 1000ms;
// Together with the pause below this bounds the wait for the web page's address: 30 * 100 ms = 3
// seconds.
constexpr int installJumpPauses = 30;
constexpr auto installJumpPause = 100ms;

fs::path applicationsFolder(PIWindowController::Domain domain)
{
    // Every domain other than User, so both System and Local, leads to the system-wide folder.
    return domain == PIWindowController::Domain::User ? StandardFolders::userApplications()
                                                      : StandardFolders::systemApplications();
}

// The attributes of a file as a dictionary's description, for the launch failure's report.
std::string fileAttributesDescription(const fs::path& path)
{
    struct stat status {};
    // lstat describes a link itself, not its target, so a bundle replaced by a link shows up as
    // one in the report.
    if (::lstat(path.c_str(), &status) != 0) {
        return "(null)";
    }
    const char* type = S_ISDIR(status.st_mode) ? "NSFileTypeDirectory"
                       : S_ISLNK(status.st_mode) ? "NSFileTypeSymbolicLink"
                       : S_ISREG(status.st_mode) ? "NSFileTypeRegular"
                                                 : "NSFileTypeUnknown";
    char permissions[16];
    // The mask drops the file type bits: a mode of 0100755 is printed as "755". At most four octal
    // digits remain, which fit the buffer.
    std::snprintf(permissions, sizeof permissions, "%o", status.st_mode & 07777);
    return std::string("{\n    NSFileGroupOwnerAccountID = ") + std::to_string(status.st_gid) +
           ";\n    NSFileModificationDate = " + std::to_string(status.st_mtime) +
           ";\n    NSFileOwnerAccountID = " + std::to_string(status.st_uid) +
           ";\n    NSFilePosixPermissions = " + permissions + ";\n    NSFileSize = " + std::to_string(status.st_size) +
           ";\n    NSFileType = " + type + ";\n}";
}

std::shared_ptr<PIDialogBox> makeDialog(const std::string& identifier, const std::string& title,
                                        const std::string& message)
{
    auto dialog = std::make_shared<PIDialogBox>();
    dialog->setIdentifier(identifier);
    dialog->setTitle(title);
    dialog->setMessage(message);
    return dialog;
}

} // namespace

// Tells whether the item at a path is the product to install. The identifier must be equal to the
// configured one, and compareVersion must place its version no later than the configured version,
// so a newer copy is not taken for an installed one.
bool PIWindowController::isProductApplication(const fs::path& path) const
{
    if (!itemExists(path)) {
        return false;
    }
    auto bundle = Bundle::open(path);
    if (!bundle) {
        return false;
    }
    auto identifier = bundle->bundleIdentifier();
    auto wanted = installApplicationID(configuration_);
    if (!identifier || !wanted || *identifier != *wanted) {
        return false;
    }
    return compareVersion(bundleShortVersion(*bundle), installApplicationVersion(configuration_)) <= 0;
}

// Looks in three places and stops at the first match: the path stored by the last successful
// launch, the system-wide folder, then the user's folder. The old result is cleared first, so
// finding nothing leaves it empty.
void PIWindowController::checkApplicationHasInstalled()
{
    setFoundApplicationURL(std::nullopt);
    if (auto stored = defaults_.stringForKey(installDirectoryKey)) {
        const fs::path application = *stored;
        // The stored path may be out of date, so it has to pass the same test as any other
        // candidate; otherwise the search goes on to the standard folders.
        if (fileExtension(application.filename().string()) == "app" && isProductApplication(application)) {
            setFoundApplicationURL(application);
            return;
        }
    }
    checkStandardApplicationHasInstalled(Domain::System);
    if (!foundApplicationURL()) {
        checkStandardApplicationHasInstalled(Domain::User);
    }
}

// Looks only at the folder's direct entries, not at applications in subfolders. With several
// matches the first one met wins, and the order of a directory walk is not defined.
void PIWindowController::checkStandardApplicationHasInstalled(Domain domain)
{
    const fs::path folder = applicationsFolder(domain);
    if (folder.empty()) {
        return;
    }
    std::error_code error;
    // A folder that is missing or cannot be read sets the error, and the loop ends without a
    // match.
    for (fs::directory_iterator entry(fs::absolute(folder, error), error), end; !error && entry != end;
         entry.increment(error)) {
        if (isProductApplication(entry->path())) {
            setFoundApplicationURL(entry->path());
            return;
        }
    }
}

// Root installs for every user of the machine, into the system-wide applications folder (the
// per-user one when there is no system-wide folder); anyone else installs for themself, into
// the per-user folder, which needs no administrator's password. A folder that turns out not
// to be writable is still written with administrator rights (install).
std::optional<fs::path> PIWindowController::applicationURL() const
{
    const bool forEveryUser = UserAccount::isAdministrator();
    fs::path folder = applicationsFolder(forEveryUser ? Domain::Local : Domain::User);
    if (folder.empty()) {
        return std::nullopt;
    }
    if (forEveryUser && !itemExists(folder)) {
        folder = applicationsFolder(Domain::User);
        if (folder.empty()) {
            return std::nullopt;
        }
    }
    // Only the per-user folder can still be missing here, because a missing system-wide folder has
    // been replaced by it above. So nothing is created system-wide.
    if (!itemExists(folder)) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) {
            SystemLog::write(error.message());
            return std::nullopt;
        }
    }
    return folder;
}

// Prefers the name in the bundle that was found, so that the dialog shows the name the user knows,
// then the configured name, and an empty text when neither exists.
std::string PIWindowController::installApplicationName() const
{
    if (auto application = foundApplicationURL()) {
        if (auto bundle = Bundle::open(*application)) {
            if (auto name = bundleName(*bundle)) {
                return *name;
            }
        }
    }
    // The leading :: is needed to reach the free function, since this member of the same name
    // hides it.
    return ::installApplicationName(configuration_).value_or("");
}

// Compares whole paths exactly, so a copy of the product running from another place does not
// count.
bool PIWindowController::isApplicationRunning(const fs::path& application) const
{
    for (const auto& running : runningApplications()) {
        if (running.bundleURL == application) {
            return true;
        }
    }
    return false;
}

// Offers to reinstall, launch or close when a copy may already be installed. It returns as soon as
// the sheet is shown, and the choice arrives later in one of the actions. Each action holds the
// controller weakly and does nothing once it is gone.
void PIWindowController::showInstallOptionsDialog()
{
    PIAnalytics::track("downloader_pop", {{"pop_name", "downloader_cover"}});
    const auto application = foundApplicationURL();
    std::string coverVersion;
    if (application) {
        if (auto bundle = Bundle::open(*application)) {
            coverVersion = bundleShortVersion(*bundle).value_or("");
        }
    }
    const std::string name = installApplicationName();
    auto dialog = makeDialog(
        "installed_copy",
        formatted(localized("You've installed %@. Please reinstall or launch directly this software."), {name}),
        formatted(localized("Please exit the %@ before reinstalling. If failed to launch, please go and find %@ in "
                            "Applications."),
                  {name, name}));
    // Shared by the Reinstall and Launch actions, which therefore send the same click event; the
    // gaEvent calls after it tell them apart.
    const PIAnalytics::Properties coverYes = {
        {"button", "downloader_cover_yes"}, {"pop_name", "downloader_cover"}, {"cover_version", coverVersion}};
    auto weak = weak_from_this();

    dialog->addAction(localized("Reinstall"), "", [weak, coverYes] {
        auto controller = weak.lock();
        if (!controller) {
            return;
        }
        PIAnalytics::track("downloader_click", coverYes);
        installReport().setEnabled(true);
        // Read again at the click, as the result may have changed while the dialog was open.
        const auto installed = controller->foundApplicationURL();
        if (installed && controller->isApplicationRunning(*installed)) {
            // The running product has to be closed before its bundle is replaced, so the question
            // is put again. It goes through the main queue and not straight from the action of the
            // dialog being answered.
            controller->onMainQueue([](PIWindowController& self) { self.showInstallOptionsDialog(); });
            return;
        }
        gaEvent("Relaunch", "Relaunch_Windows", "Relaunch_Windows_ReInstall");
        // From here on install keeps the existing name, and both ways of copying remove the old
        // bundle before putting the new one in its place.
        controller->isOverlayInstalled_ = true;
        if (installed) {
            // The new copy goes where the old one lies: /Applications/Foo.app gives /Applications.
            controller->setInstallDirectoryURL(installed->parent_path());
        }
        controller->frontEnd_.faces->showProgressPanel();
        controller->frontEnd_.faces->showProgressBox();
        // Called last, when the overlay flag and the target folder are set, because the later
        // stages read both.
        controller->startInstall();
    }, "reinstall");

    // Without an installed application there is nothing to launch, so the dialog then has only
    // Reinstall and Close.
    if (application) {
        dialog->addAction(localized("Launch"), "", [weak, coverYes] {
            auto controller = weak.lock();
            if (!controller) {
                return;
            }
            PIAnalytics::track("downloader_click", coverYes);
            gaEvent("Relaunch", "Relaunch_Windows", "Relaunch_Windows_Launch");
            // Starts out as a failure, so an application that is no longer known at the click ends
            // as LaunchFailed. A successful launch replaces it with an empty value.
            std::optional<LaunchFailure> failure = LaunchFailure{ENOENT, "no installed application"};
            if (auto installed = controller->foundApplicationURL()) {
                failure = launchApplication(*installed);
            }
            SystemLog::writef("%s", failure ? failure->description.c_str() : "(null)");
            // The dialogs' actions pass false as the first argument; only launch, which runs after
            // a finished copy, passes true.
            controller->endInstall(false, failure ? PIInstallerEnd::LaunchFailed : PIInstallerEnd::ProductLaunched);
        }, "launch");
    }

    dialog->addAction(localized("Close"), "", [weak, coverVersion] {
        auto controller = weak.lock();
        if (!controller) {
            return;
        }
        PIAnalytics::track("downloader_click", {{"button", "downloader_cover_no"},
                                                {"pop_name", "downloader_cover"},
                                                {"cover_version", coverVersion}});
        gaEvent("Relaunch", "Relaunch_Windows", "Relaunch_Windows_Close");
        controller->endInstall(false, PIInstallerEnd::InstalledCopyKept);
    }, "close");

    frontEnd_.dialogs->beginSheet(dialog);
}

// The single way in which the stages tell the user of a failure. The log line is written at once,
// while the rest runs on the main queue, so the cause is captured by value and outlives the
// caller's object.
void PIWindowController::showInstallErrorDialog(const PIFailureCause& cause)
{
    SystemLog::write("Installation failed: " + cause.logLine());
    onMainQueue([cause](PIWindowController& controller) {
        // Counts the failures shown, not the clicks on Try Again. It is changed only here, on the
        // main queue, so it needs no lock.
        ++controller.tryCount_;
        installReport().setTryCount(controller.tryCount_);
        PIAnalytics::track("downloader_pop", {{"pop_name", "error_installation"}});
        auto dialog = makeDialog("install_error", localized("An error occurred during installation."),
                                 localized("Please make sure you have Internet connection and try again."));
        dialog->setDetail(cause.line());
        auto weak = controller.weak_from_this();
        dialog->addAction(localized("Try Again"), "", [weak] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            PIAnalytics::track("downloader_click", {{"button", "re-download"}, {"pop_name", "error_installation"}});
            gaEvent("Error", "Error_TryAgain");
            // Starts over with the download, whichever stage failed. If the configuration has no
            // address, download handles the empty value and this dialog comes up again.
            self->download(self->configuredPackageURL());
        }, "try_again");
        dialog->addAction(localized("Direct Download"), "", [weak] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            PIAnalytics::track("downloader_click",
                               {{"button", "download_installation_package"}, {"pop_name", "error_installation"}});
            installReport().setDirectDownload(true);
            gaEvent("Error", "Error_DirectDownload");
            if (auto package = self->configuredPackageURL()) {
                // openURL returns an empty text on success. A failure is only logged, and the
                // installer ends in either case.
                if (auto failure = openURL(*package); !failure.empty()) {
                    SystemLog::writef("%s: %s", package->absoluteString().c_str(), failure.c_str());
                }
            }
            self->endInstall(false, PIInstallerEnd::DirectDownload);
        }, "direct_download");
        dialog->addAction(localized("Close"), "", [weak] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            PIAnalytics::track("downloader_click", {{"button", "close_error_tips"}, {"pop_name", "error_installation"}});
            gaEvent("Error", "Error_Quit");
            self->endInstall(false, PIInstallerEnd::InstallFailed);
        }, "close");
        controller.frontEnd_.dialogs->beginSheet(dialog);
    });
}

// Starts the freshly installed product, trying again when it does not start at once, then records
// the result and ends the installer. The pauses block the calling thread.
void PIWindowController::launch(const fs::path& application)
{
    bool launched = run(application);
    // The count begins at 1 because the run above was the first attempt.
    for (int attempt = 1; !launched && attempt < launchAttempts; ++attempt) {
        Pause::sleepFor(launchRetryDelay);
        launched = run(application);
    }
    if (!launched) {
        sensorTrackForLaunch(2508, "应用程序启动失败");
        gaEvent("Launch_Fail", std::nullopt, fileAttributesDescription(application));
        installReport().setOpenState(0);
        // An application that cannot be started is not kept as the found one, and its path is not
        // stored for the next look either.
        setFoundApplicationURL(std::nullopt);
        // Leaves the user with the installed product in view, to be started by hand.
        showInFileViewer(application);
        endInstall(true, PIInstallerEnd::LaunchFailed);
        onMainQueue([](PIWindowController& controller) { controller.requestTermination(); });
        return;
    }
    setFoundApplicationURL(application);
    sensorTrackForLaunch(std::nullopt);
    // Stored only after a successful launch; checkApplicationHasInstalled tries this path first.
    defaults_.setObject(installDirectoryKey, application.string());
    gaEvent("Launch_Success", application.string());
    installReport().setOpenState(100);
    installReport().setOpenDate(reportNow());
    // The result is not needed, since the product already runs. It has to come before the
    // termination request: it may wait about three seconds for its address, and an ending
    // installer could not open the page.
    openInstallJumpWebpage();
    endInstall(true, PIInstallerEnd::ProductLaunched);
    onMainQueue([](PIWindowController& controller) { controller.requestTermination(); });
}

// Makes one launch attempt and returns true on success. The launch parameter comes from the
// configuration or, when that gives none, from the clipboard.
bool PIWindowController::run(const fs::path& application)
{
    std::string parameter = PILaunchParams::jsonString(configuration_).value_or("");
    if (parameter.empty()) {
        parameter = getPasteboardString();
    }
    if (parameter.empty()) {
        // launchApplication returns a failure or nothing, so an empty result means the product was
        // started.
        return !launchApplication(application);
    }
    SystemLog::writef("启动传参：%s", parameter.c_str());
    // The whole text is passed as one argument, whatever spaces it contains.
    auto failure = launchApplication(application, {parameter});
    if (failure) {
        // Sent for each failed attempt, so one call of launch can send it up to 11 times before
        // its own final event.
        sensorTrackForLaunch(PIEventError{failure->code, failure->description});
    }
    return !failure;
}

// Returns the clipboard's text if it begins with the configured keyword, and an empty text
// otherwise. With the keyword "abc", "abc123" is returned whole, keyword included, while "xabc"
// gives nothing.
std::string PIWindowController::getPasteboardString()
{
    const std::string keyword = ClipboardKeyword(configuration_).value_or("");
    // This check is needed because every text starts with an empty keyword: without it, whatever
    // the user last copied would be passed to the product.
    if (keyword.empty()) {
        return "";
    }
    std::string text;
    // The main thread reads directly; if it waited for its own queue, the answer could not come
    // before the time ran out.
    if (MainQueue::isMainThread()) {
        text = frontEnd_.clipboard->text();
    } else {
        // The clipboard belongs to the main thread; a main thread that does not answer soon
        // (it is ending) leaves the text empty.
        auto answer = std::make_shared<std::promise<std::string>>();
        auto future = answer->get_future();
        onMainQueue([answer](PIWindowController& controller) { answer->set_value(controller.frontEnd_.clipboard->text()); });
        if (future.wait_for(2s) == std::future_status::ready) {
            text = future.get();
        }
    }
    return text.starts_with(keyword) ? text : "";
}

// Opens the page that follows an installation and returns true only if it was opened. The address
// comes from the first source that has one: an answer the network object already holds, a new
// request, then the configuration combined with the client identifier.
bool PIWindowController::openInstallJumpWebpage()
{
    if (!allowedInstallJump(configuration_)) {
        return false;
    }
    std::optional<URL> address = network_->installJumpURL();
    if (!address) {
        // The answer is written before the flag is raised; it is read once the flag is seen
        // (or after the last pause).
        struct Answer {
            // Guards url, because after a wait that timed out the reader may look at it just as
            // the late answer is written.
            std::mutex mutex;
            std::optional<URL> url;
            std::atomic<bool> done{false};
        };
        // Shared with the callback, so an answer that arrives after this method has returned still
        // has somewhere to go.
        auto answer = std::make_shared<Answer>();
        network_->requestInstallJumpAddress([answer](std::optional<URL> url) {
            {
                std::lock_guard lock(answer->mutex);
                answer->url = std::move(url);
            }
            answer->done.store(true, std::memory_order_release);
        });
        // Checks the flag before each pause, so an answer that is already there costs no wait.
        // When the pauses run out, the address may still be empty and the configured one is tried.
        for (int pause = 0; !answer->done.load(std::memory_order_acquire) && pause < installJumpPauses; ++pause) {
            Pause::sleepFor(installJumpPause);
        }
        std::lock_guard lock(answer->mutex);
        address = answer->url;
    }
    if (!address) {
        address = installJumpURL(configuration_, ClientIdentifier::shared().value());
    }
    if (!address) {
        SystemLog::write("跳转安装成功页失败");
        return false;
    }
    if (const std::string failure = openURL(*address); !failure.empty()) {
        gaEvent("Install_Jump_Fail", address->path(), productID(configuration_));
        return false;
    }
    SystemLog::writef("跳转到安装成功页: %s", address->absoluteString().c_str());
    return true;
}
