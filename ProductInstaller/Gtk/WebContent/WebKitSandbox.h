#pragma once

#include <filesystem>

// Whether WebKit's web processes can start on this machine. WebKit runs them inside a
// bubblewrap sandbox and ends the whole program when that sandbox cannot be made (bubblewrap
// missing, or no namespaces to be had, as in some containers); so before its first web view the
// installer asks bubblewrap itself, once, and does without web pages when it refuses. Nothing is
// asked when WebKit was told to run without its sandbox (WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS,
// which the installer never sets).
bool webViewsCanStart();

namespace WebKitSandboxTesting {

// Asks this program instead of the system's bubblewrap, and forgets the last answer.
void setBubblewrap(const std::filesystem::path& program);
// The system's bubblewrap again, and the last answer forgotten.
void reset();

} // namespace WebKitSandboxTesting
