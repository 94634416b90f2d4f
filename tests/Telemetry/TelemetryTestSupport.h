#pragma once

#include "ProductInstaller/Telemetry/GoogleReporter/PIGoogleReporter.h"
#include "Support/Bundle.h"
#include "Support/PropertyList.h"
#include "demo/services/ServicesSimulator.h"
#include "tests/TestSupport/LogCapture.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The address of a port on 127.0.0.1 where nothing listens.
std::string unreachableBaseURL();

// A failure was logged with the line and sent as exactly one Google Analytics hit of the
// category, with the action and a label (the error's description) that is not empty.
void expectFailureReported(const LogCapture& log, const std::string& line,
                           const std::vector<PIGoogleReporter::Parameters>& hits, const std::string& category,
                           const std::string& action);

// Whether a captured log line starts with the text.
bool loggedLineStartingWith(const LogCapture& log, const std::string& prefix);

// An install report as XML text, read back: the root element's attributes and its children
// in document order. `valid` is false when the text is no XML document with the root
// "vaz_tracker".
struct ReportDocument {
    bool valid = false;
    std::string version, encoding;
    std::map<std::string, std::string> attributes;
    std::vector<std::pair<std::string, std::string>> fields;

    // The text of the first field of that name ("?" when there is none).
    std::string operator[](const std::string& name) const;
};
ReportDocument readReport(const std::string& xml);

// A bundle for the telemetry probe: the given Info.plist entries (CFBundleExecutable is
// "ProductInstaller"), the probe as its executable and, when asked, the upload tool in its
// resources.
Bundle makeProbeBundle(const std::filesystem::path& bundlePath, PlistDictionary info, bool withUploadTool);

// The Info.plist entries that point every reporting channel of a bundle at the simulator.
PlistDictionary simulatorServiceKeys(const ServicesSimulator& simulator);

// The analytics events the simulator has taken, in order.
std::vector<nlohmann::json> analyticsEvents(const ServicesSimulator& simulator);
// The bodies of the reports the simulator has stored, in order.
std::vector<std::string> storedReports(const ServicesSimulator& simulator);

// The fields of a query or form text ("a=1&b=%26"), decoded.
std::map<std::string, std::string> queryFields(const std::string& query);
