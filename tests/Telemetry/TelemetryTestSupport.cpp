/*
 * Helpers for telemetry tests that set up a bundle around the probe program and then read back
 * what was reported. simulatorServiceKeys gives the Info.plist entries that makeProbeBundle takes;
 * afterwards analyticsEvents and storedReports read what the simulator kept on disk, and
 * readReport turns one report's XML into fields to look up by name. The log helpers compare
 * captured lines by their beginning, so a caller can leave out a variable ending.
 */
#include "tests/Telemetry/TelemetryTestSupport.h"

#include "demo/services/AnalyticsBatch.h"
#include "tests/TestSupport/LocalHttpServer.h"
#include "tests/TestSupport/TestBundle.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fstream>

std::string unreachableBaseURL()
{
    // Binding first yields a port that was free, and stopping the server leaves it without a
    // listener, so connecting to it is refused.
    LocalHttpServer closed;
    closed.start();
    const std::string base = closed.baseURL();
    closed.stop();
    return base;
}

void expectFailureReported(const LogCapture& log, const std::string& line,
                           const std::vector<PIGoogleReporter::Parameters>& hits, const std::string& category,
                           const std::string& action)
{
    EXPECT_TRUE(loggedLineStartingWith(log, line)) << line;
    // A wrong count returns from here, which keeps hits[0] below from reading an empty vector; the
    // calling test itself goes on.
    ASSERT_EQ(hits.size(), 1u) << category;
    EXPECT_EQ(hits[0].at("ec"), category);
    EXPECT_EQ(hits[0].at("ea"), action);
    EXPECT_FALSE(hits[0].at("el").empty()) << "the error's description";
}

bool loggedLineStartingWith(const LogCapture& log, const std::string& prefix)
{
    for (const auto& line : log.lines()) {
        if (line.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

std::string ReportDocument::operator[](const std::string& name) const
{
    for (const auto& [key, value] : fields) {
        if (key == name) {
            return value;
        }
    }
    // A marker instead of an empty string lets a test tell a missing field from one that is
    // present but empty.
    return "?";
}

ReportDocument readReport(const std::string& xml)
{
    ReportDocument report;
    // NONET keeps the parser from fetching anything over the network. Text that does not parse
    // gives null, and the report goes back with `valid` still false.
    xmlDocPtr document = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!document) {
        return report;
    }
    // libxml2 hands out null for what is absent, such as the encoding of a document that declares
    // none, and a std::string must not be built from null.
    auto text = [](const xmlChar* value) {
        return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
    };
    xmlNodePtr root = xmlDocGetRootElement(document);
    if (root && text(root->name) == "vaz_tracker") {
        report.valid = true;
        report.version = text(document->version);
        report.encoding = text(document->encoding);
        for (xmlAttrPtr attribute = root->properties; attribute; attribute = attribute->next) {
            // This returns an allocated copy, as xmlNodeGetContent does below, so each is freed
            // once its text has been taken.
            xmlChar* value = xmlNodeListGetString(document, attribute->children, 1);
            report.attributes[text(attribute->name)] = text(value);
            xmlFree(value);
        }
        for (xmlNodePtr child = root->children; child; child = child->next) {
            if (child->type != XML_ELEMENT_NODE) {
                // Blanks between elements arrive as text nodes, so "<vaz_tracker>
                // <a/></vaz_tracker>" is marked invalid, yet its field "a" is still collected.
                report.valid = false; // not indented: nothing but elements below the root
                continue;
            }
            xmlChar* value = xmlNodeGetContent(child);
            report.fields.emplace_back(text(child->name), text(value));
            xmlFree(value);
        }
    }
    xmlFreeDoc(document);
    return report;
}

Bundle makeProbeBundle(const std::filesystem::path& bundlePath, PlistDictionary info, bool withUploadTool)
{
    // Replaces any value the caller gave, since the probe is copied below under this very name.
    info["CFBundleExecutable"] = "ProductInstaller";
    Bundle bundle = makeTestBundle(bundlePath, info);
    std::filesystem::create_directories(bundle.contentsPath() / "MacOS");
    std::filesystem::copy_file(PI_TELEMETRY_PROBE, bundle.contentsPath() / "MacOS" / "ProductInstaller",
                               std::filesystem::copy_options::overwrite_existing);
    if (withUploadTool) {
        copyUploadToolInto(bundle);
    }
    return bundle;
}

PlistDictionary simulatorServiceKeys(const ServicesSimulator& simulator)
{
    return {
        {"ServiceBaseURL", simulator.baseURL()},
        {"SideReportBaseURL", simulator.baseURL()},
        {"GoogleAnalyticsBaseURL", simulator.baseURL()},
        {"AnalyticsServerHost", "127.0.0.1:" + std::to_string(simulator.tlsPort())},
        {"TrustedCAFile", simulator.caFile().string()},
    };
}

std::vector<nlohmann::json> analyticsEvents(const ServicesSimulator& simulator)
{
    std::vector<nlohmann::json> events;
    std::ifstream stream(simulator.analyticsEventsFile());
    // The file holds one JSON value per line. A file that cannot be opened gives no events, while
    // a malformed line throws.
    for (std::string line; std::getline(stream, line);) {
        events.push_back(nlohmann::json::parse(line));
    }
    return events;
}

std::vector<std::string> storedReports(const ServicesSimulator& simulator)
{
    std::vector<std::string> reports;
    for (const auto& entry : simulator.requests()) {
        // Only requests with a "stored" entry have a body on disk; its path is relative to the
        // simulator's folder.
        if (entry["path"] == "/rest/v2/downloader/track" && entry.contains("stored")) {
            std::ifstream stream(simulator.folder() / entry["stored"].get<std::string>(), std::ios::binary);
            reports.emplace_back(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        }
    }
    return reports;
}

std::map<std::string, std::string> queryFields(const std::string& query)
{
    return parseFormBody(query);
}
