/*
 * Carries the application from its start to its end and turns menu commands into actions. Start-up
 * sets up the reporting first, then the menu titles, and last looks for another running copy of
 * the installer. Quit requests meet in terminate, which asks applicationShouldTerminate and, if
 * nothing holds it back, ends the installation, hands over the reports and stops the shell. Two
 * members steer this: shouldTerminateNow_ lets a quit pass without a question, and state_ makes
 * the ending happen once. Questions are answered through callbacks, so the quit prompt refuses the
 * current request and its answer starts a new one.
 */
#include "ProductInstaller/App/AppDelegate.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/FrontEnd/PIWindowController.h"
#include "ProductInstaller/Localization/Localized.h"
#include "ProductInstaller/Platform/HardwareType.h"
#include "ProductInstaller/Platform/MainQueue.h"
#include "ProductInstaller/Platform/OpenURL.h"
#include "ProductInstaller/Platform/RunningApplications.h"
#include "ProductInstaller/Platform/SystemVersion.h"
#include "Support/Log.h"

#include <pwd.h>
#include <unistd.h>

namespace {

// An absent address is passed over silently. A failure to open one goes to the system log only, so
// the caller and the user are not told here.
void openAddress(const std::optional<URL>& address)
{
    if (!address) {
        return;
    }
    if (auto failure = openURL(*address); !failure.empty()) {
        SystemLog::writef("%s: %s", address->absoluteString().c_str(), failure.c_str());
    }
}

// Looks up the real user id in the password database. A user without an entry there gives an empty
// text.
std::string loginName()
{
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_name != nullptr) {
        return entry->pw_name;
    }
    return "";
}

} // namespace

AppDelegate::AppDelegate(PIWindowController& windowController, PIFrontEnd frontEnd, Bundle configuration,
                         std::string clientIdentifier, PIStatposter& report, ApplicationObserver observer)
    : windowController_(windowController), frontEnd_(frontEnd), configuration_(std::move(configuration)),
      clientIdentifier_(std::move(clientIdentifier)), report_(report), observer_(std::move(observer))
{
    // The handler keeps a bare pointer to this object, so it must not be called once the object is
    // gone.
    windowController_.setTerminateRequestHandler([this] { terminate(); });
}

// An empty observer is allowed, and calling an empty std::function would throw.
void AppDelegate::tell(const ApplicationEvent& event)
{
    if (observer_) {
        observer_(event);
    }
}

void AppDelegate::applicationWillFinishLaunching()
{
    tell(ApplicationEvents::WillFinishLaunching{});
    postYapiRequest(configuration_, clientIdentifier_);
    registerCrashReporter();
}

void AppDelegate::applicationDidFinishLaunching()
{
    // Comes before the event, so that whoever observes DidFinishLaunching finds the tracker set
    // up.
    initAnalyticsTracker(configuration_, clientIdentifier_);
    tell(ApplicationEvents::DidFinishLaunching{});
    const std::string name = bundleName(configuration_).value_or("");
    frontEnd_.shell->setMenuItemTitles(formatted(localized("About %@"), {name}),
                                       formatted(localized("Hide %@"), {name}),
                                       formatted(localized("Quit %@"), {name}));
    frontEnd_.shell->activate();
    // Done last, because it may put up a question: by then the menu has its titles and the shell
    // is active.
    checkApplicationInstanceRunning();
}

void AppDelegate::terminate()
{
    // After a quit that proceeded, or after giving way to another copy, further requests do
    // nothing.
    if (state_ != State::Running) {
        return;
    }
    if (applicationShouldTerminate() == TerminateReply::Cancel) {
        return;
    }
    // Set before the hand-over, so a request arriving while the installation is being ended
    // returns at the top and the reports are not committed twice.
    state_ = State::Terminating;
    end_ = PIInstallerEnd::Quit;
    applicationWillTerminate();
    frontEnd_.shell->stop();
}

// Cancel refuses this request only. While an installation runs it also puts up the quit question,
// whose answer may send a fresh request.
AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    // Tested before isInstalling, which may still hold after the user has agreed to quit; the
    // other order would ask again.
    if (shouldTerminateNow_) {
        return TerminateReply::Now;
    }
    if (windowController_.isInstalling()) {
        showInstallingPromptDialog();
        return TerminateReply::Cancel;
    }
    return TerminateReply::Now;
}

void AppDelegate::applicationWillTerminate()
{
    // Nothing of the installation goes on (what it is at finishes first), and what it
    // unpacked goes; then its reports are handed over.
    windowController_.endInstallation();
    // Told before the two commits, so what the observer records on hearing it can still go out
    // with them.
    tell(ApplicationEvents::WillTerminate{});
    commitStatpost(report_, configuration_, clientIdentifier_);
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
        // Skips this process itself, and whatever else runs from the same bundle path.
        if (running.bundleIdentifier != identifier || running.bundle == configuration_.bundlePath()) {
            continue;
        }
        auto other = Bundle::open(running.bundle);
        // The identifier alone is not enough: two installers that share it but fetch different
        // packages may run side by side.
        if (!other || rawDownloadApplicationPackageURL(*other) != packageAddress) {
            continue;
        }
        // The location is copied into the callback, because the loop variable may be gone when the
        // answer comes.
        frontEnd_.questions->ask(RunningInstallerQuestion{}, [this, location = running.bundle](RunningInstallerAnswer) {
            tell(ApplicationEvents::RunningInstallerAcknowledged{});
            openAddress(URL::fileURL(location));
            // A stop, not a quit: no quit handling, no hand-over of the install report.
            state_ = State::Stopped;
            end_ = PIInstallerEnd::AnotherInstallerRunning;
            frontEnd_.shell->stop();
        });
        // One question is enough, so the search ends at the first copy that matches.
        return;
    }
}

void AppDelegate::showInstallingPromptDialog()
{
    tell(ApplicationEvents::QuitAsked{});
    frontEnd_.questions->ask(QuitQuestion{}, [this](QuitAnswer answer) {
        tell(ApplicationEvents::QuitAnswered{answer});
        if (answer == QuitAnswer::Continue) {
            shouldTerminateNow_ = false;
            return;
        }
        // Lets the request queued below pass applicationShouldTerminate without a second question,
        // although the installation still runs.
        shouldTerminateNow_ = true;
        // After the question's sheet has ended.
        MainQueue::async([this] { terminate(); });
    });
}

// The leading :: is needed: this method's name hides the free function, and the member takes no
// arguments.
void AppDelegate::registerCrashReporter()
{
    ::registerCrashReporter(*this, telemetryFolder(configuration_));
}

std::string AppDelegate::applicationLog()
{
    // Told ahead of the commits, so the crash can be part of what they hand over.
    tell(ApplicationEvents::CrashOfEarlierRun{});
    commitStatpost(report_, configuration_, clientIdentifier_);
    commitAnalyticsEvents();
    return loginName();
}

void AppDelegate::clickAboutMenuItem()
{
    // Version "1.2" and product "7" show as "1.2.7"; a missing part leaves its side of the dot
    // empty.
    frontEnd_.shell->showAboutPanel(
        formatted("%@.%@", {bundleVersion(configuration_).value_or(""), productID(configuration_).value_or("")}));
}

void AppDelegate::clickQuitMenuItem()
{
    // Quitting while a sheet is open counts as consent and asks nothing more. The flag is set
    // after the sheets end, so a Continue answer given during that call cannot clear it. With no
    // sheet open, the usual question may still come.
    if (frontEnd_.questions->hasAttachedSheets()) {
        frontEnd_.questions->endAllSheets();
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
    tell(ApplicationEvents::MenuCommandChosen{ApplicationEvents::MenuCommand::PrivacyPolicy});
    openAddress(privacyPolicyURL(configuration_));
}

void AppDelegate::clickDirectDownloadMenuItem()
{
    tell(ApplicationEvents::MenuCommandChosen{ApplicationEvents::MenuCommand::DirectDownload});
    // The address is worked out at each click from this machine's hardware type and system
    // version.
    openAddress(installPackageURL(configuration_, machineHardwareType(), operatingSystemVersion().dottedText()));
}
