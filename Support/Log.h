#pragma once

#include <functional>
#include <string>
#include <string_view>

// The system log. Every entry is one line: it goes to syslog(3) (the journal), to standard
// error when PI_LOG_TO_STDERR is set, and to the sink that tests install.
namespace SystemLog {

void write(std::string_view line);

// printf-style convenience for the system's own formats ("%s: %s").
void writef(const char* format, ...) __attribute__((format(printf, 1, 2)));

using Sink = std::function<void(std::string_view line)>;

// Installs a sink that receives every later line (in addition to syslog); an empty sink
// removes it. Returns the sink that was installed before.
Sink setSink(Sink sink);

} // namespace SystemLog
