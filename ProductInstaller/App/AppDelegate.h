#pragma once

#include "ProductInstaller/App/ApplicationEvents.h"
#include "ProductInstaller/FrontEnd/PIFrontEnd.h"
#include "ProductInstaller/Installation/PIInstallerEnd.h"
#include "ProductInstaller/Telemetry/PITelemetry.h"
#include "Support/Bundle.h"

#include <string>

class PIStatposter;
class PIWindowController;

// The application around the window: what the platform asks at start, at quit and from the
// menu. It configures the reporting channels at start, refuses to run beside another copy of
// the same installer, decides whether a quit may proceed (asking first while an installation
// runs), hands the install report and the analytics events over at exit, and answers the
// crash reporter. What it does is told as typed events (ApplicationEvents.h) to the
// telemetry, which reports it. Main thread only.
class AppDelegate : public PICrashReporterDelegate {
public:
    enum class TerminateReply { Now, Cancel };

    // The window's controller, the front end (its dialogs and the application shell), the
    // installer's configuration, its client identifier, the install report it hands over at
    // exit and who observes the application (all but the texts must outlive it).
    AppDelegate(PIWindowController& windowController, PIFrontEnd frontEnd, Bundle configuration,
                std::string clientIdentifier, PIStatposter& report, ApplicationObserver observer);
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The start sequence, once the window is set up.
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();

    // The platform's terminate request (the Quit item, the quit prompt, the close button once
    // the product is installed, the end of a launch): asks applicationShouldTerminate and,
    // when the answer is to proceed, hands over (applicationWillTerminate) and ends the event
    // loop. Requests after that are ignored.
    void terminate();
    TerminateReply applicationShouldTerminate();
    void applicationWillTerminate();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }

    // The single-instance rule: another running copy of this installer (same bundle
    // identifier and package address, another bundle) makes this one give way.
    void checkApplicationInstanceRunning();
    void showInstallingPromptDialog();
    void registerCrashReporter();

    // Menu commands.
    void clickAboutMenuItem();
    void clickQuitMenuItem();
    void clickProductMenuItem();
    void clickHelpMenuItem();
    void clickDirectDownloadMenuItem();
    void clickPrivacyPolicyMenuItem();
    void clickLicenseMenuItem();

    // The crash reporter's question for the application log, after a crash of an earlier
    // run: reports the crash and answers the user's login name.
    std::string applicationLog() override;

    bool shouldTerminateNow() const { return shouldTerminateNow_; }
    // How the application ended: AnotherInstallerRunning after the single-instance dialog,
    // Quit after a terminate request that proceeded; None while it runs.
    PIInstallerEnd end() const { return end_; }

private:
    enum class State { Running, Terminating, Stopped };

    void tell(const ApplicationEvent& event);

    PIWindowController& windowController_;
    PIFrontEnd frontEnd_;
    const Bundle configuration_;
    const std::string clientIdentifier_;
    PIStatposter& report_;
    ApplicationObserver observer_;
    bool shouldTerminateNow_ = false;
    State state_ = State::Running;
    PIInstallerEnd end_ = PIInstallerEnd::None;
};
