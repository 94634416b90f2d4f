/*
 * Turns Info.plist entries of the bundle passed in into texts, switches, addresses and paths. Most
 * readers are one call to text(), flag() or urlFromKey(); the others add a fallback, a base64 step
 * or a file check. Choosing the package address takes the most steps, since it weighs the hardware
 * type and the system version against a spare address. No state is kept here, so each call asks
 * the bundle again.
 */
#include "ProductInstaller/Configuration/InstallerConfiguration.h"

#include "ProductInstaller/Configuration/StringExtensions.h"
#include "Support/Log.h"
#include "Support/PercentEncoding.h"

#include <system_error>

namespace {

std::optional<std::string> text(const Bundle& bundle, const char* key)
{
    return bundle.stringForInfoDictionaryKey(key);
}

bool flag(const Bundle& bundle, const char* key)
{
    const PlistValue* value = bundle.objectForInfoDictionaryKey(key);
    return value != nullptr && value->boolValue();
}

// None stands both for a missing text and for one that URL::fromString() turns down; callers
// cannot tell the two apart.
std::optional<URL> urlFromKey(const Bundle& bundle, const char* key)
{
    auto value = text(bundle, key);
    return value ? URL::fromString(*value) : std::nullopt;
}

// A stored address that may be written as the base64 of its text.
std::optional<URL> urlFromPossiblyBase64Key(const Bundle& bundle, const char* key)
{
    // A plain web address is never mistaken for base64, because its colon is outside the base64
    // alphabet. When the decoded bytes are not UTF-8 the result is none; the stored text is not
    // tried as an address instead.
    auto value = text(bundle, key);
    if (value && isBase64String(*value)) {
        value = fromBase64String(*value);
    }
    return value ? URL::fromString(*value) : std::nullopt;
}

// "%@" of an address: its text, or "(null)" for none.
std::string describe(const std::optional<URL>& url)
{
    return url ? url->absoluteString() : std::string("(null)");
}

} // namespace

std::optional<std::string> bundleName(const Bundle& bundle)
{
    return text(bundle, "CFBundleName");
}
std::optional<std::string> bundleDisplayName(const Bundle& bundle)
{
    return text(bundle, "CFBundleDisplayName");
}
std::optional<std::string> bundleID(const Bundle& bundle)
{
    return text(bundle, "CFBundleIdentifier");
}
std::optional<std::string> bundleVersion(const Bundle& bundle)
{
    return text(bundle, "CFBundleVersion");
}
std::optional<std::string> bundleShortVersion(const Bundle& bundle)
{
    return text(bundle, "CFBundleShortVersionString");
}
std::optional<std::string> productID(const Bundle& bundle)
{
    return text(bundle, "PID");
}
std::optional<std::string> trackID(const Bundle& bundle)
{
    return text(bundle, "GATrackerID");
}
std::optional<std::string> installApplicationID(const Bundle& bundle)
{
    return text(bundle, "InstallApplicationID");
}
std::string installApplicationVersion(const Bundle& bundle)
{
    // The fallback keeps product_version filled in the address that installJumpURL() builds.
    return text(bundle, "InstallApplicationVersion").value_or("0.0.0");
}
std::optional<std::string> installApplicationName(const Bundle& bundle)
{
    return text(bundle, "InstallApplicationName");
}
std::optional<std::string> vazVersion(const Bundle& bundle)
{
    return text(bundle, "VazVersion");
}
std::optional<std::string> launchSceneCode(const Bundle& bundle)
{
    return text(bundle, "LaunchSceneCode");
}
bool allowedDownloadImmediately(const Bundle& bundle)
{
    return flag(bundle, "AllowedDownloadImmediatelyWhenApplicationLaunch");
}
std::optional<std::string> ClipboardKeyword(const Bundle& bundle)
{
    return text(bundle, "ClipboardKeyword");
}
bool allowedInstallJump(const Bundle& bundle)
{
    return flag(bundle, "InstallJumpCode");
}

// AppDelegate compares this text between two bundles, so an address stored plainly in one and as
// base64 in the other counts as different.
std::optional<std::string> rawDownloadApplicationPackageURL(const Bundle& bundle)
{
    return text(bundle, "DownloadApplicationPackageURL");
}

std::optional<std::string> minimumSupportSystemVersion(const Bundle& bundle)
{
    return text(bundle, "MinimumSupportSystemVersion");
}

std::optional<URL> installPackageURL(const Bundle& bundle, int hardwareType, const std::string& systemVersion)
{
    // Read up front because both branches below fall back to it. It may be none, which describe()
    // logs as "(null)".
    const auto primary = urlFromPossiblyBase64Key(bundle, "DownloadApplicationPackageURL");
    if (hardwareType == 1) {
        auto spare = sparePackageURL(bundle);
        // On this hardware type the system version plays no part. A spare address without a path,
        // such as a bare host, is passed over in favour of the default.
        if (spare && !spare->path().empty()) {
            SystemLog::write("启动备用下载地址: " + spare->absoluteString());
            return spare;
        }
        SystemLog::write("启动默认下载地址：" + describe(primary));
        return primary;
    }
    const auto minimum = minimumSupportSystemVersion(bundle);
    // A result of 1 means the system is older than the minimum: for "10.9" against "10.13" the
    // first components tie and 9 is below 13, so the spare is tried. A missing minimum reads as
    // zeros, so an ordinary version is never older than it and the default stays.
    if (compareVersion(systemVersion, minimum) == 1) {
        if (auto spare = sparePackageURL(bundle)) {
            SystemLog::write("启动备用下载地址：" + spare->absoluteString());
            return spare;
        }
    }
    SystemLog::write("启动默认下载地址：" + describe(primary));
    return primary;
}

std::optional<URL> sparePackageURL(const Bundle& bundle)
{
    return urlFromPossiblyBase64Key(bundle, "SpareDownloadPackageURL");
}

std::optional<URL> customerServiceURL(const Bundle& bundle)
{
    return urlFromKey(bundle, "CustomerServiceURL");
}
std::optional<URL> privacyPolicyURL(const Bundle& bundle)
{
    return urlFromKey(bundle, "PrivacyPolicyURL");
}
std::optional<URL> userAgreementURL(const Bundle& bundle)
{
    return urlFromKey(bundle, "UserAgreementURL");
}
std::optional<URL> productPageURL(const Bundle& bundle)
{
    return urlFromKey(bundle, "ProductPageURL");
}

std::optional<URL> bannerJumpURL(const Bundle& bundle)
{
    auto value = text(bundle, "BannerJumpURL");
    // Only a missing or empty entry falls back to the product page. A filled entry that does not
    // parse gives none.
    if (value && !value->empty()) {
        return URL::fromString(*value);
    }
    return productPageURL(bundle);
}

// With product ID 7, version 1.2.0 and identifier X, the text added to the base is
// "go.php?pid=7&m=ic&product_version=1.2.0&is_silent_install=0&client_sign={X}". A missing product
// ID is written as "(null)", while a missing base gives no address.
std::optional<URL> installJumpURL(const Bundle& bundle, const std::string& clientIdentifier)
{
    auto base = redirectBaseURL(bundle);
    if (!base) {
        return std::nullopt;
    }
    std::string address = base->absoluteString();
    // Without the closing slash, "go.php" would run into the last part of the base address.
    if (!address.ends_with('/')) {
        address += '/';
    }
    address += "go.php?pid=" + productID(bundle).value_or("(null)") +
               "&m=ic&product_version=" + installApplicationVersion(bundle) + "&is_silent_install=" + "0" +
               "&client_sign={" + clientIdentifier + "}";
    // Encoding runs once over the finished address, so the parts above are joined as they are.
    return URL::fromString(percentEncode(address, AllowedCharacters::URLLegal));
}

std::optional<std::filesystem::path> reportToolPath(const Bundle& bundle)
{
    if (bundle.isEmpty()) {
        return std::nullopt;
    }
    auto tool = bundle.resourcesPath() / "Statpost";
    // With the error code passed in, a missing or unreadable path gives none instead of throwing
    // an exception.
    std::error_code error;
    if (!std::filesystem::is_regular_file(tool, error)) {
        return std::nullopt;
    }
    return tool;
}

std::optional<URL> serviceBaseURL(const Bundle& bundle)
{
    return urlFromKey(bundle, "ServiceBaseURL");
}

std::optional<URL> reportBaseURL(const Bundle& bundle)
{
    // Tests for the key, not its value. Testing the result of urlFromKey() instead would make an
    // empty entry look like a missing one and bring in the service address.
    if (bundle.objectForInfoDictionaryKey("ReportBaseURL") == nullptr) {
        return serviceBaseURL(bundle);
    }
    return urlFromKey(bundle, "ReportBaseURL");
}

std::optional<URL> sideReportBaseURL(const Bundle& bundle)
{
    return urlFromKey(bundle, "SideReportBaseURL");
}

std::optional<URL> redirectBaseURL(const Bundle& bundle)
{
    return urlFromKey(bundle, "RedirectBaseURL");
}

std::optional<URL> googleAnalyticsBaseURL(const Bundle& bundle)
{
    return urlFromKey(bundle, "GoogleAnalyticsBaseURL");
}

std::string analyticsServerHost(const Bundle& bundle)
{
    return text(bundle, "AnalyticsServerHost").value_or(std::string());
}

std::optional<std::filesystem::path> trustedCAFile(const Bundle& bundle)
{
    auto value = text(bundle, "TrustedCAFile");
    // An empty value has to stop here: joined to the resource folder below, it would name the
    // folder itself.
    if (!value || value->empty()) {
        return std::nullopt;
    }
    std::filesystem::path path(*value);
    // "ca.pem" becomes a file in the resource folder, while a path starting with "/" is kept.
    // Whether the file exists is not checked here.
    return path.is_absolute() ? path : bundle.resourcesPath() / path;
}
