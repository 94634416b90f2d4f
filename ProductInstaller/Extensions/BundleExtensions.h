#pragma once

#include "ProductInstaller/Platform/SystemVersion.h"
#include "Support/Bundle.h"
#include "Support/URL.h"

#include <filesystem>
#include <optional>
#include <string>

// The installer's configuration: the keys of its bundle's Info.plist, read through named
// readers. Texts are read as stored (a missing key, or one that holds no text, reads as
// none); switches use the platform's boolean reading (a missing key reads as false). Every
// reader takes the bundle to read, the installer's own by default.

std::optional<std::string> bundleName(const Bundle& bundle = Bundle::main());
std::optional<std::string> bundleDisplayName(const Bundle& bundle = Bundle::main());
std::optional<std::string> bundleID(const Bundle& bundle = Bundle::main());
std::optional<std::string> bundleVersion(const Bundle& bundle = Bundle::main());
std::optional<std::string> bundleShortVersion(const Bundle& bundle = Bundle::main());
std::optional<std::string> productID(const Bundle& bundle = Bundle::main());
std::optional<std::string> trackID(const Bundle& bundle = Bundle::main());
std::optional<std::string> installApplicationID(const Bundle& bundle = Bundle::main());
// "0.0.0" when not configured.
std::string installApplicationVersion(const Bundle& bundle = Bundle::main());
std::optional<std::string> installApplicationName(const Bundle& bundle = Bundle::main());
std::optional<std::string> vazVersion(const Bundle& bundle = Bundle::main());
std::optional<std::string> launchSceneCode(const Bundle& bundle = Bundle::main());
bool allowedDownloadImmediately(const Bundle& bundle = Bundle::main());
std::optional<std::string> ClipboardKeyword(const Bundle& bundle = Bundle::main());
bool allowedInstallJump(const Bundle& bundle = Bundle::main());

// "DownloadApplicationPackageURL" as stored, without base64 decoding.
std::optional<std::string> rawDownloadApplicationPackageURL(const Bundle& bundle = Bundle::main());
// "MinimumSupportSystemVersion" as stored.
std::optional<std::string> minimumSupportSystemVersion(const Bundle& bundle = Bundle::main());

// The package address for this machine: the configured address (base64-decoded when it is
// base64), or the spare address on Arm machines and on Intel systems older than the minimum.
// Logs which one it chose.
std::optional<URL> installPackageURL(const Bundle& bundle, int hardwareType, const OperatingSystemVersion& system);
std::optional<URL> installPackageURL();

std::optional<URL> sparePackageURL(const Bundle& bundle = Bundle::main());
std::optional<URL> customerServiceURL(const Bundle& bundle = Bundle::main());
std::optional<URL> privacyPolicyURL(const Bundle& bundle = Bundle::main());
std::optional<URL> userAgreementURL(const Bundle& bundle = Bundle::main());
std::optional<URL> productPageURL(const Bundle& bundle = Bundle::main());
// "BannerJumpURL" when present and not empty, else `productPageURL`.
std::optional<URL> bannerJumpURL(const Bundle& bundle = Bundle::main());

// The post-install page fallback behind the redirect endpoint, carrying the client identifier.
std::optional<URL> installJumpURL(const Bundle& bundle, const std::string& clientIdentifier);
std::optional<URL> installJumpURL();

// The report upload tool: Contents/Resources/Statpost, when that file exists.
std::optional<std::filesystem::path> reportToolURL(const Bundle& bundle = Bundle::main());

// Service addresses, each an Info.plist key: none (an empty host) when the key is missing or
// empty, as for a service that is switched off; no host is built in.
std::optional<URL> serviceBaseURL(const Bundle& bundle = Bundle::main());         // "ServiceBaseURL"
// "ReportBaseURL", the install report's base: the runtime service's when the key is missing,
// none when it is empty.
std::optional<URL> reportBaseURL(const Bundle& bundle = Bundle::main());
std::optional<URL> sideReportBaseURL(const Bundle& bundle = Bundle::main());      // "SideReportBaseURL"
std::optional<URL> redirectBaseURL(const Bundle& bundle = Bundle::main());        // "RedirectBaseURL"
std::optional<URL> googleAnalyticsBaseURL(const Bundle& bundle = Bundle::main()); // "GoogleAnalyticsBaseURL"
std::string analyticsServerHost(const Bundle& bundle = Bundle::main());           // "AnalyticsServerHost"
// "TrustedCAFile": a CA bundle trusted in addition to the system's; a relative path is taken
// inside the bundle's resource folder.
std::optional<std::filesystem::path> trustedCAFile(const Bundle& bundle = Bundle::main());
