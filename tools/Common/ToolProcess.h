#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// What every stand-in tool does the same way: its start-up, its failure line and the folder
// it was started from.
namespace ToolProcess {

// Call first in main(): archive entry names and property-list texts are UTF-8, whatever
// locale the caller left the process in.
void begin();

// Prints "<tool>: <message>" as one line on standard error (line breaks inside the message
// become spaces) and returns the exit status to use.
int fail(std::string_view tool, std::string_view message, int status = 1);

// One line on standard error, as it stands.
void printError(std::string_view line);

// The folder that holds the running executable (from /proc/self/exe); empty when unknown.
std::filesystem::path executableDirectory();

// Runs the program with the arguments, sharing this process's standard streams, and waits
// for it: its exit status, or -1 when it could not be started or a signal ended it.
int runAndWait(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// "path: what the system said" for the current errno.
std::string systemError(const std::filesystem::path& path);

} // namespace ToolProcess
