#pragma once

#include "Support/Bundle.h"

#include <filesystem>
#include <optional>
#include <string>

class UserDefaults;

// The product application on this machine: whether a bundle is the product this installer
// installs, where an installed copy is, the applications folder to install into, and whether
// a copy runs.

// The user-defaults key of the product this installer last launched (its full path).
inline constexpr char installDirectoryKey[] = "ApplicationInstallDirectory";

// Whether the application at the path counts as the installed product: it exists, its bundle
// identifier is the configured one ("InstallApplicationID"), its version is at least the
// configured one ("InstallApplicationVersion") and it is complete (isCompleteApplication).
bool isProductApplication(const Bundle& configuration, const std::filesystem::path& path);

// Whether the bundle at the path has the configured bundle identifier, whatever its version
// and whether it is whole or not.
bool isProductCopy(const Bundle& configuration, const std::filesystem::path& path);

// Whether the application is whole: its program present and runnable, and its seal accepted
// by the system's assessment (the same checks as an unpacked application passes).
bool isCompleteApplication(const std::filesystem::path& path);

// Removes what copies killed half way left in the folders the product is installed into:
// the system-wide and the per-user applications folder and the folder of the product last
// launched (AtomicPlacement).
void removeUnfinishedCopies(const UserDefaults& defaults);

// The installed product: the one last launched when it still counts, else the first that
// counts in the system-wide, then in the user's applications folder; none when there is none.
std::optional<std::filesystem::path> findInstalledProduct(const Bundle& configuration, const UserDefaults& defaults);

// The applications folder to install into, found or made: root installs for every user (the
// system-wide folder, else the per-user one), anyone else into the per-user folder. None when
// there is none; `failure` then holds why it could not be made, when that was the reason.
std::optional<std::filesystem::path> applicationsFolder(std::string* failure = nullptr);

// The product's name for the questions: the installed copy's CFBundleName, else the
// configured "InstallApplicationName".
std::string productName(const Bundle& configuration, const std::optional<std::filesystem::path>& installed);

// The installed copy's CFBundleShortVersionString; empty when unknown.
std::string installedVersion(const std::optional<std::filesystem::path>& installed);

// Whether a running application has its bundle at exactly this path.
bool isApplicationRunning(const std::filesystem::path& application);
