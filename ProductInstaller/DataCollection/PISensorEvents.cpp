/*
 * Turns the stages of an install run into analytics events: download, unpacking, copying, finished
 * install and product launch. Each function fills a property map and hands it to
 * PIAnalytics::track, keeping no state between calls. Stages that share an event name are told
 * apart by their "state" property.
 */
#include "ProductInstaller/DataCollection/PISensorEvents.h"

#include "ProductInstaller/Platform/HardwareType.h"

namespace {

// The package address travels under the key of this machine's type.
void addPackageURL(PIAnalytics::Properties& properties, const URL& url)
{
    properties[machineHardwareType() == 1 ? "arm_pkg_url" : "intel_pkg_url"] = url.absoluteString();
}

void addError(PIAnalytics::Properties& properties, long code, const std::string& description)
{
    properties["error_code"] = code;
    properties["error_msg"] = description;
}

} // namespace

void sensorTrackForBeginDownload(const URL& url, std::int64_t pkgSize)
{
    // The size goes out as text here but as a number in the "finish" event, so the two are
    // different property types under one key.
    PIAnalytics::Properties properties = {{"state", "begin"}, {"pkg_size", std::to_string(pkgSize)}};
    addPackageURL(properties, url);
    PIAnalytics::track("downloader_download", properties);
}

void sensorTrackForEndDownload(const URL& url, std::int64_t pkgSize, double duration,
                               const std::optional<PIEventError>& error)
{
    // The speed is size per unit of duration with the fraction dropped: a size of 1000 over 3
    // gives 333. A zero or negative duration gives 0 and avoids the division.
    const std::int64_t speed = duration > 0 ? static_cast<std::int64_t>(static_cast<double>(pkgSize) / duration) : 0;
    PIAnalytics::Properties properties = {
        {"state", "finish"}, {"pkg_size", pkgSize}, {"speed", speed}, {"duration", duration}};
    addPackageURL(properties, url);
    // Without an error both error keys are absent, not zero.
    if (error) {
        addError(properties, error->code, error->description);
    }
    PIAnalytics::track("downloader_download", properties);
}

void sensorTrackForEndDownload(const URL& url, long code, const std::string& description)
{
    // This overload has no measurements to report, so pkg_size, speed and duration are left out.
    PIAnalytics::Properties properties = {{"state", "finish"}};
    addPackageURL(properties, url);
    addError(properties, code, description);
    PIAnalytics::track("downloader_download", properties);
}

void sensorTrackForUnarchive(long code, const std::string& description)
{
    PIAnalytics::Properties properties = {{"state", "unzip"}};
    addError(properties, code, description);
    PIAnalytics::track("downloader_install", properties);
}

void sensorTrackForCopy(long code, const std::string& description)
{
    PIAnalytics::Properties properties = {{"state", "copy"}};
    addError(properties, code, description);
    PIAnalytics::track("downloader_install", properties);
}

void sensorTrackForEndInstall(double duration, const std::optional<PIEventError>& error)
{
    PIAnalytics::Properties properties = {{"state", "finish"}, {"duration", duration}};
    // Here the error keys are sent even on success, as code 0 with an empty text, unlike the
    // download and launch events, which omit them.
    addError(properties, error ? error->code : 0, error ? error->description : std::string());
    PIAnalytics::track("downloader_install", properties);
}

void sensorTrackForLaunch(const std::optional<PIEventError>& error)
{
    PIAnalytics::Properties properties = {{"state", "finish"}};
    if (error) {
        addError(properties, error->code, error->description);
    }
    PIAnalytics::track("start_product", properties);
}

void sensorTrackForLaunch(long code, const std::string& description)
{
    PIAnalytics::Properties properties = {{"state", "finish"}};
    addError(properties, code, description);
    PIAnalytics::track("start_product", properties);
}
