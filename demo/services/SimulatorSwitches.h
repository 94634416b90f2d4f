#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// The behaviour and fault switches of the services simulator. Every switch has a name, used
// on the command line ("--set runtime_delay_ms=2000") and as a member of the control
// endpoint's JSON object ({"runtime_delay_ms": 2000}).
struct SimulatorSwitches {
    // The runtime service.
    int runtimeDelayMs = 0;                  // runtime_delay_ms: answer this much later
    int runtimeStatus = 200;                 // runtime_status: answer with this status
    bool runtimeIndented = false;            // runtime_indented: indent the answer's XML
    bool runtimeWithoutPackage = false;      // runtime_without_package: no "download_url" nor "download_url_x64"
    bool runtimeWithoutInstallURL = false;   // runtime_without_install_url: no "install_url"
    std::string runtimePackage = "Demo.zip"; // runtime_package: the package file the answer names
    std::string runtimeBody;                 // runtime_body: when not empty, the answer's whole body

    // The package files.
    bool packageRanges = true;        // package_ranges: false serves every request whole, without Accept-Ranges
    long long packageRateLimit = 0;   // package_rate_limit: bytes per second of each response; 0 is unlimited
    long long packageCutAfter = -1;   // package_cut_after: close the connection after this many body bytes; -1 never
    long long packageCutCount = 0;    // package_cut_count: cut only the next N responses, then stop; 0 cuts every one
    long long packageStallAfter = -1; // package_stall_after: pause each response after this many body bytes; -1 never
    long long packageStallMs = 0;     // package_stall_ms: for this long
    long long packageStallCount = 0;  // package_stall_count: pause only the next N responses, then stop; 0 every one
    long long packageShortBy = 0;     // package_short_by: answer a range with this many bytes fewer than asked
    long long packageShortCount = 0;  // package_short_count: shorten only the next N range answers; 0 every one
    std::string packageDisposition;   // package_disposition: when not empty, the Content-Disposition of package answers
    bool packageNotFound = false;     // package_not_found: answer 404 for every package
    bool packageRefuseHead = false;   // package_refuse_head: answer HEAD requests with 405

    // The analytics endpoint.
    int analyticsStatus = 200; // analytics_status: answer batches with this status (stored only with 200)

    nlohmann::json toJson() const;

    // Applies the members of a JSON object. Returns an empty text on success; on an unknown
    // name, a value of the wrong kind or a value out of range it returns what is wrong and
    // changes nothing.
    std::string apply(const nlohmann::json& changes);

    // Applies one "name=value" assignment of the command line (same rules as `apply`; a
    // switch that takes text takes the value as it stands).
    std::string applyAssignment(std::string_view assignment);

    bool operator==(const SimulatorSwitches&) const = default;

private:
    std::string validate() const;
};
