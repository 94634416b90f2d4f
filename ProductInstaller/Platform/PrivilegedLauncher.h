#pragma once

#include "ProductInstaller/Platform/ChildProcess.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Runs one system tool with administrator rights, after the system's authorization prompt,
// and waits for it to end: "pkexec TOOL ARGUMENTS…". When PI_PRIVILEGED_LAUNCHER names a
// program (by its absolute path), that program is started the same way instead (tests use
// one). Callers judge the step by the state of the file system afterwards, not by the
// launcher's status.
//
// None when no launcher could be started (none installed, a launcher setting that is no
// absolute path); the tool then did not run.
std::optional<ProcessResult> runWithAdministratorRights(const std::filesystem::path& tool,
                                                        const std::vector<std::string>& arguments);

// The launcher that runWithAdministratorRights starts; empty when the setting is unusable.
std::filesystem::path privilegedLauncher();
