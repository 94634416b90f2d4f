#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The system log. Every entry is one line: it goes to syslog(3) (the journal), to the log
// file of the installer bundle this process was started from (a log that a user can send,
// kept also where there is no syslog), to standard error when PI_LOG_TO_STDERR is set, and
// to the sink that tests install.
namespace SystemLog {

void write(std::string_view line);

// printf-style convenience for the system's own formats ("%s: %s").
void writef(const char* format, ...) __attribute__((format(printf, 1, 2)));

using Sink = std::function<void(std::string_view line)>;

// Installs a sink that receives every later line (in addition to syslog); an empty sink
// removes it. Returns the sink that was installed before.
Sink setSink(Sink sink);

// The log file of an installer: $XDG_STATE_HOME/<bundle identifier>/installer.log (see
// LogFile.h for its form and its size).
std::filesystem::path installerLogFile(const std::string& bundleIdentifier);

// The file that receives every later line: by default the installer log file of the bundle
// this process was started from, and none for a process that lies in no bundle (or whose
// bundle identifier is no single folder name). A test may name another file; none puts the
// default back.
void setLogFile(std::optional<std::filesystem::path> file);

} // namespace SystemLog
