#pragma once

#include "Fardel/NETask.h"
#include "ProductInstaller/Network/PINetwork.h"
#include "ProductInstaller/PIFailureCause.h"
#include "ProductInstaller/PIInstallerEnd.h"
#include "ProductInstaller/PIProgressThrottle.h"
#include "ProductInstaller/PIUnpackedFolders.h"
#include "ProductInstaller/Window/PIWindowInterfaces.h"
#include "Support/Bundle.h"
#include "Support/URL.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class UserDefaults;

// The controller of the installer's only window and of the whole installation: from the
// Install click through the download, unpacking, the copy into the applications folder and
// the product's launch to the end. It talks to its window only through the front end's
// interfaces (PIWindowInterfaces.h) and knows nothing of the toolkit behind them.
//
// Threads: the button actions, the dialogs, `startInstall` and `download` run on the main
// thread (the GLib main context). The download library calls back on its own threads; from
// the download's completion on, unpacking, caching, copying and launching run on that
// library thread and reach the window only through the main queue. Create it with
// std::make_shared: the library's handlers hold it weakly.
//
// The operations are spread over several files by stage: PIWindowController.cpp (set-up,
// starting, progress, ending, the close button), PIWindowControllerDownload.cpp (download and
// unpacking), PIWindowControllerInstallation.cpp (support folder, cache, copy into place),
// PIWindowControllerProduct.cpp (the installed product, the dialogs, the launch).
class PIWindowController : public std::enable_shared_from_this<PIWindowController> {
public:
    // How the set-up starts: as configured ("AllowedDownloadImmediatelyWhenApplicationLaunch"),
    // or at once whatever the configuration says (the terminal front end).
    enum class Start { AsConfigured, Immediately };

    // Search-path domains of the applications folders.
    enum class Domain { System, Local, User };

    // The window's front end, the installer's configuration (its bundle) and the user defaults
    // of its bundle identifier.
    PIWindowController(PIFrontEnd frontEnd, Bundle configuration, UserDefaults& defaults);
    ~PIWindowController();
    PIWindowController(const PIWindowController&) = delete;
    PIWindowController& operator=(const PIWindowController&) = delete;

    // --- Set-up and the workflow's course (PIWindowController.cpp) ---

    // The window's set-up, once the front end has built it.
    void awakeFromNib(Start start = Start::AsConfigured);

    // The Install button's action; also the automatic start's and the try button's.
    void clickInstallButton();
    void clickTryButton();
    // Starts an installation once the install folder is known.
    void startInstall();
    // Asks the runtime service for the package address; the handler runs on the network's
    // thread.
    void requestProductDownloadAddress(PINetwork::ResultHandler handler);
    // Ends an installation (queued on the main queue): the progress box gives way to the try
    // button, titled "Launch" when the product was launched, else "Install".
    void endInstall(bool launched, PIInstallerEnd end);
    // Shows a progress value, 0 to 100 (throttled); may be called from any thread.
    void updateProgress(double value);
    // The window's close button; always false (the window itself never closes).
    bool windowShouldClose();

    bool isInstalling() const { return isInstalling_; }
    bool isDownloading() const { return isDownloading_.load(); }
    std::shared_ptr<fardel::NETask> task() const { return task_; }
    // The last end the workflow came to (None before any).
    PIInstallerEnd lastEnd() const { return lastEnd_.load(); }

    // Where a terminate request goes (the application delegate's quit handling).
    void setTerminateRequestHandler(std::function<void()> handler);
    // Told of every end on the main thread, after the window shows it.
    void setEndHandler(std::function<void(PIInstallerEnd)> handler);

    // --- Download and unpacking (PIWindowControllerDownload.cpp) ---

    // The download stage (main thread); none ends at once in the error path.
    void download(const std::optional<URL>& url);
    // The unpack stage, on the calling thread (the library's, after a download).
    void unarchive(const std::filesystem::path& package);

    // --- Into the install folder (PIWindowControllerInstallation.cpp) ---

    // Makes the installer's support folder exist and be writable; whether it is now.
    bool elevateApplicationSupportDirectoryAuthority();
    // Moves the package into the product's cache folder; failures are only reported.
    void cache(const std::filesystem::path& package, const std::filesystem::path& application);
    // Copies the application into the install folder and goes on with the launch, the
    // folder chooser or the error dialog.
    void install(const std::filesystem::path& application);
    bool copy(const std::filesystem::path& source, const std::filesystem::path& destination);
    bool copyWithAuthority(const std::filesystem::path& source, const std::filesystem::path& destination);
    // Asks the user for an install folder; the handler (may be empty) gets it, or none.
    void selectInstallDirectory(std::function<void(std::optional<std::filesystem::path>)> handler);

    // --- The product (PIWindowControllerProduct.cpp) ---

    // Whether an application at the path counts as the installed product.
    bool isProductApplication(const std::filesystem::path& path) const;
    // Sets the found application (foundApplicationURL) to the installed product, or clears it.
    void checkApplicationHasInstalled();
    void checkStandardApplicationHasInstalled(Domain domain);
    // The applications folder to install into (found or made): root's is the system-wide one,
    // everyone else's the per-user one; none when there is none.
    std::optional<std::filesystem::path> applicationURL() const;
    // The product's name for dialogs.
    std::string installApplicationName() const;
    bool isApplicationRunning(const std::filesystem::path& application) const;
    void showInstallOptionsDialog();
    // May be called from any thread. The dialog says why the installation failed; so does
    // the system log.
    void showInstallErrorDialog(const PIFailureCause& cause);
    // Launches the new installation (with retries) and ends the installation.
    void launch(const std::filesystem::path& application);
    // One launch attempt.
    bool run(const std::filesystem::path& application);
    std::string getPasteboardString();
    bool openInstallJumpWebpage();

    // The installed product found by the last check, or the product just launched.
    std::optional<std::filesystem::path> foundApplicationURL() const;
    std::optional<std::filesystem::path> installDirectoryURL() const;
    void setInstallDirectoryURL(std::optional<std::filesystem::path> folder);
    bool isOverlayInstalled() const { return isOverlayInstalled_.load(); }
    int tryCount() const { return tryCount_; }

    // The installer's configuration.
    const Bundle& configuration() const { return configuration_; }

    // Whether a stage runs on a library thread right now (a download or what follows it).
    bool isWorking() const { return unpackedFolders_.isWorking(); }

    // The process is ending: what the installations unpacked goes (now, or once the stage at
    // work has ended).
    void removeUnpackedFolders();

private:
    using Clock = std::chrono::steady_clock;
    struct Download;

    void showProgress(double value);
    void requestTermination();
    void reachEnd(PIInstallerEnd end);
    void setFoundApplicationURL(std::optional<std::filesystem::path> application);
    void setDate(Clock::time_point date);
    double secondsSinceDate() const;
    void downloadDidProgress(const std::shared_ptr<Download>& download, std::int64_t received, std::int64_t expected);
    void downloadDidComplete(const std::shared_ptr<Download>& download, const std::optional<std::filesystem::path>& file,
                             const std::optional<fardel::NEError>& error);
    void installDidFail(const std::string& failure, const std::optional<std::string>& label,
                        const PIFailureCause& cause);
    // The unpack stage's failures after its folder was made: the folder goes, the error dialog
    // comes with the cause.
    void unpackDidFail(const std::filesystem::path& destination, const std::string& failure,
                       const std::optional<std::string>& label, const std::string& logLine,
                       const PIFailureCause& cause);
    // The folders a failed download may have been writing into.
    std::vector<std::filesystem::path> downloadFolders() const;
    std::optional<URL> configuredPackageURL() const;
    // Runs work on the main queue with this controller, if it still exists then.
    void onMainQueue(std::function<void(PIWindowController&)> work);

    PIFrontEnd frontEnd_;
    const Bundle configuration_;
    UserDefaults& defaults_;
    std::unique_ptr<PINetwork> network_;

    // Main thread only.
    bool isInstalling_ = false;
    int tryCount_ = 0;
    PIProgressThrottle throttle_;
    std::shared_ptr<fardel::NETask> task_;
    std::function<void()> terminateRequestHandler_;
    std::function<void(PIInstallerEnd)> endHandler_;

    // Shared with the library's threads.
    std::atomic<bool> isDownloading_{false};
    std::atomic<bool> isOverlayInstalled_{false};
    std::atomic<PIInstallerEnd> lastEnd_{PIInstallerEnd::None};
    PIUnpackedFolders unpackedFolders_;
    std::atomic<std::int64_t> receivedBytes_{0};
    std::atomic<std::int64_t> expectedBytes_{0};
    mutable std::mutex mutex_; // guards the three below
    std::optional<std::filesystem::path> applicationURL_;
    std::optional<std::filesystem::path> installDirectoryURL_;
    Clock::time_point date_;
};
