/*
 * Drives an installation as a chain of steps on one worker queue: address, download, unpack,
 * cache, place, launch, with questions to the user in between. Answers and download reports come
 * back through later(), which posts the next step to the same queue, or drops it once the
 * installation has ended. A failed stage goes to fail(), which tells it and, for most causes, asks
 * the user what to do. Observers follow all this through tell(). The mutex guards the found
 * application, the install folder and the download task.
 */
#include "ProductInstaller/Installation/Installation.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Installation/CacheStage.h"
#include "ProductInstaller/Installation/DownloadStage.h"
#include "ProductInstaller/Installation/InstalledProduct.h"
#include "ProductInstaller/Installation/LaunchStage.h"
#include "ProductInstaller/Installation/PlaceStage.h"
#include "ProductInstaller/Installation/PostInstallPageStage.h"
#include "ProductInstaller/Installation/SupportFolder.h"
#include "ProductInstaller/Installation/UnpackStage.h"
#include "ProductInstaller/Platform/ApplicationLauncher.h"
#include "ProductInstaller/Platform/FileViewer.h"
#include "ProductInstaller/Platform/HardwareType.h"
#include "ProductInstaller/Platform/MainQueue.h"
#include "ProductInstaller/Platform/OpenURL.h"
#include "ProductInstaller/Platform/SystemVersion.h"
#include "ProductInstaller/Platform/UserDefaults.h"
#include "Support/Log.h"

#include <algorithm>
#include <cerrno>

namespace fs = std::filesystem;
namespace E = InstallationEvents;
using Clock = std::chrono::steady_clock;

// The gate between late callbacks and the installation. Callbacks hold it weakly, and it holds a
// plain pointer that close() clears, so an answer that comes after the end finds null and not a
// destroyed installation.
class Installation::Poster {
public:
    explicit Poster(Installation& installation) : installation_(&installation) {}

    // Every step runs as a stage at work (PIUnpackedFolders::Stage), so that what the
    // installation unpacked outlives no step that may still use it.
    void post(std::function<void()> step)
    {
        std::lock_guard lock(mutex_);
        if (installation_ == nullptr) {
            return;
        }
        // Queued with the mutex still held: close() cannot slip in between the null check and this
        // line, so once it has returned no further step enters the queue.
        installation_->queue_.post([installation = installation_, step = std::move(step)] {
            PIUnpackedFolders::Stage working(installation->unpackedFolders_);
            step();
        });
    }

    void close()
    {
        std::lock_guard lock(mutex_);
        installation_ = nullptr;
    }

private:
    std::mutex mutex_;
    // Null after close(); read and written only under the mutex.
    Installation* installation_;
};

// The network environment is built from the members, because the parameters have been moved from
// by then. Members are initialised in the order of their declaration, so configuration_ and
// clientIdentifier_ must be declared before network_.
Installation::Installation(Bundle configuration, UserDefaults& defaults, std::function<std::string()> clientIdentifier,
                           Questions& questions)
    : configuration_(std::move(configuration)), defaults_(defaults), clientIdentifier_(std::move(clientIdentifier)),
      questions_(questions),
      network_(PINetwork::Environment{configuration_, [] { return machineHardwareType(); }, clientIdentifier_}),
      poster_(std::make_shared<Poster>(*this))
{
}

Installation::~Installation()
{
    // Runs while the members still exist, since the queued steps use them through `this`.
    end();
}

void Installation::addObserver(InstallationObserver observer)
{
    observers_.push_back(std::move(observer));
}

void Installation::end()
{
    // The gate closes first: a completion that the cancelling sets off is then dropped, where it
    // would otherwise count as a failed download and raise a question.
    poster_->close();
    if (auto download = task()) {
        download->cancel();
    }
    queue_.stop();
    // What was unpacked has no more use: no stage works any more.
    unpackedFolders_.retire();
}

// --- The stage runner ---

void Installation::run(std::function<void()> step)
{
    poster_->post(std::move(step));
}

// The returned function does not hold the installation itself, only a weak pointer to the gate, so
// the library or a dialog may keep it for as long as it likes. Steps given to it after the end
// vanish without a word.
std::function<void(std::function<void()>)> Installation::later() const
{
    return [poster = std::weak_ptr<Poster>(poster_)](std::function<void()> step) {
        if (auto alive = poster.lock()) {
            alive->post(std::move(step));
        }
    };
}

void Installation::beginStage(InstallationStage stage, std::optional<URL> url, bool afterFolderChooser)
{
    // A stage on the wrong thread is counted and logged, but it still runs.
    if (!queue_.isCurrent() || MainQueue::isMainThread()) {
        ++stagesOffTheWorker_;
        SystemLog::write("An installation stage ran off the installation's worker");
    }
    tell(E::StageBegan{stage, std::move(url), afterFolderChooser});
}

void Installation::tell(const InstallationEvent& event)
{
    // Held through the whole round, so observers get one event at a time even when the close
    // button is told from another thread than the worker. addObserver takes no lock, so observers
    // have to be added before the first event.
    std::lock_guard lock(tellMutex_);
    for (const auto& observer : observers_) {
        observer(event);
    }
}

StageContext Installation::context()
{
    // The stop token goes along so that a long stage can notice a stop request by itself.
    return StageContext{configuration_, [this](InstallationEvent event) { tell(event); }, queue_.stopToken()};
}

// --- The set-up and the Install button ---

void Installation::prepareSupportFolder()
{
    run([this] { elevateApplicationSupportDirectoryAuthority(configuration_); });
}

void Installation::lookForInstalledCopy()
{
    run([this] { setFoundApplication(findInstalledProduct(configuration_, defaults_)); });
}

void Installation::install()
{
    run([this] { start(); });
}

void Installation::closeButtonClicked()
{
    // Told directly and not through run(): a queued step would wait behind a stage that keeps the
    // worker busy.
    tell(E::CloseButtonClicked{isDownloading()});
}

void Installation::start()
{
    // The flag goes on to placeApplication. Only the Reinstall answer sets it, so a choice made in
    // an earlier run must not carry over into this one.
    isOverlayInstalled_ = false;
    setFoundApplication(findInstalledProduct(configuration_, defaults_));
    if (auto installed = foundApplication()) {
        tell(E::InstalledCopyFound{*installed});
        askAboutInstalledCopy();
        return;
    }
    // A folder set earlier, by the user or by a previous run, is kept. Next comes the default
    // applications folder, and the user is asked only when that gives none.
    if (!installFolder()) {
        std::string failure;
        setInstallFolder(applicationsFolder(&failure));
        if (!failure.empty()) {
            tell(E::ApplicationsFolderNotMade{failure});
        }
    }
    if (installFolder()) {
        resolveAddress(false);
        return;
    }
    questions_.chooseFolder([post = later(), this](std::optional<fs::path> folder) {
        post([this, folder] {
            if (!folder) {
                // Nothing more happens: the window waits for another click.
                lastEnd_ = PIInstallerEnd::NoInstallFolder;
                tell(E::Ended{PIInstallerEnd::NoInstallFolder, false, false});
                return;
            }
            setInstallFolder(*folder);
            resolveAddress(true);
        });
    });
}

// --- The road ---

void Installation::resolveAddress(bool afterFolderChooser)
{
    isInstalling_ = true;
    beginStage(InstallationStage::Address, std::nullopt, afterFolderChooser);
    showProgress(0);
    network_.requestProductDownloadAddress([post = later(), this](std::optional<URL> url) {
        // The address the service names wins over the configured one. Both may be missing;
        // download() then fails with NoAddress.
        post([this, url = std::move(url)] { download(url ? url : configuredPackageURL()); });
    });
}

void Installation::download(const std::optional<URL>& url)
{
    isDownloading_ = true;
    beginStage(InstallationStage::Download, url);
    stageDate_ = Clock::now();
    if (!url) {
        isDownloading_ = false;
        fail({InstallationFailure::NoAddress, std::nullopt, {PIFailureCause::Kind::NoPackageAddress}});
        return;
    }
    // Shared by the progress and completion handlers of this attempt, so that the size learned
    // from the first report is there for the DownloadEnded event.
    auto current = std::make_shared<Download>(Download{*url});
    receivedBytes_ = 0;
    expectedBytes_ = 0;
    DownloadHandlers handlers;
    handlers.post = later();
    // The handlers may capture `this` plainly, because they run only as steps posted through the
    // gate.
    handlers.verdict = [this](bool sliced) { tell(E::DownloadModeKnown{sliced}); };
    handlers.progress = [this, current](std::int64_t received, std::int64_t expected) {
        downloadDidProgress(current, received, expected);
    };
    handlers.completion = [this, current](std::optional<fs::path> file, std::optional<fardel::NEError> error) {
        downloadDidComplete(current, file, error);
    };
    auto started = startDownload(*url, std::move(handlers));
    // The lock covers only the assignment; end() reads the task through task() to cancel it. The
    // task is null when the library refused the address.
    std::lock_guard lock(mutex_);
    task_ = std::move(started);
}

void Installation::downloadDidProgress(const std::shared_ptr<Download>& current, std::int64_t received,
                                       std::int64_t expected)
{
    // The first report fixes the package size for this attempt, and later ones change only the
    // byte counts. An expected length of -1 is stored as 0.
    if (!current->begun) {
        current->begun = true;
        // A transfer whose length the server did not tell has no size (0).
        current->packageSize = std::max<std::int64_t>(expected, 0);
        tell(E::DownloadSized{current->url, current->packageSize});
    }
    receivedBytes_ = received;
    expectedBytes_ = std::max<std::int64_t>(expected, 0);
    if (expected > 0) {
        // The download fills the first 90 percent of the bar: 50 of 200 bytes give 0.25 * 0.9 *
        // 100 = 22.5. With no known length the bar is left alone.
        showProgress(static_cast<double>(received) / static_cast<double>(expected) * 0.9 * 100);
    }
}

void Installation::downloadDidComplete(const std::shared_ptr<Download>& current, const std::optional<fs::path>& file,
                                       const std::optional<fardel::NEError>& error)
{
    isDownloading_ = false;
    auto outcome = downloadOutcome(file, error, configuration_);
    const StageFailure* failure = failureOf(outcome);
    // Told before the outcome is acted on, so observers hear that the download ended before they
    // hear of a failure or of the next stage.
    tell(E::DownloadEnded{current->url, current->packageSize, secondsSinceStageDate(), failure == nullptr, error});
    if (failure != nullptr) {
        fail(*failure);
        return;
    }
    unpackAndInstall(std::get<fs::path>(outcome));
}

void Installation::unpackAndInstall(const fs::path& package)
{
    stageDate_ = Clock::now();
    beginStage(InstallationStage::Unpack);
    // Unpacking fills the last tenth of the bar: halfway through, 90 + 50 * 0.1 = 95.
    auto unpacked = unpackPackage(
        package, unpackedFolders_, [this](double percentage) { showProgress(90 + percentage * 0.1); }, context());
    if (const StageFailure* failure = failureOf(unpacked)) {
        fail(*failure);
        return;
    }
    const fs::path application = std::get<fs::path>(unpacked);
    // The install duration counts from here on too: the stage date stays.
    tell(E::Unpacked{application, secondsSinceStageDate()});
    // A stop request ends the chain here without a failure or an Ended event; place() and launch()
    // begin with the same check.
    if (queue_.stopRequested()) {
        return;
    }
    beginStage(InstallationStage::Cache);
    // Moves the package away, so it has to come after the unpacking. Its failure does not hold up
    // the placing.
    cachePackage(package, application, context());
    place(application);
}

// May run several times for one unpacked application, once for each folder the user tries. The
// unpacked folders are therefore kept until finish() or end().
void Installation::place(const fs::path& application)
{
    if (queue_.stopRequested()) {
        return;
    }
    beginStage(InstallationStage::Place);
    auto placed = placeApplication(application, installFolder(), isOverlayInstalled(), context());
    if (const StageFailure* failure = failureOf(placed)) {
        // Only a failed copy can be cured by another folder; other failures go to the general
        // handling.
        if (failure->failure == InstallationFailure::CopyFailed) {
            chooseAnotherFolder(application, *failure);
        } else {
            fail(*failure);
        }
        return;
    }
    const fs::path destination = std::get<fs::path>(placed);
    // Counted from the start of the unpacking: 4 seconds of unpacking and 3 of caching and placing
    // are told as 4 in Unpacked and 7 here.
    tell(installedProduct(destination, secondsSinceStageDate()));
    launch(destination);
}

void Installation::launch(const fs::path& application)
{
    if (queue_.stopRequested()) {
        return;
    }
    beginStage(InstallationStage::Launch);
    const LaunchResult result = launchProduct(
        application, [this] { return questions_.clipboardText(); }, context());
    if (result == LaunchResult::Stopped) {
        return;
    }
    if (result == LaunchResult::NotLaunched) {
        // For this kind of failure fail() only tells the event, so the lines below have to end the
        // installation themselves.
        fail({InstallationFailure::LaunchFailed, fileAttributesDescription(application), {}});
        setFoundApplication(std::nullopt);
        showInFileViewer(application);
        finish(true, PIInstallerEnd::LaunchFailed, true);
        return;
    }
    setFoundApplication(application);
    tell(E::Launched{application});
    // Saved only once the product has started. findInstalledProduct is given the same defaults
    // when it looks for a copy.
    defaults_.setObject(installDirectoryKey, application.string());
    beginStage(InstallationStage::PostInstallPage);
    openPostInstallPage(network_, clientIdentifier_(), context());
    finish(true, PIInstallerEnd::ProductLaunched, true);
}

void Installation::fail(const StageFailure& failure)
{
    tell(E::StageFailed{failure.failure, failure.detail, failure.cause});
    switch (failure.failure) {
    // Reached when the user, asked for another folder after a failed copy, chose none; hence the
    // end NoInstallFolder.
    case InstallationFailure::CopyFailed:
        finish(false, PIInstallerEnd::NoInstallFolder);
        break;
    case InstallationFailure::LaunchFailed:
        break;
    default:
        askAfterFailure(failure.cause);
        break;
    }
}

void Installation::finish(bool launched, PIInstallerEnd end, bool quits)
{
    isInstalling_ = false;
    showProgress(0);
    // What this installation unpacked has served its turn (the copy is done or given up).
    unpackedFolders_.retire();
    // Set before the event, so that an observer of Ended finds the state already settled.
    lastEnd_ = end;
    tell(E::Ended{end, launched, true, quits});
}

void Installation::showProgress(double value)
{
    // The throttle decides from the value and the time whether the report goes out; the byte
    // counts are simply those of the moment.
    if (throttle_.accept(value, Clock::now())) {
        tell(E::Progress{value, receivedBytes_, expectedBytes_});
    }
}

// --- The questions ---

void Installation::askAboutInstalledCopy()
{
    const auto installed = foundApplication();
    const std::string version = installedVersion(installed);
    const InstalledCopyQuestion question{productName(configuration_, installed), installed.has_value()};
    tell(E::InstalledCopyAsked{question, version});
    // The version travels with the question, so the answer is told with the version the user was
    // shown even if the found copy changes meanwhile.
    questions_.ask(question, [post = later(), this, version](InstalledCopyAnswer answer) {
        post([this, answer, version] { answerAboutInstalledCopy(answer, version); });
    });
}

void Installation::answerAboutInstalledCopy(InstalledCopyAnswer answer, const std::string& version)
{
    const auto installed = foundApplication();
    switch (answer) {
    case InstalledCopyAnswer::Reinstall: {
        const bool running = installed && isApplicationRunning(*installed);
        tell(E::InstalledCopyAnswered{answer, version, running});
        if (running) {
            // The same question again: the product has to quit first.
            askAboutInstalledCopy();
            return;
        }
        isOverlayInstalled_ = true;
        if (installed) {
            // The new copy goes where the old one lies: for /opt/Demo.app the install folder
            // becomes /opt.
            setInstallFolder(installed->parent_path());
        }
        resolveAddress(false);
        return;
    }
    case InstalledCopyAnswer::Launch: {
        tell(E::InstalledCopyAnswered{answer, version, false});
        // Stands as the result when no installed copy is known, so that this case and a failed
        // launch share the lines below. A launch that works replaces it with nothing.
        std::optional<LaunchFailure> failure = LaunchFailure{ENOENT, "no installed application"};
        if (installed) {
            failure = launchApplication(*installed);
        }
        tell(E::InstalledCopyStarted{failure ? std::optional<std::string>(failure->description) : std::nullopt});
        finish(false, failure ? PIInstallerEnd::LaunchFailed : PIInstallerEnd::ProductLaunched);
        return;
    }
    case InstalledCopyAnswer::Close:
        tell(E::InstalledCopyAnswered{answer, version, false});
        finish(false, PIInstallerEnd::InstalledCopyKept);
        return;
    }
}

void Installation::askAfterFailure(const PIFailureCause& cause)
{
    const InstallationFailedQuestion question{cause};
    tell(E::InstallationFailedAsked{question, ++tryCount_});
    questions_.ask(question, [post = later(), this](FailureAnswer answer) {
        post([this, answer] { answerAfterFailure(answer); });
    });
}

void Installation::answerAfterFailure(FailureAnswer answer)
{
    tell(E::InstallationFailedAnswered{answer});
    switch (answer) {
    case FailureAnswer::TryAgain:
        // From the configured address, whatever the runtime service named.
        download(configuredPackageURL());
        return;
    case FailureAnswer::DirectDownload:
        if (auto package = configuredPackageURL()) {
            // An empty text means the address was opened. Otherwise the reason is told, and the
            // installation ends as DirectDownload all the same.
            if (auto failure = openURL(*package); !failure.empty()) {
                tell(E::DirectDownloadNotOpened{*package, failure});
            }
        }
        finish(false, PIInstallerEnd::DirectDownload);
        return;
    case FailureAnswer::Close:
        finish(false, PIInstallerEnd::InstallFailed);
        return;
    }
}

void Installation::chooseAnotherFolder(const fs::path& application, const StageFailure& copyFailure)
{
    // The copy failure is carried along so that a user who chooses no folder gets the reason the
    // copy failed. A chosen folder leads back to place(), which may ask again, until a copy works
    // or no folder is chosen.
    questions_.chooseFolder([post = later(), this, application, copyFailure](std::optional<fs::path> folder) {
        post([this, application, copyFailure, folder] {
            tell(E::FolderChosen{folder});
            if (!folder) {
                fail(copyFailure);
                return;
            }
            setInstallFolder(*folder);
            place(application);
        });
    });
}

// --- State ---

std::optional<URL> Installation::configuredPackageURL() const
{
    return installPackageURL(configuration_, machineHardwareType(), operatingSystemVersion().dottedText());
}

double Installation::secondsSinceStageDate() const
{
    return std::chrono::duration<double>(Clock::now() - stageDate_).count();
}

std::optional<fs::path> Installation::foundApplication() const
{
    // This and the getters below return a copy made under the lock, so the caller can go on using
    // the value after another thread has set a new one.
    std::lock_guard lock(mutex_);
    return foundApplication_;
}

void Installation::setFoundApplication(std::optional<fs::path> application)
{
    std::lock_guard lock(mutex_);
    foundApplication_ = std::move(application);
}

std::optional<fs::path> Installation::installFolder() const
{
    std::lock_guard lock(mutex_);
    return installFolder_;
}

void Installation::setInstallFolder(std::optional<fs::path> folder)
{
    std::lock_guard lock(mutex_);
    installFolder_ = std::move(folder);
}

std::shared_ptr<fardel::NETask> Installation::task() const
{
    std::lock_guard lock(mutex_);
    // The shared pointer keeps the task alive while end() cancels it outside the lock.
    return task_;
}
