/*
 * Builds the analytics events of the install stages from plain arguments and returns them; sending
 * is left to the caller. Each function starts a property map with its state, lets two shared
 * helpers add the package address or the error pair where needed, and joins the map with the event
 * name. No state is shared, so calls may come in any order.
 */
#include "ProductInstaller/Telemetry/PISensorEvents.h"

namespace {

// The package address travels under the key of this machine's type.
void addPackageURL(PIAnalytics::Properties& properties, const URL& url, int hardwareType)
{
    properties[hardwareType == 1 ? "arm_pkg_url" : "intel_pkg_url"] = url.absoluteString();
}

// Writes both keys even for code 0 and an empty text, so a caller that wants them absent must not
// call it.
void addError(PIAnalytics::Properties& properties, long code, const std::string& description)
{
    properties["error_code"] = code;
    properties["error_msg"] = description;
}

} // namespace

PIAnalyticsEvent sensorTrackForBeginDownload(const URL& url, std::int64_t pkgSize, int hardwareType)
{
    PIAnalytics::Properties properties = {{"state", "begin"}, {"pkg_size", std::to_string(pkgSize)}};
    addPackageURL(properties, url, hardwareType);
    return {"downloader_download", properties};
}

PIAnalyticsEvent sensorTrackForEndDownload(const URL& url, std::int64_t pkgSize, double duration,
                                           const std::optional<PIEventError>& error, int hardwareType)
{
    // A size of 1000 over a duration of 3 gives 333, the fraction being cut off. A duration of
    // zero or less gives 0 instead of a division that could not be converted to an integer.
    const std::int64_t speed = duration > 0 ? static_cast<std::int64_t>(static_cast<double>(pkgSize) / duration) : 0;
    PIAnalytics::Properties properties = {{"state", "finish"},
                                          {"pkg_size", pkgSize},
                                          {"speed", speed},
                                          {"duration", duration}};
    addPackageURL(properties, url, hardwareType);
    if (error) {
        addError(properties, error->code, error->description);
    }
    return {"downloader_download", properties};
}

PIAnalyticsEvent sensorTrackForEndDownload(const URL& url, long code, const std::string& description, int hardwareType)
{
    // A braced list made up of pairs that start with a text becomes a JSON object, so even this
    // single pair gives an object and not an array.
    PIAnalytics::Properties properties = {{"state", "finish"}};
    addPackageURL(properties, url, hardwareType);
    addError(properties, code, description);
    return {"downloader_download", properties};
}

PIAnalyticsEvent sensorTrackForUnarchive(long code, const std::string& description)
{
    PIAnalytics::Properties properties = {{"state", "unzip"}};
    addError(properties, code, description);
    return {"downloader_install", properties};
}

PIAnalyticsEvent sensorTrackForCopy(long code, const std::string& description)
{
    PIAnalytics::Properties properties = {{"state", "copy"}};
    addError(properties, code, description);
    return {"downloader_install", properties};
}

PIAnalyticsEvent sensorTrackForEndInstall(double duration, const std::optional<PIEventError>& error)
{
    PIAnalytics::Properties properties = {{"state", "finish"}, {"duration", duration}};
    // Success is written out as code 0 with an empty text, so both error keys are present in
    // either case, unlike in the launch event below.
    addError(properties, error ? error->code : 0, error ? error->description : std::string());
    return {"downloader_install", properties};
}

PIAnalyticsEvent sensorTrackForLaunch(const std::optional<PIEventError>& error)
{
    PIAnalytics::Properties properties = {{"state", "finish"}};
    // A successful launch carries the state alone; the missing error keys are what tells it from a
    // failed one.
    if (error) {
        addError(properties, error->code, error->description);
    }
    return {"start_product", properties};
}

PIAnalyticsEvent sensorTrackForLaunch(long code, const std::string& description)
{
    PIAnalytics::Properties properties = {{"state", "finish"}};
    addError(properties, code, description);
    return {"start_product", properties};
}
