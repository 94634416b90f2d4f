#include "ProductInstaller/Desktop/PIUninstaller.h"

#include "ProductInstaller/Desktop/PIDesktopEntryFormat.h"
#include "ProductInstaller/Desktop/PIDesktopFolders.h"
#include "ProductInstaller/Installation/PIFileChecks.h"
#include "ProductInstaller/Platform/PrivilegedLauncher.h"
#include "ProductInstaller/Platform/RunningApplications.h"
#include "ProductInstaller/Platform/SystemTools.h"
#include "Support/Bundle.h"
#include "Support/EntryPath.h"
#include "Support/FolderRemoval.h"
#include "Support/PathContainment.h"
#include "Support/StandardFolders.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr PIDesktopScope scopes[] = {PIDesktopScope::User, PIDesktopScope::System};

// Whether this user may remove the item: its folder is writable.
bool removableByUser(const fs::path& item)
{
    return isWritableByUser(item.parent_path());
}

// Whether the entry starts something inside the copy, by its TryExec or an argument of Exec.
bool entryStartsCopy(const fs::path& entryFile, const fs::path& copy)
{
    const auto keys = readDesktopEntry(entryFile);
    if (!keys) {
        return false;
    }
    std::vector<std::string> paths;
    if (auto tryExec = keys->find("TryExec"); tryExec != keys->end()) {
        paths.push_back(tryExec->second);
    }
    if (auto exec = keys->find("Exec"); exec != keys->end()) {
        if (auto arguments = desktopExecArguments(exec->second)) {
            paths.insert(paths.end(), arguments->begin(), arguments->end());
        }
    }
    return std::any_of(paths.begin(), paths.end(), [&](const std::string& path) {
        return !path.empty() && path.front() == '/' && liesWithin(path, copy);
    });
}

// The product's entries and icons that go with the copy, in both scopes.
std::vector<fs::path> desktopFilesOf(const fs::path& copy, const std::string& identifier)
{
    std::vector<fs::path> files;
    for (PIDesktopScope scope : scopes) {
        const PIDesktopFolders folders = desktopFolders(scope);
        const fs::path entry = folders.entryFile(identifier);
        if (itemExists(entry)) {
            if (!entryStartsCopy(entry, copy)) {
                continue; // another copy's entry, with its icons
            }
            files.push_back(entry);
        }
        const auto icons = installedIcons(folders, identifier);
        files.insert(files.end(), icons.begin(), icons.end());
    }
    return files;
}

// The installer's package cache of the product and the download library's folders.
std::vector<fs::path> cachesOf(const std::string& installerIdentifier, const std::string& identifier)
{
    std::vector<fs::path> caches;
    if (!isSingleFolderName(installerIdentifier)) {
        return caches;
    }
    const fs::path support = StandardFolders::applicationSupport() / installerIdentifier;
    for (const fs::path& folder :
         {support / identifier, support / "Fardel", StandardFolders::temporary() / installerIdentifier / "Fardel"}) {
        if (itemExists(folder)) {
            caches.push_back(folder);
        }
    }
    return caches;
}

std::optional<int> runningProcessOf(const fs::path& copy)
{
    for (const auto& application : runningApplications()) {
        std::error_code error;
        if (fs::equivalent(application.bundle, copy, error)) {
            return application.processIdentifier;
        }
    }
    return std::nullopt;
}

// Removes the items this user may remove, then the others through the privileged launcher in
// one step. False when that step had to be taken and no launcher could be started.
bool removeAll(const std::vector<fs::path>& items)
{
    std::vector<std::string> elevated;
    for (const auto& item : items) {
        if (!itemExists(item)) {
            continue;
        }
        if (removableByUser(item)) {
            FolderRemoval::removeTree(item);
        } else {
            elevated.push_back(item.string());
        }
    }
    if (elevated.empty()) {
        return true;
    }
    elevated.insert(elevated.begin(), "-rf");
    return runWithAdministratorRights(systemToolPath(SystemTool::Remove), elevated).has_value();
}

PIUninstallResult refused(PIUninstallRefusal refusal, std::string reason)
{
    PIUninstallResult result;
    result.outcome = PIUninstallOutcome::Refused;
    result.refusal = refusal;
    result.reason = std::move(reason);
    return result;
}

} // namespace

PIUninstallResult uninstallProduct(const PIUninstallRequest& request)
{
    if (!request.installedCopy || !itemExists(*request.installedCopy)) {
        return {};
    }
    const fs::path copy = *request.installedCopy;
    const auto bundle = Bundle::open(copy);
    const std::string identifier = bundle ? bundle->bundleIdentifier().value_or("") : "";
    if (!isDesktopIdentifier(identifier)) {
        return refused(PIUninstallRefusal::UnnamedProduct,
                       "the application at " + copy.string() + " has no bundle identifier that names its files");
    }
    if (auto process = runningProcessOf(copy)) {
        auto result =
            refused(PIUninstallRefusal::Running,
                    "the application at " + copy.string() + " is running (process " + std::to_string(*process) + ")");
        result.processIdentifier = *process;
        return result;
    }

    // What goes with the copy is found while the copy is still there to compare with.
    std::vector<fs::path> others = desktopFilesOf(copy, identifier);
    const auto caches = cachesOf(request.installerIdentifier, identifier);
    others.insert(others.end(), caches.begin(), caches.end());

    PIUninstallResult result;
    // The copy first: should it stay, so does everything that shows it on the desktop. When
    // it needs administrator rights, whatever else does goes in the same step.
    std::vector<fs::path> first = {copy};
    if (!removableByUser(copy)) {
        std::copy_if(others.begin(), others.end(), std::back_inserter(first),
                     [](const fs::path& item) { return !removableByUser(item); });
    }
    const bool launched = removeAll(first);
    if (itemExists(copy)) {
        result = refused(PIUninstallRefusal::RemovalFailed,
                         "the application at " + copy.string() + " could not be removed" +
                             (removableByUser(copy) ? ""
                              : launched            ? " with administrator rights"
                                                    : ": no administrator launcher could be started"));
        result.left = {copy};
        return result;
    }
    removeAll(others);

    std::vector<fs::path> all = {copy};
    all.insert(all.end(), others.begin(), others.end());
    for (const auto& item : all) {
        (itemExists(item) ? result.left : result.removed).push_back(item);
    }
    for (PIDesktopScope scope : scopes) {
        refreshDesktopCaches(desktopFolders(scope), request.programFolders);
    }
    if (!result.left.empty()) {
        result.outcome = PIUninstallOutcome::Refused;
        result.refusal = PIUninstallRefusal::RemovalFailed;
        result.reason = "the application was removed, but not all of what went with it";
        return result;
    }
    result.outcome = PIUninstallOutcome::Removed;
    return result;
}
