#pragma once

#include "Support/URL.h"

#include <filesystem>
#include <functional>
#include <string>

// Seams for tests: what the installer asks of the desktop, seen without a desktop. A program
// that merely installs never calls these.
namespace DesktopTesting {

// While set, openURL hands every address it would open (after its scheme check) to the
// handler instead of the desktop, and answers what the handler answers (an empty text for
// success). Returns the handler set before; an empty handler restores the desktop.
using OpenURLHandler = std::function<std::string(const URL&)>;
OpenURLHandler setOpenURLHandler(OpenURLHandler handler);

// While set, showInFileViewer hands the file to the handler instead of the desktop and
// answers what it answers.
using ShowFileHandler = std::function<bool(const std::filesystem::path&)>;
ShowFileHandler setShowFileHandler(ShowFileHandler handler);

} // namespace DesktopTesting
