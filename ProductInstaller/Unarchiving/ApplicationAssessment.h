#pragma once

#include "ProductInstaller/Installation/PIFailureCause.h"
#include "ProductInstaller/Unarchiving/UnarchiveOperation.h"

#include <filesystem>
#include <optional>

// What an unpacked application must pass before anything of it is installed or started,
// whatever the package it came in: it is a bundle that can start (an Info.plist that is a
// property list, naming an executable regular file of its own Contents/MacOS), and the
// system's code-signing assessment accepts it as coming from a notarized Developer ID. On
// this system the installer's assessment is the only one an application ever gets.
namespace ApplicationAssessment {

// None when the application may be installed, else why not (one log line says so). A missing
// assessment tool is noted.
std::optional<PIFailureCause> assess(const std::filesystem::path& application, UnarchiveNotes* notes = nullptr);

// The bundle alone: none when it can start, else DamagedInfoPlist or NoExecutable.
std::optional<PIFailureCause::Kind> bundleDefect(const std::filesystem::path& application);

// The system's assessment alone ("spctl -a -v"): accepted, from a notarized Developer ID. A
// link in place of the bundle is never assessed (spctl would follow it); a missing tool
// accepts nothing (and is noted).
bool isSignatureAccepted(const std::filesystem::path& application, UnarchiveNotes* notes = nullptr);

} // namespace ApplicationAssessment
