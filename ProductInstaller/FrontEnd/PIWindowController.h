#pragma once

#include "ProductInstaller/FrontEnd/PIFrontEnd.h"
#include "ProductInstaller/Installation/Installation.h"
#include "ProductInstaller/Installation/PIInstallerEnd.h"
#include "Support/Bundle.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UserDefaults;

// The controller of the installer's only window: it sets the window up, passes the Install,
// try and close buttons on to the installation it owns (Installation), shows what the
// installation tells (its progress, its stages, its end) on the window's faces and puts the
// installation's questions to the front end. It knows nothing of the toolkit behind the front
// end's interfaces (PIFrontEnd.h).
//
// Threads: everything here runs on the main thread (the GLib main context). The installation
// tells and asks from its worker; the controller takes that over to the main queue.
class PIWindowController : private Installation::Questions {
public:
    // How the set-up starts: as configured ("AllowedDownloadImmediatelyWhenApplicationLaunch"),
    // or at once whatever the configuration says (the terminal front end).
    enum class Start { AsConfigured, Immediately };

    // The window's front end, the installer's configuration (its bundle), the user defaults
    // of its bundle identifier, its client identifier and who else observes the installation
    // (its telemetry).
    PIWindowController(PIFrontEnd frontEnd, Bundle configuration, UserDefaults& defaults,
                       std::function<std::string()> clientIdentifier, std::vector<InstallationObserver> observers);
    // Ends the installation.
    ~PIWindowController() override;
    PIWindowController(const PIWindowController&) = delete;
    PIWindowController& operator=(const PIWindowController&) = delete;

    // The window's set-up, once the front end has built it.
    void awakeFromNib(Start start = Start::AsConfigured);

    // The Install button's action; also the automatic start's and the try button's.
    void clickInstallButton();
    void clickTryButton();
    // The window's close button; always false (the window itself never closes).
    bool windowShouldClose();

    // The process is ending: the installation stops (Installation::end).
    void endInstallation();

    bool isInstalling() const { return installation_->isInstalling(); }
    bool isDownloading() const { return installation_->isDownloading(); }
    bool isWorking() const { return installation_->isWorking(); }
    PIInstallerEnd lastEnd() const { return installation_->lastEnd(); }
    std::optional<std::filesystem::path> foundApplication() const { return installation_->foundApplication(); }
    const Installation& installation() const { return *installation_; }
    const Bundle& configuration() const { return installation_->configuration(); }

    // Where a terminate request goes (the application delegate's quit handling).
    void setTerminateRequestHandler(std::function<void()> handler);
    // Told of every end on the main thread, after the window shows it.
    void setEndHandler(std::function<void(PIInstallerEnd)> handler);

private:
    // Installation::Questions: put to the front end on the main queue.
    void ask(const InstalledCopyQuestion& question, PIReply<InstalledCopyAnswer> reply) override;
    void ask(const InstallationFailedQuestion& question, PIReply<FailureAnswer> reply) override;
    void chooseFolder(PIReply<std::optional<std::filesystem::path>> reply) override;
    std::string clipboardText() override;

    // What the installation tells, shown on the main thread.
    void show(const InstallationEvent& event);
    void showEnd(const InstallationEvents::Ended& ended);
    // Runs work on the main queue while this controller lives.
    void onMainQueue(std::function<void()> work);

    PIFrontEnd frontEnd_;
    std::function<void()> terminateRequestHandler_;
    std::function<void(PIInstallerEnd)> endHandler_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<Installation> installation_;
};
