// PIWindowController: the installer's support folder, the package cache, the copy into the
// install folder (with administrator rights when it is not writable) and the folder chooser.

#include "ProductInstaller/PIWindowController.h"

#include "ProductInstaller/DataCollection/PISensorEvents.h"
#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Extensions/FileManagerExtensions.h"
#include "ProductInstaller/Localization/Localized.h"
#include "ProductInstaller/PIFileChecks.h"
#include "ProductInstaller/PIReporting.h"
#include "ProductInstaller/Platform/MainQueue.h"
#include "ProductInstaller/Platform/PrivilegedLauncher.h"
#include "ProductInstaller/Platform/SystemTools.h"
#include "Support/EntryPath.h"
#include "Support/FolderRemoval.h"
#include "Support/Log.h"
#include "Support/StandardFolders.h"
#include "Support/UniqueNames.h"

#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Moves a file, also onto another file system (the temporary folder often is one).
std::error_code moveFile(const fs::path& source, const fs::path& destination)
{
    // A rename is tried first as it moves the file without copying its data. Success leaves here
    // too, since an empty error also differs from cross_device_link.
    std::error_code error;
    fs::rename(source, destination, error);
    if (error != std::errc::cross_device_link) {
        return error;
    }
    error.clear();
    fs::copy_file(source, destination, fs::copy_options::none, error);
    if (error) {
        // A copy that stopped halfway is taken away, so the cache never keeps part of a package;
        // the source is still in place.
        fs::remove(destination);
        return error;
    }
    // The source goes only after the copy is complete. If it cannot be removed, that error is
    // returned although the copy is there.
    fs::remove(source, error);
    return error;
}

std::string describe(const std::error_code& error)
{
    // On Linux a missing file gives: Error Domain=NSPOSIXErrorDomain Code=2 "No such file or
    // directory".
    return "Error Domain=NSPOSIXErrorDomain Code=" + std::to_string(error.value()) + " \"" + error.message() + "\"";
}

} // namespace

// Makes sure the installer's own support folder exists and that the user can write to it, asking
// for administrator rights only for a step the user cannot do. The result comes from a last look
// at the folder, not from what the tools returned.
bool PIWindowController::elevateApplicationSupportDirectoryAuthority()
{
    auto identifier = bundleID(configuration_);
    // The identifier becomes part of a path given to mkdir and chown with administrator rights, so
    // a name with separators must not get that far.
    if (!identifier || !isSingleFolderName(*identifier)) {
        return false;
    }
    const fs::path support = StandardFolders::applicationSupport();
    const fs::path folder = support / *identifier;
    if (!itemExists(folder)) {
        // A missing support folder is made along with the installer's folder by the user's own
        // rights. Only one that exists and cannot be written needs the administrator.
        if (!itemExists(support) || isWritableByUser(support)) {
            std::error_code ignored;
            // The error can be dropped because the writability check below decides the outcome.
            fs::create_directories(folder, ignored);
        } else {
            runWithAdministratorRights(systemToolPath(SystemTool::Mkdir), {folder.string()});
        }
    }
    if (isWritableByUser(folder)) {
        return true;
    }
    // Given back to this user rather than opened to everyone: the folder lies in the user's
    // home and holds what the installer caches.
    const std::string owner = std::to_string(::getuid()) + ":" + std::to_string(::getgid());
    runWithAdministratorRights(systemToolPath(SystemTool::Chown), {owner, folder.string()});
    return isWritableByUser(folder);
}

// Moves the package to support folder / installer identifier / product identifier, which is
// emptied first and so holds one package per product. Each failure is reported as an event and
// nothing more: the installation goes on without a cached package.
void PIWindowController::cache(const fs::path& package, const fs::path& application)
{
    std::optional<std::string> productIdentifier;
    if (auto bundle = Bundle::open(application)) {
        productIdentifier = bundle->bundleIdentifier();
    }
    if (!productIdentifier || productIdentifier->empty()) {
        // The unpacked application's own identifier comes first; the configured one stands in when
        // the bundle cannot be opened or has none.
        productIdentifier = installApplicationID(configuration_);
    }
    // The identifier names a folder that is emptied below: only a plain folder name will do.
    if (!productIdentifier || !isSingleFolderName(*productIdentifier)) {
        gaEvent("Cache_Fail", "缓存失败：无法获取产品BundleID", application.string());
        return;
    }
    const fs::path support = StandardFolders::applicationSupport();
    auto installerIdentifier = bundleID(configuration_);
    if (support.empty() || !installerIdentifier || !isSingleFolderName(*installerIdentifier)) {
        gaEvent("Cache_Fail", "缓存失败：无法获取应用支持目录", application.string());
        return;
    }
    const fs::path folder = support / *installerIdentifier / *productIdentifier;
    std::error_code error;
    // symlink_status looks at the entry itself, so a link under this name is not treated as a
    // folder to empty.
    if (fs::is_directory(fs::symlink_status(folder, error))) {
        FolderRemoval::removeTree(folder);
    }
    fs::create_directories(folder, error);
    // Creating the folder can report no error when the name is a link to a directory; the second
    // test turns that away, and the event then says "not a directory".
    if (error || !fs::is_directory(fs::symlink_status(folder))) {
        gaEvent("Cache_Fail", "缓存失败：创建缓存目录失败",
                describe(error ? error : std::make_error_code(std::errc::not_a_directory)));
        return;
    }
    // An error_code is true when it holds an error, so this branch is the failure.
    if (auto moved = moveFile(package, folder / package.filename())) {
        gaEvent("Cache_Fail", "缓存失败：移动压缩包到缓存目录失败", describe(moved));
    }
}

// The common end of an installation that failed before the copy. Unlike unpackDidFail it leaves
// the unpacked files alone and uses one text for both the events and the log.
void PIWindowController::installDidFail(const std::string& failure, const std::optional<std::string>& label,
                                        const PIFailureCause& cause)
{
    sensorTrackForCopy(2003, failure);
    gaEvent("Install_Fail", failure, label);
    installReport().setInstallState(2003);
    showInstallErrorDialog(cause);
    SystemLog::write(failure);
}

// Copies the unpacked application into the install folder and launches it. It can run several
// times for one package: after a failed copy the user picks another folder and it starts again
// from the top.
void PIWindowController::install(const fs::path& application)
{
    PIAnalytics::track("downloader_install", {{"state", "copy"}});
    installReport().setStartInstallDate(reportNow());
    // Checked on every pass, since time may have gone by in the folder chooser and an earlier
    // attempt may have moved the application.
    if (!itemExists(application)) {
        installDidFail("安装失败：解压程序包不存在", application.string(), {PIFailureCause::Kind::ApplicationMissing});
        return;
    }
    const auto folder = installDirectoryURL();
    if (!folder) {
        installDidFail("安装失败：找不到应用程序目录", std::nullopt, {PIFailureCause::Kind::NoInstallFolder});
        return;
    }
    const std::string name = application.filename().string();
    fs::path destination = *folder / name;
    // In an overlay install the taken name is kept on purpose: the old bundle at that path is the
    // one to be replaced.
    if (itemExists(destination) && !isOverlayInstalled()) {
        // An application of that name that is not the installed product stays untouched.
        if (auto unique = generateUniqueURL(name, *folder)) {
            destination = *unique;
        }
    }
    const bool copied = isWritableByUser(*folder) ? copy(application, destination) : copyWithAuthority(application, destination);
    if (!copied) {
        // Returns without waiting for the user. The handler therefore holds copies of both paths
        // and only a weak reference to the controller.
        selectInstallDirectory([weak = weak_from_this(), application, destination](std::optional<fs::path> chosen) {
            auto controller = weak.lock();
            if (!controller) {
                return;
            }
            gaEvent("Select_Install_Directory", chosen ? std::optional<std::string>(chosen->string()) : std::nullopt);
            if (chosen) {
                // Has to be set before install runs again, because install asks
                // installDirectoryURL for its target.
                controller->setInstallDirectoryURL(*chosen);
                controller->install(application);
                return;
            }
            // The copy counts as failed in the install state only here, when the user gives up
            // choosing; a failed copy followed by a new folder leaves the state open.
            sensorTrackForCopy(2003, "安装失败：拷贝应用程序包失败");
            gaEvent("Install_Fail", "安装失败：拷贝应用程序包失败", destination.string());
            installReport().setInstallState(2003);
            controller->endInstall(false, PIInstallerEnd::NoInstallFolder);
        });
        return;
    }

    // Counted from the date set in unarchive, so it includes the unpacking and any time spent in
    // the folder chooser.
    const double duration = secondsSinceDate();
    sensorTrackForEndInstall(duration, std::nullopt);
    gaEvent("Install_Success");
    gaEvent("Install_TimeInterval", secondsText(duration));
    installReport().setEndInstallDate(reportNow());
    installReport().setInstallState(2000);
    installReport().setInstallTimeInterval(duration);
    // Only the report depends on this bundle; if it cannot be opened, the product is launched all
    // the same.
    if (auto installed = Bundle::open(destination)) {
        if (auto product = productID(*installed)) {
            installReport().setProductID(*product);
        } else if (auto relative = installed->stringForInfoDictionaryKey("CustomizeFilePath")) {
            // A path inside the installed bundle; one that climbs out of it is not followed.
            if (auto components = entryComponents(*relative)) {
                if (auto customized = Bundle::open(destination / joinedPath(*components))) {
                    if (auto product = productID(*customized)) {
                        installReport().setProductID(*product);
                    }
                }
            }
        }
        installReport().setProductVersion(bundleShortVersion(*installed).value_or(""));
    }
    launch(destination);
}

// The copy with the user's own rights. An overlay removes the old bundle first, so that no file of
// the old version stays inside the new one.
bool PIWindowController::copy(const fs::path& source, const fs::path& destination)
{
    if (isOverlayInstalled()) {
        FolderRemoval::removeTree(destination);
    }
    const std::error_code error = copyItem(source, destination);
    if (error) {
        const std::string description = describe(error);
        SystemLog::write(description);
        gaEvent("Install_Fail", description);
    }
    return !error;
}

// The copy for a folder the user cannot write to. It ignores what the tools return and judges by
// what is on disk afterwards.
bool PIWindowController::copyWithAuthority(const fs::path& source, const fs::path& destination)
{
    if (!isOverlayInstalled()) {
        // With -a the copy keeps modes, times and links as they are in the source.
        runWithAdministratorRights(systemToolPath(SystemTool::Copy), {"-a", source.string(), destination.string()});
        return itemExists(destination);
    }
    runWithAdministratorRights(systemToolPath(SystemTool::Remove), {"-rf", destination.string()});
    // -T: never into the old bundle, should it still be there.
    runWithAdministratorRights(systemToolPath(SystemTool::Move), {"-f", "-T", source.string(), destination.string()});
    // The step worked when the new bundle has taken the old one's place, not merely when
    // something (the old bundle) is still there.
    return itemExists(destination) && !itemExists(source);
}

// Asks for a folder on the main queue and passes the answer on; an empty answer means that none
// was chosen. The handler runs after this method has returned, so it must not refer to the
// caller's locals.
void PIWindowController::selectInstallDirectory(std::function<void(std::optional<fs::path>)> handler)
{
    onMainQueue([handler = std::move(handler)](PIWindowController& controller) {
        controller.frontEnd_.folderChooser->chooseFolder(
            localized("Unable to install it to the application directory, please change the installation path."),
            [handler](std::optional<fs::path> folder) {
                if (handler) {
                    handler(std::move(folder));
                }
            });
    });
}
