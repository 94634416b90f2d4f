#include "ProductInstaller/Installation/PlaceStage.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Installation/FileErrors.h"
#include "ProductInstaller/Installation/PIFileChecks.h"
#include "ProductInstaller/Platform/FileManagerExtensions.h"
#include "ProductInstaller/Platform/PrivilegedLauncher.h"
#include "ProductInstaller/Platform/SystemTools.h"
#include "Support/EntryPath.h"
#include "Support/FolderRemoval.h"
#include "Support/UniqueNames.h"

namespace fs = std::filesystem;

namespace {

// The copy with the user's own rights; the installed copy goes first when it is replaced.
bool copy(const fs::path& source, const fs::path& destination, bool overlay, const StageContext& context)
{
    if (overlay) {
        FolderRemoval::removeTree(destination);
    }
    const std::error_code error = copyItem(source, destination);
    if (error) {
        context.tell(InstallationEvents::CopyError{describeFileError(error)});
    }
    return !error;
}

// The copy (or, replacing the installed copy, the move) with administrator rights, judged by
// what stands at the destination afterwards.
bool copyWithAuthority(const fs::path& source, const fs::path& destination, bool overlay)
{
    if (!overlay) {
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
    if (itemExists(destination) && !overlay) {
        // An application of that name that is not the installed product stays untouched.
        if (auto unique = generateUniqueURL(name, *installFolder)) {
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
