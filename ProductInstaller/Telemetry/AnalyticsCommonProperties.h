#pragma once

#include "Support/Bundle.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

// The common properties of the analytics events, in the order they are registered:
// tid, uid, pid, pver, downloader_ver, oszone, pbrand, psource, plang, ip, osbit, os_version,
// ostype, oslang, auto_install, scene_code, ab, pkg_type, pname, exe_name. scene_code, pname
// and exe_name are left out when their configuration key is missing.
using AnalyticsProperties = std::vector<std::pair<std::string, nlohmann::json>>;
AnalyticsProperties analyticsCommonProperties(const Bundle& bundle, int hardwareType, const std::string& hostAddress);

// A text read as a decimal integer the way the original platform read numbers: white space,
// an optional sign and the digits that follow; 0 when there are none.
long long leadingInteger(const std::string& text);
