#pragma once

#include "Fardel/NETask.h"
#include "ProductInstaller/FrontEnd/PIQuestions.h"
#include "ProductInstaller/Installation/InstallationEvents.h"
#include "ProductInstaller/Installation/PIInstallerEnd.h"
#include "ProductInstaller/Installation/PIProgressThrottle.h"
#include "ProductInstaller/Installation/PIUnpackedFolders.h"
#include "ProductInstaller/Installation/StageOutcome.h"
#include "ProductInstaller/Installation/WorkQueue.h"
#include "ProductInstaller/RuntimeService/PINetwork.h"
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
#include <vector>

class UserDefaults;

// One installation of the product, from the Install click to its end: the address (runtime
// service, else configuration), the download, the unpacking with the assessment of what was
// unpacked, the package cached, the application put into place, the product launched and the
// post-install page opened. Each stage is a function of its own (the *Stage files) that gives
// back its value or a typed failure; this class runs them in their order, asks what it has to
// ask and tells what happens as typed events (InstallationEvents.h). It knows nothing of a
// window, a terminal or a report.
//
// Threads: every stage runs on the installation's own worker (WorkQueue), never on the main
// thread (the stage runner checks; `stagesOffTheWorker` counts the exceptions, which tests
// expect to be none). The download library's handlers, the runtime service's answer and the
// replies to the questions only post to the worker. The public operations may be called from
// the main thread; the readers from any thread. `end` cancels the download, lets the stage at
// work finish (starting nothing new) and joins the worker.
class Installation {
public:
    // What the installation asks the person in front of it. Asked on the worker; the reply
    // may come on any thread, once.
    class Questions {
    public:
        virtual ~Questions() = default;
        virtual void ask(const InstalledCopyQuestion& question, PIReply<InstalledCopyAnswer> reply) = 0;
        virtual void ask(const InstallationFailedQuestion& question, PIReply<FailureAnswer> reply) = 0;
        // Another install folder (none: cancelled).
        virtual void chooseFolder(PIReply<std::optional<std::filesystem::path>> reply) = 0;
        // The clipboard's text for the launch parameter; empty when there is none.
        virtual std::string clipboardText() = 0;
    };

    // The installer's configuration (its bundle), the user defaults of its bundle identifier,
    // its client identifier and whom it asks (all must outlive it).
    Installation(Bundle configuration, UserDefaults& defaults, std::function<std::string()> clientIdentifier,
                 Questions& questions);
    // Ends the installation.
    ~Installation();
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    // Observers are added before anything starts.
    void addObserver(InstallationObserver observer);

    // The installer's set-up: its support folder made writable; the installed copy looked for.
    void prepareSupportFolder();
    void lookForInstalledCopy();
    // The Install button (also the try button and the automatic start): an installed copy is
    // offered first; else the installation begins, after a folder chooser when there is no
    // applications folder.
    void install();
    // The window's close button was clicked (told on the calling thread).
    void closeButtonClicked();

    // The process is ending: the download is cancelled, the stage at work finishes and
    // nothing new starts; then what was unpacked goes. Safe to call more than once.
    void end();

    bool isInstalling() const { return isInstalling_.load(); }
    bool isDownloading() const { return isDownloading_.load(); }
    // Whether a stage works on the worker right now.
    bool isWorking() const { return unpackedFolders_.isWorking(); }
    // The installed product found by the last look, or the product just launched.
    std::optional<std::filesystem::path> foundApplication() const;
    std::optional<std::filesystem::path> installFolder() const;
    bool isOverlayInstalled() const { return isOverlayInstalled_.load(); }
    int tryCount() const { return tryCount_.load(); }
    // The last end the installation came to (None before any).
    PIInstallerEnd lastEnd() const { return lastEnd_.load(); }
    // The current download's handle (none before the first download).
    std::shared_ptr<fardel::NETask> task() const;
    // How many stages ran off the worker (on the main thread, say): none, ever.
    int stagesOffTheWorker() const { return stagesOffTheWorker_.load(); }

    const Bundle& configuration() const { return configuration_; }

private:
    // What one download's handlers share (worker only).
    struct Download {
        URL url;
        std::int64_t packageSize = 0;
        bool begun = false;
    };
    // Posts work to the worker for as long as the installation lives; what the library's
    // and the network's threads hold.
    class Poster;

    // Runs a step of the installation on the worker (the stage runner).
    void run(std::function<void()> step);
    // The same for the library's and the network's threads and the replies to the questions:
    // nothing once the installation has ended.
    std::function<void(std::function<void()>)> later() const;
    // Each stage's entry: checks the thread, tells that the stage began.
    void beginStage(InstallationStage stage, std::optional<URL> url = std::nullopt, bool afterFolderChooser = false);
    void tell(const InstallationEvent& event);
    StageContext context();

    // The road, in order (worker only).
    void start();
    void resolveAddress(bool afterFolderChooser);
    void download(const std::optional<URL>& url);
    void downloadDidProgress(const std::shared_ptr<Download>& current, std::int64_t received, std::int64_t expected);
    void downloadDidComplete(const std::shared_ptr<Download>& current, const std::optional<std::filesystem::path>& file,
                             const std::optional<fardel::NEError>& error);
    void unpackAndInstall(const std::filesystem::path& package);
    void place(const std::filesystem::path& application);
    void launch(const std::filesystem::path& application);
    void fail(const StageFailure& failure);
    void finish(bool launched, PIInstallerEnd end, bool quits = false);
    void showProgress(double value);

    // The questions (worker only).
    void askAboutInstalledCopy();
    void answerAboutInstalledCopy(InstalledCopyAnswer answer, const std::string& installedVersion);
    void askAfterFailure(const PIFailureCause& cause);
    void answerAfterFailure(FailureAnswer answer);
    void chooseAnotherFolder(const std::filesystem::path& application, const StageFailure& copyFailure);

    std::optional<URL> configuredPackageURL() const;
    double secondsSinceStageDate() const;
    void setFoundApplication(std::optional<std::filesystem::path> application);
    void setInstallFolder(std::optional<std::filesystem::path> folder);

    const Bundle configuration_;
    UserDefaults& defaults_;
    const std::function<std::string()> clientIdentifier_;
    Questions& questions_;
    PINetwork network_;
    std::vector<InstallationObserver> observers_;
    std::mutex tellMutex_; // one event at a time

    // Worker only.
    PIProgressThrottle throttle_;
    std::chrono::steady_clock::time_point stageDate_;
    std::int64_t receivedBytes_ = 0;
    std::int64_t expectedBytes_ = 0;

    // Read from other threads.
    std::atomic<bool> isInstalling_{false};
    std::atomic<bool> isDownloading_{false};
    std::atomic<bool> isOverlayInstalled_{false};
    std::atomic<int> tryCount_{0};
    std::atomic<PIInstallerEnd> lastEnd_{PIInstallerEnd::None};
    std::atomic<int> stagesOffTheWorker_{0};
    mutable std::mutex mutex_; // guards the three below
    std::optional<std::filesystem::path> foundApplication_;
    std::optional<std::filesystem::path> installFolder_;
    std::shared_ptr<fardel::NETask> task_;

    PIUnpackedFolders unpackedFolders_;
    std::shared_ptr<Poster> poster_;
    WorkQueue queue_; // last: its worker is joined before anything it uses goes
};
