// PIWindowController: the download stage and the unpack stage.

#include "ProductInstaller/PIWindowController.h"

#include "Fardel/Fardel.h"
#include "ProductInstaller/DataCollection/PISensorEvents.h"
#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Extensions/FileManagerExtensions.h"
#include "ProductInstaller/Localization/Localized.h"
#include "ProductInstaller/PIReporting.h"
#include "ProductInstaller/Platform/MainQueue.h"
#include "ProductInstaller/Unarchiving/DMG/PIDMGUnarchiver.h"
#include "ProductInstaller/Unarchiving/PIZip.h"
#include "ProductInstaller/Unarchiving/PKG/PIPKGUnarchiver.h"
#include "Support/FileNames.h"
#include "Support/Log.h"
#include "Support/StandardFolders.h"
#include "Support/UniqueNames.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace fs = std::filesystem;

// What the handlers of one download share: its address, the package size fixed by the first
// progress report, whether that report has come, and the controller (held weakly: a handler
// that runs after the window has gone does nothing).
struct PIWindowController::Download {
    // The handlers own this object through a shared pointer and it refers back to the controller
    // only weakly, so the controller, its task and the task's handlers form no ownership ring.
    Download(URL address, std::weak_ptr<PIWindowController> owner) : url(std::move(address)), controller(std::move(owner)) {}

    URL url;
    std::weak_ptr<PIWindowController> controller;
    // Stays 0 until the first progress report, so a download that fails before then is reported
    // with size 0.
    std::atomic<std::int64_t> packageSize{0};
    // Goes from false to true once and is never reset; each call of download makes a new object
    // for its own attempt.
    std::atomic<bool> begun{false};
};

namespace {

std::string lowercased(std::string text)
{
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which the bytes of a non-ASCII file name would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The entries of a folder as a list's description: "(\n    a,\n    b\n)".
std::string entriesDescription(const fs::path& folder)
{
    std::string text = "(";
    std::error_code error;
    bool first = true;
    // An error ends the walk and keeps the names gathered so far. A folder that is empty or cannot
    // be read gives "()".
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        text += first ? "\n    " : ",\n    ";
        text += entry->path().filename().string();
        first = false;
    }
    return text + (first ? ")" : "\n)");
}

} // namespace

// Starts one download attempt, from the first step or again from the error dialog's Try Again. It
// returns once the transfer is started; the rest of the installation runs from the complete
// handler, through downloadDidComplete and unarchive.
void PIWindowController::download(const std::optional<URL>& url)
{
    // Raised before the address is checked, so every way out of a failed attempt has to lower it:
    // the branch below does so itself, the others go through downloadDidComplete.
    isDownloading_ = true;
    PIAnalytics::track("downloader_pop", {{"pop_name", "downloading"}});
    gaEvent("Download_Number");
    installReport().setStartDownloadDate(reportNow());
    // The download's duration is counted from here; unarchive sets the date again for its own
    // stage.
    setDate(Clock::now());
    if (!url) {
        isDownloading_ = false;
        gaEvent("Download_Fail", "安装失败：压缩包下载地址为空");
        showInstallErrorDialog({PIFailureCause::Kind::NoPackageAddress});
        installReport().setDownloadState(1014);
        SystemLog::write("安装失败：压缩包下载地址为空");
        return;
    }
    frontEnd_.faces->setStageText(localized("Downloading"));
    installReport().setDownloadState(1017);
    installReport().setInstallState(2005);
    installReport().setDownloadURL(*url);

    auto state = std::make_shared<Download>(*url, weak_from_this());
    // Both counters go back to zero so that a retry does not show the figures of the attempt
    // before it.
    receivedBytes_ = 0;
    expectedBytes_ = 0;
    task_ = fardel::Fardel::download(url->absoluteString());
    if (!task_) {
        // An address the library does not fetch (no http or https): the download fails at once.
        PIUnpackedFolders::Stage working(unpackedFolders_);
        // Takes the same path as a failed transfer, so the flag, the reports and the dialog are
        // handled in one place.
        downloadDidComplete(state, std::nullopt, fardel::NEError{fardel::NEHTTPErrorDomain, fardel::NEHTTPErrorUnsupportedURL});
        return;
    }
    task_->isSliceDownloadEnabled([](bool enabled, std::optional<fardel::NEError> error) {
        gaEvent("Download_Mode", enabled ? "分片下载" : "全量下载",
                error ? std::optional<std::string>(error->description()) : std::nullopt);
    });
    // The handler captures the shared state by value, which keeps it alive for as long as the task
    // can still report.
    task_->setProgressHandler([state](std::int64_t, std::int64_t received, std::int64_t expected) {
        if (auto controller = state->controller.lock()) {
            controller->downloadDidProgress(state, received, expected);
        }
    });
    task_->setCompleteHandler([state](std::optional<fs::path> file, std::optional<fardel::NEError> error) {
        if (auto controller = state->controller.lock()) {
            // Lives until downloadDidComplete returns. That call also runs the unpacking, caching,
            // copying and launching, so the stage covers them all. It is declared inside the if
            // and so ends before the controller's lock is given up.
            PIUnpackedFolders::Stage working(controller->unpackedFolders_);
            controller->downloadDidComplete(state, file, error);
        }
    });
    // Started last, when both handlers are in place, so that no report of the transfer can be
    // missed.
    task_->resume();
}

// Records the byte counts and moves the bar. The download has the first 90 percent of the bar, and
// unarchive fills the remaining 10.
void PIWindowController::downloadDidProgress(const std::shared_ptr<Download>& download, std::int64_t received,
                                             std::int64_t expected)
{
    bool begun = false;
    // The exchange succeeds for one caller only, so the begin event is sent once and the size is
    // fixed once, even if two reports arrive together.
    if (download->begun.compare_exchange_strong(begun, true)) {
        // A transfer whose length the server did not tell has no size (0).
        download->packageSize = std::max<std::int64_t>(expected, 0);
        sensorTrackForBeginDownload(download->url, download->packageSize.load());
    }
    receivedBytes_ = received;
    expectedBytes_ = std::max<std::int64_t>(expected, 0);
    // Without a known length there is nothing to divide by: the byte count still advances but the
    // bar stays where it is. With 50 of 200 bytes received the bar stands at 0.25 * 0.9 * 100 =
    // 22.5.
    if (expected > 0) {
        updateProgress(static_cast<double>(received) / static_cast<double>(expected) * 0.9 * 100);
    }
}

// Ends the attempt. Success is judged by the file being on disk, not by the absence of an error: a
// reported file that does not exist counts as a failed download.
void PIWindowController::downloadDidComplete(const std::shared_ptr<Download>& download,
                                             const std::optional<fs::path>& file, const std::optional<fardel::NEError>& error)
{
    isDownloading_ = false;
    const std::int64_t size = download->packageSize.load();
    installReport().setPackagesize(std::to_string(size));
    const double duration = secondsSinceDate();
    std::error_code missing;
    if (file && fs::exists(*file, missing)) {
        sensorTrackForEndDownload(download->url, size, duration, std::nullopt);
        gaEvent("Download_Success");
        gaEvent("Download_TimeInterval", secondsText(duration));
        installReport().setDownloadState(1000);
        installReport().setEndDownloadDate(reportNow());
        // Has to be read before unarchive, which restarts the clock.
        installReport().setDownloadTimeInterval(secondsSinceDate());
        unarchive(*file);
        return;
    }
    std::optional<PIEventError> eventError;
    if (error) {
        // Left empty when the transfer gave no error but its file is not there; the event below
        // then carries a fixed text instead of a description.
        eventError = PIEventError{error->code, error->description()};
    }
    sensorTrackForEndDownload(download->url, size, duration, eventError);
    gaEvent("Download_Fail", "安装失败：压缩包下载失败", error ? error->description() : std::string("找不到下载文件"));
    installReport().setDownloadState(1014);
    showInstallErrorDialog(downloadFailureCause(error, downloadFolders()));
    SystemLog::write("安装失败：压缩包下载失败");
}

// The folders handed to downloadFailureCause: the temporary folder, and the library's folder under
// the installer's own identifier when the configuration has one.
std::vector<fs::path> PIWindowController::downloadFolders() const
{
    std::vector<fs::path> folders = {StandardFolders::temporary()};
    if (auto identifier = bundleID(configuration_)) {
        folders.push_back(StandardFolders::applicationSupport() / *identifier / "Fardel");
    }
    return folders;
}

// The common end of an unpacking that failed after its folder was made. The failure text goes to
// the events and logLine to the log, since the two can differ; label adds a detail such as the
// extension or a folder listing.
void PIWindowController::unpackDidFail(const fs::path& destination, const std::string& failure,
                                       const std::optional<std::string>& label, const std::string& logLine,
                                       const PIFailureCause& cause)
{
    // Nothing will read what was unpacked (a refused application least of all); it goes before
    // the dialog can start another installation.
    unpackedFolders_.discard(destination);
    showInstallErrorDialog(cause);
    sensorTrackForUnarchive(2003, failure);
    gaEvent("Install_Fail", failure, label);
    installReport().setInstallState(2003);
    SystemLog::write(logLine);
}

void PIWindowController::unarchive(const fs::path& package)
{
    setDate(Clock::now());
    PIAnalytics::track("downloader_pop", {{"pop_name", "installing"}});
    PIAnalytics::track("downloader_install", {{"state", "begin"}});
    PIAnalytics::track("downloader_install", {{"state", "unzip"}});
    onMainQueue([](PIWindowController& controller) { controller.frontEnd_.faces->setStageText(localized("Installing")); });

    const std::string name = package.filename().string();
    // Unpacks beside the package, into a new folder named after it: "Foo.zip" gives a folder whose
    // name is based on "Foo".
    auto destination = createUniqueDirectory(fileNameWithoutExtension(name), package.parent_path());
    std::error_code error;
    if (!destination || !fs::is_directory(*destination, error)) {
        sensorTrackForUnarchive(2003, "安装失败：解压目录不存在");
        gaEvent("Install_Fail", "安装失败：解压目录不存在",
                destination ? std::optional<std::string>(destination->string()) : std::nullopt);
        installReport().setInstallState(2003);
        // Reported here and not through unpackDidFail, because there is no unpack folder to
        // discard yet.
        showInstallErrorDialog({PIFailureCause::Kind::NoUnpackFolder, package.parent_path()});
        SystemLog::write("安装失败：解压目录不存在");
        return;
    }
    // Registered before anything is written into it; each failure below hands the same path to
    // unpackDidFail, which discards it.
    unpackedFolders_.keep(*destination);

    const std::string extension = fileExtension(name);
    // Only the comparison uses lower case, so "App.DMG" is taken as a disk image, while the
    // reports get the extension as it was found.
    const std::string kind = lowercased(extension);
    if (kind != "zip" && kind != "dmg" && kind != "pkg") {
        unpackDidFail(*destination, "安装失败：不支持的程序压缩包格式", extension, "安装失败：不支持的程序压缩包格式",
                      {PIFailureCause::Kind::UnsupportedFormat});
        return;
    }

    auto progress = [weak = weak_from_this()](double percentage, double) {
        if (auto controller = weak.lock()) {
            // Maps the unarchiver's 0 to 100 onto the last tenth of the bar: 50 becomes 95.
            controller->updateProgress(90 + percentage * 0.1);
        }
    };
    // Every unarchiver has the application it unpacked assessed: a refused one fails the
    // unpacking, before anything of it is cached, copied or started.
    bool unpacked = false;
    PIFailureCause cause;
    if (kind == "zip") {
        unpacked = PIZip::unzipFile(package, *destination, true, progress, {}, &cause);
    } else if (kind == "dmg") {
        unpacked = PIDMGUnarchiver::unarchiveFile(package, *destination, progress, {}, &cause);
    } else {
        unpacked = PIPKGUnarchiver::unarchiveFile(package, *destination, progress, {}, &cause);
    }
    if (!unpacked) {
        noteFailureCause(&cause, {PIFailureCause::Kind::UnpackFailed});
        unpackDidFail(*destination, "安装失败：程序包解压失败", extension, "安装失败：DMG程序包解压失败", cause);
        return;
    }

    // An unarchiver can succeed on a package that holds no application, so its result alone is not
    // enough to go on.
    auto application = firstApplicationOfDirectoryAtPath(*destination);
    if (!application) {
        // A cause the unarchiver noted (a copy that failed) explains the missing application.
        noteFailureCause(&cause, {PIFailureCause::Kind::NoApplication});
        // The listing is built as an argument, before unpackDidFail runs and discards the folder
        // it describes.
        unpackDidFail(*destination, "安装失败：解压程序包不存在", entriesDescription(*destination),
                      "安装失败：解压程序包不存在", cause);
        return;
    }
    gaEvent("Unarchive_TimeInterval", secondsText(secondsSinceDate()));
    // Comes before install because it reads the identifier from the unpacked application, which an
    // overlay install with administrator rights moves away. It also moves the package, so the old
    // package path must not be used after it. A failed caching does not stop the installation.
    cache(package, *application);
    install(*application);
}
