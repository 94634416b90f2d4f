#pragma once

#include "ProductInstaller/DataCollection/PIAnalytics.h"
#include "Support/URL.h"

#include <cstdint>
#include <optional>
#include <string>

// The install workflow's stage events. Each builds its property map and tracks one event;
// the package address travels as "arm_pkg_url" on an Arm machine, else as "intel_pkg_url".

// downloader_download, state "begin": pkg_size as decimal text.
void sensorTrackForBeginDownload(const URL& url, std::int64_t pkgSize);
// downloader_download, state "finish": pkg_size, speed and duration as numbers; with an
// error also error_code and error_msg.
void sensorTrackForEndDownload(const URL& url, std::int64_t pkgSize, double duration,
                               const std::optional<PIEventError>& error);
// downloader_download, state "finish", with the given code and text.
void sensorTrackForEndDownload(const URL& url, long code, const std::string& description);
// downloader_install, state "unzip", with the given code and text.
void sensorTrackForUnarchive(long code, const std::string& description);
// downloader_install, state "copy", with the given code and text.
void sensorTrackForCopy(long code, const std::string& description);
// downloader_install, state "finish": duration, error_code (0 without an error), error_msg.
void sensorTrackForEndInstall(double duration, const std::optional<PIEventError>& error);
// start_product, state "finish"; with an error also error_code and error_msg.
void sensorTrackForLaunch(const std::optional<PIEventError>& error);
// start_product, state "finish", with the given code and text.
void sensorTrackForLaunch(long code, const std::string& description);
