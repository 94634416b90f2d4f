// PIWindowController: set-up, starting an installation, the progress display, the end of an
// installation and the close button.

#include "ProductInstaller/PIWindowController.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/DataCollection/ClientIdentifier.h"
#include "ProductInstaller/DataCollection/GoogleReporter/PIGoogleReporter.h"
#include "ProductInstaller/Localization/Localized.h"
#include "ProductInstaller/PIReporting.h"
#include "ProductInstaller/Platform/HardwareType.h"
#include "ProductInstaller/Platform/MainQueue.h"
#include "ProductInstaller/Platform/SystemVersion.h"

#include <cstdio>

PIWindowController::PIWindowController(PIFrontEnd frontEnd, Bundle configuration, UserDefaults& defaults)
    : frontEnd_(frontEnd), configuration_(std::move(configuration)), defaults_(defaults)
{
    // Uses the member, since the parameter has been moved from. The hardware type and client
    // identifier are passed as functions, so they are read when the network calls them, not here.
    network_ = std::make_unique<PINetwork>(PINetwork::Environment{
        configuration_, [] { return machineHardwareType(); }, [] { return ClientIdentifier::shared().value(); }});
}

PIWindowController::~PIWindowController() = default;

void PIWindowController::onMainQueue(std::function<void(PIWindowController&)> work)
{
    // Holding the controller weakly lets it go away while work is queued; the work is then
    // dropped. While the work runs, the locked pointer keeps the controller alive. This relies on
    // a shared_ptr owning the controller, so it can't be used from the constructor.
    MainQueue::async([weak = weak_from_this(), work = std::move(work)] {
        if (auto controller = weak.lock()) {
            work(*controller);
        }
    });
}

void PIWindowController::awakeFromNib(Start start)
{
    frontEnd_.faces->setProgressBoxHidden(true);
    frontEnd_.faces->setTryButtonTitle(localized("Install"));
    if (start == Start::Immediately || allowedDownloadImmediately(configuration_)) {
        frontEnd_.faces->showProgressPanel();
        frontEnd_.faces->showProgressBox();
        // The support folder is prepared before the click that starts the installation. No check
        // for an installed product is needed on this path, because the click makes its own.
        onMainQueue([](PIWindowController& controller) {
            controller.elevateApplicationSupportDirectoryAuthority();
            controller.clickInstallButton();
        });
        return;
    }
    checkApplicationHasInstalled();
    onMainQueue([](PIWindowController& controller) { controller.elevateApplicationSupportDirectoryAuthority(); });
}

void PIWindowController::clickInstallButton()
{
    isOverlayInstalled_ = false;
    // Checked again on each click, as the product may have come or gone since the set-up. If it is
    // there, the user is asked what to do and no installation starts here.
    checkApplicationHasInstalled();
    if (foundApplicationURL()) {
        installReport().setEnabled(false);
        showInstallOptionsDialog();
        return;
    }
    // A folder set earlier is kept; the standard one is looked for only when there is none. If
    // that fails too, the user chooses, and the installation goes on from the chooser's handler.
    if (!installDirectoryURL()) {
        setInstallDirectoryURL(applicationURL());
    }
    if (!installDirectoryURL()) {
        selectInstallDirectory([weak = weak_from_this()](std::optional<std::filesystem::path> folder) {
            auto controller = weak.lock();
            if (!controller) {
                return;
            }
            if (!folder) {
                // Nothing more happens: the window waits for another click.
                controller->reachEnd(PIInstallerEnd::NoInstallFolder);
                return;
            }
            controller->setInstallDirectoryURL(*folder);
            controller->startInstall();
        });
        return;
    }
    frontEnd_.faces->showProgressPanel();
    frontEnd_.faces->showProgressBox();
    startInstall();
}

void PIWindowController::clickTryButton()
{
    clickInstallButton();
}

// Expects the install folder to be set already. It returns as soon as the address has been
// requested; the download starts later, from the handler.
void PIWindowController::startInstall()
{
    updateProgress(0);
    frontEnd_.faces->setStageText(localized("Downloading"));
    frontEnd_.faces->setProgressBoxHidden(false);
    frontEnd_.faces->setInstallButtonHidden(true);
    frontEnd_.faces->startSpotAnimation();
    isInstalling_ = true;
    requestProductDownloadAddress([weak = weak_from_this()](std::optional<URL> url) {
        // The answer arrives on the network's thread, while `download` must run on the main one.
        // The weak pointer was taken beforehand because the controller may be gone by now.
        MainQueue::async([weak, url = std::move(url)] {
            if (auto controller = weak.lock()) {
                // Without an address from the service, the configured one is used. If that is
                // missing as well, `download` receives none and takes its error path.
                controller->download(url ? url : controller->configuredPackageURL());
            }
        });
    });
}

void PIWindowController::requestProductDownloadAddress(PINetwork::ResultHandler handler)
{
    network_->requestProductDownloadAddress(std::move(handler));
}

std::optional<URL> PIWindowController::configuredPackageURL() const
{
    return installPackageURL(configuration_, machineHardwareType(), operatingSystemVersion().dottedText());
}

void PIWindowController::endInstall(bool launched, PIInstallerEnd end)
{
    // All of this waits for the main queue, so a stage on a library thread may call it and mustn't
    // expect the window to have changed on return.
    onMainQueue([launched, end](PIWindowController& controller) {
        controller.isInstalling_ = false;
        // Queued once more, so the value is reset only after this block, and thus after the end
        // handler has been told.
        controller.updateProgress(0);
        PIWindowFaces& faces = *controller.frontEnd_.faces;
        faces.setProgressBoxHidden(true);
        faces.setInstallButtonHidden(true);
        faces.stopSpotAnimation();
        faces.setTryButtonTitle(localized(launched ? "Launch" : "Install"));
        faces.showTryButton();
        // What this installation unpacked has served its turn (the copy is done or given up).
        controller.unpackedFolders_.retire();
        controller.reachEnd(end);
    });
}

void PIWindowController::removeUnpackedFolders()
{
    unpackedFolders_.retire();
}

void PIWindowController::reachEnd(PIInstallerEnd end)
{
    // Stored before the handler runs, so a handler that asks `lastEnd` gets this end.
    lastEnd_ = end;
    if (endHandler_) {
        endHandler_(end);
    }
}

void PIWindowController::updateProgress(double value)
{
    onMainQueue([value](PIWindowController& controller) { controller.showProgress(value); });
}

void PIWindowController::showProgress(double value)
{
    // A value the throttle turns down is dropped entirely: neither the report nor the window sees
    // it.
    if (!throttle_.accept(value, Clock::now())) {
        return;
    }
    // Rescales the bar's value for the report and cuts off the fraction: 45 is reported as 50, and
    // 50 as 55.
    installReport().setDownloadProgress(static_cast<long>(value / 0.9));
    frontEnd_.faces->setProgressValue(value);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", value);
    frontEnd_.faces->setProgressText(text);
    // The counters are shared with the library's threads and read one after the other, so the two
    // may stem from slightly different moments.
    frontEnd_.faces->setTransferredBytes(receivedBytes_.load(), expectedBytes_.load());
}

bool PIWindowController::windowShouldClose()
{
    PIAnalytics::track("downloader_pop",
                       {{"button", " tray_exit"}, {"pop_name", isDownloading() ? "downloading" : "installing"}});
    // With the product found, closing asks to quit; otherwise the window is only miniaturized and
    // the installer keeps running.
    if (foundApplicationURL()) {
        requestTermination();
    } else {
        frontEnd_.faces->miniaturize();
    }
    return false;
}

void PIWindowController::setTerminateRequestHandler(std::function<void()> handler)
{
    terminateRequestHandler_ = std::move(handler);
}

void PIWindowController::setEndHandler(std::function<void(PIInstallerEnd)> handler)
{
    endHandler_ = std::move(handler);
}

void PIWindowController::requestTermination()
{
    // Without a handler the request has no effect.
    if (terminateRequestHandler_) {
        terminateRequestHandler_();
    }
}

std::optional<std::filesystem::path> PIWindowController::foundApplicationURL() const
{
    // Returns a copy made under the lock, as library threads share this field. Two calls in a row
    // may therefore give different answers; keep the first result where both must agree.
    std::lock_guard lock(mutex_);
    return applicationURL_;
}

void PIWindowController::setFoundApplicationURL(std::optional<std::filesystem::path> application)
{
    std::lock_guard lock(mutex_);
    applicationURL_ = std::move(application);
}

std::optional<std::filesystem::path> PIWindowController::installDirectoryURL() const
{
    std::lock_guard lock(mutex_);
    return installDirectoryURL_;
}

void PIWindowController::setInstallDirectoryURL(std::optional<std::filesystem::path> folder)
{
    std::lock_guard lock(mutex_);
    installDirectoryURL_ = std::move(folder);
}

void PIWindowController::setDate(Clock::time_point date)
{
    std::lock_guard lock(mutex_);
    date_ = date;
}

double PIWindowController::secondsSinceDate() const
{
    std::lock_guard lock(mutex_);
    // Measured on the steady clock, so changing the system time doesn't distort it. Call `setDate`
    // first: until then `date_` is the clock's epoch and the result is meaningless as a duration.
    return std::chrono::duration<double>(Clock::now() - date_).count();
}
