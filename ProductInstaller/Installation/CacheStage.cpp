/*
 * Files the package under two identifiers, the installer's and the product's, after checking that
 * both are plain folder names. The product's identifier is read from the unpacked bundle first and
 * from the configuration only when the bundle gives none. Nothing on disk is touched until both
 * names are known; then the old product folder goes, a new one is made and the package moves in.
 * The function returns nothing: where it gives up, it tells CacheFailed.
 */
#include "ProductInstaller/Installation/CacheStage.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Installation/FileErrors.h"
#include "Support/EntryPath.h"
#include "Support/FolderRemoval.h"
#include "Support/StandardFolders.h"

#include <system_error>

namespace fs = std::filesystem;
using InstallationEvents::CacheFailed;
using InstallationEvents::CacheFailure;

namespace {

// Moves a file, also onto another file system (the temporary folder often is one).
std::error_code moveFile(const fs::path& source, const fs::path& destination)
{
    std::error_code error;
    fs::rename(source, destination, error);
    // Success ends here too: only the cross-device error leads on to the copy.
    if (error != std::errc::cross_device_link) {
        return error;
    }
    error.clear();
    fs::copy_file(source, destination, fs::copy_options::none, error);
    // A copy cut short is removed, and the source stays where it was.
    if (error) {
        fs::remove(destination);
        return error;
    }
    fs::remove(source, error);
    return error;
}

} // namespace

void cachePackage(const fs::path& package, const fs::path& application, const StageContext& context)
{
    std::optional<std::string> productIdentifier;
    if (auto bundle = Bundle::open(application)) {
        productIdentifier = bundle->bundleIdentifier();
    }
    if (!productIdentifier || productIdentifier->empty()) {
        productIdentifier = installApplicationID(context.configuration);
    }
    // The identifier names a folder that is emptied below: only a plain folder name will do.
    if (!productIdentifier || !isSingleFolderName(*productIdentifier)) {
        context.tell(CacheFailed{CacheFailure::NoProductIdentifier, application.string()});
        return;
    }
    const fs::path support = StandardFolders::applicationSupport();
    auto installerIdentifier = bundleID(context.configuration);
    if (support.empty() || !installerIdentifier || !isSingleFolderName(*installerIdentifier)) {
        context.tell(CacheFailed{CacheFailure::NoSupportFolder, application.string()});
        return;
    }
    const fs::path folder = support / *installerIdentifier / *productIdentifier;
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(folder, error))) {
        FolderRemoval::removeTree(folder);
    }
    fs::create_directories(folder, error);
    // This look does not follow links, so a link to a folder at this name is refused. No error may
    // be set then, hence the substitute below.
    if (error || !fs::is_directory(fs::symlink_status(folder))) {
        context.tell(CacheFailed{CacheFailure::FolderNotMade,
                                 describeFileError(error ? error : std::make_error_code(std::errc::not_a_directory))});
        return;
    }
    if (auto moved = moveFile(package, folder / package.filename())) {
        context.tell(CacheFailed{CacheFailure::PackageNotMoved, describeFileError(moved)});
    }
}
