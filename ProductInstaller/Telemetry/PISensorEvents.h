#pragma once

#include "ProductInstaller/Telemetry/PIAnalytics.h"
#include "Support/URL.h"

#include <cstdint>
#include <optional>
#include <string>

// The install workflow's stage events, each with its property map as the analytics events
// carry it. The package address travels as "arm_pkg_url" on an Arm machine (hardware type 1),
// else as "intel_pkg_url".

// downloader_download, state "begin": pkg_size as decimal text.
PIAnalyticsEvent sensorTrackForBeginDownload(const URL& url, std::int64_t pkgSize, int hardwareType);
// downloader_download, state "finish": pkg_size, speed and duration as numbers; with an
// error also error_code and error_msg.
PIAnalyticsEvent sensorTrackForEndDownload(const URL& url, std::int64_t pkgSize, double duration,
                                           const std::optional<PIEventError>& error, int hardwareType);
// downloader_download, state "finish", with the given code and text.
PIAnalyticsEvent sensorTrackForEndDownload(const URL& url, long code, const std::string& description, int hardwareType);
// downloader_install, state "unzip", with the given code and text.
PIAnalyticsEvent sensorTrackForUnarchive(long code, const std::string& description);
// downloader_install, state "copy", with the given code and text.
PIAnalyticsEvent sensorTrackForCopy(long code, const std::string& description);
// downloader_install, state "finish": duration, error_code (0 without an error), error_msg.
PIAnalyticsEvent sensorTrackForEndInstall(double duration, const std::optional<PIEventError>& error);
// start_product, state "finish"; with an error also error_code and error_msg.
PIAnalyticsEvent sensorTrackForLaunch(const std::optional<PIEventError>& error);
// start_product, state "finish", with the given code and text.
PIAnalyticsEvent sensorTrackForLaunch(long code, const std::string& description);
