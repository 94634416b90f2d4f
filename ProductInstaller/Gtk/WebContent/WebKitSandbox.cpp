/*
 * Finds out whether web views can start by running bubblewrap around a trivial program, and keeps
 * the result for the rest of the process. The testing functions swap the program and clear that
 * result together, so an old answer never stands for a new program.
 */
#include "ProductInstaller/Gtk/WebContent/WebKitSandbox.h"

#include "ProductInstaller/Platform/ChildProcess.h"
#include "Support/Log.h"

#include <cstdlib>
#include <optional>

namespace {

// Where Debian's WebKitGTK looks for bubblewrap.
const std::filesystem::path systemBubblewrap = "/usr/bin/bwrap";

std::filesystem::path& bubblewrap()
{
    static std::filesystem::path program = systemBubblewrap;
    return program;
}

// Empty means not asked yet, which differs from a known "no".
std::optional<bool>& answer()
{
    static std::optional<bool> known;
    return known;
}

bool sandboxStarts()
{
    // The namespaces WebKit's sandbox unshares, around a program that does nothing.
    ProcessOptions quiet;
    quiet.discardStandardError = true;
    const auto result = runProcess(bubblewrap(),
                                   {"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--unshare-pid",
                                    "--unshare-uts", "--unshare-ipc", "--unshare-user-try", "--unshare-cgroup-try",
                                    "--die-with-parent", "--", "/bin/true"},
                                   quiet);
    // A program that could not be run and one that reported failure both count as a refusal.
    if (result && result->succeeded()) {
        return true;
    }
    // Logged once per probe, as later calls use the kept answer.
    SystemLog::write("Web pages are not shown: WebKit's sandbox (" + bubblewrap().string() +
                     ") cannot be set up on this machine");
    return false;
}

} // namespace

bool webViewsCanStart()
{
    const char* unsandboxed = std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
    // An empty value counts as unset; any other text, even "0", skips the probe.
    if (unsandboxed != nullptr && unsandboxed[0] != '\0') {
        return true;
    }
    if (!answer()) {
        answer() = sandboxStarts();
    }
    return *answer();
}

namespace WebKitSandboxTesting {

void setBubblewrap(const std::filesystem::path& program)
{
    bubblewrap() = program;
    answer().reset();
}

void reset()
{
    setBubblewrap(systemBubblewrap);
}

} // namespace WebKitSandboxTesting
