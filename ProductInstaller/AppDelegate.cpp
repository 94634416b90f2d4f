/*
 * Runs the installer's life from launch to exit: it sets up reporting, fills the shell's menus,
 * looks for another running copy and decides whether a request to quit goes through. Quit requests
 * from the window, the menu and the quit prompt meet in terminate(), which asks
 * applicationShouldTerminate() and, when allowed, sends the closing reports before it stops the
 * shell. state_ keeps that sequence from running twice, and shouldTerminateNow_ carries a
 * confirmed quit past the installing check. The other menu handlers open addresses read from the
 * configuration bundle.
 */
#include "ProductInstaller/AppDelegate.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Platform/HardwareType.h"
#include "ProductInstaller/Localization/Localized.h"
#include "ProductInstaller/PIReporting.h"
#include "ProductInstaller/PIWindowController.h"
#include "ProductInstaller/Platform/MainQueue.h"
#include "ProductInstaller/Platform/OpenURL.h"
#include "ProductInstaller/Platform/RunningApplications.h"
#include "ProductInstaller/Platform/SystemVersion.h"
#include "Support/Log.h"

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

void openAddress(const std::optional<URL>& address)
{
    if (!address) {
        return;
    }
    // openURL() answers with an empty text on success. A failure goes to the log only, so callers
    // are not told.
    if (auto failure = openURL(*address); !failure.empty()) {
        SystemLog::writef("%s: %s", address->absoluteString().c_str(), failure.c_str());
    }
}

std::string loginName()
{
    // The lookup gives null when the user id has no entry. The name is returned as a copy because
    // later lookups may overwrite the entry.
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_name != nullptr) {
        return entry->pw_name;
    }
    return "";
}

} // namespace

AppDelegate::AppDelegate(PIWindowController& windowController, PIFrontEnd frontEnd, Bundle configuration)
    : windowController_(windowController), frontEnd_(frontEnd), configuration_(std::move(configuration))
{
    // The handler captures this, so the delegate must still exist whenever the window controller
    // calls it.
    windowController_.setTerminateRequestHandler([this] { terminate(); });
}

void AppDelegate::applicationWillFinishLaunching()
{
    PIGoogleReporter& reporter = PIGoogleReporter::shared();
    // The tracker and the dimensions are set before the first gaEvent() below.
    reporter.configure(trackID(configuration_).value_or(""));
    // A missing value is left out instead of sent as a blank: with only a name configured, the
    // list holds that name alone.
    std::vector<std::string> dimensions;
    if (auto product = productID(configuration_)) {
        dimensions.push_back(*product);
    }
    if (auto name = installApplicationName(configuration_)) {
        dimensions.push_back(*name);
    }
    reporter.setCustomDimensionArguments(std::move(dimensions));
    gaEvent("Installer_Number");
    postYapiRequest();
    registerCrashReporter();
}

void AppDelegate::applicationDidFinishLaunching()
{
    initAnalyticsTracker();
    const std::string name = bundleName(configuration_).value_or("");
    frontEnd_.shell->setMenuItemTitles(formatted(localized("About %@"), {name}), formatted(localized("Hide %@"), {name}),
                                       formatted(localized("Quit %@"), {name}));
    frontEnd_.shell->activate();
    PIAnalytics::track("downloader_startup");
    installReport().setLaunchDate(reportNow());
    // Comes last because it may put up a sheet, which needs the shell to be active.
    checkApplicationInstanceRunning();
}

void AppDelegate::terminate()
{
    // After a quit, or after the stop for another running copy, further requests do nothing, so
    // the closing reports are not sent again from here.
    if (state_ != State::Running) {
        return;
    }
    if (applicationShouldTerminate() == TerminateReply::Cancel) {
        return;
    }
    // Set before the closing work, so that a request arriving during it returns at the check
    // above.
    state_ = State::Terminating;
    end_ = PIInstallerEnd::Quit;
    applicationWillTerminate();
    frontEnd_.shell->stop();
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    // The user has already confirmed, or quit from the menu over an open sheet, so a running
    // installation must not raise the question again.
    if (shouldTerminateNow_) {
        return TerminateReply::Now;
    }
    if (windowController_.isInstalling()) {
        // The answer comes through the prompt's buttons. This request is refused, and the Quit
        // button starts a new one.
        showInstallingPromptDialog();
        return TerminateReply::Cancel;
    }
    return TerminateReply::Now;
}

void AppDelegate::applicationWillTerminate()
{
    windowController_.removeUnpackedFolders();
    // The close date has to be in the report before commitStatpost() runs.
    installReport().setCloseDate(reportNow());
    commitStatpost();
    commitAnalyticsEvents();
}

void AppDelegate::checkApplicationInstanceRunning()
{
    const auto identifier = bundleID(configuration_);
    if (!identifier) {
        return;
    }
    const auto packageAddress = rawDownloadApplicationPackageURL(configuration_);
    for (const auto& running : runningApplications()) {
        // Skips other products and this copy itself, which is recognised by its bundle path.
        if (running.bundleIdentifier != identifier || running.bundleURL == configuration_.bundlePath()) {
            continue;
        }
        // The same identifier is not enough: the other copy must also be set up for the same
        // package. The stored texts are compared undecoded, and two missing addresses count as
        // equal.
        auto other = Bundle::open(running.bundleURL);
        if (!other || rawDownloadApplicationPackageURL(*other) != packageAddress) {
            continue;
        }
        auto dialog = std::make_shared<PIDialogBox>();
        dialog->setIdentifier("installer_running");
        dialog->setTitle(localized("Your installer is running now. Please click to start it."));
        dialog->setMessage(" ");
        // The location is captured by value because the loop's entry is gone by the time the
        // button is clicked.
        dialog->addAction(localized("OK"), "", [this, location = running.bundleURL] {
            PIAnalytics::track("downloader_click", {{"button", "OK"}, {"pop_name", "downloading"}, {"cover_version", ""}});
            openAddress(URL::fileURL(location));
            // A stop, not a quit: no quit handling, no hand-over of the install report.
            state_ = State::Stopped;
            end_ = PIInstallerEnd::AnotherInstallerRunning;
            frontEnd_.shell->stop();
        }, "ok");
        frontEnd_.dialogs->beginSheet(dialog);
        // One match is enough, so a second running copy does not add another sheet.
        return;
    }
}

void AppDelegate::showInstallingPromptDialog()
{
    PIAnalytics::track("downloader_pop", {{"pop_name", "stop_downloading"}});
    auto dialog = std::make_shared<PIDialogBox>();
    dialog->setIdentifier("quit_prompt");
    dialog->setTitle(localized("Installation still in progress"));
    dialog->setMessage(localized("Are you sure you want to quit before the process is completed?"));
    dialog->addAction(localized("Continue"), "", [this] {
        PIAnalytics::track("downloader_click", {{"button", "Continue"}, {"pop_name", "stop_downloading_no"}});
        gaEvent("Quit", "Quit_Continue");
        // Keeps the next quit request during the installation asking again.
        shouldTerminateNow_ = false;
    }, "continue");
    dialog->addAction(localized("Quit"), "", [this] {
        PIAnalytics::track("downloader_click", {{"button", " stop_downloading_yes"}, {"pop_name", "stop_downloading"}});
        gaEvent("Quit", "Quit_Quit");
        // The flag must be set before terminate() runs, or the installing check would show this
        // prompt once more. The call is queued so that it starts after the button's action has
        // returned.
        shouldTerminateNow_ = true;
        MainQueue::async([this] { terminate(); });
    }, "quit");
    frontEnd_.dialogs->beginSheet(dialog);
}

// Without the leading :: the call would resolve to this member, which takes no argument.
void AppDelegate::registerCrashReporter()
{
    ::registerCrashReporter(*this);
}

// Marks the install report as crashed before committing it, then flushes the analytics events. The
// text returned is the user's login name, or empty when there is none.
std::string AppDelegate::applicationLog()
{
    PIAnalytics::track("downloader_crash");
    gaEvent("Crash", "PICrashReporter", "");
    installReport().setCrash(true);
    commitStatpost();
    commitAnalyticsEvents();
    return loginName();
}

void AppDelegate::clickAboutMenuItem()
{
    // Version "2.1" and product ID "30" are shown as "2.1.30".
    frontEnd_.shell->showAboutPanel(
        formatted("%@.%@", {bundleVersion(configuration_).value_or(""), productID(configuration_).value_or("")}));
}

void AppDelegate::clickQuitMenuItem()
{
    // Choosing Quit over an open sheet counts as confirmation: the sheets close and the quit goes
    // ahead even during an installation. With no sheet open, terminate() asks as usual.
    if (frontEnd_.dialogs->hasAttachedSheets()) {
        frontEnd_.dialogs->endAllSheets();
        shouldTerminateNow_ = true;
    }
    terminate();
}

void AppDelegate::clickProductMenuItem()
{
    openAddress(productPageURL(configuration_));
}

void AppDelegate::clickHelpMenuItem()
{
    openAddress(customerServiceURL(configuration_));
}

void AppDelegate::clickLicenseMenuItem()
{
    openAddress(userAgreementURL(configuration_));
}

void AppDelegate::clickPrivacyPolicyMenuItem()
{
    PIAnalytics::track("downloader_pop", {{"pop_name", "privacy_policy"}});
    openAddress(privacyPolicyURL(configuration_));
}

void AppDelegate::clickDirectDownloadMenuItem()
{
    gaEvent("Direct Download_Menu");
    openAddress(installPackageURL(configuration_, machineHardwareType(), operatingSystemVersion().dottedText()));
}
