#pragma once

#include "Maker/MakerSettings.h"
#include "Support/PropertyList.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The installer's settings that a maker gives, by their Info.plist names, and how each one is
// checked and written: the installer must be able to read every value it finds, so a value it
// could not read is refused with the key's name.
//
// Five channels send something to a service, and each one is either given its address or
// switched off by an empty value: the runtime service (ServiceBaseURL), the install report
// (ReportBaseURL), the side report (SideReportBaseURL), analytics (AnalyticsServerHost) and
// Google Analytics (GATrackerID, whose address is GoogleAnalyticsBaseURL). A channel given
// neither way is refused: no made installer sends to a host its maker did not name.
namespace InstallerKeys {

struct Checked {
    PlistDictionary info; // the keys to lay over the template's Info.plist
    // A file that travels in the bundle's Contents/Resources under that name (the certificate
    // authority of TrustedCAFile).
    std::optional<std::filesystem::path> certificateAuthority;
    std::vector<std::string> problems; // one line each, the key's name first
};

// The name under which TrustedCAFile's certificate travels in Contents/Resources.
inline constexpr const char* certificateAuthorityName = "TrustedCA.pem";

Checked check(const std::vector<MakerEntry>& keys);

// Whether the key's value names a file (which a configuration file names relative to itself).
bool namesFile(const std::string& key);

// Every key with what it holds, one line each, for the command's help.
std::vector<std::string> describe();

} // namespace InstallerKeys
