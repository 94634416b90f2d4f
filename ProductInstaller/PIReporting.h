#pragma once

#include "ProductInstaller/DataCollection/GoogleReporter/PIGoogleReporter.h"
#include "ProductInstaller/DataCollection/PIAnalytics.h"
#include "ProductInstaller/DataCollection/Statposter/PIStatposter.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

// Shorthands for the reporting calls that the workflow and the application delegate make at
// every step: the install report, Google Analytics events and analytics events.

// The Google Analytics event with category, action and label (each may be absent), and no
// parameters.
inline void gaEvent(const std::optional<std::string>& category, const std::optional<std::string>& action = std::nullopt,
                    const std::optional<std::string>& label = std::nullopt)
{
    PIGoogleReporter::shared().event(category, action, label);
}

// The install report of this run.
inline PIStatposter& installReport()
{
    return PIStatposter::shared();
}

inline PIStatposter::Date reportNow()
{
    return std::chrono::system_clock::now();
}

// A duration in seconds as the reports write it: "%.2f".
inline std::string secondsText(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}
