#pragma once

#include "Support/Bundle.h"
#include "Support/URL.h"

#include <filesystem>
#include <optional>
#include <string>

// The installer's configuration: the keys of its bundle's Info.plist, read through named
// readers. Texts are read as stored (a missing key, or one that holds no text, reads as
// none); switches use the platform's boolean reading (a missing key reads as false). Every
// reader takes the bundle to read: the installer's own, or another (an installed product,
// another copy of the installer). The readers are a library of their own, which the upload
// tool links as well.

std::optional<std::string> bundleName(const Bundle& bundle);
std::optional<std::string> bundleDisplayName(const Bundle& bundle);
std::optional<std::string> bundleID(const Bundle& bundle);
std::optional<std::string> bundleVersion(const Bundle& bundle);
std::optional<std::string> bundleShortVersion(const Bundle& bundle);
std::optional<std::string> productID(const Bundle& bundle);
std::optional<std::string> trackID(const Bundle& bundle);
std::optional<std::string> installApplicationID(const Bundle& bundle);
// "0.0.0" when not configured.
std::string installApplicationVersion(const Bundle& bundle);
std::optional<std::string> installApplicationName(const Bundle& bundle);
std::optional<std::string> vazVersion(const Bundle& bundle);
std::optional<std::string> launchSceneCode(const Bundle& bundle);
bool allowedDownloadImmediately(const Bundle& bundle);
std::optional<std::string> ClipboardKeyword(const Bundle& bundle);
bool allowedInstallJump(const Bundle& bundle);

// "DownloadApplicationPackageURL" as stored, without base64 decoding.
std::optional<std::string> rawDownloadApplicationPackageURL(const Bundle& bundle);
// "MinimumSupportSystemVersion" as stored.
std::optional<std::string> minimumSupportSystemVersion(const Bundle& bundle);

// The package address for this machine (its hardware type, 1 on Arm, and its system's
// dotted version): the configured address (base64-decoded when it is base64), or the spare
// address on Arm machines and on Intel systems older than the minimum. Logs which one it
// chose.
std::optional<URL> installPackageURL(const Bundle& bundle, int hardwareType, const std::string& systemVersion);

std::optional<URL> sparePackageURL(const Bundle& bundle);
std::optional<URL> customerServiceURL(const Bundle& bundle);
std::optional<URL> privacyPolicyURL(const Bundle& bundle);
std::optional<URL> userAgreementURL(const Bundle& bundle);
std::optional<URL> productPageURL(const Bundle& bundle);
// "BannerJumpURL" when present and not empty, else `productPageURL`.
std::optional<URL> bannerJumpURL(const Bundle& bundle);

// The post-install page fallback behind the redirect endpoint, carrying the client identifier.
std::optional<URL> installJumpURL(const Bundle& bundle, const std::string& clientIdentifier);

// The report upload tool: Contents/Resources/Statpost, when that file exists.
std::optional<std::filesystem::path> reportToolPath(const Bundle& bundle);

// Service addresses, each an Info.plist key: none (an empty host) when the key is missing or
// empty, as for a service that is switched off; no host is built in.
std::optional<URL> serviceBaseURL(const Bundle& bundle); // "ServiceBaseURL"
// "ReportBaseURL", the install report's base: the runtime service's when the key is missing,
// none when it is empty.
std::optional<URL> reportBaseURL(const Bundle& bundle);
std::optional<URL> sideReportBaseURL(const Bundle& bundle);      // "SideReportBaseURL"
std::optional<URL> redirectBaseURL(const Bundle& bundle);        // "RedirectBaseURL"
std::optional<URL> googleAnalyticsBaseURL(const Bundle& bundle); // "GoogleAnalyticsBaseURL"
std::string analyticsServerHost(const Bundle& bundle);           // "AnalyticsServerHost"
// "TrustedCAFile": a CA bundle trusted in addition to the system's; a relative path is taken
// inside the bundle's resource folder.
std::optional<std::filesystem::path> trustedCAFile(const Bundle& bundle);
