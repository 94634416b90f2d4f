#include "ProductInstaller/Installation/PlaceStage.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Installation/AtomicPlacement.h"
#include "ProductInstaller/Installation/FileErrors.h"
#include "ProductInstaller/Installation/InstalledProduct.h"
#include "ProductInstaller/Installation/PIFileChecks.h"
#include "ProductInstaller/Platform/FileManagerExtensions.h"
#include "ProductInstaller/Platform/PrivilegedLauncher.h"
#include "ProductInstaller/Platform/SystemTools.h"
#include "Support/EntryPath.h"
#include "Support/UniqueNames.h"

namespace fs = std::filesystem;

namespace {

// The copy with the user's own rights, in place of the installed copy when it replaces it:
// what was unpacked on the install folder's file system is renamed into place; else it is
// copied under a hidden name and renamed into place (AtomicPlacement).
bool copy(const fs::path& source, const fs::path& destination, bool overlay, const StageContext& context)
{
    std::error_code error = AtomicPlacement::moveIntoPlace(source, destination, overlay);
    if (error == std::errc::cross_device_link || error == std::errc::not_supported) {
        error = AtomicPlacement::placeCopy(source, destination, overlay);
    }
    if (error) {
        context.tell(InstallationEvents::CopyError{describeFileError(error)});
    }
    return !error;
}

// One step with administrator rights.
void runAsAdministrator(SystemTool tool, const std::vector<std::string>& arguments)
{
    runWithAdministratorRights(systemToolPath(tool), arguments);
}

// The copy with administrator rights, judged by what stands at the destination afterwards.
// As with the user's rights, the copy is made under a hidden name in the install folder and
// renamed into place; an installed copy it replaces is first renamed aside (-T: never into
// the old bundle, should it still be there), then removed.
bool copyWithAuthority(const fs::path& source, const fs::path& destination, bool overlay)
{
    const fs::path unfinished = AtomicPlacement::unfinishedCopyPath(destination);
    runAsAdministrator(SystemTool::Copy, {"-a", source.string(), unfinished.string()});
    if (!itemExists(unfinished)) {
        return false;
    }
    std::optional<fs::path> aside;
    if (overlay && itemExists(destination)) {
        aside = AtomicPlacement::unfinishedCopyPath(destination);
        runAsAdministrator(SystemTool::Move, {"-T", destination.string(), aside->string()});
    }
    runAsAdministrator(SystemTool::Move, {"-n", "-T", unfinished.string(), destination.string()});
    // The step worked when the new bundle has taken the old one's place, not merely when
    // something (the old bundle) is still there.
    const bool placed = itemExists(destination) && !itemExists(unfinished);
    if (!placed && aside && itemExists(*aside) && !itemExists(destination)) {
        runAsAdministrator(SystemTool::Move, {"-T", aside->string(), destination.string()});
    }
    const fs::path leftover = placed ? aside.value_or(fs::path()) : unfinished;
    if (!leftover.empty() && itemExists(leftover)) {
        runAsAdministrator(SystemTool::Remove, {"-rf", leftover.string()});
    }
    return placed;
}

// Whether the item at the destination is a copy of the product that is not whole (a copy
// that an older installer left half made, say): it is replaced rather than kept beside the
// new one.
bool isBrokenProductCopy(const fs::path& destination, const StageContext& context)
{
    return isProductCopy(context.configuration, destination) && !isCompleteApplication(destination);
}

} // namespace

StageOutcome<fs::path> placeApplication(const fs::path& application, const std::optional<fs::path>& installFolder,
                                        bool overlay, const StageContext& context)
{
    if (!itemExists(application)) {
        return StageFailure{InstallationFailure::ApplicationMissing,
                            application.string(),
                            {PIFailureCause::Kind::ApplicationMissing}};
    }
    if (!installFolder) {
        return StageFailure{InstallationFailure::NoInstallFolder,
                            std::nullopt,
                            {PIFailureCause::Kind::NoInstallFolder}};
    }
    const std::string name = application.filename().string();
    fs::path destination = *installFolder / name;
    // Unfinished copies of earlier runs that were killed during the copy go first.
    AtomicPlacement::removeUnfinishedCopies(*installFolder);
    if (itemExists(destination) && !overlay) {
        if (isBrokenProductCopy(destination, context)) {
            overlay = true;
        } else if (auto unique = generateUniqueURL(name, *installFolder)) {
            // An application of that name that is not the installed product stays untouched.
            destination = *unique;
        }
    }
    const bool copied = isWritableByUser(*installFolder) ? copy(application, destination, overlay, context)
                                                         : copyWithAuthority(application, destination, overlay);
    if (!copied) {
        return StageFailure{InstallationFailure::CopyFailed, destination.string(), {}};
    }
    return destination;
}

InstallationEvents::Installed installedProduct(const fs::path& destination, double seconds)
{
    InstallationEvents::Installed installed{destination, std::nullopt, std::nullopt, seconds};
    auto bundle = Bundle::open(destination);
    if (!bundle) {
        return installed;
    }
    if (auto product = productID(*bundle)) {
        installed.productID = product;
    } else if (auto relative = bundle->stringForInfoDictionaryKey("CustomizeFilePath")) {
        // A path inside the installed bundle; one that climbs out of it is not followed.
        if (auto components = entryComponents(*relative)) {
            if (auto customized = Bundle::open(destination / joinedPath(*components))) {
                installed.productID = productID(*customized);
            }
        }
    }
    installed.version = bundleShortVersion(*bundle).value_or("");
    return installed;
}
