/*
 * Decides whether a bundle on disk counts as the configured product, finds such a copy, picks the
 * folder to install into and reads a copy's name and version. Both the stored path and the folder
 * searches go through the same test, isProductApplication, so a copy is accepted on equal terms
 * wherever it lies. No state is kept between calls: bundles and folders are read again each time,
 * and an answer holds only for that moment. A missing folder or a bundle that cannot be opened
 * becomes an empty or false result.
 */
#include "ProductInstaller/Installation/InstalledProduct.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Configuration/StringExtensions.h"
#include "ProductInstaller/Installation/PIFileChecks.h"
#include "ProductInstaller/Platform/RunningApplications.h"
#include "ProductInstaller/Platform/UserAccount.h"
#include "ProductInstaller/Platform/UserDefaults.h"
#include "Support/FileNames.h"
#include "Support/StandardFolders.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

// The first application of the folder that counts as the product.
std::optional<fs::path> productInFolder(const Bundle& configuration, const fs::path& folder)
{
    if (folder.empty()) {
        return std::nullopt;
    }
    // The overloads taking an error code keep a missing or unreadable folder from throwing; the
    // error ends the loop and the result is none. Directory order is unspecified, so of two
    // matching copies either may come back.
    std::error_code error;
    for (fs::directory_iterator entry(fs::absolute(folder, error), error), end; !error && entry != end;
         entry.increment(error)) {
        if (isProductApplication(configuration, entry->path())) {
            return entry->path();
        }
    }
    return std::nullopt;
}

} // namespace

bool isProductApplication(const Bundle& configuration, const fs::path& path)
{
    if (!itemExists(path)) {
        return false;
    }
    auto bundle = Bundle::open(path);
    if (!bundle) {
        return false;
    }
    auto identifier = bundle->bundleIdentifier();
    auto wanted = installApplicationID(configuration);
    // Both identifiers must be present before they are compared: two empty optionals compare
    // equal, so a bundle without one would otherwise match a configuration without one.
    if (!identifier || !wanted || *identifier != *wanted) {
        return false;
    }
    return compareVersion(bundleShortVersion(*bundle), installApplicationVersion(configuration)) <= 0;
}

std::optional<fs::path> findInstalledProduct(const Bundle& configuration, const UserDefaults& defaults)
{
    // The stored path is only a hint: a copy since moved, deleted or replaced fails the test, and
    // the search goes on in the folders.
    if (auto stored = defaults.stringForKey(installDirectoryKey)) {
        const fs::path application = *stored;
        if (fileExtension(application.filename().string()) == "app" &&
            isProductApplication(configuration, application)) {
            return application;
        }
    }
    if (auto found = productInFolder(configuration, StandardFolders::systemApplications())) {
        return found;
    }
    return productInFolder(configuration, StandardFolders::userApplications());
}

// Root installs for every user of the machine, into the system-wide applications folder (the
// per-user one when there is no system-wide folder); anyone else installs for themself, into
// the per-user folder, which needs no administrator's password. A folder that turns out not
// to be writable is still written with administrator rights (PlaceStage).
std::optional<fs::path> applicationsFolder(std::string* failure)
{
    const bool forEveryUser = UserAccount::isAdministrator();
    fs::path folder = forEveryUser ? StandardFolders::systemApplications() : StandardFolders::userApplications();
    if (folder.empty()) {
        return std::nullopt;
    }
    // After this fallback only the per-user folder can still be missing, so the creation below is
    // not meant for the system-wide one.
    if (forEveryUser && !itemExists(folder)) {
        folder = StandardFolders::userApplications();
        if (folder.empty()) {
            return std::nullopt;
        }
    }
    if (!itemExists(folder)) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) {
            // The reason is written only here; when there is no folder path at all, the caller's
            // string stays as it was.
            if (failure != nullptr) {
                *failure = error.message();
            }
            return std::nullopt;
        }
    }
    return folder;
}

std::string productName(const Bundle& configuration, const std::optional<fs::path>& installed)
{
    if (installed) {
        if (auto bundle = Bundle::open(*installed)) {
            if (auto name = bundleName(*bundle)) {
                return *name;
            }
        }
    }
    return installApplicationName(configuration).value_or("");
}

std::string installedVersion(const std::optional<fs::path>& installed)
{
    if (installed) {
        if (auto bundle = Bundle::open(*installed)) {
            return bundleShortVersion(*bundle).value_or("");
        }
    }
    return "";
}

bool isApplicationRunning(const fs::path& application)
{
    for (const auto& running : runningApplications()) {
        // Paths compare by their elements, without resolving symbolic links, so the caller has to
        // pass the same spelling as the running bundle's path.
        if (running.bundle == application) {
            return true;
        }
    }
    return false;
}
